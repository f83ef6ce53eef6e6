// Greedy extensions and tuple scores: hand-worked walks with one hop, window and bound rules,
// the self rule and the text bounds.
#include <gtest/gtest.h>

#include <random>

#include "build_support.h"
#include "hits/kernels.h"

namespace build_test {
namespace {

class GreedyTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_for_tests(); }
};

TEST_F(GreedyTest, TupleScoreIsAPlainSumWithTheSubjectLetterAsRow) {
  auto q = codes("ACGTN"), s = codes("AGGCA");
  FeatureBox box;
  // A/A 5, C/G -4, G/G 5, T/C -3, N/A -4
  EXPECT_EQ(tuple_score(q.data(), 0, s.data(), 0, 5, &box.f), -1);
  EXPECT_EQ(tuple_score(q.data(), 1, s.data(), 2, 2, &box.f), -8);  // G/C, C/G
  EXPECT_EQ(tuple_score(q.data(), 0, s.data(), 0, 0, &box.f), 0);
  EXPECT_EQ(tuple_score(q.data(), 0, s.data(), 0, -3, &box.f), 0);
  // An asymmetric matrix shows which text gives the row.
  g_run.matrix[1][0] = 7;  // row C (subject), column A (query)
  auto qa = codes("A"), sc = codes("C");
  EXPECT_EQ(tuple_score(qa.data(), 0, sc.data(), 0, 1, &box.f), 7);
}

// Left: query = U V, subject = U G V with U = (AC)^30 and V of 30 letters; start after V.
TEST_F(GreedyTest, LeftWalkHopsOneShiftAtCostOpenPlusExt) {
  std::string U;
  for (int i = 0; i < 30; ++i) U += "AC";
  const std::string V = "TTGACCGTAGTTCAGGATCCAGTACGATGT";
  auto q = codes(U + V), s = codes(U + "G" + V);
  const int64_t a = 90, b = 91;
  int64_t best = 0, qs = a, ss = b;
  extend_left_greedy(q.data(), a, 90, s.data(), b, 91, 25, best, qs, ss, 90, 91);
  // Run on shift 0: 30 matches (150), then transversions until below -25; hop to shift 1
  // (150 - 16 - 4) and match up to the step before n = 90 - 6 = 84.
  EXPECT_EQ(best, 150 - 20 + 5 * (83 - 31 + 1));
  EXPECT_EQ(qs, a - 83);
  EXPECT_EQ(ss, b - 1 - 83);
}

// Right: query = V U, subject = V G U; the hop re-pairs the best point's query letter.
TEST_F(GreedyTest, RightWalkRestartsOnTheBestPointsQueryLetter) {
  std::string U;
  for (int i = 0; i < 30; ++i) U += "AC";
  const std::string V = "TTGACCGTAGTTCAGGATCCAGTACGATGT";  // ends with T: T against G on the hop
  auto q = codes(V + U), s = codes(V + "G" + U);
  int64_t best = 0, qe = 0, se = 0;
  extend_right_greedy(q.data(), 0, 90, s.data(), 0, 91, 25, best, qe, se, 90, 91);
  // After the hop: 130 - 4 (T/G), then matches for j = 30 .. 83.
  EXPECT_EQ(best, 150 - 20 - 4 + 5 * (83 - 30 + 1));
  EXPECT_EQ(qe, 84);
  EXPECT_EQ(se, 85);
}

TEST_F(GreedyTest, WindowRulesAndLosingStepsLeaveTheCallersValues) {
  const std::string t = random_dna(40, 5);
  auto q = codes(t), s = codes(t);
  struct Case {
    int64_t w1, w2, expected_best;
  } cases[] = {
      {6, 40, 0},            // min window = delta: nothing to do
      {40, 3, 0},
      {7, 40, 0},            // n = 1: the walk g < 1 is empty
      {8, 40, 5},            // n = 2: one pair
      {20, 20, 5 * 13},      // n = 14: pairs at steps 1 .. 13
  };
  for (const auto& c : cases) {
    int64_t best = 0, qs = 40, ss = 40;
    extend_left_greedy(q.data(), 40, c.w1, s.data(), 40, c.w2, 25, best, qs, ss, 40, 40);
    EXPECT_EQ(best, c.expected_best) << c.w1 << "," << c.w2;
    if (c.expected_best == 0) {
      EXPECT_EQ(qs, 40);
    }
  }
  auto qa = codes(std::string(40, 'A')), sc = codes(std::string(40, 'C'));
  int64_t best = 0, qe = 0, se = 0;
  extend_right_greedy(qa.data(), 0, 40, sc.data(), 0, 40, 25, best, qe, se, 40, 40);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(qe, 0);
  EXPECT_EQ(se, 0);
}

TEST_F(GreedyTest, FirstRunIsTheUngappedXDropWalk) {
  // On random related pairs the greedy result is never below the best prefix of the walk on the
  // starting diagonal, cut where the running score first falls below -X.
  std::mt19937 rng(3);
  for (int iter = 0; iter < 300; ++iter) {
    const std::string a = random_dna(60 + rng() % 100, rng());
    std::string b = a;
    for (auto& c : b)
      if (rng() % 5 == 0) c = "ACGT"[rng() & 3];
    auto q = codes(a), s = codes(b);
    const int64_t n = q.size();
    const int64_t w = std::min<int64_t>(n, g_run.W);
    int64_t h = 0, expect = 0;
    for (int64_t j = 0; j < w - g_run.delta; ++j) {
      h += g_run.matrix[q[j]][s[j]];
      if (h < -g_opt.xdrop) break;
      expect = std::max(expect, h);
    }
    int64_t best = 0, qe = 0, se = 0;
    extend_right_greedy(q.data(), 0, w, s.data(), 0, w, g_opt.xdrop, best, qe, se, n, n);
    ASSERT_GE(best, expect);
    ASSERT_LE(qe, w);
    ASSERT_LE(se, w + g_run.delta);
  }
}

TEST_F(GreedyTest, SelfRuleStopsRunsOnTheSelfDiagonal) {
  // One stored text, start two letters above the main diagonal: shift 2 of the left walk pairs each
  // letter with itself.  A copy in another buffer may use it.
  const std::string t = std::string(30, 'A') + random_dna(50, 11);
  auto txt = codes(t);
  std::vector<uint8_t> copy = txt;
  const int64_t a = 78, b = 80;
  int64_t sbest = 0, sq = a, ss = b;
  extend_left_greedy(txt.data(), a, 78, txt.data(), b, 80, 25, sbest, sq, ss, 80, 80);
  int64_t cbest = 0, cq = a, cs = b;
  extend_left_greedy(txt.data(), a, 78, copy.data(), b, 80, 25, cbest, cq, cs, 80, 80);
  EXPECT_GT(cbest, sbest);
  EXPECT_EQ(cs, cq);  // the copy ends on the self diagonal
  if (sbest > 0) {
    EXPECT_NE(sq, ss);
  }
}

TEST_F(GreedyTest, PairsOutsideTheTextsEndTheRun) {
  // Right walk from subject position 0: shifts 0 and 1 fail at once, and shift -1 would pair
  // subject position -1 (the run must end there instead of reading before the text); the same
  // holds for the left walk at the subject's end.
  auto qa = codes(std::string(40, 'A')), sc = codes(std::string(40, 'C'));
  std::vector<uint8_t> qv(qa.begin(), qa.end()), sv(sc.begin(), sc.end());
  int64_t best = 0, qe = 0, se = 0;
  extend_right_greedy(qv.data(), 0, 40, sv.data(), 0, 40, 3, best, qe, se, 40, 40);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(se, 0);
  best = 0;
  int64_t qs = 40, ss = 40;
  extend_left_greedy(qv.data(), 40, 40, sv.data(), 40, 40, 3, best, qs, ss, 40, 40);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(ss, 40);
}

}  // namespace
}  // namespace build_test
