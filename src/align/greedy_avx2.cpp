// The shift-parallel greedy extension on 256-bit vectors.  This file alone is compiled with
// the target flags of its instruction set; it runs only where the processor has them.
#include "align/greedy_vector_impl.h"
#include "align/kernel_greedy.h"

namespace dorv {

template <bool kRight>
void greedy_avx2(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                 int64_t window2, int64_t X, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t lq, int64_t ls,
                 bool same) {
  greedy_lanes_walk<kRight>(sc, query, a, window1, subject, b, window2, X, best, pos1, pos2, lq, ls, same);
}

void greedy_avx2_pair(const Scoring& sc, const uint8_t* query, const uint8_t* subject, int64_t lq, int64_t ls, bool same,
                      int64_t X, GreedySide& left, GreedySide& right) {
  greedy_lanes_pair(sc, query, subject, lq, ls, same, X, left, right);
}

template void greedy_avx2<false>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                                 int64_t, int64_t&, int64_t&, int64_t&, int64_t, int64_t, bool);
template void greedy_avx2<true>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t, int64_t,
                                int64_t, int64_t&, int64_t&, int64_t&, int64_t, int64_t, bool);

}  // namespace dorv
