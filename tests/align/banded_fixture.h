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
