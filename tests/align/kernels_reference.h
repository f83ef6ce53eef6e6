// Brute-force reference for the banded kernels: a full table over (i, j) = (letters taken from the
// query, letters taken from the subject), restricted to the diagonals lo <= j - i <= hi, with
//   H(i, j) = max(H(i-1, j-1), G(i-1, j-1)) + score of the pair (i, j)
//   G(i, j) = max(H(i-1, j), H(i, j-1)) + open,  max(G(i-1, j), G(i, j-1)) + ext
// (one gap value per cell for gaps in either text, a gap of g letters costing open + (g-1) ext).
// No X-drop: callers use a bound far beyond any real score.  The best cell is searched in the
// kernels' visiting order (rows t = min(i, j), k = j - i ascending when w1 < w2, else descending).
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

namespace build_test {

struct Reference {
  int64_t best, pos1, pos2, end_value;
};

// right = false: pairs (a - i, b - j), results are inclusive starts; right = true: pairs
// (a + i - 1, b + j - 1), results exclusive ends.  best/pos start at the given values.  The
// scoring scheme is g_settings' unless one is given.
inline Reference reference_band(const uint8_t* q, int64_t lq, const uint8_t* s, int64_t ls, bool right, int64_t a,
                                int64_t b, int64_t w1, int64_t w2, int64_t lo, int64_t hi, Reference start,
                                const dorv::Scoring& sc = g_settings.scoring) {
  using dorv::kNeg;
  const int64_t open = sc.gap_open, ext = sc.gap_ext;
  const bool same = q == s;
  std::vector<std::vector<int64_t>> H(w1 + 1, std::vector<int64_t>(w2 + 1, kNeg));
  std::vector<std::vector<int64_t>> G(w1 + 1, std::vector<int64_t>(w2 + 1, kNeg));
  auto in_band = [&](int64_t i, int64_t j) { return i >= 0 && j >= 0 && j - i >= lo && j - i <= hi; };
  auto h = [&](int64_t i, int64_t j) { return in_band(i, j) ? H[i][j] : kNeg; };
  auto g = [&](int64_t i, int64_t j) { return in_band(i, j) ? G[i][j] : kNeg; };
  auto pair_score = [&](int64_t i, int64_t j) -> int64_t {
    int64_t x = right ? a + i - 1 : a - i;
    int64_t y = right ? b + j - 1 : b - j;
    if (x < 0 || x >= lq || y < 0 || y >= ls || (same && x == y)) return kNeg;
    return sc.matrix[q[x]][s[y]];
  };
  H[0][0] = 0;
  for (int64_t i = 0; i <= w1; ++i)
    for (int64_t j = 0; j <= w2; ++j) {
      if ((i == 0 && j == 0) || !in_band(i, j)) continue;
      G[i][j] = std::max({h(i - 1, j) + open, h(i, j - 1) + open, g(i - 1, j) + ext, g(i, j - 1) + ext});
      if (i >= 1 && j >= 1) H[i][j] = std::max(h(i - 1, j - 1), g(i - 1, j - 1)) + pair_score(i, j);
    }
  Reference r = start;
  const int64_t rows = std::min(w1, w2);
  for (int64_t t = 1; t <= rows; ++t) {
    const int64_t from = std::max(lo, t - w1), to = std::min(hi, w2 - t);
    for (int64_t n = 0; n <= to - from; ++n) {
      const int64_t k = w1 < w2 ? from + n : to - n;
      const int64_t i = k <= 0 ? t - k : t, j = k <= 0 ? t : t + k;
      if (H[i][j] > r.best) {
        r.best = H[i][j];
        r.pos1 = right ? a + i : a - i;
        r.pos2 = right ? b + j : b - j;
      }
    }
  }
  r.end_value = std::max(h(w1, w2), g(w1, w2));
  return r;
}

}  // namespace build_test
