// Seed table normalisation, seed-breaking flags, window keys and the diagonal shift table.
#include "seed/seeds.h"

#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/alphabet.h"
#include "common/messages.h"
#include "common/options.h"

namespace dorv {

void initialise_seeds(Seeds& sd) {
  if (sd.nb < 0) sd.nb = 0;
  if (sd.nb > kMaxSeeds) sd.nb = kMaxSeeds;
  for (int64_t s = 0; s < sd.nb; ++s) {
    std::string& p = sd.pattern[s];
    int64_t weight = 0;
    for (char& c : p) {
      if (c == '#') {
        weight += 2;
      } else if (c == '@') {
        weight += 1;
      } else {
        c = '-';
      }
    }
    sd.weight[s] = weight;
    sd.span[s] = static_cast<int64_t>(p.size());
  }
  sd.min_span = 0;
  for (int64_t s = 0; s < sd.nb; ++s)
    if (s == 0 || sd.span[s] < sd.min_span) sd.min_span = sd.span[s];
  // Exchange order: every later slot j is compared with each earlier slot k in turn.
  for (int64_t j = 1; j < sd.nb; ++j) {
    for (int64_t k = 0; k < j; ++k) {
      if (sd.span[k] > sd.span[j]) {
        std::swap(sd.pattern[k], sd.pattern[j]);
        std::swap(sd.span[k], sd.span[j]);
        std::swap(sd.weight[k], sd.weight[j]);
      }
    }
  }
}

void clear_seeds(Seeds& sd) {
  for (int s = 0; s < kMaxSeeds; ++s) {
    sd.pattern[s].clear();
    sd.span[s] = 0;
    sd.weight[s] = 0;
  }
  sd.nb = 0;
}

void set_default_seeds(Seeds& sd) {
  clear_seeds(sd);
  sd.nb = 2;
  sd.pattern[0] = "###-#@-##@##";
  sd.pattern[1] = "###--#-#--#-###";
  initialise_seeds(sd);
}

void init_seed_breaking(bool lowercase, uint8_t seed_breaking[32]) {
  // N K W S M V H D B (codes 6 and 8..15) break a seed window in either case.
  for (int c = 0; c < kNbLetters; ++c) {
    int b = c & 15;
    seed_breaking[c] = (b == 6 || b >= 8) ? 1 : 0;
  }
  if (lowercase)
    for (int c = 16; c < kNbLetters; ++c) seed_breaking[c] = 1;
}

bool window_key(const Seeds& seeds, const uint8_t seed_breaking[32], int seed, const uint8_t* text, int64_t v,
                uint64_t* key) {
  const std::string& p = seeds.pattern[seed];
  const int64_t w = static_cast<int64_t>(p.size());
  const uint8_t* t = text + v;
  for (int64_t k = 0; k < w; ++k)
    if (seed_breaking[t[k] & 31]) return false;
  uint64_t h = 0;
  for (int64_t k = 0; k < w; ++k) {
    const char c = p[static_cast<size_t>(k)];
    if (c == '#') {
      h = (h << 2) | kTwoBit[t[k] & 31];
    } else if (c == '@') {
      h = (h << 1) | (kTwoBit[t[k] & 31] & 1u);
    }
  }
  *key = h;
  return true;
}

std::vector<int64_t> make_delta_shift(int64_t delta) {
  // A negative delta cannot come out of compute_delta; keep one zero entry rather than a
  // negative-sized table.
  const int64_t count = delta >= 0 ? 2 * delta + 1 : 1;
  if (delta > (INT64_MAX / 16) - 1) alloc_error("gv_delta_shift", "\"initialise_deltashift\"");
  std::vector<int64_t> shift;
  try {
    shift.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    alloc_error("gv_delta_shift", "\"initialise_deltashift\"");
  }
  shift[0] = 0;
  for (int64_t j = 1; j < count; ++j) {
    const int64_t s = (j & 1) ? -1 : 1;
    shift[j] = (j + 1) * s / 2;
  }
  return shift;
}

}  // namespace dorv
