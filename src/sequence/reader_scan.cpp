#include "sequence/reader_scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  uint8_t count[256];      // base value counted for a byte (A 0, C 1, G 2, T/U 3 in either case), 4 = not counted
  uint8_t ambiguous[256];  // 1 for a letter other than A C G T U N (either case)
  constexpr Tables() : cls(), store(), count(), ambiguous() {
    for (int i = 0; i < 256; ++i) {
      cls[i] = kOther;
      store[i] = kStoreSkip;
      count[i] = 4;
      ambiguous[i] = 0;
    }
    for (int i = 0; i < 32; ++i) {
      auto c = static_cast<unsigned char>(kAlphabet[i]);
      cls[c] = kLetter;
      store[c] = static_cast<uint8_t>(i);
      int u = i & 15;
      count[c] = u < 4 ? static_cast<uint8_t>(u) : (u == kCodeU ? 3 : 4);
      ambiguous[c] = u >= 4 && u != kCodeN && u != kCodeU;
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

// A byte as the messages echo it: itself when printable ASCII, '?' otherwise (no control byte or
// binary reaches the user's terminal).
inline int echo_char(uint8_t c) { return c >= 0x20 && c <= 0x7E ? c : '?'; }

// Offset of the first LF or CR in p[0..n), or n.
inline size_t find_line_end(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] == '\n' || p[i] == '\r') return i;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// First pass.

#if defined(__SSE2__)
// Fast path of the first pass: consumes 16-byte groups made only of A C G T N (either case) and
// line feeds, the bulk of real files, and stops at the first group holding anything else.
static size_t count_plain_groups(const uint8_t* p, size_t i, size_t n, int64_t pos, int64_t& letters, int64_t& line,
                                 int64_t& line_start) {
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i a = _mm_set1_epi8('a'), c = _mm_set1_epi8('c'), g = _mm_set1_epi8('g'), t = _mm_set1_epi8('t'),
                nn = _mm_set1_epi8('n'), lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i y = _mm_or_si128(x, fold);  // only 'A' and 'a' fold onto 'a', and so on
    __m128i is_letter =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(y, a), _mm_cmpeq_epi8(y, c)),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(y, g), _mm_cmpeq_epi8(y, t)), _mm_cmpeq_epi8(y, nn)));
    __m128i is_lf = _mm_cmpeq_epi8(x, lf);
    if (_mm_movemask_epi8(_mm_or_si128(is_letter, is_lf)) != 0xFFFF) break;
    unsigned lf_mask = static_cast<unsigned>(_mm_movemask_epi8(is_lf));
    if (lf_mask == 0) {
      letters += 16;
      continue;
    }
    // Usually a single line feed (no popcount instruction in the baseline instruction set).
    int nb_lf = (lf_mask & (lf_mask - 1)) == 0 ? 1 : __builtin_popcount(lf_mask);
    letters += 16 - nb_lf;
    line += nb_lf;
    line_start = pos + static_cast<int64_t>(i) + (31 - __builtin_clz(lf_mask)) + 1;
  }
  return i;
}
#endif

void CountPass::feed(const uint8_t* p, size_t n) {
  const uint8_t* cls = kTables.cls;
  size_t i = 0;
  int64_t nb_letters = letters;
  int64_t nb_ambiguous = ambiguous;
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
    size_t stop = n;
#if defined(__SSE2__)
    i = count_plain_groups(p, i, n, pos, nb_letters, line, line_start);
    if (i + 16 <= n) stop = i + 16;  // one group the fast path refused, byte by byte
#endif
    for (; i < stop; ++i) {
      unsigned k = cls[p[i]];
      nb_letters += (k == kLetter);
      nb_ambiguous += kTables.ambiguous[p[i]];
      if (k <= kBlank) continue;
      int64_t here = pos + static_cast<int64_t>(i);
      if (k == kLineEnd) {
        ++line;
        line_start = here + 1;
      } else if (k == kHeader) {
        if (here != line_start) {
          std::fprintf(stderr, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n", name,
                       echo_char(p[i]), static_cast<long>(line), static_cast<long>(here - line_start + 1));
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
                     name, echo_char(p[i]), static_cast<unsigned>(p[i]), static_cast<long>(line),
                     static_cast<long>(here - line_start + 1));
      }
    }
  }
  letters = nb_letters;
  ambiguous = nb_ambiguous;
  pos += static_cast<int64_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Second pass.

StorePass::~StorePass() { std::free(data); }

void StorePass::reserve(int64_t need) {
  if (need <= capacity) return;
  int64_t grown = capacity < (int64_t{1} << 20) ? (int64_t{1} << 20) : capacity * 2;
  if (grown < need) grown = need;
  void* q = std::realloc(data, static_cast<size_t>(grown));
  if (!q) alloc_error("data", "CreateData");
  data = static_cast<uint8_t*>(q);
  capacity = grown;
}

template <class T>
static void grow_table(std::vector<T>& v, const char* var) {
  try {
    v.resize(v.empty() ? 64 : v.size() * 2);
  } catch (const std::bad_alloc&) {
    alloc_error(var, "CreateData");
  } catch (const std::length_error&) {
    alloc_error(var, "CreateData");
  }
}

// A header start: closes the current chunk (or drops it when empty) and opens the name.
void StorePass::open_chunk() {
  ++headers;
  if (headers == 1) {
    w = 0;  // letters before the first header belong to no chunk
  } else if (w > b) {
    chunksize[nbchunks - 1] = w - b;
  } else {
    --nbchunks;  // empty chunk: its slot is reused
  }
  if (static_cast<size_t>(nbchunks) >= chunkstart.size()) {
    grow_table(chunkname, "chunkname");
    grow_table(chunksize, "chunksize");
    grow_table(chunkstart, "chunkstart");
  }
  chunkstart[nbchunks] = w;
  name.clear();
  name_open = true;
  in_header = true;
}

// End of a header line (line end or end of file): stores the name and starts the chunk.
void StorePass::close_header() {
  try {
    chunkname[nbchunks] = name;
  } catch (const std::bad_alloc&) {
    alloc_error("chunkname[j]", "CreateData");
  }
  ++nbchunks;
  b = w;
  tri = 0;
  tri_len = 0;
  in_header = false;
}

#if defined(__SSE2__)
// Fast path of the second pass, used once the word state holds two bases: consumes 16-byte
// groups made only of A C G T (either case), storing their codes and counting their 16 words
// (the base counts are derived from the words afterwards); stops at the first other group.
static size_t store_plain_groups(const uint8_t* p, size_t i, size_t n, uint8_t* out, int64_t& wp, int64_t cap,
                                 uint32_t& t, int64_t words[64]) {
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i a = _mm_set1_epi8('a'), c = _mm_set1_epi8('c'), g = _mm_set1_epi8('g'), tt = _mm_set1_epi8('t');
  const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2), three = _mm_set1_epi8(3);
  const __m128i code_bits = _mm_set1_epi8(0x13);
  uint32_t u = t;
  for (; i + 16 <= n && wp + 16 <= cap; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i y = _mm_or_si128(x, fold);
    __m128i ec = _mm_cmpeq_epi8(y, c), eg = _mm_cmpeq_epi8(y, g), et = _mm_cmpeq_epi8(y, tt);
    __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(y, a), ec), _mm_or_si128(eg, et));
    if (_mm_movemask_epi8(any) != 0xFFFF) break;
    __m128i v = _mm_or_si128(_mm_and_si128(ec, one), _mm_or_si128(_mm_and_si128(eg, two), _mm_and_si128(et, three)));
    // Lower case (bit 0x20 of the byte) adds 16 to the code.
    __m128i code = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi16(_mm_and_si128(x, fold), 1)), code_bits);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + wp), code);
    wp += 16;
    alignas(16) uint8_t vv[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(vv), v);
    for (int k = 0; k < 16; ++k) {
      u = (u << 2) | vv[k];
      ++words[u & 63];
    }
  }
  t = u;
  return i;
}
#endif

void StorePass::feed(const uint8_t* p, size_t n) {
  const uint8_t* store = kTables.store;
  const uint8_t* count = kTables.count;
  size_t i = 0;
  // Word and base counters of this block, added to the totals once at its end.  A counted base goes
  // either to a word (the state already holds two bases) or, while the state fills, to `head`; the
  // base counts are summed from both.  Locals, so that stores into the text cannot alias them.
  int64_t words[64] = {};
  int64_t head[4] = {};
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
    // Sequence lines: the hot loop, its state in locals while it runs.  The text has room for the
    // rest of the block beforehand, so the loops store without checks.
    reserve(w + static_cast<int64_t>(n - i));
    int64_t wp = w;
    uint32_t t = tri;
    int tl = tri_len;
    uint8_t* const out = data;
    const int64_t cap = capacity;
    bool header = false;
    while (i < n && !header) {
      size_t stop = n;
#if defined(__SSE2__)
      if (tl == 2) i = store_plain_groups(p, i, n, out, wp, cap, t, words);
      if (i + 16 <= n) stop = i + 16;  // one group the fast path refused, byte by byte
#endif
      for (; i < stop; ++i) {
        const uint8_t c = p[i];
        const uint8_t v = store[c];
        if (v < 32) {
          out[wp++] = v;
          const uint8_t bv = count[c];
          if (bv < 4) {
            t = (t << 2) | bv;  // only the low six bits matter: masked at use, off the carried chain
            if (tl == 2) {
              ++words[t & 63];
            } else {
              ++head[bv];
              ++tl;
            }
          }
        } else if (v == kStoreHeader) {
          header = true;
          ++i;
          break;
        }
      }
    }
    w = wp;
    tri = t & 63;
    tri_len = tl;
    if (header) open_chunk();
  }
  for (int k = 0; k < 64; ++k) {
    trinuc_counts[k] += words[k];
    base_counts[k & 3] += words[k];
  }
  for (int k = 0; k < 4; ++k) base_counts[k] += head[k];
}

void StorePass::finish(int64_t total) {
  if (in_header) close_header();  // a header line that the end of the file cuts
  if (nbchunks > 0) {
    if (w > b)
      chunksize[nbchunks - 1] = w - b;
    else
      --nbchunks;
  }
  // Exactly `total` letters; positions left by letters before the first header hold code 0.
  reserve(total);
  if (capacity > total) {
    void* q = std::realloc(data, static_cast<size_t>(total > 0 ? total : 1));
    if (q) data = static_cast<uint8_t*>(q);  // a failed shrink keeps the larger block
    capacity = total;
  }
  if (nbchunks > 0 && w < total) std::memset(data + w, 0, static_cast<size_t>(total - w));
  chunkname.resize(static_cast<size_t>(nbchunks));
  chunksize.resize(static_cast<size_t>(nbchunks));
  chunkstart.resize(static_cast<size_t>(nbchunks));
  chunkname.shrink_to_fit();
  chunksize.shrink_to_fit();
  chunkstart.shrink_to_fit();
}

}  // namespace dorv
