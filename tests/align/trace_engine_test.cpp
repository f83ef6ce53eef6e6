// The stretch kernel: hand-checked stretches (gap runs at the border row, tie rules, band limits)
// and properties over random stretches against an independent full-grid scorer.
#include "align/trace_engine.h"

#include <gtest/gtest.h>

#include <random>

#include "align/trace_fixture.h"

namespace trace_test {
namespace {

using dorv::kTraceBetween;
using dorv::kTraceLeft;
using dorv::kTraceRight;

struct StretchCase {
  const char* name;
  dorv::TraceVariant variant;
  int64_t delta;
  const char* query;  // whole texts; the stretch is given by the positions below
  int64_t p1, n1;
  const char* subject;
  int64_t p2, n2;
  std::vector<int> ops;  // expected columns in text order
};

class StretchTable : public TraceWorld {};

TEST_F(StretchTable, HandCheckedStretches) {
  const std::vector<StretchCase> cases = {
      {"subject-only gap: opening then two extensions", kTraceBetween, 6, "ACGT", 2, 0, "ACGTTT", 2, 3, {4, 6, 6}},
      {"query-only gap", kTraceBetween, 6, "ACGTTT", 1, 3, "ACG", 1, 0, {3, 5, 5}},
      {"adjacent tuples: nothing between", kTraceBetween, 6, "ACGT", 2, 0, "ACGT", 2, 0, {}},
      {"overlapping tuples: negative query length", kTraceBetween, 6, "ACGTACGT", 5, -2, "ACGTACGT", 3, 0, {}},
      {"overlapping tuples: negative subject length", kTraceBetween, 6, "ACGTACGT", 3, 2, "ACGTACGT", 5, -1, {}},
      {"identical stretch", kTraceBetween, 6, "ACGTAC", 1, 4, "CGTA", 0, 4, {1, 1, 1, 1}},
      // ACGTTACG / ACGTACG: the gap falls on the first T (the second one pairs, next to the gap).
      {"one query letter more", kTraceBetween, 6, "ACGTTACG", 0, 8, "ACGTACG", 0, 7, {1, 1, 1, 3, 2, 1, 1, 1}},
      {"one subject letter more", kTraceBetween, 6, "ACGTACG", 0, 7, "ACGTTACG", 0, 8, {1, 1, 1, 4, 2, 1, 1, 1}},
      {"right extension", kTraceRight, 6, "TTACG", 2, 3, "ACG", 0, 3, {1, 1, 1}},
      {"right extension ending in a gap run", kTraceRight, 6, "ACGTAC", 0, 6, "ACGT", 0, 4, {1, 1, 1, 1, 3, 5}},
      {"right extension, far end outside the band", kTraceRight, 0, "ACGTA", 0, 5, "A", 0, 1, {}},
      {"right extension, far end on the band edge", kTraceRight, 1, "ACG", 0, 3, "A", 0, 1, {1, 3, 5}},
      {"left extension", kTraceLeft, 6, "ACGTT", 3, 3, "CACG", 4, 3, {1, 1, 1}},
      // Read backwards from the anchor: the gap run's opening is its column next to the anchor.
      {"left extension with a query gap", kTraceLeft, 6, "ACGTTACG", 8, 8, "ACGTACG", 7, 7, {1, 1, 1, 2, 3, 1, 1, 1}},
      {"left extension, far end outside the band", kTraceLeft, 0, "AAAAA", 5, 5, "AAA", 3, 3, {}},
      // Equal letters: the corner's tie goes to the pair state and the gap lands next to the anchor.
      {"left extension, far end on the band edge", kTraceLeft, 0, "AAA", 3, 3, "AA", 2, 2, {1, 2, 3}},
      {"left extension, empty side", kTraceLeft, 6, "AAAA", 4, 4, "AAAA", 4, 0, {}},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.name);
    dorv_test::g_settings.scoring.delta = c.delta;
    auto q = codes(c.query), s = codes(c.subject);
    EXPECT_EQ(stretch_ops(c.variant, q.data(), c.p1, c.n1, s.data(), c.p2, c.n2), c.ops);
  }
}

// M = I at the far end: the traceback starts in the pair state.  One below: in the gap state, and
// the tie between giving back the longer side's letter (query, as n1 = n2) and the other's goes to
// the longer side.
TEST_F(StretchTable, FarEndTieStartsInThePairState) {
  auto q = codes("A"), s = codes("C");
  dorv_test::g_settings.scoring.matrix[0][1] =
      dorv_test::g_settings.scoring.gap_open +
      dorv_test::g_settings.scoring.gap_ext;  // -20, the cost of two gap columns
  EXPECT_EQ(stretch_ops(kTraceBetween, q.data(), 0, 1, s.data(), 0, 1), (std::vector<int>{1}));
  dorv_test::g_settings.scoring.matrix[0][1] -= 1;
  EXPECT_EQ(stretch_ops(kTraceBetween, q.data(), 0, 1, s.data(), 0, 1), (std::vector<int>{4, 5}));
}

// In the forward comparison of a text with itself a letter is never paired with its own position,
// however well it scores: unmasked, this stretch's best alignment pairs positions 2 to 5 with
// themselves (two gaps around four self matches beat six mismatches).
TEST_F(StretchTable, SelfComparisonNeverPairsALetterWithItself) {
  dorv_test::g_settings.scoring.delta = 2;
  auto t = codes("TTAATCCTGG");
  auto copy = t;
  auto unmasked = stretch_ops(kTraceBetween, t.data(), 0, 6, copy.data(), 2, 6);
  auto masked = stretch_ops(kTraceBetween, t.data(), 0, 6, t.data(), 2, 6);
  auto self_pairs = [&](const std::vector<int>& ops) {
    int64_t a = 0, b = 2, n = 0;
    for (int op : ops) {
      if (op <= 2 && a == b) ++n;
      if (op <= 2 || op == 3 || op == 5) ++a;
      if (op <= 2 || op == 4 || op == 6) ++b;
    }
    return n;
  };
  EXPECT_EQ(unmasked, (std::vector<int>{3, 5, 2, 1, 1, 1, 4, 6}));
  EXPECT_EQ(self_pairs(unmasked), 4);
  EXPECT_EQ(masked, (std::vector<int>{1, 1, 1, 1, 1, 1}));
}

// Random stretches of the three variants, random band widths, texts sometimes shared (self mask):
// the columns consume exactly the stretch, every gap run holds one opening at its anchor-side
// end, and re-scoring the columns gives the programme's score computed independently.
TEST_F(StretchTable, RandomStretchesAreOptimalAndConsumeExactlyTheStretch) {
  std::mt19937_64 rng(20240611);
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 3000; ++iter) {
    const auto v = static_cast<dorv::TraceVariant>(iter % 3);
    dorv_test::g_settings.scoring.delta = static_cast<int64_t>(rng() % 5);
    const int64_t e = dorv_test::g_settings.scoring.delta + 1;
    int64_t n1 = static_cast<int64_t>(rng() % 40), n2;
    if (v == kTraceBetween) {
      n2 = static_cast<int64_t>(rng() % 40);
    } else {
      n2 = std::max<int64_t>(0, n1 + static_cast<int64_t>(rng() % (2 * e + 1)) - e);
      if (v == kTraceLeft && (n1 == 0 || n2 == 0)) n1 = n2 = 1 + static_cast<int64_t>(rng() % 10);
    }
    auto base = random_text(rng, 120);
    auto other = mutate(rng, base, 20, 10);
    other.resize(120, 0);
    const bool self = v != kTraceLeft ? rng() % 4 == 0 : rng() % 4 == 0;
    const uint8_t* q = base.data();
    const uint8_t* s = self ? base.data() : other.data();
    int64_t p1 = v == kTraceLeft ? 45 : 5, p2 = p1 + static_cast<int64_t>(rng() % 7) - 3;
    // The outer column of a left stretch is where an extension stopped: never a letter on itself.
    if (v == kTraceLeft && self && p1 - n1 == p2 - n2) ++p2;
    SCOPED_TRACE(testing::Message() << "iter " << iter << " variant " << v << " n1 " << n1 << " n2 " << n2 << " delta "
                                    << dorv_test::g_settings.scoring.delta << " self " << self);
    auto ops = stretch_ops(v, q, p1, n1, s, p2, n2);
    // Consumption and self pairs.
    int64_t a = v == kTraceLeft ? p1 - n1 : p1, b = v == kTraceLeft ? p2 - n2 : p2;
    for (int op : ops) {
      if (op <= 2 && self) {
        ASSERT_NE(a, b);
      }
      if (op <= 2 || op == 3 || op == 5) ++a;
      if (op <= 2 || op == 4 || op == 6) ++b;
    }
    ASSERT_EQ(a - (v == kTraceLeft ? p1 - n1 : p1), n1);
    ASSERT_EQ(b - (v == kTraceLeft ? p2 - n2 : p2), n2);
    // Gap runs: exactly one opening, first in text order forward, last in the left trace.
    for (std::size_t k = 0; k < ops.size();) {
      if (ops[k] <= 2) {
        ++k;
        continue;
      }
      std::size_t end = k;
      while (end < ops.size() && ops[end] > 2) ++end;
      int openings = 0;
      for (std::size_t g = k; g < end; ++g) openings += ops[g] <= 4;
      ASSERT_EQ(openings, 1);
      ASSERT_LE(v == kTraceLeft ? ops[end - 1] : ops[k], 4);
      k = end;
    }
    // Scores.
    GridScores ref = grid_scores(v, q, p1, n1, s, p2, n2);
    const int64_t got = rescore(ops, v, q, p1, n1, s, p2, n2);
    if (v != kTraceLeft) {
      ASSERT_EQ(got, std::max(ref.m(n1, n2), ref.g(n1, n2)));
    } else {
      // The outer column is a pair; the rest follows the state chosen at the corner.
      const int64_t sigma = dorv_test::g_settings.scoring.matrix[q[p1 - n1]][s[p2 - n2]];
      const bool pair = ref.m(n1, n2) >= ref.g(n1, n2);
      int64_t rest;
      if (n1 == 1 && n2 == 1)
        rest = 0;
      else if (n1 == 1 || n2 == 1)
        rest = ref.g(n1 - 1, n2 - 1);
      else
        rest = pair ? ref.m(n1 - 1, n2 - 1) : ref.g(n1 - 1, n2 - 1);
      ASSERT_EQ(got, sigma + rest);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace trace_test
