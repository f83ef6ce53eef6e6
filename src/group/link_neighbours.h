// Links of the regrouping pass (in the task's grouping work space f->group, settings f->settings).
//
//   link_MA_neighbours(e, f)  links the alignment of diagonal-entry element e to its producers.
//   link_MA_neighbours(e, f, entry)  the same, given the result of avl_find_nearest for e's
//                             diagonal (its own entry, as enter_window gives it).
//   join_value(sc, P, N)      P.score + N.score + g_o + g_e * |dq - ds| - maxabs * |min(dq, ds)|
//                             with dq = N.left1 - P.right1, ds = N.left2 - P.right2.
#pragma once
#include <cstdint>

#include "common/feature.h"
#include "common/settings.h"
#include "group/group_types.h"

namespace dorv {

void link_MA_neighbours(list_MA* e, Feature* f);
void link_MA_neighbours(list_MA* e, Feature* f, diag_entry* entry);
int64_t join_value(const Scoring& sc, const MA* P, const MA* N);

}  // namespace dorv
