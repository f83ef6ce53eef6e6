/*
 * Scores a gapped alignment of two windows from a common start, over a band of diagonals k that
 * narrows as scores fall. Row t holds the cells whose shorter side is t long; |k| is the extra
 * query length for k < 0 and the extra subject length for k > 0. Each row fills the pair-ending
 * scores, trims the band, then derives the gap scores the next row reads.
 */
#include "hits/kernel_banded.h"

#include <algorithm>
#include <utility>

#include "common/run.h"

namespace dorv {

namespace {

inline int64_t max2(int64_t x, int64_t y) { return x > y ? x : y; }

}  // namespace

template <bool kRight, bool kTrack>
int64_t banded_programme(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                         int64_t window2, int64_t xbound, int64_t target, int64_t& best, int64_t& pos1,
                         int64_t& pos2, Feature* f, int64_t lq, int64_t ls) {
  const int64_t delta = g_run.delta;
  // The band always includes k = -1, 0 and 1 and reaches target: delta 2 and target 3 give -3..6,
  // width 10, so 40 buffer cells.
  const int64_t lo = -(delta + 1) - (target < 0 ? -target : 0);
  const int64_t hi = delta + 1 + (target > 0 ? target : 0);
  const int64_t width = hi - lo + 1;
  if (delta < 0 || width > f->buffer01_cells / 4) return -xbound;

  int64_t* const* M = g_run.matrix;
  const bool same = query == subject;
  const int64_t open = g_opt.gap_open, ext = g_opt.gap_ext;

  // Rows indexed directly by k.
  int64_t* H = f->buffer01 - lo;
  int64_t* Hp = H + width;
  int64_t* E = Hp + width;
  int64_t* En = E + width;
  for (int64_t k = lo; k <= hi; ++k) {
    H[k] = kNeg;
    Hp[k] = k == 0 ? 0 : kNeg;
    // A leading gap of |k| costs open + ext * (|k| - 1), as open already pays for its first
    // position.
    E[k] = k == 0 ? kNeg : open + ext * ((k < 0 ? -k : k) - 1);
    En[k] = kNeg;
  }

  int64_t kl = lo, kh = hi;
  const int64_t rows = std::min(window1, window2);
  const bool upwards = window1 < window2;
  for (int64_t t = 1; t <= rows; ++t) {
    // Keeps the longer side inside its window: with window1 = 5 and t = 4, k stops at -1.
    const int64_t from = std::max(kl, t - window1);
    const int64_t to = std::min(kh, window2 - t);
    for (int64_t k = kl; k < from; ++k) H[k] = kNeg;
    for (int64_t k = to + 1; k <= kh; ++k) H[k] = kNeg;

    const int64_t count = to - from + 1;
    for (int64_t n = 0; n < count; ++n) {
      // The direction settles ties, since only a strictly higher score replaces best.
      const int64_t k = upwards ? from + n : to - n;
      int64_t q, s;
      if (kRight) {
        q = k <= 0 ? a + t - 1 - k : a + t - 1;
        s = k <= 0 ? b + t - 1 : b + t - 1 + k;
      } else {
        q = k <= 0 ? a - t + k : a - t;
        s = k <= 0 ? b - t : b - t - k;
      }
      // The test comes before the matrix lookup, so positions outside the texts are never read; a
      // text never pairs a position with itself.
      const bool forbidden = q < 0 || q >= lq || s < 0 || s >= ls || (same && q == s);
      const int64_t h = max2(E[k], Hp[k]) + (forbidden ? kNeg : M[query[q]][subject[s]]);
      H[k] = h;
      if (kTrack && h > best) {
        best = h;
        pos1 = kRight ? q + 1 : q;
        pos2 = kRight ? s + 1 : s;
      }
    }

    // X-drop trimming of the band edges (absolute bound, both tests strict).
    while (kl < 0 && H[kl] < -xbound && Hp[kl] < -xbound) {
      // All four rows are cleared because the swaps and the neighbour reads below would otherwise
      // bring old scores back.
      H[kl] = Hp[kl] = E[kl] = En[kl] = kNeg;
      ++kl;
    }
    while (kh > 0 && H[kh] < -xbound && Hp[kh] < -xbound) {
      H[kh] = Hp[kh] = E[kh] = En[kh] = kNeg;
      --kh;
    }
    if (kl == kh) return -xbound;

    // Gap scores read by the next row, from the centre outwards.
    En[0] = max2(max2(Hp[1], Hp[-1]) + open, max2(E[1], E[-1]) + ext);
    // Outward order matters: En[k] needs En[k + 1] of this same row.
    for (int64_t k = -1; k > kl; --k)
      En[k] = max2(max2(H[k + 1], Hp[k - 1]) + open, max2(En[k + 1], E[k - 1]) + ext);
    for (int64_t k = 1; k < kh; ++k)
      En[k] = max2(max2(H[k - 1], Hp[k + 1]) + open, max2(En[k - 1], E[k + 1]) + ext);
    if (kl < 0) En[kl] = max2(H[kl + 1] + open, En[kl + 1] + ext);
    if (kh > 0) En[kh] = max2(H[kh - 1] + open, En[kh - 1] + ext);

    std::swap(H, Hp);
    std::swap(E, En);
  }
  // After the last swap, E and Hp hold the final row.
  return max2(E[target], Hp[target]);
}

template int64_t banded_programme<false, true>(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                                               int64_t, int64_t, int64_t&, int64_t&, int64_t&, Feature*, int64_t,
                                               int64_t);
template int64_t banded_programme<true, true>(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                                              int64_t, int64_t, int64_t&, int64_t&, int64_t&, Feature*, int64_t,
                                              int64_t);
template int64_t banded_programme<true, false>(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                                               int64_t, int64_t, int64_t&, int64_t&, int64_t&, Feature*, int64_t,
                                               int64_t);

}  // namespace dorv
