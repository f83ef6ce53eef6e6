// Base frequencies, lambda, K, score threshold, E-values and bit scores.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "common/table.h"
#include "stats/gumbel.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;

namespace {

// The substitution matrix the statistics are computed from (a row table, as the option parser
// makes it).
const RowTable<int64_t> g_matrix_owner(int_directtable(32, 32));
int64_t** const g_matrix = g_matrix_owner.get();

// The A/C/G/T block from three costs (transitions: A<->G, C<->T).
void set_costs(int64_t match, int64_t transversion, int64_t transition) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) g_matrix[a][b] = a == b ? match : ((a & 1) == (b & 1) ? transition : transversion);
}

void set_block(const int64_t v[16]) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) g_matrix[a][b] = v[4 * a + b];
}

// The pair probabilities of the base counts (first file A, C, G, T, then the second file's).
RowTable<double> pairs_of(int64_t counts[8]) {
  const RowTable<double> freq(computeBaseFrequencies(counts));
  return RowTable<double>(computePairProbabilities(freq.get()));
}

RowTable<double> uniform_pairs() {
  int64_t counts[8] = {7, 7, 7, 7, 3, 3, 3, 3};
  return pairs_of(counts);
}

TEST(Gumbel, BaseFrequenciesPerFile) {
  int64_t counts[8] = {1, 2, 3, 4, 0, 0, 5, 15};
  const RowTable<double> f_owner(computeBaseFrequencies(counts));
  double** f = f_owner.get();
  EXPECT_DOUBLE_EQ(f[0][0], 0.1);
  EXPECT_DOUBLE_EQ(f[0][3], 0.4);
  EXPECT_EQ(f[1][0], 0.0);
  EXPECT_EQ(f[1][2], 0.25);
  EXPECT_EQ(f[1][3], 0.75);
  const RowTable<double> p_owner(computePairProbabilities(f));
  double** p = p_owner.get();
  EXPECT_DOUBLE_EQ(p[3][3], 0.4 * 0.75);
  EXPECT_EQ(p[2][0], 0.0);
}

TEST(Gumbel, FileWithoutBasesCountsOneOfEach) {
  int64_t counts[8] = {0, 0, 0, 0, 2, 0, 0, 2};
  const RowTable<double> f_owner(computeBaseFrequencies(counts));
  double** f = f_owner.get();
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(f[0][a], 0.25);
    EXPECT_EQ(counts[a], 1);
  }
  EXPECT_EQ(f[1][0], 0.5);
  EXPECT_EQ(f[1][1], 0.0);
}

struct LambdaKCase {
  int64_t match, transversion, transition;
  double lambda, K;  // as the report prints them (%g)
};

TEST(Gumbel, LambdaAndKUnderUniformComposition) {
  const LambdaKCase cases[] = {
      {5, -4, -3, 0.177582, 0.162138},
      {1, -3, -2, 1.36112, 0.68191},
  };
  const RowTable<double> p_owner(uniform_pairs());
  double** p = p_owner.get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.match);
    set_costs(c.match, c.transversion, c.transition);
    const double lambda = computeLambda(g_matrix, p);
    const double K = computeK(g_matrix, p, lambda);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", lambda);
    EXPECT_EQ(std::atof(buf), c.lambda) << buf;
    std::snprintf(buf, sizeof buf, "%g", K);
    EXPECT_EQ(std::atof(buf), c.K) << buf;
  }
}

TEST(Gumbel, LambdaIsTheRootAfterDoublingTheBracket) {
  // Only A/A scores (1), everything else -1; f1[A] = f2[A] = 0.1: e^lambda ~ 99, lambda in [4, 8].
  const int64_t block[16] = {1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  set_block(block);
  int64_t counts[8] = {1, 3, 3, 3, 1, 3, 3, 3};
  const RowTable<double> p_owner(pairs_of(counts));
  double** p = p_owner.get();
  const double lambda = computeLambda(g_matrix, p);
  EXPECT_GT(lambda, 4.0);
  EXPECT_LT(lambda, 8.0);
  double f = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) f += p[a][b] * std::exp(lambda * g_matrix[a][b]);
  EXPECT_NEAR(f, 1.0, 1e-6);
}

TEST(Gumbel, ZeroMeanScoreIsRefused) {
  const RowTable<double> p_owner(uniform_pairs());
  double** p = p_owner.get();
  set_costs(5, -2, -1);  // mean exactly 0
  EXPECT_EXIT(computeLambda(g_matrix, p), ::testing::ExitedWithCode(1),
              "^\\* Error : \"Lambda value cannot be computed\\\\n\" \" Most common reason is a strong AT/GC "
              "sequence bias \\.\\.\\.\\\\n\" \" Please fix it with the -L option, or change the scoring "
              "system with the -C parameter\\\\n\" \" Example : -C 5,-4\\\\n\" \n$");
}

TEST(Gumbel, ScoresWithoutPositiveEntryAreRefused) {
  const RowTable<double> p_owner(uniform_pairs());
  double** p = p_owner.get();
  set_costs(0, -1, -1);
  EXPECT_EXIT(computeLambda(g_matrix, p), ::testing::ExitedWithCode(1),
              "^\\* Error : \"Lambda value cannot be computed : the A/C/G/T substitution scores hold no "
              "positive score\\\\n\" \" Please fix it with the -L option, or change the scoring system with "
              "the -C parameter\\\\n\" \n$");
}

TEST(Gumbel, KArraySizeLimit) {
  const RowTable<double> p_owner(uniform_pairs());
  double** p = p_owner.get();
  // smax - smin = 209714: 4194301 cells, accepted.
  set_costs(209710, -4, -4);
  const double K = computeK(g_matrix, p, 1e-5);
  EXPECT_TRUE(std::isfinite(K));
  // smax - smin = 209715: 4194321 cells, refused before any allocation.
  set_costs(209711, -4, -4);
  EXPECT_EXIT(computeK(g_matrix, p, 1e-5), ::testing::ExitedWithCode(1),
              "^\\* Error : \"compute K is not possible, because the scores given \\(-C parameter\\) are too "
              "large\\\\n\" \n$");
  // Extreme 64-bit scores must not overflow the size rule.
  set_costs(INT64_MAX, INT64_MIN + 1, -1);
  EXPECT_EXIT(computeK(g_matrix, p, 1e-5), ::testing::ExitedWithCode(1), "are too large");
}

TEST(Gumbel, ThresholdEValueAndBitScore) {
  EXPECT_EQ(computeScoreThreshold(1000000, 1000000, 0.1621, 0.17758, 10.0), 132);
  // The threshold is the largest score whose E-value is not below the E-value threshold.
  const struct {
    int64_t m, n;
    double evalue;
  } cases[] = {{1000000, 1000000, 10.0}, {16569, 16569, 1e-5}, {500, 70000, 1e3}, {100, 100, 1e-100}};
  for (const auto& c : cases) {
    const double K = 0.162138, lambda = 0.177582;
    const int64_t t = computeScoreThreshold(c.m, c.n, K, lambda, c.evalue);
    EXPECT_GE(computeEValue(c.m, c.n, t, K, lambda), c.evalue * (1 - 1e-12));
    EXPECT_LT(computeEValue(c.m, c.n, t + 1, K, lambda), c.evalue);
  }
  EXPECT_DOUBLE_EQ(computeEValue(10, 20, 0, 0.5, 1.0), 100.0);
  EXPECT_DOUBLE_EQ(computeBitScore(10, 1.0, std::log(2.0)), 10.0);
  EXPECT_DOUBLE_EQ(computeBitScore(0, 0.25, 1.0), 2.0);
}

TEST(Gumbel, EmptySearchSpaceLetsEveryScorePass) {
  EXPECT_EQ(computeScoreThreshold(0, 1000, 0.16, 0.18, 10.0), INT64_MIN);
}

}  // namespace

namespace {

TEST(Gumbel, PositiveScoresOnPairsThatNeverOccur) {
  // First file all A, second all C: the only pair that occurs scores -4, so f never reaches 1.
  set_costs(5, -4, -3);
  int64_t counts[8] = {9, 0, 0, 0, 0, 9, 0, 0};
  const RowTable<double> p_owner(pairs_of(counts));
  double** p = p_owner.get();
  EXPECT_EXIT(computeLambda(g_matrix, p), ::testing::ExitedWithCode(1),
              "^\\* Error : \"Lambda value cannot be computed : no root found\\\\n\" \" Please fix it with the "
              "-L option, or change the scoring system with the -C parameter\\\\n\" \n$");
}

TEST(Gumbel, RootBeyondAnOverflowOfANeverOccurringPair) {
  // A/A occurs with 1e-80 and scores 2: the root is near ln(1e80) / 2 = 92.1.  G/G never occurs but
  // scores 8, whose exponential overflows from x = 89 on: it must not spoil f.
  const int64_t block[16] = {2, -4, -4, -4, -4, -4, -4, -4, -4, -4, 8, -4, -4, -4, -4, -4};
  set_block(block);
  const RowTable<double> p_owner(double_directtable(4, 4));
  double** p = p_owner.get();
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) p[a][b] = 0.0;
  p[0][0] = 1e-80;
  p[0][1] = 1.0 - 1e-80;
  const double lambda = computeLambda(g_matrix, p);
  EXPECT_NEAR(lambda, std::log(1e80) / 2, 1e-3);
  const double K = computeK(g_matrix, p, lambda);
  EXPECT_FALSE(std::isnan(K));
}

}  // namespace
