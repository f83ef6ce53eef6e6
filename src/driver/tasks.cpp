/*
 * Takes one strand of one query chunk from scan to finished alignment list, using memory that
 * belongs to one worker. A task space is built once and its record f is wired to the buffer and
 * pools beside it; each run function then scans into f's list and hands over to finish_stages,
 * which regroups, filters and, for a whole task, sorts. The list stays in f for the caller. The
 * inputs pointer and the texts in f must be set before a run function is called.
 */
#include "driver/tasks.h"

#include <cstdlib>
#include <new>

#include "common/messages.h"
#include "common/settings.h"
#include "driver/progress.h"
#include "group/regroup.h"
#include "hits/records_ops.h"
#include "hits/scan_engine.h"
#include "hits/scan_progress.h"
#include "order/filter.h"
#include "order/merge.h"

namespace dorv {

// The successor is read before FreeMA releases the record, and ma_last ends the walk whatever its
// next link holds.
TaskSpace::~TaskSpace() {
  for (MA* m = f.ma_first; m;) {
    MA* next = m == f.ma_last ? nullptr : m->next;
    FreeMA(m);
    m = next;
  }
}

std::unique_ptr<TaskSpace> make_task_space() {
  std::unique_ptr<TaskSpace> t;
  try {
    t = std::make_unique<TaskSpace>();
  } catch (const std::bad_alloc&) {
    alloc_error("feature", "InitFeature");
  }
  t->buffer.reset(static_cast<int64_t*>(std::malloc(kBuffer01Cells * sizeof(int64_t))));
  if (!t->buffer) alloc_error("feature->buffer01", "initialise_aligment");
  // The record points into the TaskSpace itself, so these addresses hold as long as the heap
  // object lives; moving the unique_ptr does not disturb them.
  Feature& f = t->f;
  f.nb_marks = 1;
  f.buffer01 = t->buffer.get();
  f.buffer01_cells = kBuffer01Cells;
  f.group = &t->group;
  f.group_pool = &t->group_pool;
  f.filter = &t->filter;
  f.filter_pool = &t->filter_pool;
  return t;
}

namespace {

// The stages after the scan of one strand of one query chunk: regroup and filter, and for a whole
// task (not one subject range of it) the sort between the progress titles.
void finish_stages(Feature* f, const Inputs& in, bool whole) {
  const Settings& S = *f->settings;
  if (whole) progress_step(S, 0, "\n\n grouping   ....  ");
  if (f->ma_first) regroup_windows(f);
  if (whole) {
    progress_step(S, 1, "finished\n");
    progress_step(S, 2, " filtering   ...  ");
  }
  // The list is tested again because it is read afresh after regrouping.
  if (f->ma_first) filter_MA_list(f, in);
  if (whole) {
    progress_step(S, 3, "finished\n");
    progress_step(S, 4, " sorting   .....  ");
    if (f->ma_first) sort_strand_MA(f);
    progress_step(S, 5, "finished\n");
  }
  const int64_t now = cpu_clock_us();
  f->counts.cpu_postproc += now - f->cpu_stamp;
  f->cpu_stamp = now;
}

}  // namespace

void run_task_stages(TaskSpace& space) {
  Feature* f = &space.f;
  const Inputs& in = *space.inputs;

  // One file with a single chunk is compared with itself, which has its own scan for each strand;
  // other inputs take the general scan.
  if (in.nb_files == 2 || in.seq1.nbchunks > 1) {
    Assemble(f->text, in, f);
  } else if (f->reverse) {
    AssembleSelfReverse(f->text, in.query_text(f->query_chunk, 0), f);
  } else {
    AssembleSelf(f->text, f);
  }
  finish_stages(f, in, true);
}

void run_range_stages(TaskSpace& space, int64_t first, int64_t end) {
  Feature* f = &space.f;
  const Inputs& in = *space.inputs;
  AssembleRange(f->text, in, first, end, f);
  finish_stages(f, in, false);
}

void run_batch_stages(const Inputs& in, const BatchKeys& keys, Feature* const* fs, std::string* const* sinks,
                      int64_t n, int64_t first, int64_t end, bool whole) {
  AssembleBatch(keys, fs, sinks, n, in, first, end);
  for (int64_t k = 0; k < n; ++k) {
    set_message_sink(sinks[k]);
    // Restarting the stamp here charges record k with its own stages; otherwise record 1 would
    // also pay for the time spent on record 0.
    fs[k]->cpu_stamp = cpu_clock_us();
    finish_stages(fs[k], in, whole);
  }
  set_message_sink(nullptr);
}

}  // namespace dorv
