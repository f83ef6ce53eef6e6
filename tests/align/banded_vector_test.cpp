// The scalar programme and every vector variant of the banded programme against the reference
// programme, call for call: the return value, best and both positions, and the four rows left in
// the work buffer cell for cell (the last row of cells and gap scores and the one before), on
// random, tie-heavy and saturating inputs, both directions, with and without a tracked best, on one
// text and on two.  A variant this processor cannot run is skipped, saying so.
#include "align/banded_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "align/banded_fixture.h"
#include "align/kernel_banded.h"
#include "align/kernel_banded_reference.h"
#include "hits/build_support.h"
#include "support/test_settings.h"

using dorv_test::g_settings;

namespace build_test {
namespace {

struct Call {
  const uint8_t* query;
  int64_t a, w1, lq;
  const uint8_t* subject;
  int64_t b, w2, ls;
  int64_t xbound, target;
  int64_t best0, pos10, pos20;
  bool same() const { return query == subject; }  // one stored text
};

struct Outcome {
  bool handled = true;
  int64_t result = 0, best = 0, pos1 = 0, pos2 = 0;
  bool operator==(const Outcome& o) const {
    return result == o.result && best == o.best && pos1 == o.pos1 && pos2 == o.pos2;
  }
};

std::string show(const Outcome& o) {
  return "result " + std::to_string(o.result) + " best " + std::to_string(o.best) + " pos " + std::to_string(o.pos1) +
         "," + std::to_string(o.pos2);
}

template <bool kRight, bool kTrack>
Outcome reference(const Call& c, Feature* f) {
  Outcome o{true, 0, c.best0, c.pos10, c.pos20};
  o.result = banded_reference<kRight, kTrack>(g_settings.scoring, c.query, c.a, c.w1, c.subject, c.b, c.w2, c.xbound,
                                              c.target, o.best, o.pos1, o.pos2, band_of(*f), c.lq, c.ls, c.same());
  return o;
}

template <bool kRight, bool kTrack>
Outcome scalar(const Call& c, Feature* f) {
  Outcome o{true, 0, c.best0, c.pos10, c.pos20};
  o.result = banded_programme<kRight, kTrack>(g_settings.scoring, c.query, c.a, c.w1, c.subject, c.b, c.w2, c.xbound,
                                              c.target, o.best, o.pos1, o.pos2, band_of(*f), c.lq, c.ls, c.same());
  return o;
}

template <bool kRight, bool kTrack>
bool run_variant(KernelVariant v, BandedCall& c) {
  switch (v) {
    case KernelVariant::kSse41:
      return banded_sse41<kRight, kTrack>(c);
    case KernelVariant::kAvx2:
      return banded_avx2<kRight, kTrack>(c);
    case KernelVariant::kAvx512:
      return banded_avx512<kRight, kTrack>(c);
    case KernelVariant::kScalar:
      break;
  }
  return false;
}

// The four rows H, Hprev, E, En that the reference or the scalar programme left in the buffer (band
// width cells each).
std::vector<int64_t> scalar_rows(const Feature* f, int64_t width) {
  if (4 * width > f->buffer01_cells) return {};
  return std::vector<int64_t>(f->buffer01, f->buffer01 + 4 * width);
}

// The same four rows from a variant's buffer, in its layout.
std::vector<int64_t> vector_rows(const BandedCall& c, int64_t width) {
  std::vector<int64_t> rows;
  const int64_t lanes = c.lanes, stride = lanes + (width + lanes - 1) / lanes * lanes + lanes;
  for (int64_t r = 0; r < 4; ++r)
    for (int64_t i = 0; i < width; ++i) {
      const int64_t at = r * stride + lanes + i;
      if (c.cell_bytes == 4)
        rows.push_back(reinterpret_cast<const int32_t*>(c.buffer)[at]);
      else
        rows.push_back(c.buffer[at]);
    }
  return rows;
}

// Compares the rows a variant left with the reference's, cell for cell; on a difference the call
// is made to differ as well.
void compare_rows(const std::vector<int64_t>& got, const std::vector<int64_t>& want_rows, int64_t width,
                  KernelVariant v, int cell_bytes, Outcome& o) {
  for (size_t i = 0; i < got.size() && i < want_rows.size(); ++i)
    if (got[i] != want_rows[i]) {
      ADD_FAILURE() << "row " << i / width << " cell " << static_cast<int64_t>(i % width) << ": reference "
                    << want_rows[i] << ", " << kernel_variant_name(v) << " " << got[i] << " (" << cell_bytes * 8
                    << "-bit cells)";
      o.result = o.result + 1 == 0 ? 1 : ~o.result;
      break;
    }
}

// Runs the variant; where it hands the call back, the scalar programme (as the caller does).  With
// `want_rows`, the rows it left are compared cell for cell with the reference's.
template <bool kRight, bool kTrack>
Outcome vector(KernelVariant v, const Call& c, Feature* f, const std::vector<int64_t>& want_rows, int64_t width) {
  if (v == KernelVariant::kScalar) {
    // Poisoned first, so that a cell the programme leaves unwritten cannot pass on the reference's value.
    if (4 * width <= f->buffer01_cells) std::fill(f->buffer01, f->buffer01 + 4 * width, int64_t{0x5a5a5a5a5a5a5a5a});
    Outcome o = scalar<kRight, kTrack>(c, f);
    const std::vector<int64_t> got = scalar_rows(f, width);
    compare_rows(got, want_rows, width, v, 8, o);
    return o;
  }
  const Scoring& sc = g_settings.scoring;
  BandedCall bc{{c.query, c.a, c.w1, c.lq, c.subject, c.b, c.w2, c.ls, c.same(), c.xbound, c.target, c.best0, c.pos10,
                 c.pos20},
                sc.matrix, sc.gap_open, sc.gap_ext, sc.delta, f->buffer01, f->buffer01_cells};
  bc.want_rows = true;
  Outcome o;
  o.handled = run_variant<kRight, kTrack>(v, bc);
  if (!o.handled) {
    o = scalar<kRight, kTrack>(c, f);
    o.handled = false;
    return o;
  }
  o.result = bc.result, o.best = bc.best, o.pos1 = bc.pos1, o.pos2 = bc.pos2;
  if (bc.cell_bytes != 0) compare_rows(vector_rows(bc, width), want_rows, width, v, bc.cell_bytes, o);
  return o;
}

class BandedVectorTest : public BandedVariantTest<kernel_variant_supported> {
 public:
  // Compares one call in the three modes that it fits: left and right extensions (target 0) and the
  // bridge (right, untracked) with the given target.
  template <bool kRight, bool kTrack>
  void expect_same(const Call& c, const std::string& what) {
    const Outcome want = reference<kRight, kTrack>(c, &box.f);
    const int64_t t = kTrack ? 0 : c.target;
    const int64_t width = 2 * g_settings.scoring.delta + 3 + (t < 0 ? -t : t);
    const std::vector<int64_t> rows = scalar_rows(&box.f, width);
    const Outcome got = vector<kRight, kTrack>(GetParam(), c, &box.f, rows, width);
    ++calls;
    if (!got.handled) ++handed_back;
    ASSERT_TRUE(got == want) << what << (kRight ? " right" : " left") << (kTrack ? " tracked" : " bridge")
                             << ": reference " << show(want) << ", " << kernel_variant_name(GetParam()) << " "
                             << show(got);
  }
  int calls = 0, handed_back = 0;
};

// Random calls over the whole argument space of one pair of texts.
template <class Test>
void random_calls(Test& test, const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, bool one_text,
                  std::mt19937& rng, int count, int64_t xbound, const std::string& what) {
  const int64_t lq = q.size(), ls = s.size();
  const uint8_t* qp = q.data();
  const uint8_t* sp = one_text ? q.data() : s.data();
  const int64_t lsp = one_text ? lq : ls;
  for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) {
    const int64_t a = rng() % (lq + 1), b = rng() % (lsp + 1);
    const int64_t best0 = (rng() % 4 == 0) ? static_cast<int64_t>(rng() % 40) : 0;
    const std::string tag = what + " #" + std::to_string(i) + " a=" + std::to_string(a) + " b=" + std::to_string(b) +
                            " delta=" + std::to_string(g_settings.scoring.delta);
    {
      const int64_t w1 = rng() % (lq - a + 1), w2 = rng() % (lsp - b + 1);
      const Call c{qp, a, w1, lq, sp, b, w2, lsp, xbound, 0, best0, a, b};
      test.template expect_same<true, true>(c, tag + " w=" + std::to_string(w1) + "," + std::to_string(w2));
      const Call bridge{qp, a, w1, lq, sp, b, w2, lsp, xbound, w2 - w1, 0, 0, 0};
      test.template expect_same<true, false>(bridge, tag + " g=" + std::to_string(w1) + "," + std::to_string(w2));
    }
    {
      const int64_t w1 = rng() % (a + 1), w2 = rng() % (b + 1);
      const Call c{qp, a, w1, lq, sp, b, w2, lsp, xbound, 0, best0, a, b};
      test.template expect_same<false, true>(c, tag + " w=" + std::to_string(w1) + "," + std::to_string(w2));
    }
  }
}

TEST_P(BandedVectorTest, RandomRelatedPairs) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 120 && !HasFatalFailure(); ++round) {
    g_settings.scoring.delta = rng() % 14;
    const std::string qs = random_dna(20 + rng() % 300, rng());
    const std::string ss = mutate(qs, rng, 1 + rng() % 12);
    // A bound beyond minus infinity keeps every edge: the cells outside the windows stay in the band.
    const int64_t x = (round % 3 == 0) ? 10000000 : (round % 3 == 1) ? int64_t{1} << 40 : 1 + rng() % 100;
    random_calls(*this, codes(qs), codes(ss), false, rng, 12, x, "random");
  }
  EXPECT_GT(calls, 0);
}

TEST_P(BandedVectorTest, OneTextAndTheSelfDiagonal) {
  std::mt19937 rng(77);
  for (int round = 0; round < 80 && !HasFatalFailure(); ++round) {
    g_settings.scoring.delta = rng() % 13;
    // Repeats make the self diagonal and its neighbours score high.
    const std::string unit = random_dna(1 + rng() % 6, rng());
    std::string ts;
    while (ts.size() < 150) ts += (rng() % 5 == 0) ? mutate(unit, rng, 10) : unit;
    const int64_t x = (round & 1) ? 25 : 10000000;
    random_calls(*this, codes(ts), codes(ts), true, rng, 15, x, "self");
  }
}

TEST_P(BandedVectorTest, TieHeavyInputs) {
  // Periodic texts and a matrix with few distinct values: many cells share the row maximum, so the
  // visiting order alone decides the best cell.
  std::mt19937 rng(5);
  const char* units[] = {"A", "AC", "ACG", "AT", "AAAAC"};
  for (int round = 0; round < 60 && !HasFatalFailure(); ++round) {
    g_settings.scoring.delta = rng() % 13;
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j) g_settings.scoring.matrix[i][j] = ((i ^ j) & 3) == 0 ? 2 : ((round & 1) ? -2 : 0);
    g_settings.scoring.gap_open = -2;
    g_settings.scoring.gap_ext = (round % 3 == 0) ? 0 : -1;
    std::string qs, ss;
    const std::string u = units[rng() % 5], v = units[rng() % 5];
    while (qs.size() < 120) qs += u;
    while (ss.size() < 120) ss += v;
    random_calls(*this, codes(qs), codes(ss), false, rng, 10, 1 + rng() % 30, "ties");
    random_calls(*this, codes(qs), codes(qs), true, rng, 5, 1 + rng() % 30, "ties-self");
  }
}

TEST_P(BandedVectorTest, SaturatingScoresAndGapCosts) {
  // Long identical stretches with large matches, very negative matrices, gap costs at their option
  // limits and a matrix near kNeg: 32-bit cells must give way to 64-bit ones (or the scalar
  // programme) without a single different value.
  struct Scheme {
    int64_t match, mismatch, open, ext;
  } schemes[] = {
      {100000, -100000, -100000, -100000},
      {1 << 22, -(1 << 22), -16, -4},
      {1 << 26, -4, -16, -4},  // scores beyond the 32-bit bound
      {5, kNeg, -16, -4},      // mismatches as low as minus infinity
      {5, kNeg - 1, -16, -4},  // and below it
      {1, -1000000000, -100000, -1},
      {0, -1, 0, 0},
  };
  std::mt19937 rng(31);
  for (const auto& sc : schemes) {
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j) g_settings.scoring.matrix[i][j] = ((i ^ j) & 3) == 0 ? sc.match : sc.mismatch;
    g_settings.scoring.gap_open = sc.open;
    g_settings.scoring.gap_ext = sc.ext;
    for (int round = 0; round < 8 && !HasFatalFailure(); ++round) {
      g_settings.scoring.delta = rng() % 13;
      const std::string qs = random_dna(400, rng());
      const std::string ss = (round & 1) ? qs : mutate(qs, rng, 3);
      const int64_t x = (round & 2) ? 100 : int64_t{1} << 40;
      random_calls(*this, codes(qs), codes(ss), false, rng, 6, x, "scheme " + std::to_string(sc.match));
      random_calls(*this, codes(qs), codes(qs), true, rng, 4, x, "scheme-self " + std::to_string(sc.match));
    }
  }
}

TEST_P(BandedVectorTest, WideBridgesAndTheBufferLimit) {
  std::mt19937 rng(8);
  g_settings.scoring.delta = 6;
  const std::string qs = random_dna(3000, 1);
  const std::string ss = mutate(qs, rng, 2);
  auto q = codes(qs), s = codes(ss);
  const int64_t lq = q.size(), ls = s.size();
  // Bridges whose band grows by |g2 - g1| on one side.
  for (int i = 0; i < 40 && !HasFatalFailure(); ++i) {
    const int64_t a = rng() % 200, b = rng() % 200;
    const int64_t g1 = rng() % 400, g2 = rng() % 2000;
    const bool swap = i & 1;
    const Call c{q.data(), a,        swap ? g2 : g1,           lq, s.data(), b, swap ? g1 : g2,
                 ls,       10000000, swap ? g1 - g2 : g2 - g1, 0,  0,        0};
    expect_same<true, false>(c, "wide bridge " + std::to_string(i));
  }
  // Buffers at and around the smallest size that holds the band (scalar: 4 rows of the width).
  const int64_t width = 2 * g_settings.scoring.delta + 3;
  for (int64_t cells = 4 * width - 2; cells <= 4 * width + 200 && !HasFatalFailure(); ++cells) {
    box.f.buffer01_cells = cells;
    const Call c{q.data(), 100, 60, lq, s.data(), 100, 61, ls, 25, 0, 0, 100, 100};
    expect_same<true, true>(c, "buffer " + std::to_string(cells));
    expect_same<false, true>(c, "buffer " + std::to_string(cells));
    const Call bridge{q.data(), 100, 40, lq, s.data(), 100, 43, ls, 60, 3, 0, 0, 0};
    expect_same<true, false>(bridge, "buffer " + std::to_string(cells));
  }
}

TEST_P(BandedVectorTest, WindowsBeyondTheTexts) {
  // Windows larger than the letters available: pairs outside a text score minus infinity.
  std::mt19937 rng(13);
  for (int round = 0; round < 100 && !HasFatalFailure(); ++round) {
    g_settings.scoring.delta = rng() % 10;
    auto q = codes(random_dna(10 + rng() % 40, rng()));
    auto s = codes(random_dna(10 + rng() % 40, rng()));
    const int64_t lq = q.size(), ls = s.size();
    const int64_t a = rng() % (lq + 1), b = rng() % (ls + 1);
    const int64_t w1 = rng() % 60, w2 = rng() % 60;
    const Call c{q.data(), a, w1, lq, s.data(), b, w2, ls, 10000000, 0, 0, a, b};
    expect_same<true, true>(c, "beyond");
    expect_same<false, true>(c, "beyond");
    const Call bridge{q.data(), a, w1, lq, s.data(), b, w2, ls, 10000000, w2 - w1, 0, 0, 0};
    expect_same<true, false>(bridge, "beyond");
  }
}

TEST_P(BandedVectorTest, DefaultScoringIsHandledWithoutHandingBack) {
  // With the default scoring the 32-bit cells suffice: the variant (sse41 included) handles every
  // call itself.
  std::mt19937 rng(3);
  for (int round = 0; round < 40 && !HasFatalFailure(); ++round) {
    g_settings.scoring.delta = 6 + rng() % 7;
    const std::string qs = random_dna(200, rng());
    random_calls(*this, codes(qs), codes(mutate(qs, rng, 4)), false, rng, 10, 25, "default");
  }
  EXPECT_EQ(handed_back, 0) << handed_back << " of " << calls << " calls handed back";
}

INSTANTIATE_TEST_SUITE_P(Variants, BandedVectorTest,
                         ::testing::Values(KernelVariant::kScalar, KernelVariant::kSse41, KernelVariant::kAvx2,
                                           KernelVariant::kAvx512),
                         [](const ::testing::TestParamInfo<KernelVariant>& info) {
                           return std::string(kernel_variant_name(info.param));
                         });

TEST(KernelVariantNames, ParseAndName) {
  for (KernelVariant v :
       {KernelVariant::kScalar, KernelVariant::kSse41, KernelVariant::kAvx2, KernelVariant::kAvx512}) {
    KernelVariant back = KernelVariant::kScalar;
    ASSERT_TRUE(parse_kernel_variant(kernel_variant_name(v), &back));
    EXPECT_EQ(back, v);
  }
  KernelVariant v = KernelVariant::kAvx2;
  EXPECT_FALSE(parse_kernel_variant("AVX2", &v));
  EXPECT_FALSE(parse_kernel_variant("", &v));
  EXPECT_EQ(v, KernelVariant::kAvx2);
  EXPECT_TRUE(kernel_variant_supported(KernelVariant::kScalar));
  EXPECT_TRUE(kernel_variant_supported(default_kernel_variant()));
}

}  // namespace
}  // namespace build_test
