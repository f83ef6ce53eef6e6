// The pool of worker threads that runs the tasks of a run.
//
//   TaskPool pool(n, threads);        // n workers (n >= 1), each with its own TaskSpace
//   pool.submit([&](TaskSpace& t) { ... });
//   pool.wait();                      // every job submitted so far has ended
//
// Jobs start in the order they were submitted, each on the first free worker, and run with that
// worker's TaskSpace (its work spaces are reused from job to job, never shared).  submit() and
// wait() are called from one thread, the driver's.  A thread that cannot be created ends the run
// with  ERROR :  cant create thread  (exit status 1).
//
// With threads > 1 the pool also holds the run's chain builders (hits/build_pipeline.h): each
// TaskSpace gets a pipeline to them, so that its scan hands its chains over while it goes on, and
// the builders work only while fewer than `threads` tasks and builders are at work.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/tasks.h"
#include "hits/build_pipeline.h"

namespace dorv {

class TaskPool {
 public:
  using Job = std::function<void(TaskSpace&)>;

  TaskPool(int workers, int threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(Job job);
  void wait();
  int size() const { return static_cast<int>(spaces_.size()); }

 private:
  void run(TaskSpace* space);

  std::unique_ptr<BuildWorkers> builders_;  // outlives the spaces' pipelines
  std::vector<std::unique_ptr<TaskSpace>> spaces_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  int busy_ = 0;
  bool stop_ = false;
};

}  // namespace dorv
