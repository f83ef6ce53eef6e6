// rho, delta, the random-walk distribution and the trinucleotide pair table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stats/seedstats.h"

using namespace dorv;

namespace {

struct RhoDeltaCase {
  const char* name;
  int64_t k;
  int64_t mutation, indel, alpha;  // percent
  int64_t rho, delta;
};

TEST(SeedStats, RhoAndDeltaFromRates) {
  const RhoDeltaCase cases[] = {
      {"defaults", 9, 25, 8, 5, 135, 6},
      {"alpha 1%", 9, 25, 8, 1, 204, 10},
      {"weight-6 first seed", 6, 25, 8, 5, 48, 4},
      {"indel rate 0", 9, 25, 0, 5, 135, 0},
      {"mutation rate 0: rho = k + 1", 9, 0, 8, 5, 10, 2},
      {"seed of weight 1 (k = 0)", 0, 25, 8, 5, 1, 1},
      // rho beyond 10^8 is still a rho: its delta is computed like any other.
      {"rho beyond 10^8, no indels", 9, 86, 0, 5, 168597906, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t rho = waiting_time_distrib_2(c.k, 1 - c.mutation / 100.0, c.alpha / 100.0);
    EXPECT_EQ(rho, c.rho);
    EXPECT_EQ(compute_delta(rho, c.indel / 100.0, c.alpha / 100.0), c.delta);
  }
}

// rho = L + 1 for the smallest L with F(L) >= 1 - alpha; small cases worked out by hand, including
// a target reached exactly.
TEST(SeedStats, WaitingTimeSmallCasesByHand) {
  // k = 1, p = 0.5: P(1) = 0.5, P(2) = 0.5 * 0.5 * (1 - 0) = 0.25, P(3) = 0.125 ...
  // F(1) = 0.5, F(2) = 0.75, F(3) = 0.875: 1 - alpha = 0.8 is reached at L = 3 -> rho 4.
  EXPECT_EQ(waiting_time_distrib_2(1, 0.5, 0.2), 4);
  // 1 - alpha = 0.75 exactly reached at L = 2 -> rho 3 (the loop goes on only while sum < target).
  EXPECT_EQ(waiting_time_distrib_2(1, 0.5, 0.25), 3);
  // k = 2, p = 0.5: P(2) = 0.25, P(3) = 0.125, P(4) = 0.125, P(5) = 0.5*0.25*(1-0.25) = 0.09375.
  // F(4) = 0.5, F(5) = 0.59375: target 0.55 -> L = 5 -> rho 6.
  EXPECT_EQ(waiting_time_distrib_2(2, 0.5, 0.45), 6);
}

TEST(SeedStats, WaitingTimeWithoutTargetIsZero) {
  EXPECT_EQ(waiting_time_distrib_2(9, 0.75, 1.0), 0);
  EXPECT_EQ(waiting_time_distrib_2(9, 0.75, 1.5), 0);
}

TEST(SeedStats, WaitingTimeRefusesAnAstronomicalRun) {
  // p = 0.01, k = 9: about 10^18 steps would be needed.
  EXPECT_EXIT(waiting_time_distrib_2(9, 0.01, 0.05), ::testing::ExitedWithCode(1),
              "^\\* Error : \"rho cannot be computed : the first seed needs more than 1000000000 positions "
              "to be expected with the given rates\\\\n\" \" Please lower the mutation rate \\(-m\\), raise "
              "the tolerance \\(-a\\) or use a lighter first seed \\(-p\\)\\\\n\" \n$");
}

// Reference: the n-th power by n successive multiplications with the step polynomial.
std::vector<double> naive_walk(int64_t n, double q) {
  std::vector<double> f(2 * n + 1, 0.0);
  f[0] = 1;
  for (int64_t s = 0; s < n; ++s) {
    std::vector<double> g(2 * n + 1, 0.0);
    for (int64_t i = 0; i <= 2 * s; ++i) {
      g[i] += f[i] * (q / 2);
      g[i + 1] += f[i] * (1 - q);
      g[i + 2] += f[i] * (q / 2);
    }
    f = g;
  }
  return f;
}

TEST(SeedStats, RandomWalkIsTheStepPolynomialPower) {
  const double q = 0.08;
  double* r1 = randomwalk_probability_of_pos3(1, q);
  EXPECT_EQ(r1[0], q / 2);
  EXPECT_EQ(r1[1], 1 - q);
  EXPECT_EQ(r1[2], q / 2);
  std::free(r1);
  double* r0 = randomwalk_probability_of_pos3(0, q);
  EXPECT_EQ(r0[0], 1.0);
  std::free(r0);
  for (int64_t n : {2, 3, 7, 64, 135, 1000}) {
    SCOPED_TRACE(n);
    double* r = randomwalk_probability_of_pos3(n, q);
    const std::vector<double> ref = naive_walk(n, q);
    double sum = 0;
    for (int64_t d = 0; d <= 2 * n; ++d) {
      EXPECT_NEAR(r[d], ref[d], 1e-12 * (ref[d] + 1e-300) + 1e-300) << d;
      EXPECT_NEAR(r[d], r[2 * n - d], 1e-15) << d;  // symmetric walk
      sum += r[d];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    std::free(r);
  }
}

TEST(SeedStats, DeltaBoundaries) {
  EXPECT_EQ(compute_delta(0, 0.08, 0.05), 0);
  EXPECT_EQ(compute_delta(-3, 0.08, 0.05), 0);
  // One step, q = 1: displacement 0 has probability 0 and +-1 have 0.5 each -> delta 1 (capped at rho).
  EXPECT_EQ(compute_delta(1, 1.0, 0.05), 1);
  // Indel rate 100 % over 4 steps: only even displacements; the cap at rho holds.
  EXPECT_LE(compute_delta(4, 1.0, 0.01), 4);
}

TEST(SeedStats, LargeRhoStaysTractable) {
  // -m 75 with the default seed: rho about 10^6.
  const int64_t rho = waiting_time_distrib_2(9, 0.25, 0.05);
  EXPECT_GT(rho, 1000000);
  const int64_t delta = compute_delta(rho, 0.08, 0.05);
  EXPECT_GT(delta, 0);
  EXPECT_LT(delta, rho);
}

TEST(SeedStats, TrinucleotidePairTable) {
  int64_t c1[64] = {}, c2[64] = {};
  c1[0] = 3;   // AAA
  c1[63] = 1;  // TTT
  c2[5] = 2;   // ACC
  c2[6] = 2;   // ACG
  const std::vector<double> w = computeWordMutationProbabilities(c1, c2);
  EXPECT_DOUBLE_EQ(w[64 * 0 + 5], 3.0 * 2.0 / 16.0);
  EXPECT_DOUBLE_EQ(w[64 * 63 + 6], 1.0 * 2.0 / 16.0);
  double sum = 0;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) sum += w[64 * i + j];
  EXPECT_DOUBLE_EQ(sum, 1.0);
  EXPECT_EQ(w[64 * 1 + 5], 0.0);
}

TEST(SeedStats, TrinucleotidePairTableOfAnEmptyFileIsZero) {
  int64_t c1[64] = {}, c2[64] = {};
  c2[7] = 5;
  const std::vector<double> w = computeWordMutationProbabilities(c1, c2);
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) ASSERT_EQ(w[64 * i + j], 0.0) << i << "," << j;
}

}  // namespace
