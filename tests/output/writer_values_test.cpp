// Lower-case and N counts, and the triplet probability.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "output/writer.h"

using namespace dorv;

namespace {

TEST(WriterValues, LowerCaseAndNCounts) {
  // A C n a N g t c
  const std::vector<uint8_t> text = {0, 1, 22, 16, 6, 18, 19, 17};
  const struct {
    int64_t start, count, lower, n;
  } cases[] = {
      {0, 8, 5, 2}, {0, 2, 0, 0}, {2, 1, 1, 1}, {3, 2, 1, 1}, {4, 0, 0, 0}, {4, -3, 0, 0}, {7, 1, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_lowercase(text.data(), c.start, c.count), c.lower) << c.start << "+" << c.count;
    EXPECT_EQ(count_N(text.data(), c.start, c.count), c.n) << c.start << "+" << c.count;
  }
}

TEST(WriterValues, TripletProbability) {
  const struct {
    int64_t m[3];
    double expected;
  } cases[] = {
      {{0, 0, 0}, 1.0},
      {{1, 0, 0}, 1.0 / 3},
      {{0, 0, 1}, 1.0 / 3},
      {{1, 1, 0}, 2.0 / 9},
      {{2, 1, 0}, 1.0 / 9},
      {{1, 1, 1}, 6.0 / 27},
      {{4, 0, 0}, 1.0 / 81},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(triplet_probability(c.m), c.expected, 1e-15) << c.m[0] << "," << c.m[1] << "," << c.m[2];
}

TEST(WriterValues, TripletProbabilityStaysAProbabilityForManyMismatches) {
  // t!/3^t alone overflows for a few hundred mismatches; the probability itself is small but finite.
  const int64_t m[3] = {300, 310, 290};
  const double p = triplet_probability(m);
  const double expected = std::exp(std::lgamma(901.0) - 900 * std::log(3.0) - std::lgamma(301.0) - std::lgamma(311.0) -
                                   std::lgamma(291.0));
  ASSERT_TRUE(std::isfinite(p));
  EXPECT_GT(p, 0.0);
  EXPECT_LT(p, 1.0);
  EXPECT_NEAR(p / expected, 1.0, 1e-9);
  // Just below the overflow the product itself is used and still agrees.
  const int64_t small[3] = {40, 50, 30};
  const double ps = triplet_probability(small);
  const double es = std::exp(std::lgamma(121.0) - 120 * std::log(3.0) - std::lgamma(41.0) - std::lgamma(51.0) -
                             std::lgamma(31.0));
  EXPECT_NEAR(ps / es, 1.0, 1e-9);
}

}  // namespace
