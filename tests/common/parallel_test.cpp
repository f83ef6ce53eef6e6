// The parallel loop: every index exactly once whatever the number of threads, per-item results kept
// in item order, each worker meeting its items in increasing order, more threads than items, no item
// at all, the one-thread loop on the calling thread, and an exception carried back to the caller.
// The per-thread captures the parallel stages rely on (warnings, result text) stay on their thread.
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "common/result_stream.h"

namespace {

using dorv::parallel_for;

TEST(ParallelFor, EveryIndexOnceAndResultsInOrder) {
  for (int64_t n : {1, 2, 7, 1000, 20011}) {
    for (int64_t threads : {1, 2, 3, 8}) {
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(n));
      std::vector<int64_t> result(static_cast<std::size_t>(n), -1);
      const int64_t workers = std::min(threads, n);
      std::vector<std::vector<int64_t>> met(static_cast<std::size_t>(workers));
      parallel_for(n, threads, [&](int64_t i, int worker) {
        ASSERT_GE(worker, 0);
        ASSERT_LT(worker, workers);
        seen[static_cast<std::size_t>(i)].fetch_add(1);
        result[static_cast<std::size_t>(i)] = i * i + 1;
        met[static_cast<std::size_t>(worker)].push_back(i);
      });
      for (int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(seen[static_cast<std::size_t>(i)].load(), 1)
            << "n " << n << ", " << threads << " threads, index " << i;
        ASSERT_EQ(result[static_cast<std::size_t>(i)], i * i + 1);
      }
      for (const auto& m : met) EXPECT_TRUE(std::is_sorted(m.begin(), m.end())) << "n " << n << ", " << threads;
    }
  }
}

TEST(ParallelFor, MoreThreadsThanItems) {
  std::vector<std::atomic<int>> seen(3);
  std::atomic<int> top_worker{0};
  parallel_for(3, 8, [&](int64_t i, int worker) {
    seen[static_cast<std::size_t>(i)].fetch_add(1);
    int t = top_worker.load();
    while (worker > t && !top_worker.compare_exchange_weak(t, worker)) {
    }
  });
  for (auto& s : seen) EXPECT_EQ(s.load(), 1);
  EXPECT_LT(top_worker.load(), 3);
}

TEST(ParallelFor, NoItemsNoCall) {
  int calls = 0;
  for (int64_t threads : {1, 4}) {
    EXPECT_EQ(parallel_for(0, threads, [&](int64_t, int) { ++calls; }), 0);
    EXPECT_EQ(parallel_for(-3, threads, [&](int64_t, int) { ++calls; }), 0);
  }
  EXPECT_EQ(calls, 0);
}

// One thread (and one item with any number) is a plain loop on the calling thread.
TEST(ParallelFor, OneThreadIsAPlainLoopOnTheCaller) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int64_t> order;
  const int64_t cpu = parallel_for(50, 1, [&](int64_t i, int worker) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(worker, 0);
    order.push_back(i);
  });
  EXPECT_EQ(cpu, 0);
  ASSERT_EQ(order.size(), 50u);
  for (int64_t i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  parallel_for(1, 8, [&](int64_t, int worker) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(worker, 0);
  });
}

// Four items on four threads run at the same time: each waits until all four have started.
TEST(ParallelFor, TheWorkersRunAtTheSameTime) {
  std::atomic<int> arrived{0};
  std::atomic<bool> all_met{true};
  std::mutex lock;
  std::set<std::thread::id> ids;
  parallel_for(4, 4, [&](int64_t, int) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      ids.insert(std::this_thread::get_id());
    }
    arrived.fetch_add(1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (arrived.load() < 4)
      if (std::chrono::steady_clock::now() > give_up) {
        all_met = false;
        return;
      }
  });
  EXPECT_TRUE(all_met.load());
  EXPECT_EQ(ids.size(), 4u);
}

TEST(ParallelFor, AnExceptionReachesTheCaller) {
  for (int64_t threads : {1, 2, 8}) {
    std::atomic<int> calls{0};
    EXPECT_THROW(parallel_for(10000, threads,
                              [&](int64_t i, int) {
                                calls.fetch_add(1);
                                if (i == 137) throw std::runtime_error("item 137");
                              }),
                 std::runtime_error)
        << threads << " threads";
    EXPECT_GE(calls.load(), 1);
    // The loop is usable again afterwards.
    std::atomic<int64_t> sum{0};
    parallel_for(100, threads, [&](int64_t i, int) { sum.fetch_add(i); });
    EXPECT_EQ(sum.load(), 4950);
  }
}

// Warnings and result text captured on worker threads stay with the worker that made them.
TEST(ThreadCaptures, WarningsAndResultTextStayOnTheirThread) {
  constexpr int64_t kItems = 400;
  constexpr int kThreads = 8;
  std::vector<std::string> text(kThreads);
  std::vector<std::string> warnings(kThreads);
  std::vector<std::string> item_text(kItems), item_warning(kItems);
  std::string main_capture;
  dorv::result_stream_capture(&main_capture);
  parallel_for(kItems, kThreads, [&](int64_t i, int worker) {
    const std::size_t t0 = text[static_cast<std::size_t>(worker)].size();
    const std::size_t w0 = warnings[static_cast<std::size_t>(worker)].size();
    {
      const dorv::ResultTextBuffer into(text[static_cast<std::size_t>(worker)]);
      const dorv::MessageCapture capture(warnings[static_cast<std::size_t>(worker)]);
      dorv::result_printf("record %ld\n", static_cast<long>(i));
      dorv::warn(("warning " + std::to_string(i)).c_str());
    }
    item_text[static_cast<std::size_t>(i)] = text[static_cast<std::size_t>(worker)].substr(t0);
    item_warning[static_cast<std::size_t>(i)] = warnings[static_cast<std::size_t>(worker)].substr(w0);
  });
  dorv::result_write("after\n", 6);  // no buffer bound any more: the stream (captured here)
  dorv::result_stream_capture(nullptr);
  for (int64_t i = 0; i < kItems; ++i) {
    EXPECT_EQ(item_text[static_cast<std::size_t>(i)], "record " + std::to_string(i) + "\n");
    EXPECT_EQ(item_warning[static_cast<std::size_t>(i)], "* Warning : \"warning " + std::to_string(i) + "\" \n");
  }
  EXPECT_EQ(main_capture, "after\n");
}

}  // namespace
