// The kernels under two scoring schemes in one process: each scheme's results match the
// brute-force table under that scheme whatever ran before, and a scheme scaled by k (matrix, gaps
// and X-drop) gives k times the scores at the same positions, for the greedy and banded
// extensions, the bridge and the traceback programme.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "align/kernels.h"
#include "align/kernels_reference.h"
#include "align/trace_engine.h"
#include "common/alphabet.h"
#include "support/letters.h"
#include "support/test_settings.h"

namespace {

using dorv::BandBuffer;
using dorv::Scoring;
using dorv::Text;
using dorv_test::text_of;

// A scheme from match / transition / transversion scores (U as T, other letters `other`).
Scoring scheme(int64_t match, int64_t transition, int64_t transversion, int64_t other, int64_t open, int64_t ext,
               int64_t delta) {
  Scoring sc;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y) {
      // Both indices run over all 32 letter codes; a pair where either code maps to no base (4 or
      // more) keeps the `other` score.
      const int bx = dorv::base_of(static_cast<uint8_t>(x)), by = dorv::base_of(static_cast<uint8_t>(y));
      int64_t v = other;
      // Base codes that differ by exactly 2 in XOR (0 and 2, 1 and 3) form the transitions; the
      // remaining unequal pairs give 1 or 3. Under a_, codes 0 and 2 score -3, codes 0 and 1 score
      // -4.
      if (bx < 4 && by < 4) v = bx == by ? match : ((bx ^ by) == 2 ? transition : transversion);
      sc.matrix[x][y] = v;
    }
  sc.gap_open = open;
  sc.gap_ext = ext;
  sc.maxabs = match;
  sc.delta = delta;
  return sc;
}

// The band half-width delta is copied unchanged, because it counts diagonals and is not a score.
// The X bound is not part of Scoring, so the caller has to multiply it by k as well.
Scoring scaled(const Scoring& s, int64_t k) {
  Scoring r = s;
  for (auto& row : r.matrix)
    for (auto& v : row) v *= k;
  r.gap_open *= k;
  r.gap_ext *= k;
  r.maxabs *= k;
  return r;
}

std::vector<uint8_t> random_text(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> t(n);
  for (auto& c : t) c = static_cast<uint8_t>(rng() % 4);
  return t;
}

// Of 100 draws, 6 drop the letter, 6 put a random letter in front and also redraw the letter
// itself, 13 only redraw it (which may give the same letter again) and 75 copy it. The result can
// be shorter or longer than src, or even empty.
std::vector<uint8_t> mutated(std::mt19937& rng, const std::vector<uint8_t>& src) {
  std::vector<uint8_t> out;
  for (uint8_t c : src) {
    const unsigned r = rng() % 100;
    if (r < 6) continue;
    if (r < 12) out.push_back(static_cast<uint8_t>(rng() % 4));
    out.push_back(r < 25 ? static_cast<uint8_t>(rng() % 4) : c);
  }
  return out;
}

struct Ends {
  int64_t best, p1, p2;
  bool operator==(const Ends&) const = default;
};

// The schemes differ in delta as well as in scores, so their bands differ in width too. All banded
// and bridge calls of a test share one buffer, which lets leftovers of one scheme reach the next.
// band_ points into cells_, so cells_ must stay declared before it.
class TwoSchemes : public ::testing::Test {
 protected:
  const Scoring a_ = scheme(5, -3, -4, -4, -16, -4, 6);
  const Scoring b_ = scheme(1, -2, -3, -3, -8, -2, 3);
  std::vector<int64_t> cells_ = std::vector<int64_t>(dorv::kBuffer01Cells);
  BandBuffer band_{cells_.data(), static_cast<int64_t>(cells_.size())};

  Ends banded(const Scoring& sc, bool right, const Text& q, const Text& s, int64_t a, int64_t b, int64_t w1, int64_t w2,
              int64_t X) const {
    // The kernels update these through references; an extension that never scores above 0 leaves
    // the anchor itself as the result.
    Ends e{0, a, b};
    if (right)
      dorv::extend_right_banded(sc, q, a, w1, s, b, w2, X, e.best, e.p1, e.p2, band_);
    else
      dorv::extend_left_banded(sc, q, a, w1, s, b, w2, X, e.best, e.p1, e.p2, band_);
    return e;
  }
  Ends greedy(const Scoring& sc, bool right, const Text& q, const Text& s, int64_t a, int64_t b, int64_t w1, int64_t w2,
              int64_t X) const {
    Ends e{0, a, b};
    if (right)
      dorv::extend_right_greedy(sc, q, a, w1, s, b, w2, X, e.best, e.p1, e.p2);
    else
      dorv::extend_left_greedy(sc, q, a, w1, s, b, w2, X, e.best, e.p1, e.p2);
    return e;
  }
};

TEST_F(TwoSchemes, BandedAndBridgeMatchTheTableOfTheirOwnScheme) {
  // Texts here start from at most 59 letters, so no score comes near this bound and X-drop cannot
  // end an extension that the table would continue.
  constexpr int64_t kHugeX = 10000000;
  std::mt19937 rng(2024);
  for (int iter = 0; iter < 300; ++iter) {
    const auto qv = random_text(rng, 10 + rng() % 50);
    const auto sv = mutated(rng, qv);
    if (sv.empty()) continue;
    const Text q = text_of(qv, 0), s = text_of(sv, 1);
    const int64_t lq = q.length, ls = s.length;
    const bool right = iter & 1;
    // The anchor falls in the half that leaves the longer part ahead: with lq = 11 it is 0 to 5
    // going right and 5 to 11 going left.
    const int64_t a = right ? rng() % (lq / 2 + 1) : lq / 2 + rng() % (lq - lq / 2 + 1);
    const int64_t b = right ? rng() % (ls / 2 + 1) : ls / 2 + rng() % (ls - ls / 2 + 1);
    const int64_t w1 = right ? lq - a : a, w2 = right ? ls - b : b;
    // a_ runs again after b_, so anything b_ leaves behind that changes a_'s results shows up.
    for (const Scoring* sc : {&a_, &b_, &a_}) {
      const int64_t lo = -(sc->delta + 1), hi = sc->delta + 1;
      const build_test::Reference ref =
          build_test::reference_band(qv.data(), lq, sv.data(), ls, right, a, b, w1, w2, lo, hi, {0, a, b, 0}, *sc);
      ASSERT_EQ(banded(*sc, right, q, s, a, b, w1, w2, kHugeX), (Ends{ref.best, ref.pos1, ref.pos2}))
          << "iter " << iter << " delta " << sc->delta;
      if (!right) continue;
      const int64_t g1 = w1 / 2, g2 = w2 / 2;
      if (g1 == 1 && g2 == 1) continue;
      // The bridge must end at the corner (g1, g2) on diagonal kt, so the band is widened to hold
      // both diagonal 0 and kt. Under a_, g1 = 10 and g2 = 13 give -7 to 10.
      const int64_t kt = g2 - g1;
      const build_test::Reference bridge =
          build_test::reference_band(qv.data(), lq, sv.data(), ls, true, a, b, g1, g2, lo + std::min<int64_t>(kt, 0),
                                     hi + std::max<int64_t>(kt, 0), {0, 0, 0, 0}, *sc);
      ASSERT_EQ(dorv::bridge_tuples(*sc, q, a, g1, s, b, g2, kHugeX, band_), bridge.end_value) << "iter " << iter;
    }
  }
}

TEST_F(TwoSchemes, ScaledSchemeScalesScoresAndKeepsPositions) {
  std::mt19937 rng(77);
  for (const Scoring* base : {&a_, &b_}) {
    const Scoring big = scaled(*base, 3);
    for (int iter = 0; iter < 200; ++iter) {
      const auto qv = random_text(rng, 150 + rng() % 100);
      const auto sv = mutated(rng, qv);
      const Text q = text_of(qv, 0), s = text_of(sv, 1);
      const int64_t w = std::min<int64_t>(std::min(q.length, s.length), 142);
      const bool right = iter & 1;
      const int64_t a = right ? 0 : q.length, b = right ? 0 : s.length;
      for (int kind = 0; kind < 2; ++kind) {
        // With scores and X both tripled, every comparison in a kernel comes out as before, ties
        // included, so the positions must agree exactly and only best grows.
        const Ends small =
            kind ? banded(*base, right, q, s, a, b, w, w, 25) : greedy(*base, right, q, s, a, b, w, w, 25);
        const Ends large = kind ? banded(big, right, q, s, a, b, w, w, 75) : greedy(big, right, q, s, a, b, w, w, 75);
        ASSERT_EQ(large, (Ends{3 * small.best, small.p1, small.p2})) << "kind " << kind << " iter " << iter;
      }
      // One subject letter more than query letters forces at least one gap, so the gap costs take
      // part in the check.
      const int64_t g = std::min<int64_t>(w, 40);
      ASSERT_EQ(dorv::bridge_tuples(big, q, 0, g, s, 0, g + 1, 3000, band_),
                3 * dorv::bridge_tuples(*base, q, 0, g, s, 0, g + 1, 1000, band_));
      // The traceback: the same columns under both.
      const dorv::TraceNames names = {{{"L1", "L2", ""}, {"B1", "B2", "B3"}, {"R1", "R2", "R3"}}, {"L", "B", "R"}};
      const uint8_t* ops = nullptr;
      const int64_t n = dorv::trace_stretch(*base, dorv::kTraceBetween, q, 0, g, s, 0, g + 2, names, &ops);
      // The columns are copied out here because the next call sets ops anew.
      const std::vector<uint8_t> first(ops, ops + n);
      const int64_t m = dorv::trace_stretch(big, dorv::kTraceBetween, q, 0, g, s, 0, g + 2, names, &ops);
      ASSERT_EQ(std::vector<uint8_t>(ops, ops + m), first) << "iter " << iter;
    }
  }
}

// The same stored text is a property of the texts' identity: the same letters under another
// identity are scored as two texts, under the same identity the pair of a position with itself
// is never used.
TEST_F(TwoSchemes, SameTextRuleFollowsTheIdentity) {
  const auto t = dorv_test::codes("ACGTTGCAACGTTGCAACGTTGCA");
  const Text self = text_of(t, 0), other = text_of(t, 1);
  const int64_t n = self.length;
  for (const Scoring* sc : {&a_, &b_}) {
    const Ends apart = banded(*sc, true, self, other, 0, 0, n, n, 25);
    EXPECT_EQ(apart.best, n * sc->matrix[0][0]);  // the main diagonal is a perfect match
    // Without the main diagonal an alignment has at most 23 pairs, so it stays below the 24
    // matches above (120 under a_, 24 under b_).
    const Ends same = banded(*sc, true, self, self, 0, 0, n, n, 25);
    EXPECT_LT(same.best, apart.best);
  }
}

}  // namespace
