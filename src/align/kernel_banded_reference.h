// The banded programme as first written: one plain pass per row (pair scores, edge trimming, then
// the gap scores swept serially from the centre outwards).  It is the reference that the tests
// compare banded_programme (align/kernel_banded.h) and the vector variants against, cell for cell:
// same arguments, same rows left in the buffer (H, Hprev, E, En of `width` cells each), same
// best cell, tie choices and return value.  The run never calls it.
#pragma once
#include <cstdint>

#include "align/kernels.h"

namespace dorv {

template <bool kRight, bool kTrack>
int64_t banded_reference(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject,
                         int64_t b, int64_t window2, int64_t xbound, int64_t target, int64_t& best, int64_t& pos1,
                         int64_t& pos2, const BandBuffer& buffer, int64_t lq, int64_t ls, bool same);

}  // namespace dorv
