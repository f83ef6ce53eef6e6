// Reverse-complement text, progress-mark budgets and the composition adjustment of the matrix.
#include "sequence/derive.h"

#include <cmath>
#include <cstdint>

#include "common/alphabet.h"
#include "common/messages.h"
#include "common/options.h"

namespace dorv {

namespace {

constexpr double kLn16 = 2.772588722239781;

// A rescaled score as a 64-bit integer, truncated toward zero.  Scores near the 64-bit limits, or a
// pair probability of exactly 0.99 off the diagonal (factor ln 16 / 0), have no integer image:
// saturate them, and read 0 * infinity as 0.
int64_t to_score(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775807.0) return -INT64_MAX;
  return static_cast<int64_t>(x);
}

}  // namespace

uint8_t* CreateDataReverseComplement(const uint8_t* text, int64_t length, int64_t nbchunks, const int64_t* chunksize,
                                     const int64_t* chunkstart) {
  auto* rev = static_cast<uint8_t*>(
      xcalloc(static_cast<size_t>(length > 0 ? length : 1), 1, "data_rev", "CreateDataReverseComplement"));
  for (int64_t c = 0; c < nbchunks; ++c) {
    const int64_t m = chunksize[c];
    const int64_t s = chunkstart[c];
    for (int64_t i = 0; i < m; ++i) rev[s + m - 1 - i] = kComplement[text[s + i] & 31];
  }
  return rev;
}

int64_t* ComputeDotsTable(int64_t nbchunks, const int64_t* chunksize, int64_t reverse) {
  const int64_t n = nbchunks > 0 ? nbchunks : 1;
  auto* dots = static_cast<int64_t*>(xcalloc(static_cast<size_t>(n), sizeof(int64_t), "dots", "ComputeDotsTable"));
  __int128 total = 0;
  for (int64_t c = 0; c < nbchunks; ++c) total += chunksize[c];
  const __int128 budget = reverse == 2 ? 40 : 80;
  __int128 running = 0, given = 0;
  for (int64_t c = 0; c < nbchunks; ++c) {
    running += chunksize[c];
    while (total * given < budget * running) {
      ++dots[c];
      ++given;
    }
  }
  return dots;
}

int adjustMatrixToComposition(int64_t** m, double** p) {
  int changed = 0;
  static const int kBlock[2] = {0, 16};
  for (int rb = 0; rb < 2; ++rb) {
    for (int cb = 0; cb < 2; ++cb) {
      const int r0 = kBlock[rb], c0 = kBlock[cb];
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
          const int64_t old = m[r0 + a][c0 + b];
          const double s = static_cast<double>(old);
          const double g = std::log(0.01 + p[a][b]);
          const int64_t now =
              a == b ? to_score((std::fabs(g) / kLn16) * s + 0.5) : to_score((kLn16 / std::fabs(g)) * s - 0.5);
          m[r0 + a][c0 + b] = now;
          // U and u stay copies of T.
          if (a == 3) m[r0 + kCodeU][c0 + b] = now;
          if (b == 3) m[r0 + a][c0 + kCodeU] = now;
          if (a == 3 && b == 3) m[r0 + kCodeU][c0 + kCodeU] = now;
          if (now != old) changed = 1;
        }
      }
    }
  }
  return changed;
}

}  // namespace dorv
