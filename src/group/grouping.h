// The steps of one regrouping pass over a block of alignments of the same subject chunk, exposed for
// regroup_windows and for tests.  All of them work on the Feature's grouping work space (f->group:
// window queue ma_queue, diagonal tree diag_tree, window_size, window_left) and read the gap costs,
// maxabs, delta and the subject length from the task's settings (f->settings).
//
//   main_regroup(prev, &first, f)   one pass with f->group->window_size over the block starting at *first
//                                   (prev: the record before it, null when it is f->ma_first).  Frees
//                                   the records absorbed during the pass, updates *first when the
//                                   block's first record was absorbed, and returns the first record
//                                   after the block (null at the end of the list).
//   link_MA_neighbours(e, f)        links the alignment of diagonal-entry element e to its producers.
//   window_deleter(a, f)            lets every alignment with right2 < a leave the window, joining it
//                                   with its best customer when each is the other's best partner.
//   enter_window(ma, f)             queues ma in the window and its diagonal entry; returns the new
//                                   diagonal-entry element (with its two tables).
//   join_value(sc, P, N)              P.score + N.score + g_o + g_e * |dq - ds| - maxabs * |min(dq, ds)|
//                                   with dq = N.left1 - P.right1, ds = N.left2 - P.right2.
#pragma once
#include <cstdint>

#include "common/feature.h"
#include "common/settings.h"
#include "group/group_types.h"

namespace dorv {

MA* main_regroup(MA* prev, MA** first, Feature* f);
void link_MA_neighbours(list_MA* e, Feature* f);
void window_deleter(int64_t a, Feature* f);
list_MA* enter_window(MA* ma, Feature* f);
int64_t join_value(const Scoring& sc, const MA* P, const MA* N);

}  // namespace dorv
