// Shards and their merge: a run split over several processes (machines of a cluster) whose merged
// output is byte for byte the output of the run in one process.
//
// The run's tasks are its query chunks x searched strands, each scan split into ranges of subject
// chunks; the split and the assignment of the tasks to N shards depend only on the inputs and the
// options (N included), never on --threads or timing: each chunk's scan gets ranges in proportion
// to its share of the run's work (shard_task_work), the whole run about 4N tasks when the scans
// can be split, and the tasks go longest first to the least loaded shard (ties to the lower task
// index and the lower shard).
//
// check_shard_options(): after the command line is read: the combinations of --shard, --partial
//   and --merge (option errors), and for a shard the partial file as the result stream's target.
// run_shard(S): the tasks of shard K (every one counting into an -O histogram of its own from
//   zero, under the thresholds of the whole run) on a pool of --threads workers, then the partial
//   file (order/partial.h) through the result stream.  Ends the run as the chunk loop does when a
//   query chunk is too small to be indexed.
// run_merge(S): reads the --merge files, checks that they are the N shards of this run (version,
//   options, inputs, N, each shard once), replays their -O histograms in the run's order (refusing
//   the merge when the -O rule would have raised a threshold in a shard, with the -O value that
//   avoids it), then merges their lists into g_run.result and their counters into g_run.totals in
//   chunk order, as the chunk loop does.  Returns N.  Every refusal: "* Error : ..." naming the
//   file, exit status 1.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/inputs.h"
#include "common/settings.h"
#include "order/partial.h"

namespace dorv {

void check_shard_options();
void run_shard(const Settings& S);
int64_t run_merge(const Settings& S);

// The estimated work of a task: the letters it indexes and scans, plus its query letters x subject
// letters / 16384 (about the seed hits of unrelated sequences, each costing some scan steps).
double shard_task_work(const Inputs& in, const PartialTask& t);

// The whole run's tasks for `shards` shards (chunks begin .. stop - 1), in run order.
std::vector<PartialTask> plan_shard_tasks(const Settings& S, const Inputs& in, int64_t begin, int64_t stop,
                                          int64_t shards);

// The option vector that a shard and its merge must share (one line; everything that changes the
// results, nothing that only chooses the output or the threads).
std::string option_vector(const Settings& S);

}  // namespace dorv
