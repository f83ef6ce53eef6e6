// Junction of two tuple chains: where the chain of an earlier alignment L hands over to the chain of
// a later alignment R when R is joined into L.  Tuples are in the subject - query form:
// se(t) = end, qe(t) = end - diag, ss = se - size, qs = qe - size (ends exclusive).
//
//   find_junction(L, R, &u, &t)   true when a junction (u on L's chain, t on R's chain) exists.
//   apply_junction(L, R, u, t)    shortens t until it starts at or after u's ends on both sequences,
//                                 links u -> t and frees the tuples that leave the chains (those after
//                                 u on L's chain and those before t on R's chain).  R.tuples is left
//                                 for the caller to clear.
#pragma once
#include "common/records.h"

namespace dorv {

bool find_junction(const MA* L, const MA* R, Tuple** u_out, Tuple** t_out);
void apply_junction(MA* L, MA* R, Tuple* u, Tuple* t);

}  // namespace dorv
