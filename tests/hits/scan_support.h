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

namespace dorv_scan_test {

using namespace dorv;

inline std::vector<uint8_t> codes(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) v.push_back(static_cast<uint8_t>(kLetterCode[static_cast<unsigned char>(c)]));
  return v;
}

inline void set_flags(bool lowercase) {
  const std::string breaking = "NKWSMVHDBnkwsmvhdb";
  for (int c = 0; c < 32; ++c)
    g_run.seed_breaking[c] = breaking.find(kAlphabet[c]) != std::string::npos || (lowercase && c >= 16);
}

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

inline bool ref_key(const std::string& pat, const uint8_t* t, int64_t v, uint64_t* key) {
  uint64_t k = 0;
  for (size_t i = 0; i < pat.size(); ++i) {
    const uint8_t x = t[v + static_cast<int64_t>(i)];
    if (g_run.seed_breaking[x]) return false;
    if (pat[i] == '#') k = k * 4 + kTwoBit[x];
    if (pat[i] == '@') k = k * 2 + (kTwoBit[x] & 1);
  }
  *key = k;
  return true;
}

inline bool ref_excluded(const std::string& pat, int64_t weight, const uint8_t* t, int64_t v) {
  if (weight < 12) return false;
  for (int a = 0; a < 4; ++a)
    for (int b = a; b < 4; ++b) {
      if (b != a && weight < 16) continue;
      bool fits = true;
      for (size_t i = 0; i < pat.size() && fits; ++i) {
        const int x = kTwoBit[t[v + static_cast<int64_t>(i)]];
        if (pat[i] == '#') fits = x == a || x == b;
        if (pat[i] == '@') fits = (x & 1) == (a & 1) || (x & 1) == (b & 1);
      }
      if (fits) return true;
    }
  return false;
}

}  // namespace dorv_scan_test
