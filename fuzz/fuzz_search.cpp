// Fuzz target: the whole search, in-process, on two small sequences with option values drawn from
// their valid ranges, followed by checks of the result invariants.
//
// Input layout: the first kOptionBytes bytes choose the options (see build_arguments); the rest
// is split in two by the next byte: the first part spells the query (one letter per byte, 0xFF
// opens a new chunk), the second part edits a copy of the query into the subject (copy, skip,
// insert, substitute), so that the two share similar stretches; the subject may then be reverse
// complemented, and one option bit compares the query file with itself instead.
//
// Checked for every result record: chunk indices and positions inside their chunks, tuples inside
// the record's intervals in increasing order, and for the PSL form of every record: block lists
// of blockCount elements, blocks in increasing order, the first block at the record's starts and
// the last one ending at its ends, and the block sizes plus the inserted bases covering exactly
// the query and the subject intervals.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/result_stream.h"
#include "driver/driver.h"
#include "driver/run_state.h"
#include "harness.h"
#include "output/writer.h"

namespace {

// Offset at which the sequence part of the input starts. It is fixed, although build_arguments
// draws a varying number of bytes, so a change to one option byte does not shift the sequences
// that follow.
constexpr size_t kOptionBytes = 24;
constexpr size_t kMaxQuery = 3000;
// Tested before each edit operation, not inside it, so the last copy may overshoot: 5999 letters
// plus a copy of 64 gives 6063.
constexpr size_t kMaxSubject = 6000;

struct Fasta {
  std::string text;  // file content
  size_t letters = 0;
  // Writes only the header line. The caller must end the previous line first, or the header would
  // be glued to sequence letters.
  void open_chunk(int k) { text += ">c" + std::to_string(k) + " chunk\n"; }
  void add(char c) {
    text.push_back(c);
    // The count runs on across chunks, so after a chunk break the first line is usually shorter
    // than 60 letters.
    if (++letters % 60 == 0) text.push_back('\n');
  }
};

// Byte values below 0xE0 give a plain base from their two low bits. The 32 values above share the
// 18 rare letters, so 0xE0 and 0xF2 both give N. The "- 1" keeps the terminating NUL of kRare out
// of the choice.
char letter_of(uint8_t b) {
  static const char kRare[] = "NRYUKWSMVHDBacgtnu";
  if (b < 0xE0) return "ACGT"[b & 3];
  return kRare[(b - 0xE0) % (sizeof kRare - 1)];
}

char complement(char c) {
  switch (c) {
    case 'A':
      return 'T';
    case 'C':
      return 'G';
    case 'G':
      return 'C';
    case 'T':
      return 'A';
    case 'a':
      return 't';
    case 'c':
      return 'g';
    case 'g':
      return 'c';
    case 't':
      return 'a';
    default:
      // Letters other than the four bases, such as N or the ambiguity codes, stay as they are.
      return c;
  }
}

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t i = 0;
  // Past the end every draw is 0, so an input of any length, even an empty one, still yields a
  // full argument list.
  uint8_t next() { return i < n ? p[i++] : 0; }
};

// Turns option bytes into command-line words, each value reduced to a bounded range by a modulo or
// a shift. No expression draws more than one byte, so the result does not depend on the order in
// which operands are evaluated. Adding, removing or moving a draw changes the meaning of the
// inputs already in a corpus.
std::vector<std::string> build_arguments(Reader& r, bool* self, bool* rc_subject) {
  std::vector<std::string> a;
  auto opt = [&](const char* o, const std::string& v) {
    a.push_back(o);
    a.push_back(v);
  };
  // Bit 0 adds -l, bit 1 chooses 1 or 2 for -c, bit 2 compares the query with itself and bit 3
  // reverse complements the subject.
  const uint8_t flags = r.next();
  opt("-d", std::to_string(r.next() % 6));
  opt("-r", std::to_string(r.next() % 3));
  if (flags & 1) a.push_back("-l");
  int s = r.next() % 89;
  // Keeps both decimal digits within 0 to 8: a draw of 19 becomes 18, and the largest value is 88.
  if (s % 10 == 9) --s;
  opt("-s", std::to_string(s));
  opt("-T", std::to_string(r.next() % 64));
  const uint8_t o = r.next();
  // Byte values below 200 give 1 to 40; the rest give one very large value.
  opt("-O", std::to_string(o < 200 ? 1 + o % 40 : 1000000));
  opt("-S", std::to_string(r.next() % 4));
  opt("-M", std::to_string(r.next() % 5));
  const uint8_t c = r.next();
  // Remainder 1 gives a pair, 1 to 4 and -1 to -6; remainder 2 gives sixteen values from -6 to 6;
  // otherwise -C is left out and the default costs apply.
  if (c % 4 == 1) {
    opt("-C", std::to_string(1 + c / 64) + "," + std::to_string(-1 - r.next() % 6));
  } else if (c % 4 == 2) {
    std::string v;
    for (int k = 0; k < 16; ++k) v += (k ? "," : "") + std::to_string(static_cast<int>(r.next() % 13) - 6);
    opt("-C", v);
  }
  const uint8_t g = r.next();
  if (g & 1)
    opt("-G", std::to_string(-static_cast<int>(g % 31)) + "," + std::to_string(-static_cast<int>(r.next() % 9)));
  opt("-X", std::to_string(r.next() % 101));
  opt("-E", "1e" + std::to_string(static_cast<int>(r.next() % 16) - 10));
  const uint8_t l = r.next();
  // The first number spans 0.05 to 1.32 and the second 0.01 to 0.86.
  if (l & 1) opt("-L", std::to_string(0.05 + (l >> 1) / 100.0) + "," + std::to_string(0.01 + r.next() / 300.0));
  const uint8_t w = r.next();
  if (w & 1) {
    const int lo = 1 + r.next() % 128;
    // The second number is the first plus a multiple of 16, so the pair is in order: at most
    // 128,4208.
    opt("-W", std::to_string(lo) + "," + std::to_string(lo + r.next() * 16));
  }
  opt("-w", std::to_string((w >> 1) % 33));
  // Own seeds most of the time, light enough (at most 16 key bits) for the index of every query
  // to be built quickly; the default seeds (18 bits) otherwise.
  const uint8_t p = r.next();
  if (p % 4 != 0) {
    std::string pat;
    const int nseeds = 1 + (p >> 2) % 3;
    for (int k = 0; k < nseeds; ++k) {
      if (k) pat += ',';
      const int span = 3 + r.next() % 14;
      int bits = 2;
      pat += '#';
      for (int j = 1; j < span; ++j) {
        char x = "#@-_#"[r.next() % 5];
        const int cost = x == '#' ? 2 : x == '@' ? 1 : 0;
        // A '#' costs two bits and a '@' one. A symbol that would pass 16 bits becomes '-', which
        // costs nothing, so the span is kept. With a span of 16 and only '#' drawn, eight are kept
        // and the other eight turn into '-'.
        if (bits + cost > 16)
          x = '-';
        else
          bits += cost;
        pat += x;
      }
    }
    opt("-p", pat);
  }
  opt("-c", std::to_string(1 + (flags >> 1) % 2));
  opt("-e", std::to_string((r.next() % 61) / 10.0));
  opt("-t", std::to_string((r.next() % 11) / 10.0));
  opt("-m", std::to_string(r.next() % 41));
  opt("-a", std::to_string(1 + r.next() % 50));
  opt("-i", std::to_string(r.next() % 21));
  *self = (flags & 4) != 0;
  *rc_subject = (flags & 8) != 0;
  // Set rather than advanced. Options that drew fewer bytes skip the remainder, and options that
  // drew more have the surplus read a second time as sequence data.
  r.i = kOptionBytes;
  return a;
}

// Must run after build_arguments, which leaves the reader at the sequence part. Both texts get
// their first chunk header unconditionally, so even an input without sequence bytes gives two
// files, each with a header and no letters.
void build_sequences(Reader& r, bool rc_subject, Fasta* q, Fasta* s) {
  const size_t rest = r.n > r.i ? r.n - r.i : 0;
  const uint8_t split = r.next();
  // The split byte itself is not shared out: with 101 bytes left and a split of 128, 50 go to the
  // query and 50 to the subject. If the query reaches kMaxQuery early, its unread bytes are taken
  // as subject edits.
  const size_t qn = rest ? (rest - 1) * split / 256 : 0;
  std::string qletters;
  int chunk = 0;
  q->open_chunk(chunk++);
  for (size_t k = 0; k < qn && q->letters < kMaxQuery; ++k) {
    const uint8_t b = r.next();
    if (b == 0xFF) {
      q->text += '\n';
      q->open_chunk(chunk++);
      continue;
    }
    const char x = letter_of(b);
    q->add(x);
    // Holds the letters without chunk breaks, so a copied stretch can run across a query chunk
    // boundary.
    qletters.push_back(x);
  }
  std::string sl;
  size_t cur = 0;
  uint32_t seed = 12345;
  std::vector<size_t> breaks;
  while (r.i < r.n && sl.size() < kMaxSubject) {
    const uint8_t b = r.next();
    // The two high bits choose the edit and the six low bits its length or variant. Thus 0x05
    // copies six letters and 0x45 skips six. A skip may carry cur past the end of the query, which
    // is why each use of qletters tests it first.
    const int op = b >> 6, arg = b & 63;
    if (op == 0) {
      for (int k = 0; k <= arg && cur < qletters.size(); ++k) sl.push_back(qletters[cur++]);
    } else if (op == 1) {
      cur += arg + 1;
    } else if (op == 2) {
      for (int k = 0; k <= (arg & 15); ++k) {
        // A linear congruential step from a constant seed, so the same input always inserts the
        // same letters and a failure can be replayed.
        seed = seed * 1103515245u + 12345u;
        sl.push_back("ACGT"[(seed >> 16) & 3]);
      }
    } else if (b == 0xFF) {
      breaks.push_back(sl.size());
    } else if (cur < qletters.size()) {
      const char x = qletters[cur++];
      // Each string leaves out the base it replaces, so a substituted A, C, G or T really changes.
      // Byte 0xC1 has arg 1 and turns A into C.
      sl.push_back(x == 'A' ? "GCT"[arg % 3] : x == 'C' ? "TAG"[arg % 3] : x == 'G' ? "ACT"[arg % 3] : "CAG"[arg % 3]);
    }
  }
  // Puts the shared stretches on the opposite strand. The offsets in breaks are not mirrored; they
  // apply to the letters as they stand after the reversal.
  if (rc_subject) {
    std::string rc(sl.rbegin(), sl.rend());
    for (char& x : rc) x = complement(x);
    sl = rc;
  }
  chunk = 0;
  s->open_chunk(chunk++);
  size_t nb = 0;
  for (size_t k = 0; k < sl.size(); ++k) {
    if (nb < breaks.size() && breaks[nb] == k) {
      ++nb;
      s->text += '\n';
      s->open_chunk(chunk++);
    }
    s->add(sl[k]);
  }
  q->text += '\n';
  s->text += '\n';
}

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// Reads the result list and both sequence stores from g_run, so it has to run before
// release_run_state.
void check_records() {
  using namespace dorv;
  const SequenceData& s1 = g_run.inputs.seq1;
  const SequenceData& s2 = g_run.inputs.seq2;
  for (const MA* m = g_run.result.first; m; m = m->next) {
    // Comes first because both indices are used to look up chunk sizes on the next line.
    if (m->chunk1 < 0 || m->chunk1 >= s1.nbchunks || m->chunk2 < 0 || m->chunk2 >= s2.nbchunks) fail("chunk index", "");
    const int64_t S1 = s1.chunksize[m->chunk1], S2 = s2.chunksize[m->chunk2];
    char d[256];
    std::snprintf(d, sizeof d, "q [%ld,%ld) of %ld, s [%ld,%ld) of %ld, rev %d", (long)m->left1, (long)m->right1,
                  (long)S1, (long)m->left2, (long)m->right2, (long)S2, m->reverse);
    if (m->left1 < 0 || m->left1 >= m->right1 || m->right1 > S1) fail("query interval", d);
    if (m->left2 < 0 || m->left2 >= m->right2 || m->right2 > S2) fail("subject interval", d);
    if (m->reverse != 0 && m->reverse != 1) fail("strand", d);
    int64_t last_q = m->left1, last_s = m->left2;
    for (const Tuple* t = m->tuples; t; t = t->next) {
      // A tuple stores its end and size on the subject, and diag is subject minus query position.
      // End 120, size 20 and diag 30 give subject [100,120) and query [70,90). Consecutive tuples
      // may touch but not overlap in either sequence.
      const int64_t se = t->end, ss = t->end - t->size, qs = ss - t->diag, qe = se - t->diag;
      if (t->size <= 0 || ss < last_s || qs < last_q || se > m->right2 || qe > m->right1) fail("tuple", d);
      last_q = qe;
      last_s = se;
    }
  }
}

// Keeps empty fields: n separators give n + 1 pieces, so an empty PSL column still counts as a
// column.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> v;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      v.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  v.push_back(cur);
  return v;
}

std::vector<int64_t> list_of(const std::string& s, const std::string& line) {
  // The final comma is required and then removed, since split would otherwise add an empty piece
  // that reads as 0: "5,7," gives 5 and 7.
  if (s.empty() || s.back() != ',') fail("PSL list without final comma", line);
  std::vector<int64_t> v;
  for (const std::string& x : split(s.substr(0, s.size() - 1), ',')) v.push_back(std::strtoll(x.c_str(), nullptr, 10));
  return v;
}

void check_psl(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("track ", 0) == 0) continue;
    const std::vector<std::string> c = split(line, '\t');
    if (c.size() != 21) fail("PSL column count", line);
    auto num = [&](int k) { return std::strtoll(c[k].c_str(), nullptr, 10); };
    const int64_t qbase = num(5), tbase = num(7), qsize = num(10), qstart = num(11), qend = num(12);
    const int64_t tstart = num(15), tend = num(16), count = num(17);
    const bool rev = c[8] == "-";
    const std::vector<int64_t> sizes = list_of(c[18], line), qs = list_of(c[19], line), ts = list_of(c[20], line);
    // A count of at least one, matched by all three lists, is what permits front(), back() and the
    // indexing below.
    if (count < 1 || (int64_t)sizes.size() != count || (int64_t)qs.size() != count || (int64_t)ts.size() != count)
      fail("PSL block count", line);
    // Query blocks count on the strand's text.
    const int64_t qa = rev ? qsize - qend : qstart, qb = rev ? qsize - qstart : qend;
    // On the minus strand the interval is mirrored first: with size 100, start 10 and end 40, the
    // blocks must run from 60 to 90.
    if (qs.front() != qa || ts.front() != tstart) fail("PSL first block start", line);
    if (qs.back() + sizes.back() != qb || ts.back() + sizes.back() != tend) fail("PSL last block end", line);
    int64_t sum = 0, qgap = 0, tgap = 0;
    for (int64_t k = 0; k < count; ++k) {
      if (sizes[k] <= 0) fail("PSL empty block", line);
      sum += sizes[k];
      if (k > 0) {
        const int64_t dq = qs[k] - (qs[k - 1] + sizes[k - 1]), dt = ts[k] - (ts[k - 1] + sizes[k - 1]);
        // A gap of zero in both sequences is refused too, because such neighbours form a single
        // block.
        if (dq < 0 || dt < 0 || dq + dt == 0) fail("PSL blocks out of order", line);
        qgap += dq;
        tgap += dt;
      }
    }
    // Blocks of 20 and 30 with three query letters between them need a query interval of 53, a
    // subject interval of 50, and insert counts of 3 and 0.
    if (sum + qbase != qend - qstart || sum + tbase != tend - tstart) fail("PSL block sums", line);
    if (qgap != qbase || tgap != tbase) fail("PSL gaps between blocks", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorv;
  dorv_fuzz::install_throwing_exit();
  if (size > 16384) return 0;
  Reader r{data, size};
  bool self = false, rc_subject = false;
  std::vector<std::string> args = build_arguments(r, &self, &rc_subject);
  Fasta q, s;
  build_sequences(r, rc_subject, &q, &s);
  // Both files must outlive dorv_main, as their paths name descriptors that the destructors close.
  dorv_fuzz::MemFile qf(reinterpret_cast<const uint8_t*>(q.text.data()), q.text.size());
  dorv_fuzz::MemFile sf(reinterpret_cast<const uint8_t*>(s.text.data()), s.text.size());
  args.insert(args.begin(), "dorv");
  args.push_back(qf.path());
  if (!self) args.push_back(sf.path());
  std::vector<char*> argv;
  // The pointers refer into the strings of args, so args must not change from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string out;
  result_stream_capture(&out);
  bool complete = false;
  try {
    complete = dorv_main(static_cast<int>(args.size()), argv.data()) == 0;
  } catch (const dorv_fuzz::HarnessExit& e) {
    // Status 1 is an accepted refusal of the input, and complete stays false so the checks are
    // skipped. Any other status arriving as an exit, 0 included, counts as a failure.
    if (e.status != 1) std::abort();
  }
  if (complete) {
    check_records();
    std::string psl;
    result_stream_capture(&psl);
    // A copy, so that forcing the PSL display leaves the settings of the run untouched.
    Settings psl_settings = *g_run.settings;
    psl_settings.opt.display = 5;
    output_MA_list(psl_settings, g_run.inputs, g_run.result.first);
    check_psl(psl);
    if (std::getenv("DORV_FUZZ_VERBOSE")) {
      int64_t n = 0;
      for (const MA* m = g_run.result.first; m; m = m->next) ++n;
      std::printf("complete run: %ld records\n", static_cast<long>(n));
    }
  }
  // Detaches the capture before the local strings it points to go out of scope.
  result_stream_capture(nullptr);
  // Reached after a caught exit as well, so the next input starts from default state.
  dorv_fuzz::release_run_state();
  return 0;
}
