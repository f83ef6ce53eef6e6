#include "sequence/reader_scan.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/alphabet.h"
#include "common/messages.h"

namespace dorv {

namespace {

// First pass byte classes.
enum : uint8_t { kLetter = 0, kBlank = 1, kLineEnd = 2, kHeader = 3, kOther = 4 };

// Second pass byte values: 0..31 a letter code, kStoreHeader a header start, kStoreSkip the rest.
constexpr uint8_t kStoreHeader = 0x40;
constexpr uint8_t kStoreSkip = 0x80;

struct Tables {
  uint8_t cls[256];
  uint8_t store[256];
  uint8_t count[32];  // base value counted for a letter code (A 0, C 1, G 2, T/U 3), 4 = not counted
  constexpr Tables() : cls(), store(), count() {
    for (int i = 0; i < 256; ++i) {
      cls[i] = kOther;
      store[i] = kStoreSkip;
    }
    for (int i = 0; i < 32; ++i) {
      auto c = static_cast<unsigned char>(kAlphabet[i]);
      cls[c] = kLetter;
      store[c] = static_cast<uint8_t>(i);
      int u = i & 15;
      count[i] = u < 4 ? static_cast<uint8_t>(u) : (u == kCodeU ? 3 : 4);
    }
    cls[static_cast<unsigned char>(' ')] = kBlank;
    cls[static_cast<unsigned char>('\t')] = kBlank;
    cls[static_cast<unsigned char>('\n')] = kLineEnd;
    cls[static_cast<unsigned char>('\r')] = kLineEnd;
    for (char h : {'>', '#', ':'}) {
      cls[static_cast<unsigned char>(h)] = kHeader;
      store[static_cast<unsigned char>(h)] = kStoreHeader;
    }
  }
};
constexpr Tables kTables{};

// Offset of the first LF or CR in p[0..n), or n.
inline size_t find_line_end(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == '\n' || p[i] == '\r') return i;
  return n;
}

}  // namespace

void reader_changed_error(const char* name) {
  std::fprintf(stderr, "* Error : file \"%s\" : changed while being read\n", name);
  dorv_exit(1);
}

// ---------------------------------------------------------------------------------------------
// First pass.

void CountPass::feed(const uint8_t* p, size_t n) {
  const uint8_t* cls = kTables.cls;
  size_t i = 0;
  int64_t nb_letters = letters;
  while (i < n) {
    if (in_header) {
      size_t e = find_line_end(p + i, n - i);
      i += e;
      if (i == n) break;  // the header line goes on in the next block
      ++i;                // the line end belongs to the header line
      ++line;
      line_start = pos + static_cast<int64_t>(i);
      in_header = false;
      continue;
    }
    for (; i < n; ++i) {
      unsigned k = cls[p[i]];
      nb_letters += (k == kLetter);
      if (k <= kBlank) continue;
      int64_t here = pos + static_cast<int64_t>(i);
      if (k == kLineEnd) {
        ++line;
        line_start = here + 1;
      } else if (k == kHeader) {
        if (here != line_start) {
          std::fprintf(stderr, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n", name,
                       p[i], static_cast<long>(line), static_cast<long>(here - line_start + 1));
          dorv_exit(1);
        }
        ++headers;
        in_header = true;
        ++i;
        break;
      } else if (!reported[p[i]]) {
        reported[p[i]] = true;
        std::fprintf(stderr,
                     "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld (ignored "
                     "and not reported anymore on this file)\n",
                     name, p[i], static_cast<unsigned>(p[i]), static_cast<long>(line),
                     static_cast<long>(here - line_start + 1));
      }
    }
  }
  letters = nb_letters;
  pos += static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Second pass.

void StorePass::overflow() const { reader_changed_error(file); }

// A header start: closes the current chunk (or drops it when empty) and opens the name.
void StorePass::open_chunk() {
  ++headers_seen;
  if (headers_seen > max_chunks) overflow();
  if (headers_seen == 1) {
    prefix = w;
    w = 0;  // letters before the first header belong to no chunk
  } else if (w > b) {
    (*chunksize)[nbchunks - 1] = w - b;
  } else {
    --nbchunks;  // empty chunk: its slot is reused
  }
  (*chunkstart)[nbchunks] = w;
  name.clear();
  name_open = true;
  in_header = true;
}

// End of a header line (line end or end of file): stores the name and starts the chunk.
void StorePass::close_header() {
  try {
    (*chunkname)[nbchunks] = name;
  } catch (const std::bad_alloc&) {
    alloc_error("chunkname[j]", "CreateData");
  }
  ++nbchunks;
  b = w;
  tri = 0;
  tri_len = 0;
  in_header = false;
}

void StorePass::feed(const uint8_t* p, size_t n) {
  const uint8_t* store = kTables.store;
  const uint8_t* count = kTables.count;
  size_t i = 0;
  while (i < n) {
    if (in_header) {
      size_t e = find_line_end(p + i, n - i);
      if (name_open) {
        for (size_t j = i; j < i + e && name.size() < 1024; ++j) {
          uint8_t c = p[j];
          if (c == 0) {
            name_open = false;  // the name ends at a NUL byte
            break;
          }
          name.push_back(c == ' ' || c == '\t' ? '_' : static_cast<char>(c));
        }
      }
      i += e;
      if (i == n) break;
      ++i;
      close_header();
      continue;
    }
    // Sequence lines: the hot loop.  Counters live in locals while it runs.
    int64_t wp = w;
    uint32_t t = tri;
    int tl = tri_len;
    uint8_t* out = data;
    const int64_t cap = size;
    bool header = false;
    for (; i < n; ++i) {
      uint8_t v = store[p[i]];
      if (v < 32) {
        if (wp >= cap) [[unlikely]] {
          w = wp;
          overflow();
        }
        out[wp++] = v;
        uint8_t bv = count[v];
        if (bv < 4) {
          ++base_counts[bv];
          t = ((t << 2) | bv) & 63;
          if (tl == 2)
            ++trinuc_counts[t];
          else
            ++tl;
        }
      } else if (v == kStoreHeader) {
        header = true;
        ++i;
        break;
      }
    }
    w = wp;
    tri = t;
    tri_len = tl;
    if (header) open_chunk();
  }
}

void StorePass::finish() {
  if (in_header) close_header();  // a header line that the end of the file cuts
  letters_seen = prefix + w;
  if (nbchunks > 0) {
    if (w > b)
      (*chunksize)[nbchunks - 1] = w - b;
    else
      --nbchunks;
  }
  // Positions left by letters before the first header hold code 0.
  if (nbchunks > 0 && w < size) std::memset(data + w, 0, static_cast<size_t>(size - w));
}

}  // namespace dorv
