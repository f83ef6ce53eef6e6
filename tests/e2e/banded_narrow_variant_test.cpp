// DORV_NARROW through the real binary: both variants of the 16-bit banded programme that this
// processor runs write the bytes of the scalar programme (standard output, and standard error
// without its time lines), and a wrong value ends the run at once with its message and exit
// status 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "align/banded_narrow.h"
#include "align/banded_vector.h"
#include "support/run_dorv.h"

namespace {

using dorv::KernelVariant;
using dorv_test::data;
using dorv_test::run_dorv_with_env;
using dorv_test::without_time_lines;
using dorv_test::RunResult;

TEST(NarrowVariant, EveryVariantWritesTheScalarBytes) {
  // Bridges and both extensions between two mitochondria, and one text against itself.
  const std::vector<std::vector<std::string>> runs = {
      {"-d", "1", data("humanMito.fa"), data("mouseMito.fa")},
      {"-d", "2", "-G", "-10,-2", "-X", "60", data("humanMito.fa"), data("mouseMito.fa")},
      {"-d", "5", data("determinism_chr22_slice.fa")},
  };
  for (const auto& args : runs) {
    const RunResult want = run_dorv_with_env("DORV_KERNEL", "scalar", args);
    ASSERT_EQ(want.status, 0);
    ASSERT_FALSE(want.out.empty());
    for (KernelVariant v : {KernelVariant::kAvx2, KernelVariant::kAvx512}) {
      const char* name = dorv::kernel_variant_name(v);
      if (!dorv::narrow_variant_supported(v)) {
        std::printf("[  SKIPPED ] %s: this processor cannot run it\n", name);
        continue;
      }
      const RunResult got = run_dorv_with_env("DORV_NARROW", name, args);
      EXPECT_EQ(got.status, 0) << name;
      EXPECT_EQ(got.out, want.out) << name << " " << args[1];
      EXPECT_EQ(without_time_lines(got.err), without_time_lines(want.err)) << name;
    }
  }
}

TEST(NarrowVariant, WrongValueIsAnError) {
  for (const char* value : {"avx3", "", "scalar", "sse41", "AVX512"}) {
    const RunResult r = run_dorv_with_env("DORV_NARROW", value, {data("humanMito.fa"), data("mouseMito.fa")});
    EXPECT_EQ(r.status, 1) << value;
    EXPECT_EQ(r.out, "") << value;
    EXPECT_EQ(r.err, std::string("* Error : unknown 16-bit kernel variant \"") + value +
                         "\" in DORV_NARROW (avx2 or avx512)\n")
        << value;
  }
  // A variant that the processor cannot run (none to try where it runs both).
  for (KernelVariant v : {KernelVariant::kAvx2, KernelVariant::kAvx512}) {
    if (dorv::narrow_variant_supported(v)) continue;
    const char* name = dorv::kernel_variant_name(v);
    const RunResult r = run_dorv_with_env("DORV_NARROW", name, {data("humanMito.fa"), data("mouseMito.fa")});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, std::string("* Error : this processor cannot run 16-bit kernel variant \"") + name +
                         "\" (DORV_NARROW)\n");
  }
}

}  // namespace
