// Helpers of the scanner tests: letter codes from strings, a simple +5/-4 matrix, run settings
// written by hand, and a reference key rule (with the simple-word exclusion of the index).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/alphabet.h"
#include "common/run.h"
#include "common/table.h"
#include "seed/seeds.h"
#include "support/letters.h"
#include "support/seed_reference.h"

namespace dorv_scan_test {

using namespace dorv;

using dorv_test::codes;
using dorv_test::ref_excluded;
using dorv_test::ref_key;
using dorv_test::set_flags;

// Run settings of the scanner tests: seeds, rho, delta and the shift table, +5/-4 matrix.
inline void setup_run(const std::vector<std::string>& seeds, int64_t rho, int64_t delta, bool lowercase = false) {
  static std::vector<int64_t> shift;
  reset_run_state();
  g_opt.seeds.nb = static_cast<int64_t>(seeds.size());
  for (size_t i = 0; i < seeds.size(); ++i) g_opt.seeds.pattern[i] = seeds[i];
  initialise_seeds();
  g_opt.trim = 0.0;
  set_flags(lowercase);
  g_run.rho = rho;
  g_run.delta = delta;
  g_run.W = rho + delta + 1;
  shift.assign(static_cast<size_t>(delta >= 0 ? 2 * delta + 1 : 1), 0);
  for (int64_t j = 1; j <= 2 * delta; ++j) shift[static_cast<size_t>(j)] = (j % 2) ? -(j + 1) / 2 : j / 2;
  g_run.delta_shift = shift.data();
  static int64_t** matrix = nullptr;
  if (!matrix) {
    matrix = int_directtable(32, 32);
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) matrix[a][b] = base_of(static_cast<uint8_t>(a)) == base_of(static_cast<uint8_t>(b)) ? 5 : -4;
  }
  g_run.matrix = matrix;
  g_run.maxabs = 5;
}

}  // namespace dorv_scan_test
