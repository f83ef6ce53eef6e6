// The arguments of one call of the banded programme, as the 16-bit programme (align/banded_narrow.h)
// and the vector variants (align/banded_vector.h) take them, each adding what only it needs.
//
// The texts with their lengths and whether they are the same stored text (`same`: a position is
// then never paired with itself), the starting positions a and b, the windows, the X-drop bound
// `xbound` and the end diagonal `target` (0 for the extensions, window2 - window1 for the bridge);
// best/pos1/pos2 are in-out exactly as for banded_programme (align/kernel_banded.h: read and moved
// only when tracked), and `result` receives its return value when a programme computed the call.
#pragma once
#include <cstdint>

namespace dorv {

struct BandedArgs {
  const uint8_t* query;
  int64_t a, window1, lq;
  const uint8_t* subject;
  int64_t b, window2, ls;
  bool same;
  int64_t xbound, target;
  int64_t best = 0, pos1 = 0, pos2 = 0;  // in-out
  int64_t result = 0;                    // out
};

}  // namespace dorv
