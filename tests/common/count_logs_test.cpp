// The table of p ln p terms gives the same doubles, bit for bit, as computing each term directly,
// for small counts served from the table (asked once and again) and large ones computed each time;
// so does the cache of such tables kept across sums, when totals share a slot and take it in turn.
#include "common/count_logs.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace dorv {
namespace {

uint64_t bits_of(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

TEST(PLogPTerms, SameBitsAsTheDirectTermForEveryCountAndTotal) {
  const int64_t totals[] = {1, 2, 3, 7, 64, 127, 128, 129, 998, 4096, 123457};
  for (const int64_t total : totals) {
    const double t = static_cast<double>(total);
    PLogPTerms term(t);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reads the filled table
      for (int64_t x = 1; x <= total && x <= 300; ++x) {
        const double p = static_cast<double>(x) / t;
        ASSERT_EQ(bits_of(term(x)), bits_of(p * std::log(p))) << "total " << total << " count " << x;
      }
      ASSERT_EQ(bits_of(term(total)), bits_of(0.0 * 1.0)) << "total " << total;  // p = 1: the term is +0
    }
  }
}

TEST(PLogPCache, SameBitsAsTheDirectTermWhenTotalsTakeTurnsInASlot) {
  PLogPCache cache;
  ASSERT_TRUE(cache.ready());
  const int64_t k = PLogPCache::kSlots;
  // 5, 5 + k and 5 + 2k share a slot; 6 has its own; each is asked several times, in turns.
  const int64_t totals[] = {5, 6, 5 + k, 5, 5 + 2 * k, 6, 5 + k, 5, 300, 300 + k, 300, 200000};
  for (int round = 0; round < 2; ++round) {
    for (const int64_t total : totals) {
      const double t = static_cast<double>(total);
      PLogPTerms& term = cache.terms(total);
      for (int64_t x = total; x >= 1 && x > total - 200; x -= (x % 3) + 1) {
        const double p = static_cast<double>(x) / t;
        ASSERT_EQ(bits_of(term(x)), bits_of(p * std::log(p))) << "total " << total << " count " << x;
      }
    }
  }
}

}  // namespace
}  // namespace dorv
