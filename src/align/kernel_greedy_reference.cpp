#include "align/kernel_greedy_reference.h"

#include <algorithm>

namespace dorv {

template <bool kRight>
void greedy_extension_reference(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1,
                                const uint8_t* subject, int64_t b, int64_t window2, int64_t X, int64_t& best,
                                int64_t& pos1, int64_t& pos2, int64_t lq, int64_t ls, bool same) {
  const int64_t delta = sc.delta;
  const int64_t n = std::min(window1, window2) - delta;
  if (n <= 0) return;
  const int64_t(*M)[32] = sc.matrix;
  const int64_t open = sc.gap_open, ext = sc.gap_ext;

  int64_t h = 0, shift = 0, step_best = 0, shift_best = 0;
  for (;;) {
    // Left runs start one step past the best point, right runs on the best point's query letter.
    int64_t g = kRight ? step_best : step_best + 1;
    // The run stops at the first step whose pair lies outside a text or pairs a position with
    // itself; both tests are bounds on g (the self test does not depend on g), so the first
    // failing step is found before the run.
    bool reached_n = true;
    if (g < n) {
      int64_t lower, upper;  // pairs are inside both texts for lower <= g < upper
      if (kRight) {
        lower = std::max(-a, -(b + shift));
        upper = std::min(lq - a, ls - b - shift);
      } else {
        lower = std::max(a - lq + 1, b - shift - ls + 1);
        upper = std::min(a + 1, b - shift + 1);
      }
      const bool self = same && (kRight ? a == b + shift : a == b - shift);
      const int64_t fail_at = (self || g < lower) ? g : std::max(g, upper);
      const int64_t end = std::min(n, fail_at);
      reached_n = fail_at >= n;
      const int64_t step = kRight ? 1 : -1;
      int64_t qi = kRight ? a + g : a - g;
      int64_t si = kRight ? b + g + shift : b - shift - g;
      for (; g < end; ++g, qi += step, si += step) {
        h += M[query[qi]][subject[si]];
        if (h < -X) {
          reached_n = false;
          break;
        }
        if (h > best) {
          best = h;
          pos1 = kRight ? qi + 1 : qi;
          pos2 = kRight ? si + 1 : si;
          step_best = g;
          shift_best = shift;
        }
      }
    }
    shift = shift > 0 ? -shift : 1 - shift;
    if (shift > delta) return;
    if (reached_n) return;
    h = best + open + ext * (shift > shift_best ? shift - shift_best : shift_best - shift);
  }
}

template void greedy_extension_reference<false>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                                int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&, int64_t,
                                                int64_t, bool);
template void greedy_extension_reference<true>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                               int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&, int64_t,
                                               int64_t, bool);

}  // namespace dorv
