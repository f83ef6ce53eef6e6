// The banded X-drop dynamic programme with affine gaps, shared by extend_left_banded,
// extend_right_banded and bridge_tuples.
//
// Cells are addressed by (t, k): t = min(steps on the query, steps on the subject) from the
// starting point, k = steps on the subject - steps on the query (k = 0 the starting diagonal).
//   left  from (a, b):  k <= 0 -> (a - t + k, b - t)          k >= 0 -> (a - t, b - t - k)
//   right from (a, b):  k <= 0 -> (a + t - 1 - k, b + t - 1)  k >= 0 -> (a + t - 1, b + t - 1 + k)
// The band holds k = -(delta + 1) .. delta + 1, widened by |target| on the side of `target`
// (the bridge's end diagonal g2 - g1; 0 for the extensions).  Rows t = 1 .. min(window1, window2)
// are computed in the caller's buffer (rows H, Hprev, E, En of B cells); cells are visited from the lowest
// k upwards when window1 < window2, otherwise from the highest k downwards (this decides ties: the
// first cell found keeps the best).  After each row the band edges are trimmed while both H and
// Hprev are below -xbound; the programme stops when the band shrinks to the starting diagonal.
//
// banded_programme<right, track>(): with track, every cell above best raises best and moves pos1/pos2
// to the cell's pair (left: the pair as inclusive starts; right: pair + 1 as exclusive ends).
// same: the two texts are the same stored text (a position is never paired with itself).
// Returns max(E, Hprev) at k = target after the last row, or -xbound when the band collapsed or
// does not fit in the buffer (then nothing else changes).
//
// Where every pair of the band lies inside both texts, the gap-score sweep of a row also computes
// the next row's cells (each needs only its own new gap score and the current row's cell), and the
// sweep's running scores are one add and one max per cell.  The rows, the best cell and the return
// value are those of the plain programme kept in align/kernel_banded_reference.h, which the kernel
// tests compare with, cell for cell.
#pragma once
#include <cstdint>

#include "align/kernels.h"

namespace dorv {

template <bool kRight, bool kTrack>
int64_t banded_programme(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject,
                         int64_t b, int64_t window2, int64_t xbound, int64_t target, int64_t& best, int64_t& pos1,
                         int64_t& pos2, const BandBuffer& buffer, int64_t lq, int64_t ls, bool same);

}  // namespace dorv
