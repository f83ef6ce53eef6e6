// Allocation of the tables read at random: blocks of any size are usable whole, a large one takes no
// more address space than its own size (huge pages are only offered, the block is not moved or
// grown: runs under an address-space limit must fit as before), and a failure ends the run with the
// usual message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "common/messages.h"
#include "support/sanitizers.h"

namespace dorv {
namespace {

using dorv_test::kSanitized;

// The process's address space in bytes (first field of /proc/self/statm, in pages of 4 KiB).
int64_t address_space() {
  std::ifstream in("/proc/self/statm");
  int64_t pages = 0;
  in >> pages;
  return pages * 4096;
}

TEST(TableAlloc, BlocksAreUsableWholeAndTakeNoMoreThanTheirSize) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t bytes : {std::size_t{100}, 4 * kMiB - 1, 4 * kMiB, 41 * kMiB + 12345}) {
    SCOPED_TRACE(bytes);
    const int64_t before = address_space();
    auto* p = static_cast<unsigned char*>(xmalloc_table(bytes, "t", "f"));
    const int64_t grown = address_space() - before;
    ASSERT_NE(p, nullptr);
    if (bytes >= 4 * kMiB) {
      EXPECT_LE(grown, static_cast<int64_t>(bytes + 64 * 1024));
    }
    std::memset(p, 0xab, bytes);  // the whole block is writable
    EXPECT_EQ(p[bytes - 1], 0xab);
    std::free(p);
    auto* z = static_cast<unsigned char*>(xcalloc_table(bytes / 8, 8, "t", "f"));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z[0], 0);
    EXPECT_EQ(z[bytes / 8 * 8 - 1], 0);
    std::free(z);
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
