// Batches of independent calls of the 16-bit banded programme against the reference programme,
// call for call: each call of a batch is taken exactly when the programme takes it alone and then
// gives the reference's return value (and, tracked, its best and positions); a call not taken is
// left unchanged.  Batches mix calls of very different lengths (a row to 190 rows), calls that
// collapse at once with calls that run to the end, and calls the programme must leave to the caller
// (self pair in the band, letters of 16 and more, a side wider than 15 cells, too many rows), on
// random, related, self-text, tie-heavy and saturating inputs, in batches of every size from one
// call to more than the lanes and the batch's chunk hold; and a left and a right extension run as a
// pair give what each gives alone.  The builder's entry points (bridge_tuples_batch,
// extend_both_banded) give the single calls' results whatever programme runs them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "align/banded_fixture.h"
#include "align/banded_narrow.h"
#include "align/banded_vector.h"
#include "align/kernel_banded_reference.h"
#include "align/kernels.h"
#include "hits/build_support.h"
#include "support/test_settings.h"

using dorv_test::g_settings;
using dorv_test::text_of;

namespace build_test {
namespace {

struct Texts {
  std::vector<uint8_t> q, s;
  bool one = false;  // s is not used: the query is the one stored text
  const std::vector<uint8_t>& subject() const { return one ? q : s; }
};

class BatchTest : public NarrowVariantTest {
 public:

  // A random call of the kind the builder makes: a bridge (target g2 - g1) or an extension (target
  // 0, some with a best already above 0), windows up to max_rows letters, sometimes near the ends of
  // the texts, bounds in [lo, hi].
  NarrowCall random_call(const Texts& t, bool bridge, bool right, std::mt19937& rng, int64_t max_rows, int64_t lo,
                         int64_t hi) {
    const auto& q = t.q;
    const auto& s = t.subject();
    const int64_t lq = static_cast<int64_t>(q.size()), ls = static_cast<int64_t>(s.size());
    const int64_t w1 = static_cast<int64_t>(rng() % (max_rows + 1));
    const int64_t spread = rng() % 6 == 0 ? 12 : 5;
    const int64_t w2 = std::max<int64_t>(0, w1 + static_cast<int64_t>(rng() % (2 * spread + 1)) - spread);
    const int64_t a0 = static_cast<int64_t>(rng() % std::max<int64_t>(1, lq - w1 + 1));
    const int64_t b0 = static_cast<int64_t>(rng() % std::max<int64_t>(1, ls - w2 + 1));
    const int64_t a = right ? a0 : std::min(lq, a0 + w1), b = right ? b0 : std::min(ls, b0 + w2);
    NarrowCall c{{q.data(), a, w1, lq, s.data(), b, w2, ls, t.one, lo + static_cast<int64_t>(rng() % (hi - lo + 1)),
                  bridge ? w2 - w1 : 0}};
    if (!bridge) {
      c.best = rng() % 4 == 0 ? static_cast<int64_t>(rng() % 40) : 0;
      c.pos1 = a;
      c.pos2 = b;
    }
    return c;
  }

  // Runs the batch and checks every call against the reference and against the programme alone.
  template <bool kRight, bool kTrack>
  int check(std::vector<NarrowCall> calls, const std::string& what) {
    const std::vector<NarrowCall> given = calls;
    banded_narrow_batch<kRight, kTrack>(g_settings.scoring, calls.data(), static_cast<int>(calls.size()),
                                        box.f.buffer01_cells);
    int taken = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      const NarrowCall& c = given[i];
      const NarrowCall& got = calls[i];
      const std::string tag = what + " call " + std::to_string(i) + " of " + std::to_string(calls.size()) +
                              " a=" + std::to_string(c.a) + " b=" + std::to_string(c.b) + " w=" +
                              std::to_string(c.window1) + "," + std::to_string(c.window2) +
                              " x=" + std::to_string(c.xbound);
      int64_t best = c.best, pos1 = c.pos1, pos2 = c.pos2, result = 0;
      const bool alone = banded_narrow<kRight, kTrack>(g_settings.scoring, c.query, c.a, c.window1, c.lq, c.subject,
                                                       c.b, c.window2, c.ls, c.same, c.xbound, c.target, best, pos1,
                                                       pos2, box.f.buffer01_cells, result);
      EXPECT_EQ(got.taken, alone) << tag;
      if (!got.taken) {
        EXPECT_EQ(got.best, c.best) << tag << ": a call not taken changed";
        EXPECT_EQ(got.pos1, c.pos1) << tag;
        EXPECT_EQ(got.pos2, c.pos2) << tag;
        continue;
      }
      ++taken;
      int64_t rbest = c.best, r1 = c.pos1, r2 = c.pos2;
      const int64_t want =
          banded_reference<kRight, kTrack>(g_settings.scoring, c.query, c.a, c.window1, c.subject, c.b, c.window2,
                                           c.xbound, c.target, rbest, r1, r2, band_of(box.f), c.lq, c.ls, c.same);
      EXPECT_EQ(got.result, want) << tag;
      if (kTrack) {
        EXPECT_EQ(got.best, rbest) << tag;
        EXPECT_EQ(got.pos1, r1) << tag;
        EXPECT_EQ(got.pos2, r2) << tag;
      }
    }
    return taken;
  }

  // Random batches of every size over the texts, for the bridge and both tracked extensions.
  int random_batches(const Texts& t, std::mt19937& rng, int64_t max_rows, int64_t lo, int64_t hi,
                     const std::string& what) {
    int taken = 0;
    for (int size : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 40}) {
      if (::testing::Test::HasFailure()) break;
      std::vector<NarrowCall> bridges, rights, lefts;
      for (int i = 0; i < size; ++i) {
        // Lengths of every kind in one batch: a few very short calls among long ones.
        const int64_t rows = i % 5 == 3 ? 3 : max_rows;
        bridges.push_back(random_call(t, true, true, rng, rows, lo, hi));
        rights.push_back(random_call(t, false, true, rng, rows, lo, hi));
        lefts.push_back(random_call(t, false, false, rng, rows, lo, hi));
      }
      const std::string tag = what + " batch of " + std::to_string(size);
      taken += check<true, false>(bridges, tag + " bridge");
      taken += check<true, true>(rights, tag + " right");
      taken += check<false, true>(lefts, tag + " left");
      for (int i = 0; i < size && !::testing::Test::HasFailure(); ++i) taken += check_pair(lefts[i], rights[i], tag);
    }
    return taken;
  }

  // A left and a right extension at once, each against the reference and the programme alone.
  int check_pair(const NarrowCall& left, const NarrowCall& right, const std::string& what) {
    NarrowCall l = left, r = right;
    banded_narrow_pair(g_settings.scoring, l, r, box.f.buffer01_cells);
    std::vector<NarrowCall> one_l{left}, one_r{right};
    banded_narrow_batch<false, true>(g_settings.scoring, one_l.data(), 1, box.f.buffer01_cells);
    banded_narrow_batch<true, true>(g_settings.scoring, one_r.data(), 1, box.f.buffer01_cells);
    int taken = 0;
    for (auto [got, alone, side] : {std::tuple{&l, &one_l[0], "left"}, std::tuple{&r, &one_r[0], "right"}}) {
      const std::string tag = what + " pair " + side + " a=" + std::to_string(got->a) + " b=" + std::to_string(got->b) +
                              " w=" + std::to_string(got->window1) + "," + std::to_string(got->window2);
      EXPECT_EQ(got->taken, alone->taken) << tag;
      EXPECT_EQ(got->best, alone->best) << tag;
      EXPECT_EQ(got->pos1, alone->pos1) << tag;
      EXPECT_EQ(got->pos2, alone->pos2) << tag;
      if (got->taken) {
        EXPECT_EQ(got->result, alone->result) << tag;
      }
      taken += got->taken;
    }
    // The batches of one were checked against the reference above; so are these.
    check<false, true>({left}, what + " pair left");
    check<true, true>({right}, what + " pair right");
    return taken;
  }
};

TEST_P(BatchTest, RandomRelatedAndSelfTexts) {
  struct Scenario {
    const char* name;
    int rate;  // mutation rate in percent; 0: unrelated texts; -1: one text with tandem repeats
    int64_t delta, max_rows, bound_lo, bound_hi;
  } scenarios[] = {
      {"unrelated, chain bounds", 0, 6, 140, 30, 100},  {"unrelated, no X-drop", 0, 6, 60, 16000, 16000},
      {"related", 4, 6, 140, 30, 100},                  {"diverged", 12, 6, 190, 30, 200},
      {"narrow band", 3, 0, 80, 0, 60},                 {"wide band", 8, 13, 120, 10, 300},
      {"negative bounds", 2, 4, 60, -16000, 10},        {"self, tandem repeats", -1, 5, 120, 20, 120},
  };
  std::mt19937 rng(4242);
  for (const auto& sc : scenarios) {
    g_settings.scoring.delta = sc.delta;
    int taken = 0;
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
      Texts t;
      if (sc.rate < 0) {
        const std::string unit = random_dna(1 + rng() % 9, rng());
        std::string ts;
        while (ts.size() < 600) ts += rng() % 4 == 0 ? mutate(unit, rng, 10) : unit;
        t.q = codes(ts);
        t.one = true;
      } else {
        const std::string qs = random_dna(700, rng());
        t.q = codes(qs);
        t.s = codes(sc.rate ? mutate(qs, rng, sc.rate) : random_dna(700, rng()));
      }
      taken += random_batches(t, rng, sc.max_rows, sc.bound_lo, sc.bound_hi, sc.name);
    }
    EXPECT_GT(taken, 0) << sc.name << ": no call was taken";
  }
}

TEST_P(BatchTest, TieHeavyAndSaturatingSchemes) {
  std::mt19937 rng(61);
  for (const TieScheme& sc : kTieSchemes) {
    set_tie_scheme(sc);
    prepare();
    for (int round = 0; round < 3 && !HasFailure(); ++round) {
      g_settings.scoring.delta = rng() % 8;
      Texts t;
      const auto [qs, ss] = periodic_texts(rng, round & 1);
      t.q = codes(qs);
      t.s = codes(ss);
      random_batches(t, rng, sc.rows, sc.bound_lo, sc.bound_hi,
                     "scheme " + std::to_string(sc.match) + "/" + std::to_string(sc.mismatch));
    }
  }
}

// One batch holding, side by side, calls at every limit of what the programme takes and calls just
// beyond them, each with a neighbour that runs long.
TEST_P(BatchTest, CallsAtAndBeyondTheLimitsInOneBatch) {
  g_settings.scoring.delta = 6;
  const std::vector<uint8_t> q = codes(random_dna(600, 3)), s = codes(random_dna(600, 4));
  std::vector<uint8_t> odd = s;
  odd[20 + 39] = 16;
  const std::string rs = random_dna(400, 9);
  const std::vector<uint8_t> one = codes(rs);
  auto call = [](const std::vector<uint8_t>& x, int64_t a, int64_t g1, const std::vector<uint8_t>& y, int64_t b,
                 int64_t g2, int64_t bound) {
    return NarrowCall{{x.data(), a, g1, static_cast<int64_t>(x.size()), y.data(), b, g2,
                       static_cast<int64_t>(y.size()), &x == &y, bound, g2 - g1}};
  };
  struct Case {
    NarrowCall c;
    bool taken;
  } cases[] = {
      {call(q, 10, 189, s, 20, 189, 16000), true},  // rows at the limit
      {call(q, 10, 190, s, 20, 190, 60), false},    // one row too many
      {call(q, 10, 100, s, 20, 100, -16000), true},
      {call(q, 10, 100, s, 20, 100, 16001), false},
      {call(q, 10, 100, s, 20, 108, 60), true},  // widest high side
      {call(q, 10, 100, s, 20, 109, 60), false},
      {call(q, 10, 108, s, 20, 100, 60), true},  // widest low side
      {call(q, 10, 109, s, 20, 100, 60), false},
      {call(q, 600 - 15 - 40, 40, s, 600 - 15 - 40, 40, 60), true},  // end of the texts
      {call(q, 600 - 14 - 40, 40, s, 10, 40, 60), false},
      {call(q, 10, 0, s, 10, 3, 60), false},            // no row
      {call(q, 10, 40, odd, 20, 40, 60), false},        // a letter of 16 in the gap
      {call(q, 10, 40, odd, 20, 39, 60), true},         // just past it
      {call(one, 100, 50, one, 93, 50, 60), false},     // self pair inside the band
      {call(one, 100, 50, one, 92, 50, 60), true},      // just outside it
      {call(q, 30, 1, s, 30, 1, 60), true},             // a single row
      {call(q, 200, 150, s, 200, 150, 16000), true},    // long, never trimmed
  };
  std::vector<NarrowCall> batch;
  for (const auto& c : cases) batch.push_back(c.c);
  EXPECT_GT((check<true, false>(batch, "limits")), 0);
  banded_narrow_batch<true, false>(g_settings.scoring, batch.data(), static_cast<int>(batch.size()),
                                   box.f.buffer01_cells);
  for (size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i].taken, cases[i].taken) << "case " << i;
}

INSTANTIATE_TEST_SUITE_P(Variants, BatchTest, ::testing::Values(KernelVariant::kAvx2, KernelVariant::kAvx512),
                         [](const ::testing::TestParamInfo<KernelVariant>& info) {
                           return std::string(kernel_variant_name(info.param));
                         });

// The extensions' entry point for both sides at once gives what the two sides give alone, whatever
// programme runs them (one side may be taken by the 16-bit programme and the other not).
TEST(BridgeBatch, BothSidesEntryPointGivesTheSingleSides) {
  reset_for_tests();
  g_settings.scoring.delta = 6;
  std::mt19937 rng(78);
  const std::string qs = random_dna(1200, 2);
  std::vector<uint8_t> q = codes(qs), s = codes(mutate(qs, rng, 3));
  s[500] = 16;  // a side crossing it is left to the other programmes
  const dorv::Text tq = text_of(q, 0), ts = text_of(s, 1);
  FeatureBox box;
  for (const KernelVariant k : {KernelVariant::kScalar, KernelVariant::kAvx2}) {
    g_settings.scoring.kernel = k;
    prepare_narrow_scores(g_settings.scoring);
    for (int i = 0; i < 60; ++i) {
      const int64_t w = i % 7 == 0 ? 300 : 142;  // some windows too long for the 16-bit programme
      const int64_t la = 320 + rng() % 500, lb = std::min<int64_t>(la + rng() % 5, 1100);
      const int64_t ra = la + 10 + rng() % 30, rb = lb + 10 + rng() % 30;
      const int64_t lw1 = std::min(la, w), lw2 = std::min(lb, w);
      const int64_t rw1 = std::min<int64_t>(static_cast<int64_t>(q.size()) - ra, w);
      const int64_t rw2 = std::min<int64_t>(static_cast<int64_t>(s.size()) - rb, w);
      GreedySide l{la, lw1, lb, lw2, 0, la, lb}, r{ra, rw1, rb, rw2, 0, ra, rb};
      extend_both_banded(g_settings.scoring, tq, ts, 25, l, r, band_of(box.f));
      int64_t want_l = 0, wq1 = la, ws1 = lb, want_r = 0, wq2 = ra, ws2 = rb;
      extend_left_banded(g_settings.scoring, tq, la, lw1, ts, lb, lw2, 25, want_l, wq1, ws1, band_of(box.f));
      extend_right_banded(g_settings.scoring, tq, ra, rw1, ts, rb, rw2, 25, want_r, wq2, ws2, band_of(box.f));
      EXPECT_EQ((std::vector<int64_t>{l.best, l.pos1, l.pos2, r.best, r.pos1, r.pos2}),
                (std::vector<int64_t>{want_l, wq1, ws1, want_r, wq2, ws2}))
          << kernel_variant_name(k) << " case " << i;
    }
  }
  reset_for_tests();
}

// The builder's entry point: every programme (the 16-bit one with the scalar run, or a vector
// variant) gives bridge_tuples' score for each call of a batch, taken or not by the 16-bit one.
TEST(BridgeBatch, EntryPointGivesTheSingleCallsScores) {
  reset_for_tests();
  g_settings.scoring.delta = 6;
  std::mt19937 rng(77);
  const std::string qs = random_dna(900, 1);
  std::vector<uint8_t> q = codes(qs), s = codes(mutate(qs, rng, 5));
  s[300] = 16;  // some calls cross a letter the 16-bit programme leaves to the caller
  const dorv::Text tq = text_of(q, 0), ts = text_of(s, 1);
  FeatureBox box;
  std::vector<BridgeCall> calls;
  for (int i = 0; i < 37; ++i) {
    const int64_t g1 = i % 9 == 0 ? 240 : rng() % 150;  // some too long for the 16-bit programme
    const int64_t g2 = std::max<int64_t>(0, g1 + static_cast<int64_t>(rng() % 11) - 5);
    const int64_t a = rng() % (900 - 260), b = std::min<int64_t>(a + rng() % 20, 900 - 260);
    calls.push_back(BridgeCall{a, g1, b, g2, 20 + static_cast<int64_t>(rng() % 80)});
  }
  for (const KernelVariant k : {KernelVariant::kScalar, KernelVariant::kSse41, KernelVariant::kAvx2}) {
    g_settings.scoring.kernel = k;
    prepare_narrow_scores(g_settings.scoring);
    std::vector<BridgeCall> got = calls;
    bridge_tuples_batch(g_settings.scoring, tq, ts, got.data(), static_cast<int>(got.size()), band_of(box.f));
    for (size_t i = 0; i < got.size(); ++i) {
      const BridgeCall& c = calls[i];
      EXPECT_EQ(got[i].score, bridge_tuples(g_settings.scoring, tq, c.a, c.g1, ts, c.b, c.g2, c.bound, band_of(box.f)))
          << kernel_variant_name(k) << " call " << i;
    }
  }
  reset_for_tests();
}

}  // namespace
}  // namespace build_test
