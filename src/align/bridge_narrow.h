// The bridge's banded programme on 16-bit cells, two AVX2 vectors per row: one for each side of
// the band (lane j of the low side is diagonal k = -j, lane j of the high side k = +j; lane 0 of
// both the starting diagonal).  It computes the same cells as banded_programme<true, false>
// (align/kernel_banded.h) and returns the same value, for the calls whose bounds prove that no
// 16-bit sum can differ from the 64-bit one (below); other calls are left to the caller.
//
// bridge_narrow(sc, query, a, g1, lq, subject, b, g2, ls, same, bound, buffer_cells, result):
// the arguments of bridge_tuples (align/kernels.h) with the texts' lengths, whether they are the
// same stored text and the size of the caller's work buffer in cells (a band that would not fit
// is left to the caller).  Returns true with `result` set when it computed the call; false when
// the call is not one it handles (then nothing has changed).  It reads only the texts and
// sc.narrow, which prepare_narrow_scores(sc) fills from sc.matrix (call it once the matrix is set;
// sc.narrow.ready stays false when a score of the letters 0 .. 15 does not fit a byte or the
// processor has no AVX2, and then no call is handled).
//
// Handled calls: rows = min(g1, g2) >= 1; each side of the band, delta + 1 (+ |g2 - g1| on the
// side of the end diagonal), at most 15 cells; no self pair inside the band; the letters of both
// gaps below 16 and 15 letters readable past each gap; gap costs in [-1024, 0]; |bound| <= 16000;
// and, with m the largest score, n the smallest (both of the letters 0 .. 15) and
// c = |min(n, 0)| + |open| + 16 |ext|: (rows + 1) c <= 16000 and rows max(m, 0) <= 8000.
//
// Why the cells are exact.  Every value the programme forms is a maximum over terms, each a leaf
// (0, an initial gap score, or minus infinity for a cell outside the band or the windows) plus the
// scores and gap costs added along one path through the rows.  Along a path a row adds at most one
// pair score and, in the gap sweep, one open or ext and at most 15 ext of the running maximum; so
// every partial sum of a term with a finite leaf lies in [-16000, 8000] and is exact in 16 bits
// (no sum saturates), and a term with the leaf minus infinity (-32768 here, -1056964608 in the
// 64-bit programme; sums saturate) stays at most -32768 + 8000 in 16 bits, below every finite
// term, below -bound, and in the 64-bit programme far below as well.  Maxima therefore agree
// wherever one term is finite, the X-drop tests (H < -bound and Hprev < -bound) agree everywhere,
// and the edges kl, kh move alike.  The end diagonal, when trimmed away, holds minus infinity in
// both programmes (the value returned is then -1056964608); a value at the end diagonal below
// -16000 with the diagonal still in the band cannot be told apart, and the call is left to the
// caller.
#pragma once
#include <cstdint>

#include "common/settings.h"

namespace dorv {

void prepare_narrow_scores(Scoring& sc);

bool bridge_narrow(const Scoring& sc, const uint8_t* query, int64_t a, int64_t g1, int64_t lq, const uint8_t* subject,
                   int64_t b, int64_t g2, int64_t ls, bool same, int64_t bound, int64_t buffer_cells, int64_t& result);

// The AVX2 programme behind bridge_narrow, for calls that passed its tests (align/bridge_avx2.cpp,
// compiled for AVX2; called only where the processor has it).  nl, nr: cells of the low and the
// high side besides the starting diagonal.
bool bridge_narrow_avx2(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject,
                        int64_t b, int64_t g2, int nl, int nr, int open, int ext, int bound, int64_t& result);

}  // namespace dorv
