// The work spaces the driver owns for the tasks of one strand, and the task routine.
//
// A TaskSpace holds the strand's work record (Feature) with everything it refers to: the
// extension buffer of the alignment builder (4,194,305 cells, not initialised), the regrouping
// work space and the filter tables, and the thread that runs the current task.  make_task_space()
// makes one with every counter at zero (an allocation failure ends the run with its message); the driver points the
// record at the run's settings, the strand's -O histogram and the chunk's texts before each task.
//
// worker(space): thread routine of one task (one strand of one query chunk): scan, regroup,
//   filter, sort; the task's alignment list is left in space->f.ma_first .. ma_last.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <memory>

#include "align/trace_stats.h"
#include "common/feature.h"
#include "common/inputs.h"
#include "common/table.h"
#include "group/group_types.h"

namespace dorv {

struct TaskSpace {
  TaskSpace() = default;
  TaskSpace(const TaskSpace&) = delete;
  TaskSpace& operator=(const TaskSpace&) = delete;
  ~TaskSpace();  // frees the records still on the task's list
  Feature f{};
  std::unique_ptr<int64_t[], FreeDeleter> buffer;
  GroupWork group{};
  FilterWork filter{};
  const Inputs* inputs = nullptr;
  pthread_t thread{};
};

std::unique_ptr<TaskSpace> make_task_space();
void* worker(void* space);

}  // namespace dorv
