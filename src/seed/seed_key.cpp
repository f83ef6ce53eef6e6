#include "seed/seed_key.h"

#include "common/options.h"

namespace dorv {

KeyPlan make_key_plan(const Seeds& s, int seed) {
  KeyPlan plan;
  plan.span = s.span[seed];
  plan.weight = s.weight[seed];
  plan.pattern = s.pattern[seed].c_str();
  plan.packed = plan.span <= 32;
  if (!plan.packed) return plan;

  // Kept bits of the register: letter k occupies bits 63 - 2k (high) and 62 - 2k (low).
  uint64_t kept = 0;
  for (int64_t k = 0; k < plan.span; ++k) {
    const char c = plan.pattern[k];
    if (c == '#') kept |= uint64_t{3} << (62 - 2 * k);
    if (c == '@') kept |= uint64_t{1} << (62 - 2 * k);
  }
  // Runs of contiguous kept bits, from the lowest; out = number of kept bits below the run.
  int out = 0;
  int bit = 0;
  while (bit < 64) {
    if (!((kept >> bit) & 1)) {
      ++bit;
      continue;
    }
    int len = 0;
    while (bit + len < 64 && ((kept >> (bit + len)) & 1)) ++len;
    const uint64_t ones = len == 64 ? ~uint64_t{0} : ((uint64_t{1} << len) - 1);
    plan.shift[plan.nb_runs] = static_cast<uint8_t>(bit - out);
    plan.mask[plan.nb_runs] = ones << out;
    ++plan.nb_runs;
    out += len;
    bit += len;
  }
  return plan;
}

}  // namespace dorv
