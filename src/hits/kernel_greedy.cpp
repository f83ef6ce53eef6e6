/*
 * Grows an alignment from one end as a chain of ungapped runs. A run adds pair scores along one
 * diagonal and records each new best; the next run leaves that best point on another diagonal and
 * pays for the gap.
 */
#include "hits/kernel_greedy.h"

#include <algorithm>

#include "common/run.h"

namespace dorv {

template <bool kRight>
void greedy_extension(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                      int64_t window2, int64_t X, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t lq,
                      int64_t ls) {
  const int64_t delta = g_run.delta;
  // Keeps the subject offset g + shift below window2 even at shift = delta.
  const int64_t n = std::min(window1, window2) - delta;
  if (n <= 0) return;
  int64_t* const* M = g_run.matrix;
  const bool same = query == subject;
  const int64_t open = g_opt.gap_open, ext = g_opt.gap_ext;

  int64_t h = 0, shift = 0, step_best = 0, shift_best = 0;
  for (;;) {
    // Left runs start one step past the best point, right runs on the best point's query letter.
    int64_t g = kRight ? step_best : step_best + 1;
    bool reached_n = true;
    for (; g < n; ++g) {
      const int64_t q = kRight ? a + g : a - g;
      const int64_t s = kRight ? b + g + shift : b - shift - g;
      if (q < 0 || q >= lq || s < 0 || s >= ls || (same && q == s)) {
        reached_n = false;
        break;
      }
      h += M[query[q]][subject[s]];
      // The bound is on h itself, not on its fall from best.
      if (h < -X) {
        reached_n = false;
        break;
      }
      if (h > best) {
        best = h;
        pos1 = kRight ? q + 1 : q;
        pos2 = kRight ? s + 1 : s;
        step_best = g;
        shift_best = shift;
      }
    }
    // Diagonals come in the order 0, 1, -1, 2, -2 and end with -delta.
    shift = shift > 0 ? -shift : 1 - shift;
    if (shift > delta) return;
    if (reached_n) return;
    // With best 30, open -5 and ext -2, moving from shift 1 to -1 starts at 30 - 5 - 4 = 21.
    h = best + open + ext * (shift > shift_best ? shift - shift_best : shift_best - shift);
  }
}

template void greedy_extension<false>(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t,
                                      int64_t&, int64_t&, int64_t&, int64_t, int64_t);
template void greedy_extension<true>(const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t, int64_t,
                                     int64_t&, int64_t&, int64_t&, int64_t, int64_t);

}  // namespace dorv
