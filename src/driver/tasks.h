// The work spaces of a worker, and the stages of one task.
//
// A TaskSpace holds a worker's work record (Feature) with everything it refers to: the extension
// buffer of the alignment builder (4,194,305 cells, not initialised), the regrouping work spaces,
// the filter tables, the parallel filter's work space and, when the run has chain builders, the
// scan's pipeline to them (set by the pool).  make_task_space() makes one with every counter at zero (an
// allocation failure ends the run with its message); the driver points the record at the run's settings, the -O
// histogram to count into and the chunk's texts before each task.
//
// run_task_stages(space): the stages of one task (one strand of one query chunk): scan, regroup,
//   filter, sort; the task's alignment list is left in space.f.ma_first .. ma_last.
// run_range_stages(space, first, end): the part of a task that one range of subject chunks
//   (first .. end - 1) makes: scan, regroup, filter; no progress title, no sort (the driver joins
//   the ranges' lists in order and sorts them).
// run_batch_stages(in, keys, fs, sinks, n, first, end, whole): the tasks of n query chunks of one
//   strand (records fs[k], set up as for a task, on the work spaces of one worker) in one walk of
//   the subject chunks first .. end - 1 (index `keys` of their texts, see AssembleBatch), then each
//   chunk's regroup and filter (and sort, when `whole`), in order, with sinks[k] as the message sink.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "align/trace_stats.h"
#include "common/feature.h"
#include "common/inputs.h"
#include "common/table.h"
#include "group/group_types.h"
#include "group/regroup.h"
#include "hits/build_pipeline.h"
#include "order/filter.h"
#include "seed/keylist.h"

namespace dorv {

struct TaskSpace {
  TaskSpace() = default;
  TaskSpace(const TaskSpace&) = delete;
  TaskSpace& operator=(const TaskSpace&) = delete;
  ~TaskSpace();  // frees the records still on the task's list
  Feature f{};
  std::unique_ptr<int64_t[], FreeDeleter> buffer;
  GroupWork group{};
  GroupPool group_pool;
  FilterWork filter{};
  FilterPool filter_pool;
  const Inputs* inputs = nullptr;
  std::unique_ptr<BuildPipeline> pipeline;  // the scan's hand-over to the run's builders, or null
};

std::unique_ptr<TaskSpace> make_task_space();
void run_task_stages(TaskSpace& space);
void run_range_stages(TaskSpace& space, int64_t first, int64_t end);
void run_batch_stages(const Inputs& in, const BatchKeys& keys, Feature* const* fs, std::string* const* sinks,
                      int64_t n, int64_t first, int64_t end, bool whole);

}  // namespace dorv
