// The greedy extension in every variant the processor runs gives the reference's best score and
// end points: random related texts, tie-heavy texts (copies, periodic, one letter), soft-masked and
// ambiguous codes, matrices at and beyond the byte limits, hop costs and drop floors at and past
// the byte lanes' limits, X from 0 to beyond the lanes' bound,
// every delta up to past the lanes' width, starts at the texts' ends, windows near delta, the self
// rule on one stored text, and start scores near the lanes' bound; and both sides of an alignment in
// one call against the two one-sided calls.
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

// Both sides of an alignment A in one call, where on one side the run on shift +1 raises best only
// through an N that scores +5 against G, met at the second step of the lanes' first round of two
// steps: the lanes must take the N's own score (a lane scored lower would die before its run does).
// The other side has a T there and no run that raises best.
//   left:  query U A N A | A ...      subject U' C G C C | A ...   (U' = U one letter further left)
//   right: query A | A N A T          subject A | C C G C T'       (T' = T one letter further right)
TEST_F(GreedyVariantsTest, BothSidesInOneCallScoreAnNInTheLanesFirstRound) {
  const std::string A = random_dna(30, 7), U = random_dna(150, 8), T = random_dna(150, 9);
  Scoring sc = g_settings.scoring;
  sc.matrix[codes("N")[0]][codes("G")[0]] = 5;  // query N against subject G
  prepare_narrow_scores(sc);
  const std::vector<uint8_t> s = codes(U + "CGCC" + A + "CCGC" + T);
  const int64_t qs = 153, ss = 154, qe = qs + 30, se = ss + 30, ls = static_cast<int64_t>(s.size());
  std::vector<KernelVariant> variants = vector_variants();
  variants.push_back(KernelVariant::kScalar);
  for (const bool n_left : {true, false}) {
    const std::vector<uint8_t> q = codes(U + (n_left ? "ANA" : "ATA") + A + (n_left ? "ATA" : "ANA") + T);
    const int64_t lq = static_cast<int64_t>(q.size());
    const Call left{false, qs, 142, ss, 142, 25, 0}, right{true, qe, 142, se, 142, 25, 0};
    const Ends want_l = reference(sc, q, &s, left), want_r = reference(sc, q, &s, right);
    if (n_left)
      EXPECT_EQ(want_l.pos2 - want_l.pos1, ss - qs - 1);  // the best point on shift +1
    else
      EXPECT_EQ(want_r.pos2 - want_r.pos1, se - qe + 1);
    for (KernelVariant v : variants) {
      Scoring scv = sc;
      scv.greedy_kernel = v;
      GreedySide l{qs, 142, ss, 142, 0, qs, ss}, r{qe, 142, se, 142, 0, qe, se};
      greedy_extension_pair(scv, q.data(), s.data(), lq, ls, false, 25, l, r);
      EXPECT_EQ((Ends{l.best, l.pos1, l.pos2}), want_l) << (n_left ? "N left, " : "N right, ") << kernel_variant_name(v);
      EXPECT_EQ((Ends{r.best, r.pos1, r.pos2}), want_r) << (n_left ? "N left, " : "N right, ") << kernel_variant_name(v);
    }
  }
}

// Both sides of one alignment in one call give what the two one-sided calls of the reference give:
// an alignment inside texts long enough for full windows on both sides (the shape the builder calls
// with), its two sides related or not to each other, so that either side's lanes may end first;
// with letters of every kind, drop floors and hop costs at the byte lanes' limits, and a few
// calls where one side has no window, meets a text's end, or delta is past the lanes' width.
TEST_F(GreedyVariantsTest, BothSidesInOneCallGiveTheTwoOneSidedResults) {
  std::vector<KernelVariant> variants = vector_variants();
  variants.push_back(KernelVariant::kScalar);
  std::mt19937 rng(20);
  const Scoring base = g_settings.scoring;
  struct Scheme {
    const char* name;
    int64_t low, high;  // random matrix within [low, high] when low < high, else the default matrix
    int64_t open, ext;
  } schemes[] = {
      {"default", 0, 0, -16, -4},
      {"byte limits", -128, 127, -16, -4},
      {"free hops", 0, 0, 0, 0},
      {"hops at the byte limit", 0, 0, -100, -28},
      {"hops that gain", -128, 127, 100, 20},
      {"beyond a byte", -129, 128, -16, -4},
      {"scores -1 to 1", -1, 1, -16, -4},  // lanes that neither die nor raise best for long
  };
  int64_t raised = 0, calls = 0;
  for (const auto& scheme : schemes) {
    Scoring sc = base;
    sc.gap_open = scheme.open;
    sc.gap_ext = scheme.ext;
    if (scheme.low < scheme.high)
      for (auto& row : sc.matrix)
        for (auto& m : row) m = scheme.low + static_cast<int64_t>(rng() % (scheme.high - scheme.low + 1));
    for (int round = 0; round < 1500; ++round) {
      sc.delta = round % 25 == 0 ? 8 : 1 + round % 7;  // mostly 1 .. 7, now and then past the lanes' width
      Scoring prepared = sc;
      if (round % 2) prepare_narrow_scores(prepared);
      // The texts: random, periodic, one letter or with other codes; the subject's two halves
      // related to the query's closely, loosely or not at all, each on its own.
      const int64_t len = 400 + rng() % 500;
      const std::vector<uint8_t> q = make_text(rng, round % 4, len);
      const bool same = round % 11 == 0;
      const unsigned noises[] = {5, 30, 100};
      const int64_t mid = 100 + rng() % 250;
      std::vector<uint8_t> s = relate(rng, std::vector<uint8_t>(q.begin(), q.begin() + mid), round % 4, noises[rng() % 3]);
      const std::vector<uint8_t> s2 = relate(rng, std::vector<uint8_t>(q.begin() + mid, q.end()), round % 4, noises[rng() % 3]);
      s.insert(s.end(), s2.begin(), s2.end());
      const std::vector<uint8_t>* sub = same ? nullptr : &s;
      const int64_t ls = same ? len : static_cast<int64_t>(s.size());
      const int64_t xs[] = {0, 10, 25, 25, 25, 60, 110, 127, 128};
      const int64_t X = xs[rng() % 9];
      const int64_t bests[] = {0, 0, 0, 0, 17};
      // The alignment: from (qa, sa) to (qb, sb), full windows of W letters on both sides (the
      // lanes' walks end at n = W - delta on short windows), or once in a while a side cut by a
      // text's end or left with no more than delta letters.
      const int64_t windows[] = {142, 142, 40, 20};
      const int64_t W = windows[rng() % 4];
      const int64_t qa = 142 + rng() % 40, sa = std::min(ls, 142 + static_cast<int64_t>(rng() % 40));
      const int64_t qb = std::min(len, qa + static_cast<int64_t>(rng() % 120)),
                    sb = std::min(ls, sa + static_cast<int64_t>(rng() % 120));
      int64_t wl1 = std::min(qa, W), wl2 = std::min(sa, W), wr1 = std::min(len - qb, W), wr2 = std::min(ls - sb, W);
      if (round % 13 == 0) wr1 = len - qb;  // to the text's end
      if (round % 17 == 0) wl2 = sc.delta;  // no steps on the left
      const Call left{false, qa, wl1, sa, wl2, X, bests[rng() % 5]}, right{true, qb, wr1, sb, wr2, X, bests[rng() % 5]};
      const Ends want_l = reference(sc, q, sub, left), want_r = reference(sc, q, sub, right);
      raised += (want_l.best > left.best) + (want_r.best > right.best);
      calls += 2;
      for (KernelVariant v : variants) {
        Scoring scv = prepared;
        scv.greedy_kernel = v;
        GreedySide l{left.a, left.w1, left.b, left.w2, left.best, left.a, left.b};
        GreedySide r{right.a, right.w1, right.b, right.w2, right.best, right.a, right.b};
        greedy_extension_pair(scv, q.data(), sub ? sub->data() : q.data(), len, ls, same, X, l, r);
        ASSERT_EQ((Ends{l.best, l.pos1, l.pos2}), want_l)
            << scheme.name << " round " << round << " left, variant " << kernel_variant_name(v);
        ASSERT_EQ((Ends{r.best, r.pos1, r.pos2}), want_r)
            << scheme.name << " round " << round << " right, variant " << kernel_variant_name(v);
      }
    }
  }
  EXPECT_GT(raised, calls / 4);  // the inputs do move the best point
}

}  // namespace
}  // namespace build_test
