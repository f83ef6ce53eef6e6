// The vector layer fills of the stretch trace against the scalar programme, cell for cell over
// both layers: random related stretches of every geometry (left, between tuples, right; either side
// longer; narrow and wide bands), one text against itself (the self rule), tie-heavy scoring (every
// pair 0, open = ext) and saturating scores near kNeg.  The slack around the layers is filled with
// extreme values first, so that a fill which let them into a cell would differ.  The narrow fill
// (32-bit cells, AVX-512) is held to the same cells wherever it is taken.
#include "align/trace_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "align/banded_vector.h"
#include "align/trace_fixture.h"
#include "common/alphabet.h"
#include "common/options.h"

namespace {

using dorv::KernelVariant;
using dorv::kNeg;
using dorv::kTracePad;
using dorv::TraceFill;

struct Matrix {
  int64_t m[32][32];
};

// Identical bases +5, transitions -3, other mismatches -4 (letter codes as stored).
Matrix dna_matrix() {
  Matrix x{};
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      const uint8_t p = dorv::base_of(static_cast<uint8_t>(a)), q = dorv::base_of(static_cast<uint8_t>(b));
      x.m[a][b] = p == q ? 5 : ((p ^ q) == 2 ? -3 : -4);
    }
  return x;
}

Matrix constant_matrix(int64_t v) {
  Matrix x{};
  for (auto& row : x.m)
    for (auto& c : row) c = v;
  return x;
}

struct Scheme {
  std::string name;
  Matrix matrix;
  int64_t open, ext;
};

struct Layers {
  std::vector<int64_t> cells;  // pad, M, I, pad
  int64_t rows, width;
  const int64_t* mt() const { return cells.data() + kTracePad; }
};

// Fills the layers of `f` (its mt/in set here) with `variant`; slack and cells start as junk.
Layers fill(KernelVariant variant, TraceFill f) {
  Layers l;
  l.rows = f.n_short + 1;
  l.width = f.width;
  l.cells.assign(static_cast<size_t>(2 * l.rows * l.width + 2 * kTracePad), 0);
  std::mt19937_64 junk(7);
  for (auto& c : l.cells) {
    const int pick = static_cast<int>(junk() % 3);
    c = pick == 0 ? std::numeric_limits<int64_t>::max() : (pick == 1 ? std::numeric_limits<int64_t>::min() : 12345);
  }
  f.mt = l.cells.data() + kTracePad;
  f.in = f.mt + l.rows * l.width;
  dorv::trace_fill(variant, f);
  return l;
}

class TraceFillTest : public ::testing::TestWithParam<KernelVariant> {
 protected:
  void SetUp() override {
    if (!dorv::kernel_variant_supported(GetParam()))
      GTEST_SKIP() << "this processor cannot run the " << dorv::kernel_variant_name(GetParam()) << " variant";
  }

  // Random stretches of every geometry over texts q and s (s == q: one text).
  void random_stretches(const Scheme& sc, const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, bool one_text,
                        std::mt19937_64& rng, int count) {
    const uint8_t* qp = q.data();
    const uint8_t* sp = one_text ? q.data() : s.data();
    const int64_t lq = static_cast<int64_t>(q.size()), ls = one_text ? lq : static_cast<int64_t>(s.size());
    for (int i = 0; i < count && !HasFailure(); ++i) {
      TraceFill f{};
      f.query = qp;
      f.subject = sp;
      f.matrix = sc.matrix.m;
      f.open = sc.open;
      f.ext = sc.ext;
      f.same_text = one_text;
      f.e = 1 + static_cast<int64_t>(rng() % 13);
      const int kind = static_cast<int>(rng() % 3);  // 0 left, 1 between tuples, 2 right
      f.left = kind == 0;
      const int64_t n_short = static_cast<int64_t>(rng() % 40);
      const int64_t d = kind == 1 ? static_cast<int64_t>(rng() % 45) : static_cast<int64_t>(rng() % (f.e + 1));
      f.n_short = n_short;
      f.n_long = n_short + d;
      f.query_long = rng() % 2 == 0;
      f.width = kind == 1 ? d + 2 * f.e + 1 : 2 * f.e + 1;
      const int64_t nq = f.query_long ? f.n_long : f.n_short, ns = f.query_long ? f.n_short : f.n_long;
      if (nq > lq || ns > ls) continue;
      if (f.left) {
        f.p1 = nq + static_cast<int64_t>(rng() % (lq - nq + 1));
        f.p2 = ns + static_cast<int64_t>(rng() % (ls - ns + 1));
      } else {
        f.p1 = static_cast<int64_t>(rng() % (lq - nq + 1));
        f.p2 = static_cast<int64_t>(rng() % (ls - ns + 1));
      }
      if (one_text && rng() % 2 == 0) f.p2 = f.p1;  // stretches along the self diagonal
      if (one_text && (f.left ? f.p2 < ns : f.p2 + ns > ls)) continue;
      expect_same(f, sc.name + " #" + std::to_string(i));
      ++compared;
    }
  }

  void expect_same(const TraceFill& f, const std::string& what) {
    const Layers want = fill(KernelVariant::kScalar, f);
    if (dorv::trace_narrow_fits(GetParam(), f, scores)) {
      expect_narrow_same(f, want, what);
      ++narrow_compared;
    }
    const Layers got = fill(GetParam(), f);
    const int64_t cells = want.rows * want.width;
    for (int64_t k = 0; k < 2 * cells; ++k) {
      const int64_t w = want.mt()[k], g = got.mt()[k];
      if (w != g) {
        const int64_t c = k % cells;
        FAIL() << what << (k < cells ? " M" : " I") << " row " << c / want.width << " cell " << c % want.width
               << ": scalar " << w << ", " << dorv::kernel_variant_name(GetParam()) << " " << g << " (left " << f.left
               << ", e " << f.e << ", n_long " << f.n_long << ", n_short " << f.n_short << ", width " << f.width
               << ", query_long " << f.query_long << ", same " << f.same_text << ")";
      }
    }
  }

  // The narrow fill's 32-bit cells against the scalar 64-bit ones; its layers (and the slack the
  // whole-register stores may write) start as junk.
  void expect_narrow_same(const TraceFill& f, const Layers& want, const std::string& what) {
    const int64_t cells = want.rows * want.width, slack = dorv::kTraceNarrowWidth;
    std::vector<int32_t> layers(static_cast<std::size_t>(2 * (cells + slack)));
    std::mt19937 junk(11);
    for (auto& c : layers) c = junk() % 2 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    std::vector<uint8_t> codes(static_cast<std::size_t>(dorv::trace_narrow_code_bytes(f)), 0xff);
    dorv::TraceFill32 n{f.query,      f.subject, f.p1,        f.p2,     f.n_long, f.n_short, f.e,           f.width,
                        f.query_long, f.left,    f.same_text, f.matrix, f.open,   f.ext,     layers.data(), nullptr};
    n.in = n.mt + cells + slack;
    dorv::trace_fill_narrow_avx512(n, scores, codes.data());
    for (int64_t k = 0; k < 2 * cells; ++k) {
      const int64_t w = want.mt()[k], g = k < cells ? n.mt[k] : n.in[k - cells];
      if (w != g) {
        const int64_t c = k % cells;
        FAIL() << what << " narrow" << (k < cells ? " M" : " I") << " row " << c / want.width << " cell "
               << c % want.width << ": scalar " << w << ", narrow " << g << " (left " << f.left << ", e " << f.e
               << ", n_long " << f.n_long << ", n_short " << f.n_short << ", width " << f.width << ", query_long "
               << f.query_long << ", same " << f.same_text << ")";
      }
    }
  }

  void set_scheme(const Scheme& sc) {
    dorv::Scoring s;
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 32; ++y) s.matrix[x][y] = sc.matrix.m[x][y];
    dorv::prepare_trace_scores(s);
    scores = s.trace_scores;
  }

  int compared = 0;
  int narrow_compared = 0;
  dorv::TraceScores scores;
};

TEST_P(TraceFillTest, SameCellsAsTheScalarFill) {
  const std::vector<Scheme> schemes = {
      {"dna", dna_matrix(), -16, -4},
      {"ties", constant_matrix(0), -1, -1},
      {"gapless ties", constant_matrix(0), 0, 0},
      {"saturating", constant_matrix(kNeg / 2), kNeg / 4, kNeg / 8},
  };
  std::mt19937_64 rng(2026);
  for (const Scheme& sc : schemes) {
    set_scheme(sc);
    const std::vector<uint8_t> q = trace_test::random_text(rng, 160);
    const std::vector<uint8_t> s = trace_test::mutate(rng, q, 15, 6);
    random_stretches(sc, q, s, false, rng, 300);
    random_stretches(sc, q, q, true, rng, 150);
    const std::vector<uint8_t> repeat(120, 2);  // one letter: every path of a length scores alike
    random_stretches(sc, repeat, repeat, false, rng, 100);
  }
  EXPECT_GT(compared, 1000);
  // The narrow fill takes the stretches of at most 32 cells a row on AVX-512, never the
  // saturating scores.
  if (GetParam() == KernelVariant::kAvx512)
    EXPECT_GT(narrow_compared, 300);
  else
    EXPECT_EQ(narrow_compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, TraceFillTest,
                         ::testing::Values(KernelVariant::kSse41, KernelVariant::kAvx2, KernelVariant::kAvx512),
                         [](const ::testing::TestParamInfo<KernelVariant>& info) {
                           return std::string(dorv::kernel_variant_name(info.param));
                         });

}  // namespace

namespace {

// The narrow fill is taken only where its proof holds: AVX-512, rows of at most 32 cells, scores
// and gap costs within 2^20, and |open| + |ext| (n_long + n_short) + A (n_short + 1) <= 2^28.
TEST(TraceNarrowFits, OnlyWhereTheBoundsHold) {
  const Matrix dna = dna_matrix(), big = constant_matrix(int64_t{1} << 20),
               over = constant_matrix((int64_t{1} << 20) + 1);
  struct Case {
    const char* what;
    KernelVariant variant;
    const Matrix* matrix;
    int64_t width, open, ext, n_long, n_short;
    bool fits;
  } cases[] = {
      {"one register", KernelVariant::kAvx512, &dna, 15, -16, -4, 40, 30, true},
      {"two registers", KernelVariant::kAvx512, &dna, 32, -16, -4, 40, 23, true},
      {"three registers", KernelVariant::kAvx512, &dna, 33, -16, -4, 40, 22, false},
      {"AVX2 has none", KernelVariant::kAvx2, &dna, 15, -16, -4, 40, 30, false},
      {"scalar has none", KernelVariant::kScalar, &dna, 15, -16, -4, 40, 30, false},
      {"scores at 2^20", KernelVariant::kAvx512, &big, 15, -16, -4, 100, 100, true},
      {"a score past 2^20", KernelVariant::kAvx512, &over, 15, -16, -4, 1, 1, false},
      {"costs at 2^20", KernelVariant::kAvx512, &dna, 15, -(int64_t{1} << 20), -(int64_t{1} << 20), 10, 10, true},
      {"a cost past 2^20", KernelVariant::kAvx512, &dna, 15, -16, -(int64_t{1} << 20) - 1, 10, 10, false},
      // 16 + 4 (n_long + n_short) + 5 (n_short + 1) against 2^28 = 268435456.
      {"bound met", KernelVariant::kAvx512, &dna, 15, -16, -4, 20648881, 20648879, true},
      {"bound passed", KernelVariant::kAvx512, &dna, 15, -16, -4, 20648882, 20648879, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dorv::Scoring s;
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 32; ++y) s.matrix[x][y] = c.matrix->m[x][y];
    dorv::prepare_trace_scores(s);
    TraceFill f{};
    f.matrix = s.matrix;
    f.e = 7;
    f.width = c.width;
    f.open = c.open;
    f.ext = c.ext;
    f.n_long = c.n_long;
    f.n_short = c.n_short;
    EXPECT_EQ(dorv::trace_narrow_fits(c.variant, f, s.trace_scores), c.fits);
  }
}

}  // namespace
