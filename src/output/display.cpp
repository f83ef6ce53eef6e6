#include "output/display.h"

#include <immintrin.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "align/trace_walk.h"
#include "common/alphabet.h"
#include "common/result_stream.h"

namespace dorv {

namespace {

constexpr int kColumns = 80;

// The five lines of the block being built and its column counter (one per thread: the parallel
// output lays records out on several threads at once).  A line holds 80 columns and its terminating
// zero; the letter lines have room for 16 more bytes, so that a tuple's letters may be written 16
// at a time past its last column (those bytes are overwritten by the next columns or cut off by the
// zero at the block's end).
constexpr int kLineRoom = kColumns + 1 + 15;
struct DisplayBlock {
  char qruler[kColumns + 1];
  char qline[kLineRoom];
  char marker[kLineRoom];
  char sline[kLineRoom];
  char sruler[kColumns + 1];
  int64_t k;
};
thread_local DisplayBlock g_block = {};

const TraceNames kDisplayNames = {
    {{"display_left_alignment_SG_Border_noflush() 1", "display_left_alignment_SG_Border_noflush() 2", ""},
     {"display_alignment_SG_Border_noflush() 1", "display_alignment_SG_Border_noflush() 2",
      "display_alignment_SG_Border_noflush() 3"},
     {"display_right_alignment_SG_Border_noflush() 1", "display_right_alignment_SG_Border_noflush() 2",
      "display_right_alignment_SG_Border_noflush() 3"}},
    {"display_left_alignment_SG_Border_noflush", "display_alignment_SG_Border_noflush",
     "display_right_alignment_SG_Border_noflush"},
};

// Writes the label "|%ld" of pos at column k of the ruler when it fits before the last column (k
// plus the number of characters of the decimal position, a minus sign included, at most 79), and
// returns the column just after it (where its terminating zero goes), or -1 when it does not fit.
[[gnu::always_inline]] inline int64_t put_label(char* ruler, int64_t k, int64_t pos) {
  char digits[24];
  const int64_t n = std::to_chars(digits, digits + sizeof digits, static_cast<long>(pos)).ptr - digits;
  if (k + n > kColumns - 1) return -1;
  ruler[k] = '|';
  std::memcpy(ruler + k + 1, digits, static_cast<std::size_t>(n));
  return k + 1 + n;
}

// The ruler cell at column k under a shown letter at position pos: the label "|%ld" and its
// terminating zero when pos is a multiple of 10 and the label fits before the last column; else a
// space unless a label already covers column k.
[[gnu::always_inline]] inline void ruler_shown(char* ruler, int64_t k, int64_t pos) {
  const int64_t end = pos % 10 == 0 ? put_label(ruler, k, pos) : -1;
  if (end >= 0)
    ruler[end] = 0;
  else if (ruler[k] == 0)
    ruler[k] = ' ';
}

// The same under a letter or a gap ('-': never labelled).
[[gnu::always_inline]] inline void ruler_cell(char* ruler, int64_t k, char letter, int64_t pos) {
  if (letter != '-')
    ruler_shown(ruler, k, pos);
  else if (ruler[k] == 0)
    ruler[k] = ' ';
}

// The empty cells of ruler[from, to) turned into spaces, eight at a time (a byte of a word is
// zero exactly when the high bit of ((w & 0x7f..) + 0x7f..) | w is clear in it).
inline void space_empty_cells(char* ruler, int64_t from, int64_t to) {
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full, kHigh = 0x8080808080808080ull;
  int64_t c = from;
  for (; c + 8 <= to; c += 8) {
    uint64_t w;
    std::memcpy(&w, ruler + c, 8);
    const uint64_t zero = ~(((w & kLow7) + kLow7) | w) & kHigh;
    w |= (zero >> 7) * static_cast<uint64_t>(' ');
    std::memcpy(ruler + c, &w, 8);
  }
  for (; c < to; ++c)
    if (ruler[c] == 0) ruler[c] = ' ';
}

// The ruler cells of columns k0 .. k0 + m - 1 under shown letters at positions p0 + step * j (step
// 1 or -1): the cells ruler_shown gives them one by one, in the same order.  One by one, a cell
// ends as the last label that wrote it (labels write from their own column on), or as it was, and
// then a space if it is empty, unless it is a label's own column.  So: the empty cells first
// become spaces, then the labels (only columns whose position is a multiple of 10 can take one) are
// written in column order, each followed by a space in place of its terminating zero when that
// lies inside the run (a later label may still overwrite it, as one by one).
inline void ruler_run(char* ruler, int64_t k0, int64_t m, int64_t p0, int64_t step) {
  const int64_t end = k0 + m;
  space_empty_cells(ruler, k0, end);
  const int64_t rem = ((p0 % 10) + 10) % 10;
  // First j whose position p0 + step * j is a multiple of 10.
  for (int64_t j = rem == 0 ? 0 : step > 0 ? 10 - rem : rem; j < m; j += 10) {
    const int64_t zero = put_label(ruler, k0 + j, p0 + step * j);
    if (zero < 0) continue;  // no label; the cell is already done
    ruler[zero] = zero < end ? ' ' : 0;
  }
}

// Cuts a ruler whose last label runs past column k at the last space before k (or at column 0).
void cut_ruler(char* ruler, int64_t k) {
  if (ruler[k] == 0) return;
  int64_t c = k - 1;
  while (c > 0 && ruler[c] != ' ') --c;
  if (c < 0) c = 0;
  ruler[c] = 0;
}

// The marker of every pair of letter codes: '|' the same base (code mod 16, U read as T), ':' a
// transition (bases differing in their second bit only), '.' any other mismatch.
struct MarkerTable {
  char cell[kNbLetters][kNbLetters];
};
constexpr MarkerTable make_marker_table() {
  MarkerTable t{};
  for (int x = 0; x < kNbLetters; ++x)
    for (int y = 0; y < kNbLetters; ++y) {
      const int bx = (x & 15) == kCodeU ? 3 : x & 15, by = (y & 15) == kCodeU ? 3 : y & 15;
      t.cell[x][y] = bx == by ? '|' : (bx ^ by) == 2 ? ':' : '.';
    }
  return t;
}
constexpr MarkerTable kMarkers = make_marker_table();

void flush_block(DisplayBlock& d);

// The letters of 16 codes (the shuffle of kAlphabet's first 16 by the low four bits, 32 added for
// codes 16 to 31), and their bases (the low four bits, U read as T).
[[gnu::target("ssse3")]] inline __m128i letters_ssse3(__m128i c) {
  const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kAlphabet));
  const __m128i case_bit = _mm_and_si128(c, _mm_set1_epi8(16));
  return _mm_add_epi8(_mm_shuffle_epi8(upper, _mm_and_si128(c, _mm_set1_epi8(15))), _mm_add_epi8(case_bit, case_bit));
}
[[gnu::target("ssse3")]] inline __m128i bases_ssse3(__m128i c) {
  const __m128i b = _mm_and_si128(c, _mm_set1_epi8(15));
  const __m128i is_u = _mm_cmpeq_epi8(b, _mm_set1_epi8(kCodeU));
  return _mm_or_si128(_mm_andnot_si128(is_u, b), _mm_and_si128(is_u, _mm_set1_epi8(3)));
}

// The query, marker and subject lines of columns 0 .. m - 1 of a tuple from its letter codes, 16
// columns at a time, the same characters as kAlphabet and kMarkers give them: a code's letter is
// the one of its low four bits, in lower case for codes 16 to 31 (32 added); bases compared as
// kMarkers does (U read as T).  Returns the columns done (a multiple of 16); the caller does the
// rest.  Only where the processor has SSSE3 (the byte shuffle).
[[gnu::target("ssse3")]] int64_t letter_lines_ssse3(char* ql, char* mk, char* sl, const uint8_t* qp, const uint8_t* sp,
                                                    int64_t m) {
  const __m128i two = _mm_set1_epi8(2);
  const __m128i same = _mm_set1_epi8('|'), transition = _mm_set1_epi8(':'), other = _mm_set1_epi8('.');
  int64_t j = 0;
  for (; j + 16 <= m; j += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qp + j));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + j));
    const __m128i bx = bases_ssse3(x), by = bases_ssse3(y);
    const __m128i eq = _mm_cmpeq_epi8(bx, by), ts = _mm_cmpeq_epi8(_mm_xor_si128(bx, by), two);
    __m128i marks = _mm_or_si128(_mm_andnot_si128(ts, other), _mm_and_si128(ts, transition));
    marks = _mm_or_si128(_mm_andnot_si128(eq, marks), _mm_and_si128(eq, same));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ql + j), letters_ssse3(x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mk + j), marks);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sl + j), letters_ssse3(y));
  }
  return j;
}

// Whether the processor runs letter_lines_ssse3 (a fact of the machine, found once).
bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

// Appends one column to the calling thread's block; writes the block out when it is full.
[[gnu::always_inline]] inline void put_column(DisplayBlock& d, char qc, int64_t qpos, char marker, char sc,
                                              int64_t spos) {
  const int64_t k = d.k;
  ruler_cell(d.qruler, k, qc, qpos);
  ruler_cell(d.sruler, k, sc, spos);
  d.qline[k] = qc;
  d.marker[k] = marker;
  d.sline[k] = sc;
  d.k = k + 1;
  if (d.k == kColumns) flush_block(d);
}

struct DisplayConsumer {
  const uint8_t* query;
  const uint8_t* subject;
  int reverse;
  int64_t chunk_size;
  DisplayBlock* block;
  const uint8_t* query_end;  // the end of the stored texts (loads may read up to there)
  const uint8_t* subject_end;

  int64_t shown_query(int64_t a) const { return reverse ? chunk_size - a : a + 1; }

  void pair(int64_t a, int64_t b) {
    const uint8_t x = query[a], y = subject[b];
    put_column(*block, kAlphabet[x], shown_query(a), kMarkers.cell[x][y], kAlphabet[y], b + 1);
  }
  // The tuple's columns a block at a time: the three letter lines, then each ruler as put_column
  // would make it column by column (ruler_run: every letter of a tuple is shown, none is '-').
  void tuple(int64_t qs, int64_t ss, int64_t size) {
    DisplayBlock& d = *block;
    const uint8_t* qp = query + qs;
    const uint8_t* sp = subject + ss;
    // Shown query position of letter k: q0 + qstep * k; subject: ss + k + 1.
    int64_t q0 = shown_query(qs), s0 = ss + 1;
    const int64_t qstep = reverse ? -1 : 1;
    while (size > 0) {
      const int64_t k0 = d.k;
      const int64_t m = std::min<int64_t>(size, kColumns - k0);
      // Letters past the last column are read (and written past it) when the texts have them.
      const int64_t round_up = (m + 15) & ~int64_t{15};
      const int64_t reach = qp + round_up <= query_end && sp + round_up <= subject_end ? round_up : m;
      const int64_t done =
          has_ssse3() ? letter_lines_ssse3(d.qline + k0, d.marker + k0, d.sline + k0, qp, sp, reach) : 0;
      for (int64_t j = done; j < m; ++j) {
        const uint8_t x = qp[j], y = sp[j];
        d.qline[k0 + j] = kAlphabet[x];
        d.marker[k0 + j] = kMarkers.cell[x][y];
        d.sline[k0 + j] = kAlphabet[y];
      }
      ruler_run(d.qruler, k0, m, q0, qstep);
      ruler_run(d.sruler, k0, m, s0, 1);
      d.k = k0 + m;
      if (d.k == kColumns) flush_block(d);
      qp += m;
      sp += m;
      q0 += qstep * m;
      s0 += m;
      size -= m;
    }
  }
  void pair_run(int64_t a, int64_t b, int64_t length) { tuple(a, b, length); }
  void column(int op, int64_t a, int64_t b, TraceVariant) {
    if (op <= 2)
      pair(a, b);
    else if (op == 3 || op == 5)
      put_column(*block, kAlphabet[query[a]], shown_query(a), ' ', '-', b + 1);
    else
      put_column(*block, '-', shown_query(a), ' ', kAlphabet[subject[b]], b + 1);
  }
};

void flush_block(DisplayBlock& d) {
  const int64_t k = d.k;
  if (k == 0) return;
  cut_ruler(d.qruler, k);
  cut_ruler(d.sruler, k);
  d.qruler[k] = d.qline[k] = d.marker[k] = d.sline[k] = d.sruler[k] = 0;
  // The five lines, each ended by a line feed, then an empty line.
  char block[5 * (kColumns + 1) + 1];
  std::size_t n = 0;
  for (const char* line : {d.qruler, d.qline, d.marker, d.sline, d.sruler}) {
    const std::size_t len = std::strlen(line);
    std::memcpy(block + n, line, len);
    n += len;
    block[n++] = '\n';
  }
  block[n++] = '\n';
  // The block is emptied before the write: a write that throws (a thread's text buffer short of
  // memory, after which the output starts again on one thread) leaves no half-full block behind.
  std::memset(&d, 0, sizeof d);
  result_write(block, n);
}

DisplayConsumer make_consumer(int reverse, const Text& query, const Text& subject) {
  return DisplayConsumer{query.data,          subject.data, reverse, query.length, &g_block, query.data + query.extent,
                         subject.data + subject.extent};
}

void display_stretch(const Scoring& sc, TraceVariant v, int reverse, const Text& query, int64_t p1, int64_t n1,
                     const Text& subject, int64_t p2, int64_t n2) {
  DisplayConsumer c = make_consumer(reverse, query, subject);
  trace_deliver(sc, v, query, p1, n1, subject, p2, n2, kDisplayNames, c);
}

}  // namespace

void display_column(char qc, int64_t qpos, char marker, char sc, int64_t spos) {
  put_column(g_block, qc, qpos, marker, sc, spos);
}

void display_flush() { flush_block(g_block); }

void display_ungapped_alignment(int reverse, const Text& query, int64_t qpos, const Text& subject, int64_t spos,
                                int64_t length) {
  DisplayConsumer c = make_consumer(reverse, query, subject);
  c.tuple(qpos, spos, length);
}

void display_left_alignment_SG_Border_noflush(const Scoring& sc, int reverse, const Text& query, int64_t p1, int64_t n1,
                                              const Text& subject, int64_t p2, int64_t n2) {
  display_stretch(sc, kTraceLeft, reverse, query, p1, n1, subject, p2, n2);
}

void display_alignment_SG_Border_noflush(const Scoring& sc, int reverse, const Text& query, int64_t p1, int64_t n1,
                                         const Text& subject, int64_t p2, int64_t n2) {
  display_stretch(sc, kTraceBetween, reverse, query, p1, n1, subject, p2, n2);
}

void display_right_alignment_SG_Border_noflush(const Scoring& sc, int reverse, const Text& query, int64_t p1,
                                               int64_t n1, const Text& subject, int64_t p2, int64_t n2) {
  display_stretch(sc, kTraceRight, reverse, query, p1, n1, subject, p2, n2);
}

void display_alignment_SG_MA(const Scoring& sc, const Text& query, const Text& subject, const MA* x) {
  DisplayConsumer c = make_consumer(x->reverse, query, subject);
  trace_walk(sc, query, subject, x, kDisplayNames, c);
  display_flush();
}

}  // namespace dorv
