// Feature: the per-strand work record.  One is made per strand with InitFeature and reused for
// every query chunk; a worker thread writes only its own Feature and what hangs from it.
// Fields follow the run driver's table; counters and CPU totals accumulate over the whole run.
#pragma once
#include <pthread.h>

#include <cstdint>

#include "common/records.h"
#include "group/group_types.h"

namespace dorv {

struct Feature {
  const uint8_t* text;      // query chunk start (forward text, or reverse-complement text)
  int64_t length;           // query chunk length
  int64_t reverse;          // 0 forward, 1 reverse complement
  int64_t diag_offset;      // Lq for query-vs-subject scans, 0 for the forward self scan
  int64_t* buffer01;        // 4,194,305 cells of extension work space
  int64_t buffer01_cells;   // number of cells of buffer01
  int64_t nb_marks;         // progress marks printed for the current chunk
  int64_t* MAcount;         // 64 counters: candidate scores by bit length (-O rule)
  int64_t min_score;        // score threshold of the current chunk (the -O rule may raise it)
  TupleList* tl_first;
  TupleList* tl_last;
  MA* ma_first;
  MA* ma_last;
  int64_t scan_pos;
  int64_t subject_chunk;
  int64_t query_chunk;
  pthread_t thread;
  int64_t cpu_stamp;
  int64_t cpu_preproc;
  int64_t cpu_chain;
  int64_t cpu_align;
  int64_t cpu_postproc;
  int64_t nb_keys_removed;
  int64_t nb_single_hits;
  int64_t nb_single_hit_tests;
  int64_t nb_single_hit_exts;
  int64_t nb_align_tested;
  int64_t nb_chains_built;
  int64_t nb_align_detected;
  int64_t nb_grouping_tests;
  int64_t nb_align_postpros;
  int64_t nb_align_linked;
  int32_t window_size;
  int32_t window_left;
  ma_queue_t ma_queue;
  avl_tree diag_tree;
  int64_t trinuc_counts[3][64];  // query, subject, match tables of the alignment being filtered
  int64_t** pair_counts;         // 64 x 64 trinucleotide pair counts (int_directtable)
  // Bit j of pair_touched[i] is set when pair_counts[i][j] is counted; once pair_counts_tracked is
  // set (the filter zeroed the whole table), only the cells named here can be non-zero, so the
  // filter clears and sums just those.
  uint64_t pair_touched[64];
  bool pair_counts_tracked;
  // Scanner hand-over table: the scan's last_tuple_ptr_with_diag and its mask, so the alignment
  // builder can clear entries that name tuples of a chain it takes (null outside a scan).
  Tuple** last_tuple_ptr_with_diag;
  int64_t diag_mask;
};

// CPU clock of the calling thread in microseconds: each strand worker times its own phases.
int64_t cpu_clock_us();

}  // namespace dorv
