// The banded programme on 16-bit cells, the band of a row in registers: two AVX2 vectors (one for
// each side of the band), or the two sides in one AVX-512 vector (lane j of the low side is
// diagonal k = -j, lane j of the high side k = +j; lane 0 of both the starting diagonal).  For the calls whose bounds prove that no 16-bit sum can differ from the
// 64-bit one (below) it computes the same cells as banded_programme<right, track>
// (align/kernel_banded.h) and gives the same return value, best cell (ties included) and
// positions; other calls are left to the caller.
//
// banded_narrow<right, track>(sc, query, a, window1, lq, subject, b, window2, ls, same, xbound,
// target, best, pos1, pos2, buffer_cells, result): the arguments of banded_programme, with the size
// of the caller's work buffer in cells (a band that would not fit is left to the caller; the buffer
// itself is not used).  Returns true with `result` set (and best/pos1/pos2 moved as the programme
// moves them) when it computed the call; false when the call is not one it handles, and then
// nothing has changed.  It reads only the texts and sc.narrow, which prepare_narrow_scores(sc,
// variant) fills from sc.matrix (call it once the matrix is set; sc.narrow.ready stays false when a
// score of the letters 0 .. 15 does not fit a byte or the processor cannot run the variant, and
// then no call is handled).  The variant, kAvx2 or kAvx512 (AVX-512 BW and VL), changes the
// instructions, not one value: both give the same answers on every call they take, and take the
// same calls.  Without a variant, prepare_narrow_scores takes default_narrow_variant(): AVX-512
// where the processor has it, otherwise AVX2.  Instantiated for the bridge <true, false> and the
// extensions <true, true>, <false, true>.
//
// banded_narrow_batch<right, track>(sc, calls, n, buffer_cells): the same for n independent calls
// at once (NarrowCall: the arguments of align/banded_args.h, and taken out).  Each call is
// taken exactly when banded_narrow would take it alone and then gets exactly its answer (taken
// true, result, best and positions set); a call not taken (taken false) is unchanged, for the
// caller to run on its own path.  The AVX-512 variant runs the rows of up to four calls
// interleaved (one call is one chain of dependent rows; several keep the processor busy); the
// AVX2 variant runs them one after the other.  banded_narrow_pair(sc, left, right, buffer_cells):
// the same for a left and a right tracked extension (the two sides of one alignment).
//
// Handled calls: rows = min(window1, window2) >= 1; each side of the band, delta + 1 (+ |target| on
// the side of the end diagonal), at most 15 cells; no self pair inside the band; the windows inside
// the texts, their letters below 16, and 15 letters readable beyond each row's letters in the
// direction of the programme; gap costs in [-1024, 0]; |xbound| <= 16000; best >= -16000 when
// tracked; and, with m the largest score, n the smallest (both of the letters 0 .. 15) and
// c = |min(n, 0)| + |open| + 16 |ext|: (rows + 1) c <= 16000 and rows max(m, 0) <= 8000.
//
// Why the cells are exact.  Every value the programme forms is a maximum over terms, each a leaf
// (0, an initial gap score, or minus infinity for a cell outside the band or the windows) plus the
// scores and gap costs added along one path through the rows.  Along a path a row adds at most one
// pair score and, in the gap sweep, one open or ext and at most 15 ext of the running maximum; so
// every partial sum of a term with a finite leaf lies in [-16000, 8000] and is exact in 16 bits
// (no sum saturates), and a term with the leaf minus infinity (-32768 here, -1056964608 in the
// 64-bit programme; sums saturate) stays at most -32768 + 8000 in 16 bits, below every finite
// term, below -xbound and below a tracked best, and in the 64-bit programme far below as well.
// Maxima therefore agree wherever one term is finite, the X-drop tests (H < -xbound and
// Hprev < -xbound) and the tests against best agree everywhere, and the edges kl, kh move alike.
// The end diagonal, when trimmed away, holds minus infinity in both programmes (the value returned
// is then -1056964608); a value at the end diagonal below -16000 with the diagonal still in the
// band cannot be told apart, and the call is left to the caller.
#pragma once
#include <cstdint>

#include "align/banded_args.h"
#include "common/settings.h"

namespace dorv {

KernelVariant default_narrow_variant();
bool narrow_variant_supported(KernelVariant v);  // kAvx2 or kAvx512 on this processor
void prepare_narrow_scores(Scoring& sc, KernelVariant variant);
inline void prepare_narrow_scores(Scoring& sc) { prepare_narrow_scores(sc, default_narrow_variant()); }

template <bool kRight, bool kTrack>
bool banded_narrow(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, int64_t lq,
                   const uint8_t* subject, int64_t b, int64_t window2, int64_t ls, bool same, int64_t xbound,
                   int64_t target, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t buffer_cells,
                   int64_t& result);

struct NarrowCall : BandedArgs {
  bool taken = false;  // out: the programme computed the call
};

template <bool kRight, bool kTrack>
void banded_narrow_batch(const Scoring& sc, NarrowCall* calls, int n, int64_t buffer_cells);
// A left and a right tracked extension, independent of each other, at once: as
// banded_narrow<false, true>(left) and banded_narrow<true, true>(right).
void banded_narrow_pair(const Scoring& sc, NarrowCall& left, NarrowCall& right, int64_t buffer_cells);

// The AVX-512 programme runs the gap sweep on the terms minus j ext on lane j of a side (a plain
// running maximum, j ext added back after it).  A finite term is then at least -16000, a term with
// the leaf minus infinity at most -32768 + 8000 + 15 |ext|: the first stays above the second while
// |ext| <= 584, which every call taken meets (one row needs 2 c <= 16000, so 16 |ext| <= 8000).

// The coordinates the programme reports for the best cell found by a vector programme: lane j of
// the low side (low) or of the high side, in row t of the call (rows counted from 1), with the
// windows starting at a and b; pos1/pos2 as banded_programme<right, track> sets them.
template <bool kRight>
inline void narrow_cell_position(int64_t a, int64_t b, int64_t t, int j, bool low, int64_t& pos1, int64_t& pos2) {
  constexpr int kDir = kRight ? 1 : -1;
  const int64_t q_row = kRight ? a + t - 1 : a - t, s_row = kRight ? b + t - 1 : b - t;
  const int64_t qq = low ? q_row + kDir * j : q_row, ss = low ? s_row : s_row + kDir * j;
  pos1 = kRight ? qq + 1 : qq;
  pos2 = kRight ? ss + 1 : ss;
}

// The AVX2 programme behind banded_narrow, for calls that passed its tests
// (align/banded_narrow_avx2.cpp, compiled for AVX2; called only where the processor has it).
// g1, g2: the windows; nl, nr: cells of the low and the high side besides the starting diagonal.
template <bool kRight, bool kTrack>
bool banded_narrow_avx2(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject,
                        int64_t b, int64_t g2, int nl, int nr, int open, int ext, int bound, int64_t target,
                        int64_t& best, int64_t& pos1, int64_t& pos2, int64_t& result);
// The same in one AVX-512 vector per row (align/banded_narrow_avx512.cpp, compiled for AVX-512
// BW/VL; called only where the processor has them).
template <bool kRight, bool kTrack>
bool banded_narrow_avx512(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject,
                          int64_t b, int64_t g2, int nl, int nr, int open, int ext, int bound, int64_t target,
                          int64_t& best, int64_t& pos1, int64_t& pos2, int64_t& result);
// A call of a batch that passed the tests, with its sides and bound as the programmes take them.
struct NarrowJob {
  NarrowCall* call;
  int nl, nr, bound;
};
// The jobs of a batch in one loop, up to four calls in flight; sets taken, and the answers of the
// calls taken.
template <bool kRight, bool kTrack>
void banded_narrow_avx512_batch(const NarrowScores& ns, int open, int ext, NarrowJob* jobs, int n);
// A left (<false, true>) and a right (<true, true>) job in one loop.
void banded_narrow_avx512_pair(const NarrowScores& ns, int open, int ext, const NarrowJob& left,
                               const NarrowJob& right);

}  // namespace dorv
