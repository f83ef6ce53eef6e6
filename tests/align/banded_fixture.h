// What the tests of the banded programmes share: related texts made by mutating one, and the
// fixture of the tests that run every case once for each variant of a programme (the run's
// settings reset around each test, the case skipped where the processor cannot run the variant,
// a builder feature whose work buffer the calls use).  BandedVariantTest<supported> takes the test
// of the programme's variants (kernel_variant_supported for the 64-bit vectors,
// narrow_variant_supported for the 16-bit programme); NarrowVariantTest also prepares the 16-bit
// programme's scores for the variant.
#pragma once
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "align/banded_narrow.h"
#include "align/banded_vector.h"
#include "hits/build_support.h"
#include "support/test_settings.h"

namespace build_test {

// `s` with about `rate` % of its letters deleted, as many inserted and as many replaced; never
// empty.
inline std::string mutate(const std::string& s, std::mt19937& rng, int rate) {
  std::string out;
  for (char c : s) {
    const int r = static_cast<int>(rng() % 100);
    if (r < rate) continue;
    if (r < 2 * rate) out += "ACGT"[rng() & 3];
    out += r < 3 * rate ? "ACGT"[rng() & 3] : c;
  }
  return out.empty() ? std::string("A") : out;
}

// Schemes that make many equal cells (matrices of two values over periodic texts) or bring the
// sums near the 16-bit limits (byte-sized extremes, gap costs of 0 or large): `rows` is the most rows
// (or gap letters) a case asks, its bound lies in [bound_lo, bound_hi].
struct TieScheme {
  int64_t match, mismatch, open, ext, rows, bound_lo, bound_hi;
};
inline constexpr TieScheme kTieSchemes[] = {
    {2, 0, -2, 0, 150, 1, 30},           {2, -2, -2, -1, 150, 1, 30},         {5, -4, 0, 0, 150, 0, 100},
    {127, -127, -16, -4, 62, 10, 16000}, {1, -127, -1, -1, 140, 100, 16000}, {127, 127, -1024, -1024, 7, 0, 16000},
    {0, 0, 0, 0, 190, 0, 0},
};

// Sets the run's scoring to `sc`: `match` where two codes agree modulo 4, `mismatch` elsewhere.
inline void set_tie_scheme(const TieScheme& sc) {
  auto& scoring = dorv_test::g_settings.scoring;
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) scoring.matrix[i][j] = ((i ^ j) & 3) == 0 ? sc.match : sc.mismatch;
  scoring.gap_open = sc.open;
  scoring.gap_ext = sc.ext;
}

// Two periodic texts of 400 letters or a few more, each a repeat of a unit drawn from "A", "AC",
// "ACG", "AT", "AAAAC": the second repeats the first's unit when `same`, its own otherwise.
inline std::pair<std::string, std::string> periodic_texts(std::mt19937& rng, bool same) {
  const char* units[] = {"A", "AC", "ACG", "AT", "AAAAC"};
  std::string qs, ss;
  const std::string u = units[rng() % 5], v = units[rng() % 5];
  while (qs.size() < 400) qs += u;
  while (ss.size() < 400) ss += same ? u : v;
  return {qs, ss};
}

template <bool (*kSupported)(KernelVariant)>
class BandedVariantTest : public ::testing::TestWithParam<KernelVariant> {
 protected:
  void SetUp() override {
    reset_for_tests();
    if (!kSupported(GetParam())) GTEST_SKIP() << "this processor cannot run " << kernel_variant_name(GetParam());
  }
  void TearDown() override { reset_for_tests(); }

 public:
  FeatureBox box;
};

class NarrowVariantTest : public BandedVariantTest<narrow_variant_supported> {
 protected:
  void SetUp() override {
    BandedVariantTest::SetUp();
    if (IsSkipped()) return;
    prepare();
  }

 public:
  // Prepares the scores again (after a test changed the scheme).
  void prepare() { prepare_narrow_scores(dorv_test::g_settings.scoring, GetParam()); }
};

}  // namespace build_test
