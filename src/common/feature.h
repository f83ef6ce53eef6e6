// Feature: the work record of one task, one strand of one query chunk.
//
// The driver makes one per strand and hands it to the task's stages (scan, build, regroup,
// filter, sort); a task writes only its own record and the work spaces it names.  The record
// holds the task's texts and threshold, the scanner's chain list and hand-over table, the
// alignment list and counters the task returns, and references to what the driver owns for it: the run's settings,
// the extension buffer of the alignment builder, the strand's -O histogram (ScoreHistogram), the
// regrouping work spaces (group/group_types.h, group/regroup.h), the filter's tables (align/trace_stats.h) and the
// parallel filter's work space (order/filter.h).
#pragma once
#include <cstdint>

#include "common/cpu_clock.h"
#include "common/diag_slots.h"
#include "common/records.h"
#include "common/text.h"

namespace dorv {

struct Settings;
struct GroupWork;
struct GroupPool;
struct FilterWork;
struct FilterPool;
class BuildPipeline;

// The -O rule's counts of candidate scores by bit length, one histogram per strand, never reset
// between query chunks: the threshold of a chunk can depend on every candidate counted before it
// on its strand, in the order the builder meets them.  check_output_limit() (hits/build.h) is
// the only place that counts into it and raises the threshold.
struct ScoreHistogram {
  int64_t count[64] = {};
};

// The counters and CPU totals of one task (CPU times in microseconds).  A task counts from zero;
// the driver adds each task's counts to its strand's totals once the task has ended.
struct TaskCounters {
  int64_t cpu_preproc = 0;
  int64_t cpu_chain = 0;
  int64_t cpu_align = 0;
  int64_t cpu_postproc = 0;
  int64_t nb_keys_removed = 0;
  int64_t nb_single_hits = 0;
  int64_t nb_single_hit_tests = 0;
  int64_t nb_single_hit_exts = 0;
  int64_t nb_align_tested = 0;
  int64_t nb_chains_built = 0;
  int64_t nb_align_detected = 0;
  int64_t nb_grouping_tests = 0;
  int64_t nb_align_postpros = 0;
  int64_t nb_align_linked = 0;

  TaskCounters& operator+=(const TaskCounters& o) {
    cpu_preproc += o.cpu_preproc;
    cpu_chain += o.cpu_chain;
    cpu_align += o.cpu_align;
    cpu_postproc += o.cpu_postproc;
    nb_keys_removed += o.nb_keys_removed;
    nb_single_hits += o.nb_single_hits;
    nb_single_hit_tests += o.nb_single_hit_tests;
    nb_single_hit_exts += o.nb_single_hit_exts;
    nb_align_tested += o.nb_align_tested;
    nb_chains_built += o.nb_chains_built;
    nb_align_detected += o.nb_align_detected;
    nb_grouping_tests += o.nb_grouping_tests;
    nb_align_postpros += o.nb_align_postpros;
    nb_align_linked += o.nb_align_linked;
    return *this;
  }
};

struct Feature {
  const Settings* settings;  // the run's settings (read only)
  Text text;                 // query chunk (forward text, or reverse-complement text)
  int64_t length;            // query chunk length
  int64_t reverse;           // 0 forward, 1 reverse complement
  int64_t diag_offset;       // Lq for query-vs-subject scans, 0 for the forward self scan
  int64_t* buffer01;         // 4,194,305 cells of extension work space
  int64_t buffer01_cells;    // number of cells of buffer01
  int64_t nb_marks;          // progress marks printed for the current chunk
  uint64_t marks_skip[2];    // marks (by number) counted without being printed: already shown
  uint64_t marks_shown[2];   // marks (by number) this task printed
  int64_t* MAcount;          // the strand's ScoreHistogram counts (-O rule)
  int64_t min_score;         // score threshold of the current chunk (the -O rule may raise it)
  TupleList* tl_first;
  TupleList* tl_last;
  MA* ma_first;
  MA* ma_last;
  int64_t scan_pos;
  int64_t subject_chunk;
  int64_t query_chunk;
  int64_t cpu_stamp;
  TaskCounters counts;      // this task's counters
  GroupWork* group;         // regrouping work space
  GroupPool* group_pool;    // work space of the parallel regrouping (group/regroup.h), or null
  FilterWork* filter;       // filter tables
  FilterPool* filter_pool;  // work space of the parallel filter (order/filter.h), or null
  // Scanner hand-over table: the scan's last_tuple_ptr_with_diag and its slots, so the alignment
  // builder can clear entries that name tuples of a chain it takes (null outside a scan).
  Tuple** last_tuple_ptr_with_diag;
  DiagSlots diag_slots;
  // Where the flush hands its chains (hits/build_pipeline.h), or null: the flush builds them itself.
  BuildPipeline* pipeline;
};

}  // namespace dorv
