// The pool of worker threads that runs the tasks of a run.
//
//   TaskPool pool(n);                 // n workers (n >= 1), each with its own TaskSpace
//   pool.submit([&](TaskSpace& t) { ... });
//   pool.wait();                      // every job submitted so far has ended
//
// Jobs start in the order they were submitted, each on the first free worker, and run with that
// worker's TaskSpace (its work spaces are reused from job to job, never shared).  submit() and
// wait() are called from one thread, the driver's.  A thread that cannot be created ends the run
// with  ERROR :  cant create thread  (exit status 1).
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/tasks.h"

namespace dorv {

class TaskPool {
 public:
  using Job = std::function<void(TaskSpace&)>;

  explicit TaskPool(int workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(Job job);
  void wait();
  int size() const { return static_cast<int>(spaces_.size()); }

 private:
  void run(TaskSpace* space);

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
