// Building chains while the scan goes on: the flush hands the chains that can no longer grow to a
// pipeline, which builds them on a set of worker threads and appends the resulting alignment
// records to the task's list in hand-over order, exactly as building each chain at its hand-over
// would.
//
//   BuildWorkers workers(threads);            // threads - 1 builder threads, shared by the run's scans
//   BuildPipeline pipe(&workers);             // one per scanning task, reused from task to task
//   f->pipeline = &pipe;                      // flush_tuple_lists() then hands chains over to it
//
// The flush calls hand_over() for each chain it takes (the chain is out of the scan's list, its
// diagonal entries released), then commit_ready() (adds whatever is finished, in order, never
// waits) or, at the final flush of a subject text, drain() (waits for and adds everything).
// Chains are handed to the builders in small batches; a batch built while every processor of the
// run is busy (the scans and builders at work already number `threads`) is built at once by the
// scan itself.  A scan that waits in drain() builds waiting batches too.
//
// A chain is built under the threshold f->min_score has when it is handed over, counting its -O
// candidates into a histogram of its own.  When its batch is added, the chain's counts are
// replayed onto the task's histogram: if the threshold is still what it was built under and no
// score class that could raise it goes past the limit, the chain's records, counters, messages and
// counts are exactly those of building it in order, and are added.  Otherwise the chain is built
// again, there and then, from a copy of its tuples taken before its build, with the task's
// histogram and threshold, so the raise and its message happen at the same chain as in order;
// the chains after it were built under the old threshold and are built again the same way.
// A chain makes at most one candidate per tuple, so while the fullest class of the task's
// histogram plus the tuples in flight stays within the limit no chain can fail, and the copy is
// not taken.
// The records a builder makes belong to the task once added; a pipeline has nothing in flight
// once drain() has returned.
// Memory that runs out anywhere in the pipeline (its queues and batches, a builder's work) ends the
// run with the builder's allocation error, from whichever thread meets it first.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/feature.h"
#include "common/text.h"

namespace dorv {

struct BuildBatch;
struct BuildScratch;

class BuildWorkers {
 public:
  // `threads`: the processors of the run (scans and builders together); up to threads - 1
  // builders (none for threads <= 1), started as the batches offered call for them.  A builder
  // that cannot be started or cannot get its extension buffer is done without: the scans build
  // the batches that nobody takes.
  explicit BuildWorkers(int threads);
  ~BuildWorkers();
  BuildWorkers(const BuildWorkers&) = delete;
  BuildWorkers& operator=(const BuildWorkers&) = delete;

  int builders() const { return most_; }  // at most
  // The scans count themselves in while they run (the pool of tasks calls these).
  void scan_started() { busy_.fetch_add(1, std::memory_order_relaxed); }
  void scan_ended() { busy_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  friend class BuildPipeline;
  // Queues the batches for the builders, or returns false when every processor is busy (the
  // caller builds them).
  bool offer(const std::vector<BuildBatch*>& batches);
  // Runs one queued batch with `scratch`, if there is one; returns false when the queue is empty.
  // Called with lock held; releases it while building.  `builder`: called by a builder thread
  // (its CPU time goes to the batch's owner).
  bool run_one(std::unique_lock<std::mutex>& lock, BuildScratch& scratch, bool builder);
  bool run_one(std::unique_lock<std::mutex>& lock, BuildScratch& scratch);
  void loop();
  void wait_done(std::unique_lock<std::mutex>& lock);  // until a batch is done (lock held)

  int limit_;
  int most_;       // builders that may be started
  int alive_ = 0;  // builders started and able to build
  std::atomic<int> busy_{0};
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<BuildBatch*> queue_;
  bool stop_ = false;
  int idle_ = 0;     // builders waiting for a batch
  int waiting_ = 0;  // scans waiting for a batch to be done
  std::vector<std::thread> threads_;
};

class BuildPipeline {
 public:
  explicit BuildPipeline(BuildWorkers* workers);
  ~BuildPipeline();
  BuildPipeline(const BuildPipeline&) = delete;
  BuildPipeline& operator=(const BuildPipeline&) = delete;

  void hand_over(TupleList* chain, int64_t tuples, const Text& query, const Text& subject, Feature* f);
  void commit_ready(Feature* f);
  void drain(Feature* f);

 private:
  void send(Feature* f);
  void offer(Feature* f);
  void wait_front(Feature* f);
  void commit_front(Feature* f);
  BuildBatch* fresh_batch();

  BuildWorkers* workers_;
  std::unique_ptr<BuildScratch> scratch_;  // for batches this scan builds itself
  BuildBatch* filling_ = nullptr;          // the batch being filled (not yet sent)
  int64_t in_flight_tuples_ = 0;           // tuples of the batches sent and not yet added
  std::deque<BuildBatch*> in_flight_;      // sent, in hand-over order
  std::vector<BuildBatch*> unsent_;        // sent, not yet offered to the builders
  std::vector<std::unique_ptr<BuildBatch>> owned_;
  std::vector<BuildBatch*> spare_;
};

}  // namespace dorv
