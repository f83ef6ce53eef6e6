// A run that ends early writes its message last: a progress mark another thread writes while the
// program is ending must not land after the message (a user's log would show the error and then a
// stray mark, and a wrapper that reads the last line would see the mark).

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/messages.h"

namespace {

struct EndCalled : std::runtime_error {
  explicit EndCalled(int s) : std::runtime_error("end"), status(s) {}
  int status;
};
[[noreturn]] void throwing_end(int status) { throw EndCalled(status); }

// The cleanup hook stands for another worker that reaches a progress mark while the run ends:
// dorv_exit runs the hooks after the ending message has been written.
std::atomic<bool> g_hook_armed{false};
std::atomic<int> g_marks_written{0};
void mark_from_another_thread() {
  if (!g_hook_armed.load()) return;
  std::thread worker([] {
    if (dorv::write_progress_mark(".")) ++g_marks_written;
  });
  worker.join();
}

TEST(EarlyEnd, NoProgressMarkAfterTheEndingMessage) {
  dorv::add_cleanup_hook(mark_from_another_thread);
  dorv::set_exit_handler(throwing_end);
  struct Case {
    const char* name;
    void (*end)();
    std::string message;
  };
  const Case cases[] = {
      {"allocation error", [] { dorv::alloc_error("ma", "CreateMA"); },
       "* Allocation Error :\"ma\", function \"CreateMA()\"\n"},
      {"statistics error", [] { dorv::stat_error("lambda"); }, "* Error : \"lambda\" \n"},
      {"plain exit", [] { dorv::dorv_exit(1); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_marks_written = 0;
    g_hook_armed = true;
    testing::internal::CaptureStderr();
    int status = -1;
    try {
      c.end();
    } catch (const EndCalled& e) {
      status = e.status;
    }
    g_hook_armed = false;
    // Once the handler has handed control back, marks are written again.
    const bool later = dorv::write_progress_mark(".");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(g_marks_written.load(), 0);
    EXPECT_TRUE(later);
    EXPECT_EQ(err, c.message + ".");
  }
  dorv::set_exit_handler(nullptr);
}

}  // namespace
