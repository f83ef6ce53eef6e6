// Parallel loop of the stages that treat independent items (the statistics trace of a record, the
// text of an output record): calls fn(i, worker) exactly once for every i in [0, n), spread over at
// most `threads` threads.
//
//   const int64_t helper_cpu_us = parallel_for(n, threads, [&](int64_t i, int worker) { ... });
//
// worker (0 .. min(threads, n) - 1) names the thread that runs the call, so fn can use a work
// space owned per worker (no locking, nothing allocated per item).  The calling thread takes part
// as worker 0; the others are started for the call and joined before it returns.  Items are handed
// out in increasing order in small chunks from a shared counter (dynamic chunking), so a worker
// meets its items in increasing order, and items of very different costs still spread evenly.
// Results are to be written to per-item slots; the caller reads them in item order afterwards.
//
// threads <= 1 (or n <= 1) starts no thread at all: fn(0, 0), fn(1, 0), ... in order on the calling
// thread, exactly a plain loop.  A thread that cannot be started leaves its share to the others.  If
// fn throws, no further chunks are handed out, the threads are joined and the first exception is
// rethrown on the calling thread.  The return value is the CPU time (microseconds) spent by the
// started threads, for the caller's CPU totals (0 when none was started).
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/cpu_clock.h"

namespace dorv {

template <class Fn>
int64_t parallel_for(int64_t n, int64_t threads, Fn&& fn) {
  if (n <= 0) return 0;
  if (threads <= 1 || n == 1) {
    for (int64_t i = 0; i < n; ++i) fn(i, 0);
    return 0;
  }
  const int64_t workers = std::min(threads, n);
  const int64_t grain = std::clamp<int64_t>(n / (workers * 16), 1, 256);
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  std::atomic<int64_t> helper_cpu{0};
  std::mutex error_lock;
  std::exception_ptr error;

  auto run = [&](int worker) {
    try {
      while (!failed.load(std::memory_order_relaxed)) {
        const int64_t begin = next.fetch_add(grain, std::memory_order_relaxed);
        if (begin >= n) return;
        const int64_t end = std::min(n, begin + grain);
        for (int64_t i = begin; i < end; ++i) fn(i, worker);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(error_lock);
      if (!error) error = std::current_exception();
      failed.store(true, std::memory_order_relaxed);
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(workers - 1));
  for (int64_t w = 1; w < workers; ++w) {
    try {
      helpers.emplace_back([&run, &helper_cpu, w] {
        const int64_t start = cpu_clock_us();
        run(static_cast<int>(w));
        helper_cpu.fetch_add(cpu_clock_us() - start, std::memory_order_relaxed);
      });
    } catch (const std::exception&) {
      break;  // no more threads (or no memory for one): the started ones and the caller share the items
    }
  }
  run(0);
  for (std::thread& t : helpers) t.join();
  if (error) std::rethrow_exception(error);
  return helper_cpu.load(std::memory_order_relaxed);
}

}  // namespace dorv
