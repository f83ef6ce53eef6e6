// DORV_KERNEL through the real binary: every variant this processor runs writes the same bytes as
// the scalar programme (standard output, and standard error without its time lines), and a wrong
// value ends the run at once with its message and exit status 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "align/banded_vector.h"
#include "support/run_dorv.h"

namespace {

using dorv::KernelVariant;
using dorv_test::data;
using dorv_test::RunResult;
using dorv_test::without_time_lines;

// Runs dorv with DORV_KERNEL set to `value` (unset with nullptr) for this one run.
RunResult run_with_kernel(const char* value, const std::vector<std::string>& args) {
  return dorv_test::run_dorv_with_env("DORV_KERNEL", value, args);
}

TEST(KernelVariant, EveryVariantWritesTheScalarBytes) {
  // Two mitochondria (bridges and both banded extensions) and one text against itself (the self
  // rule), in three formats (the alignment text and PSL trace every stretch again).
  const std::vector<std::vector<std::string>> runs = {
      {"-d", "1", data("humanMito.fa"), data("mouseMito.fa")},
      {"-d", "2", "-G", "-10,-2", "-X", "60", data("humanMito.fa"), data("mouseMito.fa")},
      {"-d", "2", data("determinism_chr22_slice.fa")},
      {"-d", "5", data("determinism_chr22_slice.fa")},
  };
  for (const auto& args : runs) {
    const RunResult want = run_with_kernel("scalar", args);
    ASSERT_EQ(want.status, 0);
    ASSERT_FALSE(want.out.empty());
    const RunResult unset = run_with_kernel(nullptr, args);
    EXPECT_EQ(unset.out, want.out);
    for (KernelVariant v : {KernelVariant::kSse41, KernelVariant::kAvx2, KernelVariant::kAvx512}) {
      const char* name = dorv::kernel_variant_name(v);
      if (!dorv::kernel_variant_supported(v)) {
        std::printf("[  SKIPPED ] %s: this processor cannot run it\n", name);
        continue;
      }
      const RunResult got = run_with_kernel(name, args);
      EXPECT_EQ(got.status, 0) << name;
      EXPECT_EQ(got.out, want.out) << name << " " << args[1];
      EXPECT_EQ(without_time_lines(got.err), without_time_lines(want.err)) << name;
    }
  }
}

TEST(KernelVariant, UnknownValueIsAnError) {
  for (const char* value : {"avx3", "", "AVX2", "scalar "}) {
    const RunResult r = run_with_kernel(value, {data("humanMito.fa"), data("mouseMito.fa")});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.out, "") << value;
    EXPECT_EQ(r.err, std::string("* Error : unknown kernel variant \"") + value +
                         "\" in DORV_KERNEL (scalar, sse41, avx2 or avx512)\n")
        << value;
  }
}

TEST(KernelVariant, UnsupportedValueIsAnError) {
  bool tested = false;
  for (KernelVariant v : {KernelVariant::kSse41, KernelVariant::kAvx2, KernelVariant::kAvx512}) {
    if (dorv::kernel_variant_supported(v)) continue;
    const char* name = dorv::kernel_variant_name(v);
    const RunResult r = run_with_kernel(name, {data("humanMito.fa"), data("mouseMito.fa")});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err,
              std::string("* Error : this processor cannot run kernel variant \"") + name + "\" (DORV_KERNEL)\n");
    tested = true;
  }
  if (!tested) GTEST_SKIP() << "this processor runs every kernel variant: no unsupported value to try";
}

}  // namespace
