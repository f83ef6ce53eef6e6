// Greedy extensions and tuple scores: hand-worked walks with one hop, window and bound rules,
// the self rule and the text bounds.
#include <gtest/gtest.h>

#include <random>

#include "align/kernel_greedy.h"
#include "align/banded_narrow.h"
#include "align/kernels.h"
#include "hits/build_support.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using dorv_test::text_of;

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
  EXPECT_EQ(tuple_score(g_settings.scoring, text_of(q.data(), 0, 0), 0, text_of(s.data(), 0, 1), 0, 5), -1);
  EXPECT_EQ(tuple_score(g_settings.scoring, text_of(q.data(), 0, 0), 1, text_of(s.data(), 0, 1), 2, 2),
            -8);  // G/C, C/G
  EXPECT_EQ(tuple_score(g_settings.scoring, text_of(q.data(), 0, 0), 0, text_of(s.data(), 0, 1), 0, 0), 0);
  EXPECT_EQ(tuple_score(g_settings.scoring, text_of(q.data(), 0, 0), 0, text_of(s.data(), 0, 1), 0, -3), 0);
  // An asymmetric matrix shows which text gives the row.
  g_settings.scoring.matrix[1][0] = 7;  // row C (subject), column A (query)
  auto qa = codes("A"), sc = codes("C");
  EXPECT_EQ(tuple_score(g_settings.scoring, text_of(qa.data(), 0, 0), 0, text_of(sc.data(), 0, 1), 0, 1), 7);
}

// The sum is the same whichever way it is taken: 16 base pairs at a time from the byte scores (when
// they are ready), one pair at a time where a block holds other letters, up to the texts' ends
// (tuples that end near them, where no letter after the tuple can be read).
TEST_F(GreedyTest, TupleScoreIsThePlainSumForEveryLengthLetterMixAndTextEnd) {
  std::mt19937 rng(15);
  for (const bool narrow : {true, false}) {
    Scoring sc = g_settings.scoring;
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 32; ++y) sc.matrix[x][y] = static_cast<int64_t>(rng() % 255) - 127;  // asymmetric
    if (!narrow) sc.matrix[3][2] = 300;  // not a byte: no narrow scores
    prepare_narrow_scores(sc);
    for (const int other : {0, 3, 40}) {  // per cent of letters that are not bases
      std::vector<uint8_t> q(150), s(170);
      for (auto* v : {&q, &s})
        for (uint8_t& c : *v) c = static_cast<uint8_t>(static_cast<int>(rng() % 100) < other ? rng() % 32 : rng() % 4);
      for (int64_t length = 0; length <= 70; ++length)
        for (const int64_t qs : {int64_t{0}, int64_t{7}, 150 - length - 3, 150 - length}) {
          const int64_t ss = 170 - length - qs % 5;
          int64_t want = 0;
          for (int64_t j = 0; j < length; ++j) want += sc.matrix[s[ss + j]][q[qs + j]];
          ASSERT_EQ(tuple_score(sc, text_of(q), qs, text_of(s, 0, 1), ss, length), want)
              << "narrow " << narrow << " other " << other << " length " << length << " qs " << qs;
        }
    }
  }
}

// Left: query = U V, subject = U G V with U = (AC)^30 and V of 30 letters; start after V.
TEST_F(GreedyTest, LeftWalkHopsOneShiftAtCostOpenPlusExt) {
  std::string U;
  for (int i = 0; i < 30; ++i) U += "AC";
  const std::string V = "TTGACCGTAGTTCAGGATCCAGTACGATGT";
  auto q = codes(U + V), s = codes(U + "G" + V);
  const int64_t a = 90, b = 91;
  int64_t best = 0, qs = a, ss = b;
  extend_left_greedy(g_settings.scoring, text_of(q.data(), 90, 0), a, 90, text_of(s.data(), 91, 1), b, 91, 25, best, qs,
                     ss);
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
  extend_right_greedy(g_settings.scoring, text_of(q.data(), 90, 0), 0, 90, text_of(s.data(), 91, 1), 0, 91, 25, best,
                      qe, se);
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
      {6, 40, 0},                    // min window = delta: nothing to do
      {40, 3, 0},       {7, 40, 0},  // n = 1: the walk g < 1 is empty
      {8, 40, 5},                    // n = 2: one pair
      {20, 20, 5 * 13},              // n = 14: pairs at steps 1 .. 13
  };
  for (const auto& c : cases) {
    int64_t best = 0, qs = 40, ss = 40;
    extend_left_greedy(g_settings.scoring, text_of(q.data(), 40, 0), 40, c.w1, text_of(s.data(), 40, 1), 40, c.w2, 25,
                       best, qs, ss);
    EXPECT_EQ(best, c.expected_best) << c.w1 << "," << c.w2;
    if (c.expected_best == 0) {
      EXPECT_EQ(qs, 40);
    }
  }
  auto qa = codes(std::string(40, 'A')), sc = codes(std::string(40, 'C'));
  int64_t best = 0, qe = 0, se = 0;
  extend_right_greedy(g_settings.scoring, text_of(qa.data(), 40, 0), 0, 40, text_of(sc.data(), 40, 1), 0, 40, 25, best,
                      qe, se);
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
    const int64_t w = std::min<int64_t>(n, g_settings.W);
    int64_t h = 0, expect = 0;
    for (int64_t j = 0; j < w - g_settings.scoring.delta; ++j) {
      h += g_settings.scoring.matrix[q[j]][s[j]];
      if (h < -g_settings.opt.xdrop) break;
      expect = std::max(expect, h);
    }
    int64_t best = 0, qe = 0, se = 0;
    extend_right_greedy(g_settings.scoring, text_of(q.data(), n, 0), 0, w, text_of(s.data(), n, 1), 0, w,
                        g_settings.opt.xdrop, best, qe, se);
    ASSERT_GE(best, expect);
    ASSERT_LE(qe, w);
    ASSERT_LE(se, w + g_settings.scoring.delta);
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
  extend_left_greedy(g_settings.scoring, text_of(txt.data(), 80, 0), a, 78, text_of(txt.data(), 80, 0), b, 80, 25,
                     sbest, sq, ss);
  int64_t cbest = 0, cq = a, cs = b;
  extend_left_greedy(g_settings.scoring, text_of(txt.data(), 80, 0), a, 78, text_of(copy.data(), 80, 1), b, 80, 25,
                     cbest, cq, cs);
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
  extend_right_greedy(g_settings.scoring, text_of(qv.data(), 40, 0), 0, 40, text_of(sv.data(), 40, 1), 0, 40, 3, best,
                      qe, se);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(se, 0);
  best = 0;
  int64_t qs = 40, ss = 40;
  extend_left_greedy(g_settings.scoring, text_of(qv.data(), 40, 0), 40, 40, text_of(sv.data(), 40, 1), 40, 40, 3, best,
                     qs, ss);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(ss, 40);
}


// The walk written pair by pair, with every test made at the pair it concerns: the kernel must give
// the same best score and end points on every input.
template <bool kRight>
void greedy_walk_reference(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1,
                           const uint8_t* subject, int64_t b, int64_t window2, int64_t X, int64_t& best,
                           int64_t& pos1, int64_t& pos2, int64_t lq, int64_t ls, bool same) {
  const int64_t delta = sc.delta;
  const int64_t n = std::min(window1, window2) - delta;
  if (n <= 0) return;
  int64_t h = 0, shift = 0, step_best = 0, shift_best = 0;
  for (;;) {
    bool reached_n = false;
    for (int64_t g = kRight ? step_best : step_best + 1;; ++g) {
      if (g >= n) {
        reached_n = true;
        break;
      }
      const int64_t qi = kRight ? a + g : a - g;
      const int64_t si = kRight ? b + g + shift : b - shift - g;
      if (qi < 0 || qi >= lq || si < 0 || si >= ls || (same && qi == si)) break;
      h += sc.matrix[query[qi]][subject[si]];
      if (h < -X) break;
      if (h > best) {
        best = h;
        pos1 = kRight ? qi + 1 : qi;
        pos2 = kRight ? si + 1 : si;
        step_best = g;
        shift_best = shift;
      }
    }
    shift = shift > 0 ? -shift : 1 - shift;
    if (shift > delta || reached_n) return;
    h = best + sc.gap_open + sc.gap_ext * (shift > shift_best ? shift - shift_best : shift_best - shift);
  }
}

// Random related texts (substitutions, short indels, runs of one letter, N) on both strands of a
// start, with windows cut by the text ends, the self rule, several drops and a start score above 0.
TEST_F(GreedyTest, KernelMatchesThePairByPairWalk) {
  std::mt19937 rng(17);
  auto letter = [&](unsigned gc) {  // A C G T, N now and then
    if (rng() % 100 < 3) return uint8_t{4};
    return static_cast<uint8_t>(rng() % 100 < gc ? 1 + rng() % 2 : (rng() % 2) * 3);
  };
  int64_t cases = 0;
  for (int round = 0; round < 3000; ++round) {
    const int64_t len = 20 + rng() % 400;
    const unsigned gc = 20 + rng() % 60;
    std::vector<uint8_t> q(len + 16), s;
    for (int64_t i = 0; i < len; ++i) q[i] = letter(gc);
    for (int64_t i = 0; i < len; ++i) {
      const unsigned r = rng() % 100;
      if (r < 4) continue;                        // deletion
      if (r < 8) s.push_back(letter(gc));         // insertion
      if (r < 20u + (round % 3) * 20u) s.push_back(letter(gc));  // substitution (or noise)
      else s.push_back(q[i]);
    }
    const int64_t ls = static_cast<int64_t>(s.size());
    if (ls < 2) continue;
    s.resize(ls + 16);
    const bool same = round % 7 == 0;
    const uint8_t* sub = same ? q.data() : s.data();
    const int64_t lsub = same ? len : ls;
    const int64_t X = int64_t{5} + rng() % 40;
    const int64_t start_best = (round % 5 == 0) ? static_cast<int64_t>(rng() % 30) : 0;
    for (int side = 0; side < 2; ++side) {
      const int64_t a = rng() % len, b = rng() % lsub;
      const int64_t w1 = side ? std::min<int64_t>(len - a, 142) : std::min<int64_t>(a, 142);
      const int64_t w2 = side ? std::min<int64_t>(lsub - b, 142) : std::min<int64_t>(b, 142);
      int64_t best = start_best, p1 = a, p2 = b, rb = start_best, r1 = a, r2 = b;
      if (side) {
        greedy_extension<true>(g_settings.scoring, q.data(), a, w1, sub, b, w2, X, best, p1, p2, len, lsub, same);
        greedy_walk_reference<true>(g_settings.scoring, q.data(), a, w1, sub, b, w2, X, rb, r1, r2, len, lsub, same);
      } else {
        greedy_extension<false>(g_settings.scoring, q.data(), a, w1, sub, b, w2, X, best, p1, p2, len, lsub, same);
        greedy_walk_reference<false>(g_settings.scoring, q.data(), a, w1, sub, b, w2, X, rb, r1, r2, len, lsub, same);
      }
      ASSERT_EQ(best, rb) << "round " << round << " side " << side;
      ASSERT_EQ(p1, r1) << "round " << round << " side " << side;
      ASSERT_EQ(p2, r2) << "round " << round << " side " << side;
      cases += best > start_best;
    }
  }
  EXPECT_GT(cases, 1000);  // most walks move the best point
}

}  // namespace
}  // namespace build_test
