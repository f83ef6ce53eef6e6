// Regrouping: joins alignments of one strand that continue each other on nearby diagonals inside
// growing windows (-W min,max and coefficient -w; a coefficient <= 1 switches it off).  Runs in the
// strand's worker; ends the Feature's list after its last record.
#pragma once
#include "common/feature.h"

namespace dorv {

void regroup_windows(Feature* f);

}  // namespace dorv
