// The 16-bit banded programme against the reference programme, call for call: for the bridge and
// both tracked extensions, every call it takes gives the reference's return value, best and
// positions (ties decided by the visiting order; minus infinity when the bridge's end diagonal is
// trimmed away, -bound when the band collapses), on random related and unrelated pairs, one text
// with its self diagonal, tie-heavy and saturating schemes and bounds at the edges of what it
// takes; and the calls it must leave to the caller are left (self pair in the band, letters of 16
// and more in a window, scores or bounds beyond its limits).  Each case runs for every variant of
// the programme (AVX2, AVX-512), skipped where the processor cannot run it.
#include "align/banded_narrow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "align/banded_fixture.h"
#include "align/banded_vector.h"
#include "align/kernel_banded_reference.h"
#include "align/kernels.h"
#include "hits/build_support.h"
#include "support/test_settings.h"

using dorv_test::g_settings;
using dorv_test::text_of;

namespace build_test {
namespace {

// One call of the programme: windows w1, w2 (the bridge's gaps), the X-drop bound, the end
// diagonal and the caller's best and positions.
struct Call {
  const std::vector<uint8_t>* query;
  int64_t a, w1;
  const std::vector<uint8_t>* subject;  // the same vector as query: one stored text
  int64_t b, w2, xbound, target = 0, best = 0, pos1 = 0, pos2 = 0;
};

struct Outcome {
  int64_t result, best, pos1, pos2;
  bool operator==(const Outcome& o) const {
    return result == o.result && best == o.best && pos1 == o.pos1 && pos2 == o.pos2;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "result " << o.result << " best " << o.best << " at " << o.pos1 << "," << o.pos2;
}

Call bridge(const std::vector<uint8_t>& q, int64_t a, int64_t g1, const std::vector<uint8_t>& s, int64_t b,
            int64_t g2, int64_t bound) {
  return Call{&q, a, g1, &s, b, g2, bound, g2 - g1};
}

class NarrowTest : public NarrowVariantTest {
 public:
  void SetUp() override {
    NarrowVariantTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(g_settings.scoring.narrow.ready);
  }

  template <bool kRight, bool kTrack>
  Outcome reference(const Call& c) {
    Outcome o{0, c.best, c.pos1, c.pos2};
    o.result = banded_reference<kRight, kTrack>(g_settings.scoring, c.query->data(), c.a, c.w1, c.subject->data(), c.b,
                                                c.w2, c.xbound, c.target, o.best, o.pos1, o.pos2, band_of(box.f),
                                                static_cast<int64_t>(c.query->size()),
                                                static_cast<int64_t>(c.subject->size()), c.query == c.subject);
    return o;
  }
  // The 16-bit programme's answer, or false when it leaves the call to the caller (and then it has
  // changed nothing).
  template <bool kRight, bool kTrack>
  bool narrow(const Call& c, Outcome& o) {
    o = Outcome{0, c.best, c.pos1, c.pos2};
    const bool taken = banded_narrow<kRight, kTrack>(
        g_settings.scoring, c.query->data(), c.a, c.w1, static_cast<int64_t>(c.query->size()), c.subject->data(), c.b,
        c.w2, static_cast<int64_t>(c.subject->size()), c.query == c.subject, c.xbound, c.target, o.best, o.pos1,
        o.pos2, box.f.buffer01_cells, o.result);
    if (!taken) {
      EXPECT_TRUE((o == Outcome{0, c.best, c.pos1, c.pos2})) << "a call left to the caller changed " << o;
    }
    return taken;
  }
  bool narrow_bridge(const Call& c, int64_t& result) {
    Outcome o{};
    const bool taken = narrow<true, false>(c, o);
    result = o.result;
    return taken;
  }
  int64_t reference_bridge(const Call& c) { return reference<true, false>(c).result; }
  bool same_bridge(const Call& c, const std::string& what) { return expect_same<true, false>(c, what); }

  // Checks one call; returns whether the 16-bit programme took it.  The entry points of
  // align/kernels.h, whichever programme runs them, give the reference's values too.
  template <bool kRight, bool kTrack>
  bool expect_same(const Call& c, const std::string& what) {
    const Outcome want = reference<kRight, kTrack>(c);
    Outcome got{};
    const bool taken = narrow<kRight, kTrack>(c, got);
    const std::string tag = what + (kTrack ? (kRight ? " right" : " left") : " bridge") + " a=" + std::to_string(c.a) +
                            " b=" + std::to_string(c.b) + " w=" + std::to_string(c.w1) + "," + std::to_string(c.w2) +
                            " x=" + std::to_string(c.xbound) + " delta=" + std::to_string(g_settings.scoring.delta);
    if (taken) {
      EXPECT_EQ(got, want) << tag;
    }
    const bool one = c.query == c.subject;
    const dorv::Text q = text_of(c.query->data(), static_cast<int64_t>(c.query->size()), 0);
    const dorv::Text s = text_of(c.subject->data(), static_cast<int64_t>(c.subject->size()), one ? 0 : 1);
    const Scoring& sc = g_settings.scoring;
    Outcome entry{0, c.best, c.pos1, c.pos2};
    if (!kTrack) {
      entry.result = bridge_tuples(sc, q, c.a, c.w1, s, c.b, c.w2, c.xbound, band_of(box.f));
      EXPECT_EQ(entry.result, want.result) << tag << " (bridge_tuples)";
    } else {
      if (kRight)
        extend_right_banded(sc, q, c.a, c.w1, s, c.b, c.w2, c.xbound, entry.best, entry.pos1, entry.pos2,
                            band_of(box.f));
      else
        extend_left_banded(sc, q, c.a, c.w1, s, c.b, c.w2, c.xbound, entry.best, entry.pos1, entry.pos2,
                           band_of(box.f));
      entry.result = want.result;  // the extensions' return value is not given out
      EXPECT_EQ(entry, want) << tag << " (entry point)";
    }
    return taken;
  }
};

// Random calls between two texts (or within one): bridges with gaps up to max_gap letters and an
// end diagonal mostly near the starting one, as chains make them, and both extensions with windows
// up to max_gap letters (some near the ends of the texts, some with a best already above 0).
int random_calls(NarrowTest& test, const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, std::mt19937& rng,
                 int count, int64_t max_gap, int64_t bound_lo, int64_t bound_hi, const std::string& what) {
  int taken = 0;
  const int64_t lq = static_cast<int64_t>(q.size()), ls = static_cast<int64_t>(s.size());
  for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
    const int64_t bound = bound_lo + static_cast<int64_t>(rng() % (bound_hi - bound_lo + 1));
    const int64_t g1 = rng() % (max_gap + 1);
    const int64_t spread = (rng() % 8 == 0) ? 30 : 10;
    const int64_t g2 = std::max<int64_t>(0, g1 + static_cast<int64_t>(rng() % (2 * spread + 1)) - spread);
    if (g1 + 20 > lq || g2 + 20 > ls) continue;
    const int64_t a = rng() % (lq - g1 + 1), b = rng() % (ls - g2 + 1);
    taken += test.expect_same<true, false>(bridge(q, a, g1, s, b, g2, bound), what);
    const int64_t best = (rng() % 4 == 0) ? static_cast<int64_t>(rng() % 40) : 0;
    taken += test.expect_same<true, true>(Call{&q, a, g1, &s, b, g2, bound, 0, best, a, b}, what);
    const int64_t la = lq - a, lb = ls - b;  // the mirror positions, with the windows before them
    taken += test.expect_same<false, true>(Call{&q, la, g1, &s, lb, g2, bound, 0, best, la, lb}, what);
  }
  return taken;
}

TEST_P(NarrowTest, RandomPairsAgreeWithTheReference) {
  struct Scenario {
    const char* name;
    int rate;  // mutation rate in percent; 0: unrelated texts
    int64_t delta, max_gap, bound_lo, bound_hi;
  } scenarios[] = {
      {"unrelated, chain bounds", 0, 6, 140, 30, 100},
      {"unrelated, no X-drop", 0, 6, 60, 16000, 16000},
      {"related", 4, 6, 140, 30, 100},
      {"diverged", 12, 6, 190, 30, 200},
      {"narrow band", 3, 0, 80, 0, 60},
      {"wide band", 8, 13, 120, 10, 300},
      {"negative bounds", 2, 4, 60, -16000, 10},
  };
  std::mt19937 rng(2027);
  for (const auto& sc : scenarios) {
    g_settings.scoring.delta = sc.delta;
    int taken = 0;
    for (int round = 0; round < 6 && !HasFailure(); ++round) {
      const std::string qs = random_dna(700, rng());
      const std::string ss = sc.rate ? mutate(qs, rng, sc.rate) : random_dna(700, rng());
      taken += random_calls(*this, codes(qs), codes(ss), rng, 80, sc.max_gap, sc.bound_lo, sc.bound_hi, sc.name);
    }
    EXPECT_GT(taken, 0) << sc.name << ": no call was taken";
  }
}

TEST_P(NarrowTest, OneTextTakesOnlyBandsWithoutTheSelfPair) {
  std::mt19937 rng(78);
  for (int round = 0; round < 30 && !HasFailure(); ++round) {
    g_settings.scoring.delta = rng() % 9;
    // Tandem repeats: the self diagonal and its neighbours score high.
    const std::string unit = random_dna(1 + rng() % 9, rng());
    std::string ts;
    while (ts.size() < 500) ts += (rng() % 4 == 0) ? mutate(unit, rng, 10) : unit;
    const std::vector<uint8_t> t = codes(ts);
    random_calls(*this, t, t, rng, 60, 120, 20, 120, "self");
  }
  // The pair (q, q) on a diagonal of the band: left to the caller; just outside it: taken.
  g_settings.scoring.delta = 6;
  const std::vector<uint8_t> t = codes(random_dna(400, 9));
  int64_t r = 0;
  EXPECT_FALSE(narrow_bridge(bridge(t, 100, 50, t, 93, 50, 60), r));  // a - b = 7 = delta + 1
  EXPECT_FALSE(narrow_bridge(bridge(t, 100, 50, t, 107, 50, 60), r));
  EXPECT_TRUE(same_bridge(bridge(t, 100, 50, t, 92, 50, 60), "self pair outside"));
  EXPECT_TRUE(same_bridge(bridge(t, 100, 50, t, 108, 50, 60), "self pair outside"));
  // The extensions: right pairs (a + t - 1 - k, b + t - 1) on k <= 0, left (a - t, b - t - k) on k >= 0.
  Outcome o{};
  EXPECT_FALSE((narrow<true, true>(Call{&t, 100, 50, &t, 107, 50, 25}, o)));
  EXPECT_FALSE((narrow<false, true>(Call{&t, 100, 50, &t, 93, 50, 25}, o)));
  EXPECT_TRUE((expect_same<true, true>(Call{&t, 100, 50, &t, 108, 50, 25, 0, 0, 100, 108}, "self pair outside")));
  EXPECT_TRUE((expect_same<false, true>(Call{&t, 100, 50, &t, 92, 50, 25, 0, 0, 100, 92}, "self pair outside")));
}

TEST_P(NarrowTest, TieHeavyAndSaturatingSchemes) {
  // Periodic texts under matrices of few values make many equal cells; byte-sized extremes and gap
  // costs of 0 or large make the sums approach the 16-bit limits.
  std::mt19937 rng(6);
  for (const TieScheme& sc : kTieSchemes) {
    set_tie_scheme(sc);
    prepare();
    for (int round = 0; round < 10 && !HasFailure(); ++round) {
      g_settings.scoring.delta = rng() % 8;
      const auto [qs, ss] = periodic_texts(rng, round & 1);
      random_calls(*this, codes(qs), codes(ss), rng, 40, sc.rows, sc.bound_lo, sc.bound_hi,
                   "scheme " + std::to_string(sc.match) + "/" + std::to_string(sc.mismatch));
    }
  }
}

TEST_P(NarrowTest, LimitsOfTheCallsItTakes) {
  g_settings.scoring.delta = 6;
  const std::vector<uint8_t> q = codes(random_dna(600, 3)), s = codes(random_dna(600, 4));
  int64_t r = 0;
  // Default scheme: c = 4 + 16 + 64 = 84 per row, so 189 rows fit 16000 and 190 do not.
  EXPECT_TRUE(same_bridge(bridge(q, 10, 189, s, 20, 189, 16000), "rows at the limit"));
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 190, s, 20, 190, 60), r));
  EXPECT_TRUE(same_bridge(bridge(q, 10, 100, s, 20, 100, -16000), "lowest bound"));
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 100, s, 20, 100, 16001), r));
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 100, s, 20, 100, -16001), r));
  // Each side holds 15 cells: delta + 1 + |g2 - g1| <= 15.
  EXPECT_TRUE(same_bridge(bridge(q, 10, 100, s, 20, 108, 60), "widest high side"));
  EXPECT_TRUE(same_bridge(bridge(q, 10, 108, s, 20, 100, 60), "widest low side"));
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 100, s, 20, 109, 60), r));
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 109, s, 20, 100, 60), r));
  // 15 letters must be readable past each gap; no row at all is left to the caller.
  EXPECT_TRUE(same_bridge(bridge(q, 600 - 15 - 40, 40, s, 600 - 15 - 40, 40, 60), "end of the texts"));
  EXPECT_FALSE(narrow_bridge(bridge(q, 600 - 14 - 40, 40, s, 10, 40, 60), r));
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 0, s, 10, 3, 60), r));
  // The left extension reads 15 letters before each row's letters.
  Outcome o{};
  EXPECT_TRUE((expect_same<false, true>(Call{&q, 55, 40, &s, 70, 50, 25, 0, 0, 55, 70}, "start of the texts")));
  EXPECT_FALSE((narrow<false, true>(Call{&q, 54, 40, &s, 70, 50, 25}, o)));
  EXPECT_FALSE((narrow<false, true>(Call{&q, 30, 40, &s, 70, 50, 25}, o)));  // window beyond the text
  // A tracked best below what the cells can tell apart from minus infinity.
  EXPECT_TRUE((expect_same<true, true>(Call{&q, 10, 40, &s, 20, 40, 25, 0, -16000, 10, 20}, "lowest best")));
  EXPECT_FALSE((narrow<true, true>(Call{&q, 10, 40, &s, 20, 40, 25, 0, -16001, 10, 20}, o)));
  // A band that would not fit the work buffer.
  box.f.buffer01_cells = 4 * (2 * 6 + 3) - 1;
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 40, s, 10, 40, 60), r));
  box.f.buffer01_cells = kBuffer01Cells;
  // Letters of 16 and more: inside a gap left to the caller, just past it harmless.
  std::vector<uint8_t> odd = s;
  odd[20 + 39] = 16;
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 40, odd, 20, 40, 60), r));
  EXPECT_TRUE(same_bridge(bridge(q, 10, 40, odd, 20, 39, 60), "odd letter past the gap"));
  // Scores and gaps of 0 allow any number of rows; past 32767 rows (the programmes count the rows
  // of the best cell in 16 bits, in blocks) the tracked calls are still taken and still exact.
  {
    for (auto& row : g_settings.scoring.matrix)
      for (auto& m : row) m = 0;
    g_settings.scoring.gap_open = g_settings.scoring.gap_ext = 0;
    prepare();
    const std::vector<uint8_t> long_q = codes(random_dna(33000, 5)), long_s = codes(random_dna(33000, 6));
    for (int64_t rows : {32767, 32768}) {
      EXPECT_TRUE((expect_same<true, true>(Call{&long_q, 0, rows, &long_s, 0, rows + 5, 25, 0, -3, 0, 0}, "many rows")));
      EXPECT_TRUE((expect_same<false, true>(
          Call{&long_q, rows + 20, rows, &long_s, rows + 20, rows + 5, 25, 0, -3, rows + 20, rows + 20}, "many rows")));
    }
    reset_for_tests();
    g_settings.scoring.delta = 6;
  }
  // Scores that do not fit a byte: nothing is taken.
  g_settings.scoring.matrix[3][2] = 128;
  prepare();
  EXPECT_FALSE(g_settings.scoring.narrow.ready);
  EXPECT_FALSE(narrow_bridge(bridge(q, 10, 40, s, 20, 40, 60), r));
}

TEST_P(NarrowTest, CollapseAndTrimmedEndDiagonal) {
  g_settings.scoring.delta = 6;
  const std::vector<uint8_t> same = codes(std::string(200, 'A'));
  const std::vector<uint8_t> other = codes(std::string(200, 'C'));
  int64_t r = 0;
  // Mismatches only: the band collapses, the result is -bound.
  ASSERT_TRUE(narrow_bridge(bridge(same, 10, 60, other, 10, 60, 40), r));
  EXPECT_EQ(r, -40);
  EXPECT_EQ(reference_bridge(bridge(same, 10, 60, other, 10, 60, 40)), -40);
  // The low side dies out in a row where its first cell's gap score is the highest term of the
  // starting diagonal's: from then on that term no longer counts.
  {
    const std::vector<uint8_t> q = codes("TCCGTGGCGCTATTGAGCCAGGTAGCCAGGAAGTACGGTGCCCATTTAATCATGTACCTACCCTTAAATACAGATACACA");
    const std::vector<uint8_t> s =
        codes("TCCGGATTGGCGCTAATGGGCCAGGTGGCCAGGAAGTACGGTGCCCATTTAATCAAGTAACTACCCTTAACTACAGATACACA");
    const Call dies = bridge(q, 0, 29, s, 0, 29, 25);
    ASSERT_TRUE(narrow_bridge(dies, r));
    EXPECT_EQ(r, -34);
    EXPECT_EQ(reference_bridge(dies), -34);
  }
  // The side of the end diagonal dies out while the other side lives on: the end diagonal holds
  // minus infinity.  Such calls are common between unrelated texts; take the first of a fixed
  // series.
  bool found = false;
  for (uint32_t seed = 1; seed < 2000 && !found; ++seed) {
    const std::vector<uint8_t> q = codes(random_dna(120, seed)), s = codes(random_dna(120, seed + 7777));
    const Call c = bridge(q, 5, 60, s, 5, 60 + seed % 9, 20 + seed % 40);
    if (reference_bridge(c) != kNeg) continue;
    found = true;
    ASSERT_TRUE(narrow_bridge(c, r));
    EXPECT_EQ(r, kNeg);
  }
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Variants, NarrowTest, ::testing::Values(KernelVariant::kAvx2, KernelVariant::kAvx512),
                         [](const ::testing::TestParamInfo<KernelVariant>& info) {
                           return std::string(kernel_variant_name(info.param));
                         });

// A forced variant runs alone: the scalar reference is not the 16-bit programme in disguise.
TEST(NarrowChoice, OnlyInRunsWithoutAForcedVariant) {
  const char* saved = std::getenv("DORV_KERNEL");
  const std::string kept = saved ? saved : "";
  for (const char* forced : {"scalar", "sse41", "avx2", "avx512"}) {
    setenv("DORV_KERNEL", forced, 1);
    EXPECT_FALSE(dorv::narrow_programme_wanted()) << forced;
  }
  unsetenv("DORV_KERNEL");
  EXPECT_TRUE(dorv::narrow_programme_wanted());
  if (saved) setenv("DORV_KERNEL", kept.c_str(), 1);
}

}  // namespace
}  // namespace build_test
