// Allocation of the tables read at random: large blocks on a 2 MiB boundary (where huge pages can
// back them), small ones as any allocation, and a failure ending the run with the usual message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "support/sanitizers.h"

namespace dorv {
namespace {

using dorv_test::kSanitized;

TEST(TableAlloc, LargeBlocksStartOnTwoMebibytesAndSmallOnesAreUsable) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  struct Case {
    std::size_t bytes;
    bool aligned;
  };
  for (const Case c : {Case{100, false}, Case{kHuge - 1, false}, Case{kHuge, true}, Case{5 * kHuge + 12345, true}}) {
    SCOPED_TRACE(c.bytes);
    auto* p = static_cast<unsigned char*>(xmalloc_table(c.bytes, "t", "f"));
    ASSERT_NE(p, nullptr);
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kHuge, 0u);
    }
    std::memset(p, 0xab, c.bytes);  // the whole block is writable
    EXPECT_EQ(p[c.bytes - 1], 0xab);
    std::free(p);
  }
}

TEST(TableAllocDeathTest, FailureEndsTheRunWithTheAllocationMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime reports an allocation this large itself";
  EXPECT_EXIT(xmalloc_table(std::size_t{1} << 62, "last_tuple_ptr_with_diag", "errmessage"),
              ::testing::ExitedWithCode(1),
              "^\\* Allocation Error :\"last_tuple_ptr_with_diag\", function \"errmessage\\(\\)\"\n$");
}

}  // namespace
}  // namespace dorv
