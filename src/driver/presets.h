// The five scoring presets of -M: match, transversion, transition, other; gap opening, extension.
#pragma once
#include <cstdint>

namespace dorv {

struct ScoringPreset {
  int64_t match, transversion, transition, other, gap_open, gap_ext;
};

inline constexpr ScoringPreset kPresets[5] = {
    {1, -3, -2, -3, -8, -2},  {2, -3, -2, -3, -12, -4}, {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4}, {5, -4, -2, -4, -16, -4},
};

}  // namespace dorv
