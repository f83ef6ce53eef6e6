// The greedy X-drop extension, one run after the other: the reference that every variant of
// greedy_extension (align/kernel_greedy.h) must match exactly, and the variant `scalar`.
//
// greedy_extension_reference<right>() walks runs of pairs on the shifts 0, 1, -1, 2, -2, ... up to delta away
// from the starting diagonal; each run restarts from the best point found so far with a hop cost
// of open + ext * |shift change|, stops when its running score drops below -X (absolute), at a
// forbidden pair (same stored text, `same`, and q == s, or a position outside the texts), and the whole
// extension ends when a run reaches n = min(window1, window2) - delta steps or the shifts are used
// up.  Arguments and in-out conventions are those of kernels.h.
#pragma once
#include <cstdint>

#include "common/settings.h"

namespace dorv {

template <bool kRight>
void greedy_extension_reference(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1,
                                const uint8_t* subject, int64_t b, int64_t window2, int64_t X, int64_t& best,
                                int64_t& pos1, int64_t& pos2, int64_t lq, int64_t ls, bool same);

}  // namespace dorv
