// Lower-case and N counts, and the triplet probability.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "output/writer.h"
#include "output/writer_values.h"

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

TEST(WriterValues, TripletProbabilityIsInfiniteOnceTheRunningProductOverflows) {
  // The product of k/3 over k = 1..t is taken before any division: it overflows at t = 216 and
  // the divisions keep it infinite.
  const struct {
    int64_t m[3];
    bool infinite;
  } cases[] = {
      {{40, 50, 30}, false}, {{72, 72, 71}, false}, {{72, 72, 72}, true}, {{1273, 1360, 1485}, true},
  };
  for (const auto& c : cases) {
    const double p = triplet_probability(c.m);
    const int64_t t = c.m[0] + c.m[1] + c.m[2];
    if (c.infinite) {
      EXPECT_TRUE(std::isinf(p) && p > 0) << t << ": " << p;
    } else {
      EXPECT_TRUE(std::isfinite(p) && p > 0 && p < 1) << t << ": " << p;
    }
  }
}

}  // namespace
