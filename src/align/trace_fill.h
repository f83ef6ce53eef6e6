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

struct TraceFill {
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
  int64_t* mt;
  int64_t* in;
};

// The scalar reference programme.
void trace_fill_scalar(const TraceFill& f);

// Fills the layers with the given variant (kScalar: the scalar programme).  The variant must be
// supported by the processor (kernel_variant_supported).
void trace_fill(KernelVariant variant, const TraceFill& f);

// Per-variant programmes (files compiled with their own target flags).
void trace_fill_sse41(const TraceFill& f);
void trace_fill_avx2(const TraceFill& f);
void trace_fill_avx512(const TraceFill& f);

}  // namespace dorv
