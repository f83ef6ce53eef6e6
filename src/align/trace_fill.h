// Score layers of the stretch trace: fills the pair layer M and the gap layer I of one stretch,
// row by row, for the traceback of trace_engine.cpp.
//
//   TraceFill f{...};                       // texts, stretch, band, scoring, the two layers
//   trace_fill(scoring.trace_kernel, f);    // the run's variant, or the scalar programme
//
// Cell (l, s): l letters of the longer side and s of the shorter side consumed from the anchor (the
// query is the longer side when query_long); it lives in row min(l, s) at index e + l - s of a row
// of `width` cells, rows 0 .. n_short, row r at mt + r * width (and in + r * width).  Forward
// stretches (left = false) compare query p1 + i - 1 with subject p2 + j - 1 for i query and j
// subject letters consumed; the left one compares query p1 - i with subject p2 - j.  Row 0 holds
// M = 0, I = kNeg at the anchor and M = kNeg, I = open + (g - 1) ext at g letters of one side;
// every later cell M = sigma + max(M, I) of the diagonal predecessor (sigma = kNeg for a position
// paired with itself when same_text), I = the best of M + open and I + ext over the predecessors in
// the band that give back one letter.  Cells of a row outside the stretch hold kNeg in both layers.
//
// Variants (KernelVariant, align/banded_vector.h): trace_fill_scalar is the reference; the vector
// variants compute the same rows with 64-bit lanes (2, 4 or 8 at a time on SSE4.1, AVX2, AVX-512):
// the pair cells as the scalar programme does and the gap cells of each side as one max-plus scan
// (the running gap score of the scalar sweep, run_k = max(term_k, run_{k-1} + ext), equals the
// largest term_j + (k - j) ext over j <= k, and 64-bit sums of these bounded scores do not wrap),
// so every cell is the scalar one.  The run's variant is Scoring::trace_kernel: DORV_KERNEL forces it
// as it forces the banded programme's; without it the widest vector variant that the processor
// runs is used (trace_variant_from_environment, align/banded_vector.h), since on the reference
// genomes the vector fills cost less than the scalar one.  The layers need kTracePad cells of slack before mt and after
// the last row of `in` (vector loads may read them; nothing is stored there); the variants need
// nothing else and never hand a call back.
#pragma once
#include <cstdint>

#include "common/settings.h"

namespace dorv {

inline constexpr int64_t kTracePad = 16;  // cells of slack around the layers (vector loads)

template <class Cell>
struct BasicTraceFill {
  const uint8_t* query;
  const uint8_t* subject;
  int64_t p1, p2;
  int64_t n_long, n_short;
  int64_t e, width;
  bool query_long;
  bool left;
  bool same_text;
  const int64_t (*matrix)[32];
  int64_t open, ext;
  Cell* mt;
  Cell* in;
};
using TraceFill = BasicTraceFill<int64_t>;

// The scalar reference programme.
void trace_fill_scalar(const TraceFill& f);

// Fills the layers with the given variant (kScalar: the scalar programme).  The variant must be
// supported by the processor (kernel_variant_supported).
void trace_fill(KernelVariant variant, const TraceFill& f);

// Per-variant programmes (files compiled with their own target flags).
void trace_fill_sse41(const TraceFill& f);
void trace_fill_avx2(const TraceFill& f);
void trace_fill_avx512(const TraceFill& f);

// The narrow fill (AVX-512): the same cells in 32-bit lanes, a whole row of at most
// kTraceNarrowWidth cells held in one or two registers from row to row (the pair scores looked up
// in the TraceScores tables by permutes on the letter codes of each lane).  It needs, besides the
// geometry, `codes`: a scratch block of trace_narrow_code_bytes(f) bytes (the letters of both
// sides in the order the lanes read them), and layers laid out with slack: a row is stored as
// whole registers, so each layer needs kTraceNarrowWidth cells after its last row (the I layer
// starts no earlier than mt + rows * width + kTraceNarrowWidth).  The narrower variants would
// hold a row in four or eight registers, whose shifts cost more than their 64-bit fill; they have
// no narrow fill.
//
// When it fits (trace_narrow_fits): let A bound every matrix entry (TraceScores::most_abs) and
// B = |open| + |ext| (n_long + n_short) + A (n_short + 1).  Every cell inside the stretch is the
// score of a path, at most A n_short and at least the all-gap path's open + (l + s - 1) ext, so
// within [-B, B]; a pair cell that pairs a position with itself is kNeg plus such a score, and the
// cells outside the stretch hold kNeg.  With B <= 2^28 and |open|, |ext|, A <= 2^20 every cell and
// every sum of a cell and a cost lies within [kNeg - 2^29, 2^29], far inside 32 bits, and the
// value shifted in by the scans (kTraceLow) stays below every term: no sum wraps and the cells are
// those of the 64-bit fill, value for value.
inline constexpr int64_t kTraceNarrowWidth = 32;
using TraceFill32 = BasicTraceFill<int32_t>;

// Fills sc.trace_scores from sc.matrix (ready when every score lies within 2^20).
void prepare_trace_scores(Scoring& sc);

bool trace_narrow_fits(KernelVariant variant, const TraceFill& f, const TraceScores& scores);
inline int64_t trace_narrow_code_bytes(const TraceFill& f) { return f.n_long + f.n_short + 8 * kTraceNarrowWidth; }

// Fills the 32-bit layers with the pair scores of `scores` (the tables of f.matrix); the stretch
// must fit (trace_narrow_fits) and `codes` hold trace_narrow_code_bytes bytes.
void trace_fill_narrow_avx512(const TraceFill32& f, const TraceScores& scores, uint8_t* codes);

}  // namespace dorv
