// Lower-case and N counts, and the triplet probability.
#include "output/writer_values.h"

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
      {{0, 0, 0}, 1.0},     {{1, 0, 0}, 1.0 / 3},  {{0, 0, 1}, 1.0 / 3},  {{1, 1, 0}, 2.0 / 9},
      {{2, 1, 0}, 1.0 / 9}, {{1, 1, 1}, 6.0 / 27}, {{4, 0, 0}, 1.0 / 81},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(triplet_probability(c.m), c.expected, 1e-15) << c.m[0] << "," << c.m[1] << "," << c.m[2];
}

// Below the overflow the value is the running product of k / 3 divided by the three factorials, in
// that order of operations, bit for bit, for every total and several splits of it; the second round
// asks for the same counts again (values kept from the first, or their slots since taken by others).
TEST(WriterValues, TripletProbabilityIsTheRunningProductDividedByTheFactorials) {
  for (int round = 0; round < 2; ++round)
  for (int64_t t = 1; t < 216; ++t) {
    for (const int64_t a : {t, t / 2, t / 3, int64_t{0}}) {
      const int64_t m[3] = {a, (t - a) / 2, t - a - (t - a) / 2};
      double p = 1.0;
      for (int64_t k = 1; k <= t; ++k) p *= static_cast<double>(k) / 3.0;
      for (int j = 0; j < 3; ++j)
        for (int64_t k = 2; k <= m[j]; ++k) p /= static_cast<double>(k);
      ASSERT_EQ(triplet_probability(m), p) << m[0] << "," << m[1] << "," << m[2];
    }
  }
}

TEST(WriterValues, TripletProbabilityStaysFiniteBeyondTheRunningProduct) {
  // The product of k/3 over k = 1..t overflows at t = 216: from there on the value is taken through
  // lgamma, exactly as exp(lgamma(t+1) - lgamma(m1+1) - lgamma(m2+1) - lgamma(m3+1) - t*log(3)).
  // Expected values are t!/(m1! m2! m3! 3^t) in exact rational arithmetic, rounded to double.
  const struct {
    int64_t m[3];
    double exact;
  } cases[] = {
      {{72, 72, 71}, 0.0038168742946114481},         // t = 215: the running product, as before
      {{72, 72, 72}, 0.0038168742946114481},         // t = 216: the first value through logarithms
      {{100, 60, 56}, 1.5872606777939134e-06},       // t = 216, unbalanced
      {{700, 600, 700}, 2.5555917428385855e-06},     // t = 2000
      {{1273, 1360, 1485}, 5.2944331415371978e-08},  // t = 4118
      {{3000, 0, 0}, 0.0},                           // 3^-3000 underflows to zero
  };
  for (const auto& c : cases) {
    const int64_t t = c.m[0] + c.m[1] + c.m[2];
    const double p = triplet_probability(c.m);
    EXPECT_TRUE(std::isfinite(p) && p >= 0 && p < 1) << t << ": " << p;
    EXPECT_NEAR(p, c.exact, c.exact * 1e-10) << t;
    if (t >= 216) {
      const double td = static_cast<double>(t);
      const double stated = std::exp(std::lgamma(td + 1) - std::lgamma(static_cast<double>(c.m[0]) + 1) -
                                     std::lgamma(static_cast<double>(c.m[1]) + 1) -
                                     std::lgamma(static_cast<double>(c.m[2]) + 1) - td * std::log(3.0));
      EXPECT_EQ(p, stated) << t;
    }
  }
}

}  // namespace
