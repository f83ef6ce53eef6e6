// Banded extensions and the bridge against the brute-force table, plus the hand-worked rules
// (windows, absolute X-drop, self rule, gap costs, bridge values).
#include <gtest/gtest.h>

#include <random>

#include "align/kernels.h"
#include "align/kernels_reference.h"
#include "hits/build_support.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using dorv_test::text_of;

namespace build_test {
namespace {

// Tests overwrite the global g_settings.scoring, so SetUp runs reset_for_tests before each one.
// GoogleTest builds a new fixture object per test, so a changed box never reaches another test.
class BandedTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_for_tests(); }
  // Owns the buffers that band_of(box.f) hands to every kernel call here; calls within a test
  // reuse them, so a result must not depend on what the call before left there.
  FeatureBox box;
};

// A bound that texts of at most 92 letters cannot reach. The brute-force table takes no X, so
// results are comparable only while the kernel drops nothing.
constexpr int64_t kHugeX = 10000000;

// Random short pairs, related by mutation so that extensions are non-trivial.
std::string mutate(const std::string& s, std::mt19937& rng) {
  std::string out;
  for (char c : s) {
    // One draw decides all: 0 to 7 deletes, 8 to 15 inserts and then also falls into the r < 28
    // branch, 16 to 27 draws a letter, the rest copy. So r = 10 puts two random letters in place
    // of c, and a drawn letter may equal the old one.
    unsigned r = rng() % 100;
    if (r < 8) continue;                    // deletion
    if (r < 16) out += "ACGT"[rng() & 3];   // insertion before
    out += r < 28 ? "ACGT"[rng() & 3] : c;  // substitution or copy
  }
  return out;
}

TEST_F(BandedTest, ExtensionsMatchBruteForceTable) {
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 600; ++iter) {
    g_settings.scoring.delta = rng() % 5;
    const std::string qs = random_dna(5 + rng() % 40, rng());
    const std::string ss = mutate(qs, rng);
    if (ss.empty()) continue;
    auto q = codes(qs), s = codes(ss);
    const int64_t lq = q.size(), ls = s.size();
    const bool right = iter & 1;
    // The table covers delta + 1 diagonals on either side of the start, 2 * delta + 3 in all:
    // delta 2 gives -3 to 3.
    const int64_t lo = -(g_settings.scoring.delta + 1), hi = g_settings.scoring.delta + 1;
    int64_t a, b, w1, w2;
    if (right) {
      a = rng() % (lq + 1);
      b = rng() % (ls + 1);
      // Windows run from 0 to the letters left in the walking direction, so empty windows occur
      // and no window passes a text's end.
      w1 = rng() % (lq - a + 1);
      w2 = rng() % (ls - b + 1);
    } else {
      a = rng() % (lq + 1);
      b = rng() % (ls + 1);
      w1 = rng() % (a + 1);
      w2 = rng() % (b + 1);
    }
    // The table starts from score 0 at (a, b), as best, p1 and p2 do below, so an extension that
    // gains nothing must also compare equal.
    Reference ref = reference_band(q.data(), lq, s.data(), ls, right, a, b, w1, w2, lo, hi, {0, a, b, 0});
    int64_t best = 0, p1 = a, p2 = b;
    if (right)
      extend_right_banded(g_settings.scoring, text_of(q.data(), lq, 0), a, w1, text_of(s.data(), ls, 1), b, w2, kHugeX,
                          best, p1, p2, band_of(box.f));
    else
      extend_left_banded(g_settings.scoring, text_of(q.data(), lq, 0), a, w1, text_of(s.data(), ls, 1), b, w2, kHugeX,
                         best, p1, p2, band_of(box.f));
    SCOPED_TRACE("iter " + std::to_string(iter) + " q=" + qs + " s=" + ss + " a=" + std::to_string(a) +
                 " b=" + std::to_string(b) + " w=" + std::to_string(w1) + "," + std::to_string(w2));
    ASSERT_EQ(best, ref.best);
    ASSERT_EQ(p1, ref.pos1);
    ASSERT_EQ(p2, ref.pos2);
  }
}

TEST_F(BandedTest, SelfRuleMatchesBruteForceAndNeverPairsALetterWithItself) {
  // One stored text, extension starting two letters above the main diagonal: the diagonal k = 2
  // would align every letter with itself.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 200; ++iter) {
    // The self diagonal lies two off the starting one, so delta is at least 2 to keep it within
    // reach.
    g_settings.scoring.delta = 2 + rng() % 3;
    const std::string ts = random_dna(30 + rng() % 30, rng());
    auto t = codes(ts);
    const int64_t n = t.size();
    const bool right = iter & 1;
    const int64_t lo = -(g_settings.scoring.delta + 1), hi = g_settings.scoring.delta + 1;
    int64_t a, b, w1, w2;
    // Starting in the half away from the walk's end leaves room: with n = 30 the largest a is 14,
    // b is 16, and 14 subject letters remain.
    if (right) {
      a = rng() % (n / 2);
      b = a + 2;
      w1 = n - a;
      w2 = n - b;
    } else {
      // Mirror case: b is at least n / 2, so even n = 30 leaves 13 query and 15 subject letters to
      // the left.
      b = n / 2 + rng() % (n / 2);
      a = b - 2;
      w1 = a;
      w2 = b;
    }
    Reference ref = reference_band(t.data(), n, t.data(), n, right, a, b, w1, w2, lo, hi, {0, a, b, 0});
    int64_t best = 0, p1 = a, p2 = b;
    if (right)
      extend_right_banded(g_settings.scoring, text_of(t.data(), n, 0), a, w1, text_of(t.data(), n, 0), b, w2, kHugeX,
                          best, p1, p2, band_of(box.f));
    else
      extend_left_banded(g_settings.scoring, text_of(t.data(), n, 0), a, w1, text_of(t.data(), n, 0), b, w2, kHugeX,
                         best, p1, p2, band_of(box.f));
    ASSERT_EQ(best, ref.best) << ts;
    ASSERT_EQ(p1, ref.pos1);
    ASSERT_EQ(p2, ref.pos2);
    // A copy of the same letters in another buffer is free to use the self diagonal.
    std::vector<uint8_t> copy = t;
    int64_t cbest = 0, c1 = a, c2 = b;
    if (right)
      extend_right_banded(g_settings.scoring, text_of(t.data(), n, 0), a, w1, text_of(copy.data(), n, 1), b, w2, kHugeX,
                          cbest, c1, c2, band_of(box.f));
    else
      extend_left_banded(g_settings.scoring, text_of(t.data(), n, 0), a, w1, text_of(copy.data(), n, 1), b, w2, kHugeX,
                         cbest, c1, c2, band_of(box.f));
    // The copy can pay open + ext = -20 for a two-letter gap and then match up to the text's end.
    // With 13 pairs left that is 65 - 20 = 45, a path the self rule denies to the single text.
    ASSERT_GT(cbest, best);
  }
}

TEST_F(BandedTest, EmptyWindowOrLosingStepsLeaveTheCallersValues) {
  auto q = codes("ACGTACGTAC"), s = codes("ACGTACGTAC");
  struct Case {
    int64_t w1, w2;
  } cases[] = {{0, 10}, {10, 0}, {0, 0}};
  for (const auto& c : cases) {
    int64_t best = 0, p1 = 10, p2 = 10;
    extend_left_banded(g_settings.scoring, text_of(q.data(), 10, 0), 10, c.w1, text_of(s.data(), 10, 1), 10, c.w2, 25,
                       best, p1, p2, band_of(box.f));
    EXPECT_EQ(best, 0);
    EXPECT_EQ(p1, 10);
    EXPECT_EQ(p2, 10);
  }
  // Every pair scores negatively (A against C, transversion), with no gap able to help.
  auto qa = codes("AAAAAAAAAA"), sc = codes("CCCCCCCCCC");
  int64_t best = 0, p1 = 0, p2 = 0;
  extend_right_banded(g_settings.scoring, text_of(qa.data(), 10, 0), 0, 10, text_of(sc.data(), 10, 1), 0, 10, 25, best,
                      p1, p2, band_of(box.f));
  EXPECT_EQ(best, 0);
  EXPECT_EQ(p1, 0);
  EXPECT_EQ(p2, 0);
}

TEST_F(BandedTest, OneLetterGapCostsOpen) {
  // Right extension: 10 matches, one extra subject letter, 10 matches.
  const std::string left = "ACGTTGCAAC", rest = "GATCCTAGGA";
  // The extra T differs from the C before it and the G after it, so the gap cannot slide to
  // another place of equal score.
  auto q = codes(left + rest), s = codes(left + "T" + rest);
  int64_t best = 0, p1 = 0, p2 = 0;
  extend_right_banded(g_settings.scoring, text_of(q.data(), 20, 0), 0, 20, text_of(s.data(), 21, 1), 0, 21, 25, best,
                      p1, p2, band_of(box.f));
  // 100 - 16 = 84: a gap's first letter costs open alone, and ext counts from the second letter
  // on.
  EXPECT_EQ(best, 20 * 5 + g_settings.scoring.gap_open);
  EXPECT_EQ(p1, 20);
  EXPECT_EQ(p2, 21);
}

TEST_F(BandedTest, XDropBoundIsAbsolute) {
  // 20 matches (100), 20 transversions (-80, the score stays at 20 > -25), 20 matches: an absolute
  // bound goes on and reaches the second block; a bound relative to the best would stop at 100.
  const std::string m1 = random_dna(20, 1), m2 = random_dna(20, 2);
  std::string qmid(20, 'A'), smid(20, 'C');
  auto q = codes(m1 + qmid + m2), s = codes(m1 + smid + m2);
  int64_t best = 0, p1 = 0, p2 = 0;
  extend_right_banded(g_settings.scoring, text_of(q.data(), 60, 0), 0, 60, text_of(s.data(), 60, 1), 0, 60, 25, best,
                      p1, p2, band_of(box.f));
  // The straight diagonal gives 100 - 80 + 100 = 120; a gapped path may do better, hence a lower
  // limit instead of equality.
  EXPECT_GE(best, 120);
  EXPECT_EQ(p1, 60);
  EXPECT_EQ(p2, 60);
  // With 32 transversions the score falls to -28 < -25 and the band collapses there, although 40
  // more matches would lead to 172.
  const std::string m3 = random_dna(40, 3);
  std::string qmid2(32, 'A'), smid2(32, 'C');
  auto q2 = codes(m1 + qmid2 + m3), s2 = codes(m1 + smid2 + m3);
  // The kernel reads best as its starting score, so the first extension's result must be cleared.
  best = 0, p1 = 0, p2 = 0;
  extend_right_banded(g_settings.scoring, text_of(q2.data(), 92, 0), 0, 92, text_of(s2.data(), 92, 1), 0, 92, 25, best,
                      p1, p2, band_of(box.f));
  // After 31 transversions the score is 100 - 124 = -24 and still alive; the 32nd takes it to -28.
  EXPECT_EQ(best, 100);
  EXPECT_EQ(p1, 20);
  // The same texts without an effective bound reach the far block, which shows that X alone ended
  // the walk above.
  int64_t full = 0, f1 = 0, f2 = 0;
  extend_right_banded(g_settings.scoring, text_of(q2.data(), 92, 0), 0, 92, text_of(s2.data(), 92, 1), 0, 92, kHugeX,
                      full, f1, f2, band_of(box.f));
  EXPECT_GE(full, 172);
  EXPECT_EQ(f1, 92);
}

TEST_F(BandedTest, BridgeMatchesBruteForceEndToEnd) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 600; ++iter) {
    g_settings.scoring.delta = rng() % 5;
    const std::string qs = random_dna(1 + rng() % 30, rng());
    const std::string ss = mutate(qs, rng);
    auto q = codes(qs), s = codes(ss);
    const int64_t lq = q.size(), ls = s.size();
    const int64_t a = rng() % (lq + 1), b = rng() % (ls + 1);
    const int64_t g1 = rng() % (lq - a + 1), g2 = rng() % (ls - b + 1);
    if (g1 == 1 && g2 == 1) continue;  // collapses by construction (own test)
    // A bridge must end on diagonal g2 - g1, so the band is widened to hold both that one and the
    // start. With delta 2, g1 = 5 and g2 = 9 it runs from -3 to 7.
    const int64_t kt = g2 - g1;
    const int64_t lo = -(g_settings.scoring.delta + 1) + std::min<int64_t>(kt, 0);
    const int64_t hi = g_settings.scoring.delta + 1 + std::max<int64_t>(kt, 0);
    Reference ref = reference_band(q.data(), lq, s.data(), ls, true, a, b, g1, g2, lo, hi, {0, 0, 0, 0});
    const int64_t got = bridge_tuples(g_settings.scoring, text_of(q.data(), lq, 0), a, g1, text_of(s.data(), ls, 1), b,
                                      g2, kHugeX, band_of(box.f));
    // The value at the far corner is compared, not the best on the way: a bridge has to use up
    // both stretches, even at a loss.
    ASSERT_EQ(got, ref.end_value) << "q=" << qs << " s=" << ss << " a=" << a << " b=" << b << " g=" << g1 << "," << g2
                                  << " delta=" << g_settings.scoring.delta;
  }
}

TEST_F(BandedTest, BridgeValuesOfTheBorderCases) {
  auto q = codes("ACGTACGTACGT"), s = codes("ACGTACGTACGT");
  const int64_t open = g_settings.scoring.gap_open, ext = g_settings.scoring.gap_ext;
  struct Case {
    // Where the band collapses the result is -bound, so {1, 1} is tried with two bounds to show
    // that it follows the argument and is no pair score.
    int64_t g1, g2, bound, expected;
  } cases[] = {
      {0, 0, 50, 0},
      {0, 3, 50, open + 2 * ext},
      {3, 0, 50, open + 2 * ext},
      {0, 1, 50, open},
      {1, 1, 50, -50},  // the band collapses in its only row
      {1, 1, 1000, -1000},
      {2, 2, 50, 10},  // two matches
  };
  for (const auto& c : cases)
    EXPECT_EQ(bridge_tuples(g_settings.scoring, text_of(q.data(), 12, 0), 4, c.g1, text_of(s.data(), 12, 1), 4, c.g2,
                            c.bound, band_of(box.f)),
              c.expected)
        << c.g1 << "," << c.g2;
}

TEST_F(BandedTest, BandThatDoesNotFitTheBufferChangesNothing) {
  auto q = codes("ACGTACGTACGT");
  // One cell short of four rows of 2 * delta + 3 diagonals: with delta 6 the need is 60 cells and
  // 59 are offered.
  box.f.buffer01_cells = 4 * (2 * g_settings.scoring.delta + 3) - 1;
  int64_t best = 0, p1 = 6, p2 = 6;
  extend_right_banded(g_settings.scoring, text_of(q.data(), 12, 0), 6, 6, text_of(q.data(), 12, 0), 6, 6, 25, best, p1,
                      p2, band_of(box.f));
  // The copy lifts the self rule, which alone would keep the call above from pairing on its
  // starting diagonal; now only the buffer size can stop the extension.
  std::vector<uint8_t> copy = q;
  extend_right_banded(g_settings.scoring, text_of(q.data(), 12, 0), 6, 6, text_of(copy.data(), 12, 1), 6, 6, 25, best,
                      p1, p2, band_of(box.f));
  EXPECT_EQ(best, 0);
  EXPECT_EQ(p1, 6);
  // The bridge has no caller's values to leave alone, so it reports the misfit as -bound, like a
  // collapsed band.
  EXPECT_EQ(bridge_tuples(g_settings.scoring, text_of(q.data(), 12, 0), 0, 3, text_of(copy.data(), 12, 1), 0, 3, 40,
                          band_of(box.f)),
            -40);
  // With exactly the needed cells the same call succeeds: six matches give 30, so the limit itself
  // is allowed.
  box.f.buffer01_cells = 4 * (2 * g_settings.scoring.delta + 3);
  extend_right_banded(g_settings.scoring, text_of(q.data(), 12, 0), 6, 6, text_of(copy.data(), 12, 1), 6, 6, 25, best,
                      p1, p2, band_of(box.f));
  EXPECT_EQ(best, 30);
}

}  // namespace
}  // namespace build_test
