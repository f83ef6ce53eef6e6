/*
 * Runs queued jobs on a fixed set of threads, with one mutex guarding the queue, the busy count
 * and the stop flag. Submitting wakes one worker through work_, and each finished job signals
 * idle_ so that wait() tests its condition again. Destruction raises the flag, wakes every thread
 * and joins them once the queue has drained.
 */
#include "driver/pool.h"

#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include "common/messages.h"

namespace dorv {

TaskPool::TaskPool(int workers, int threads) {
  builders_ = std::make_unique<BuildWorkers>(threads);
  for (int k = 0; k < workers; ++k) spaces_.push_back(make_task_space());
  if (builders_->builders() > 0)
    for (auto& space : spaces_) {
      space->pipeline = std::make_unique<BuildPipeline>(builders_.get());
      space->f.pipeline = space->pipeline.get();
    }
  for (auto& space : spaces_) {
    try {
      threads_.emplace_back([this, s = space.get()] { run(s); });
    } catch (const std::system_error&) {
      stop_progress_marks();
      std::fprintf(stderr, "ERROR :  cant create thread\n");
      std::fprintf(stderr, "please use mono-threaded dorv\n");
      dorv_exit(1);
    }
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a worker between testing its condition and going to sleep cannot
    // miss the wake-up.
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(job));
  }
  work_.notify_one();
}

void TaskPool::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void TaskPool::run(TaskSpace* space) {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping
      job = std::move(queue_.front());
      queue_.pop_front();
      // Raised under the same lock as the pop; otherwise wait() could see an empty queue and no
      // busy worker just before this job starts.
      ++busy_;
    }
    builders_->scan_started();
    try {
      job(*space);
    } catch (const std::bad_alloc&) {  // the containers of a task (its plans, lists and tables)
      alloc_error("task", "run_chunks");
    }
    builders_->scan_ended();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    idle_.notify_all();
  }
}

}  // namespace dorv
