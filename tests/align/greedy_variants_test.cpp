// The greedy extension in every variant the processor runs gives the reference's best score and
// end points: random related texts, tie-heavy texts (copies, periodic, one letter), soft-masked and
// ambiguous codes, matrices at and beyond the byte limits, hop costs and drop floors at and past
// the byte lanes' limits, X from 0 to beyond the lanes' bound,
// every delta up to past the lanes' width, starts at the texts' ends, windows near delta, the self
// rule on one stored text, and start scores near the lanes' bound.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "align/banded_narrow.h"
#include "align/banded_vector.h"
#include "align/kernel_greedy.h"
#include "align/kernel_greedy_reference.h"
#include "hits/build_support.h"
#include "support/test_settings.h"

using dorv_test::g_settings;

namespace build_test {
namespace {

std::vector<KernelVariant> vector_variants() {
  std::vector<KernelVariant> out;
  for (KernelVariant v : {KernelVariant::kSse41, KernelVariant::kAvx2, KernelVariant::kAvx512})
    if (kernel_variant_supported(v)) out.push_back(v);
  return out;
}

struct Ends {
  int64_t best, pos1, pos2;
  bool operator==(const Ends&) const = default;
};

// One call on query q (from a) and subject s (from b); s == nullptr means the query's own text.
struct Call {
  bool right;
  int64_t a, w1, b, w2, X, best;
};

Ends run(const Scoring& sc, KernelVariant v, const std::vector<uint8_t>& q, const std::vector<uint8_t>* s,
         const Call& c) {
  Scoring scv = sc;
  scv.greedy_kernel = v;
  const uint8_t* sub = s ? s->data() : q.data();
  const int64_t lq = static_cast<int64_t>(q.size()), ls = s ? static_cast<int64_t>(s->size()) : lq;
  Ends e{c.best, c.a, c.b};
  if (c.right)
    greedy_extension<true>(scv, q.data(), c.a, c.w1, sub, c.b, c.w2, c.X, e.best, e.pos1, e.pos2, lq, ls, !s);
  else
    greedy_extension<false>(scv, q.data(), c.a, c.w1, sub, c.b, c.w2, c.X, e.best, e.pos1, e.pos2, lq, ls, !s);
  return e;
}

Ends reference(const Scoring& sc, const std::vector<uint8_t>& q, const std::vector<uint8_t>* s, const Call& c) {
  const uint8_t* sub = s ? s->data() : q.data();
  const int64_t lq = static_cast<int64_t>(q.size()), ls = s ? static_cast<int64_t>(s->size()) : lq;
  Ends e{c.best, c.a, c.b};
  if (c.right)
    greedy_extension_reference<true>(sc, q.data(), c.a, c.w1, sub, c.b, c.w2, c.X, e.best, e.pos1, e.pos2, lq, ls, !s);
  else
    greedy_extension_reference<false>(sc, q.data(), c.a, c.w1, sub, c.b, c.w2, c.X, e.best, e.pos1, e.pos2, lq, ls, !s);
  return e;
}

class GreedyVariantsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_for_tests(); }
};

TEST_F(GreedyVariantsTest, ScalarIsTheReference) {
  // DORV_KERNEL=scalar runs the reference routine itself: same results on a walk with hops.
  std::mt19937 rng(5);
  std::vector<uint8_t> q(300), s;
  for (auto& c : q) c = rng() % 4;
  for (size_t i = 0; i < q.size(); ++i) {
    if (i % 37 == 5) s.push_back(rng() % 4);
    if (i % 41 != 7) s.push_back(q[i]);
  }
  for (const Call& c : {Call{true, 10, 142, 10, 142, 25, 0}, Call{false, 250, 142, 245, 142, 25, 0}})
    EXPECT_EQ(run(g_settings.scoring, KernelVariant::kScalar, q, &s, c), reference(g_settings.scoring, q, &s, c));
}

// Query (GTAC)^20 against subject (ACGT)^25 from query 0 and subject 8, rightwards: shifts 0 and +-1
// die at once, +2 and -2 (and +-4, +-6) match all along and raise best at the same step, so the
// shift order must give +2 (the pair before the end on subject 8 + 53 + 2).  With the subject's
// letters 10 to 12 changed, +2 dies on its first pair and -2 decides.
TEST_F(GreedyVariantsTest, TheFirstShiftInOrderDecidesBetweenRunsThatRaiseBestTogether) {
  std::string q, s;
  for (int i = 0; i < 20; ++i) q += "GTAC";
  for (int i = 0; i < 25; ++i) s += "ACGT";
  std::string s_cut = s;
  s_cut.replace(10, 3, "CAG");  // against the query's G T A on shift +2: three mismatches
  struct Case {
    const char* name;
    std::string subject;
    int64_t shift;  // the shift of the end point
  } cases[] = {{"both match", s, 2}, {"+2 cut", s_cut, -2}};
  std::vector<KernelVariant> variants = vector_variants();
  variants.push_back(KernelVariant::kScalar);
  for (const auto& c : cases) {
    const std::vector<uint8_t> qv = codes(q), sv = codes(c.subject);
    const Call call{true, 0, 60, 8, 60, 25, 0};
    const Ends want = reference(g_settings.scoring, qv, &sv, call);
    EXPECT_EQ(want.pos2 - want.pos1, 8 + c.shift) << c.name;
    EXPECT_EQ(want.pos1, 54) << c.name;  // n = 60 - delta: the run reaches n
    if (c.shift == 2) {
      EXPECT_EQ(want.best, -16 - 4 * 2 + 5 * 54);
    }
    for (KernelVariant v : variants)
      EXPECT_EQ(run(g_settings.scoring, v, qv, &sv, call), want) << c.name << " " << kernel_variant_name(v);
  }
}

// Texts of the kinds that make the lanes' decisions hard: many runs alive at once, ties between
// shifts, first pairs that already beat best, codes of both halves of the byte table.
std::vector<uint8_t> make_text(std::mt19937& rng, int kind, int64_t len) {
  std::vector<uint8_t> t(len);
  const int period = 1 + static_cast<int>(rng() % 4);
  for (int64_t i = 0; i < len; ++i) {
    switch (kind) {
      case 0:  // plain random bases
        t[i] = rng() % 4;
        break;
      case 1:  // periodic: every shift that is a multiple of the period matches all along
        t[i] = static_cast<uint8_t>((i % period) & 3);
        break;
      case 2:  // one letter
        t[i] = 0;
        break;
      default:  // soft-masked stretches, N and other ambiguity codes
        t[i] = static_cast<uint8_t>(rng() % 100 < 10 ? rng() % 32 : (rng() % 4) + ((i / 20) % 2) * 16);
        break;
    }
  }
  return t;
}

// The subject derived from the query: a copy with substitutions and short indels, or unrelated.
std::vector<uint8_t> relate(std::mt19937& rng, const std::vector<uint8_t>& q, int kind, unsigned noise) {
  std::vector<uint8_t> s;
  for (uint8_t c : q) {
    const unsigned r = rng() % 100;
    if (r < noise / 4) continue;
    if (r < noise / 2) s.push_back(make_text(rng, kind, 1)[0]);
    s.push_back(r < noise ? make_text(rng, kind, 1)[0] : c);
  }
  if (s.empty()) s.push_back(0);
  return s;
}

TEST_F(GreedyVariantsTest, EveryVariantMatchesTheReference) {
  const auto variants = vector_variants();
  if (variants.empty()) GTEST_SKIP() << "no vector variant on this processor";
  std::mt19937 rng(18);
  const Scoring base = g_settings.scoring;
  struct Scheme {
    const char* name;
    int64_t low, high;  // random matrix within [low, high] when low < high, else the default matrix
    int64_t open, ext;
  } schemes[] = {
      {"default", 0, 0, -16, -4},
      {"byte limits", -128, 127, -16, -4},                // scores at the ends of the byte table
      {"byte limits, dear hops", -128, 127, -900, -300},  // hop scores far below the lanes' floor
      {"beyond a byte", -129, 128, -16, -4},              // some rows cannot be tabled
      {"free hops", 0, 0, 0, 0},                          // ties between every shift
      {"large scores", -400, 300, -900, -300},
      {"dear hops", 0, 0, -60, -30},
      {"hops at the byte limit", 0, 0, -100, -28},  // a first hop of -128: a byte lane's start
      {"hops past the byte limit", 0, 0, -101, -28},  // -129: 16-bit lanes unless it dies at once
      {"hops that gain", -128, 127, 100, 20},          // starts above best, beyond a byte from 2 shifts on
      {"hops that gain, dear pairs", -128, -120, 100, 20},  // a start of 140 must not be read as 127
  };
  int64_t raised = 0, calls = 0;
  for (const auto& scheme : schemes) {
    Scoring sc = base;
    sc.gap_open = scheme.open;
    sc.gap_ext = scheme.ext;
    if (scheme.low < scheme.high)
      for (auto& row : sc.matrix)
        for (auto& m : row) m = scheme.low + static_cast<int64_t>(rng() % (scheme.high - scheme.low + 1));
    for (int round = 0; round < 1000; ++round) {
      sc.delta = round % 18;  // 0 .. 17: past the lanes' width from 8 on
      // Every other round with the byte scores of the 16-bit programme prepared (as runs without
      // DORV_KERNEL have them), which the lanes take their table of the bases from.
      Scoring prepared = sc;
      if (round % 2) prepare_narrow_scores(prepared);
      const int kind = round % 4;
      const int64_t len = 2 + rng() % 300;
      const std::vector<uint8_t> q = make_text(rng, kind, len);
      const bool same = round % 9 == 0;
      const std::vector<uint8_t> s = relate(rng, q, kind, rng() % 2 ? 5 : 60);
      const std::vector<uint8_t>* sub = same ? nullptr : &s;
      const int64_t ls = same ? len : static_cast<int64_t>(s.size());
      // 110 and 127 put the drop floor -X - best at the byte lanes' limit -127 (with best 17 or 0),
      // 128 just past it.
      const int64_t xs[] = {0, 1, 25, 25, 60, 110, 127, 128, 31990, 40000};
      const int64_t X = xs[rng() % 10];
      const int64_t bests[] = {0, 0, 0, 17, 31900, 32100};
      const int64_t start_best = bests[rng() % 6];
      for (int side = 0; side < 2; ++side) {
        // Starts anywhere, at the texts' ends included; windows full, cut by the ends, or near delta.
        const int64_t a = rng() % 8 == 0 ? (side ? 0 : len) : rng() % (len + 1);
        const int64_t b = rng() % 8 == 0 ? (side ? 0 : ls) : rng() % (ls + 1);
        int64_t w1 = side ? len - a : a, w2 = side ? ls - b : b;
        switch (rng() % 4) {
          case 0:
            w1 = std::min<int64_t>(w1, 142);
            w2 = std::min<int64_t>(w2, 142);
            break;
          case 1:  // n from -1 to 2
            w1 = std::min<int64_t>(w1, sc.delta + static_cast<int64_t>(rng() % 4) - 1);
            break;
          default:
            break;
        }
        const Call c{side == 1, a, w1, b, w2, X, start_best};
        const Ends want = reference(sc, q, sub, c);
        raised += want.best > start_best;
        ++calls;
        for (KernelVariant v : variants) {
          const Ends got = run(prepared, v, q, sub, c);
          ASSERT_EQ(got, want) << scheme.name << " round " << round << " side " << side << " variant "
                               << kernel_variant_name(v) << ": best " << got.best << " vs " << want.best << ", "
                               << got.pos1 << "/" << want.pos1 << ", " << got.pos2 << "/" << want.pos2;
        }
      }
    }
  }
  EXPECT_GT(raised, calls / 4);  // the inputs do move the best point
}

}  // namespace
}  // namespace build_test
