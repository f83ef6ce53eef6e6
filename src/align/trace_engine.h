// Stretch trace kernel: re-aligns one gapped stretch of an alignment record between its two fixed
// ends and returns its columns in text order.
//
//   const uint8_t* ops;
//   int64_t n = trace_stretch(scoring, kTraceBetween, q, p1, n1, s, p2, n2, names, &ops);
//
// The scoring scheme and the two texts (common/text.h) are arguments; texts start at their chunk; positions are
// chunk-relative and 0-based.  For kTraceBetween and kTraceRight the stretch is query [p1, p1 + n1) against subject
// [p2, p2 + n2), read forward from the anchor (p1, p2).  For kTraceLeft (p1, p2) is the anchor at the stretch's right
// end (the first tuple's start) and the stretch is query [p1 - n1, p1) against subject [p2 - n2, p2).
//
// Every returned column is one op: 1, 2 aligned pair (2: next to a gap), 3 query letter against a gap
// (opening), 4 subject letter against a gap (opening), 5 and 6 the same as gap extensions.  Columns
// run in text order from the stretch's left end: (p1, p2) for the forward variants, (p1 - n1, p2 - n2)
// for the left one.  The ops buffer belongs to the calling thread and stays valid until its next call;
// it may be read kTraceOpsSlack bytes past the columns returned (for loads of 16 or 32 of them).
//
// The programme: two score layers (pair state M, gap state I) over a band of diagonals around the
// anchor (delta + 1 on each side, widened by |n1 - n2| between tuples), affine gaps gap_open +
// (g - 1) * gap_ext, substitution scores matrix[query code][subject code] of the scheme, a letter
// never paired with its own position when the texts are the same stored text.  The traceback prefers the pair
// state on ties, then opening before extension, and the longer side's letter before the other's.
// A stretch with a negative length, or an extension stretch whose far end lies outside the band,
// gives no column; a traceback step that finds no predecessor prints the warning of `names` and the
// stretch ends (a forward stretch then gives no column, a left one keeps the columns found so far).
// The layers hold 64-bit cells, or 32-bit ones where the narrow fill (align/trace_fill.h) takes the
// stretch (the same values: the traceback reads either).  The layers and the op buffers live in a
// TraceWorkspace and are reused, so the hot path does not allocate.  Each thread has a workspace of its own; a stage that traces on workers of its own owns one
// workspace per worker and binds it for each item (TraceWorkspaceBinding), so that the buffers outlive
// the threads and are kept from item to item and from call to call.
#pragma once
#include <cstddef>
#include <emmintrin.h>

#include <cstdint>
#include <vector>

#include "common/settings.h"
#include "common/text.h"

namespace dorv {

enum TraceVariant { kTraceLeft = 0, kTraceBetween = 1, kTraceRight = 2 };

inline constexpr std::size_t kTraceOpsSlack = 32;

// The number of ops from p on, at most min(n, 32), equal to p[0] (p readable 32 bytes on).
inline int64_t trace_op_run(const uint8_t* p, int64_t n) {
  const __m128i op = _mm_set1_epi8(static_cast<char>(p[0]));
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const uint32_t same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, op))) |
                        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, op))) << 16;
  const int64_t len = same == 0xffffffffu ? 32 : __builtin_ctz(~same);
  return len < n ? len : n;
}

// The number of pair ops (1 or 2) from p on, at most n (p readable n + 15 bytes on).
inline int64_t trace_pair_run(const uint8_t* p, int64_t n) {
  const __m128i two = _mm_set1_epi8(2);
  for (int64_t k = 0; k < n; k += 16) {
    const uint32_t other = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), two)));
    if (other) {
      const int64_t len = k + __builtin_ctz(other);
      return len < n ? len : n;
    }
  }
  return n;
}

// Moves the query position a and the subject position b past the letters that column op consumes:
// ops 1, 2 (pairs) one of each, ops 3, 5 one query letter, ops 4, 6 one subject letter.
inline void trace_advance(int op, int64_t& a, int64_t& b) {
  if (op <= 2) {
    ++a;
    ++b;
  } else if (op == 3 || op == 5) {
    ++a;
  } else {
    ++b;
  }
}

// Message texts of one consumer: warnings 1, 2, 3 per variant (the left one has no warning 3) and
// the function named when the op buffer of a forward variant cannot be allocated.
struct TraceNames {
  const char* warning[3][3];   // [variant][warning number - 1]
  const char* bk_function[3];  // [variant]; unused for the left variant
};

// What the recording of a trace cache (trace_cache.h) keeps between its calls: the stream so far,
// the position after its last column, the walk's first position and the stretches' offsets.
struct TraceCacheRecorder {
  std::vector<uint8_t> stream;
  int64_t a = 0, b = 0;
  int64_t a0 = 0, b0 = 0;
  bool started = false;
  uint32_t left_end = 0, right_begin = UINT32_MAX;
};

// The buffers of the stretch trace (layers, traceback record, text-order ops), the recording
// state of the trace cache, the warning sink and the count of warnings raised.
struct TraceWorkspace {
  TraceWorkspace() = default;
  TraceWorkspace(const TraceWorkspace&) = delete;
  TraceWorkspace& operator=(const TraceWorkspace&) = delete;
  ~TraceWorkspace() { release(); }
  void release();  // gives the trace buffers back (the next stretch allocates again)

  int64_t* cells = nullptr;  // M layer then I layer
  std::size_t cells_cap = 0;
  int32_t* bk = nullptr;
  std::size_t bk_cap = 0;
  uint8_t* ops = nullptr;
  std::size_t ops_cap = 0;
  uint8_t* codes = nullptr;  // letter codes of the narrow layer fill
  std::size_t codes_cap = 0;
  TraceCacheRecorder cache;
  std::vector<const char*>* warning_sink = nullptr;
  int64_t warning_count = 0;
};

// The calling thread's current workspace: the bound one, else the thread's own.
TraceWorkspace& trace_workspace();

// Binds a workspace to the calling thread for the life of the scope (scopes nest).
class TraceWorkspaceBinding {
 public:
  explicit TraceWorkspaceBinding(TraceWorkspace& w);
  ~TraceWorkspaceBinding();
  TraceWorkspaceBinding(const TraceWorkspaceBinding&) = delete;
  TraceWorkspaceBinding& operator=(const TraceWorkspaceBinding&) = delete;

 private:
  TraceWorkspace* previous_;
};

int64_t trace_stretch(const Scoring& sc, TraceVariant variant, const Text& query, int64_t p1, int64_t n1,
                      const Text& subject, int64_t p2, int64_t n2, const TraceNames& names, const uint8_t** ops);

// Releases the buffers of the calling thread's current workspace (they are otherwise kept for the
// next stretch).
void trace_release_work();

// Number of trace warnings raised so far with the calling thread's current workspace (written or
// sent to a sink).
int64_t trace_warning_count();

// While a sink is set, the trace warnings raised with the current workspace are appended to it
// (texts as given in TraceNames) instead of being written; nullptr restores writing them.
void trace_set_warning_sink(std::vector<const char*>* sink);

}  // namespace dorv
