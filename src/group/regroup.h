// Regrouping: joins alignments of one strand that continue each other on nearby diagonals inside
// growing windows (-W min,max and coefficient -w; a coefficient <= 1 switches it off).  Runs in the
// strand's task; ends the Feature's list after its last record.
//
// Alignments of different subject chunks are never joined, so the blocks of equal chunk2 are
// regrouped independently: with more than one stage thread in the settings (filter_threads) and a
// work space f->group_pool, regroup_windows() regroups the blocks at once (common/parallel.h),
// each in a work space of its worker's with counters from zero and its messages kept
// (MessageCapture), then joins them again in list order, adds the counters and writes the
// messages block after block: the list, the counters and the messages are those of the pass in
// order.  The helpers' CPU time counts as post-processing.
//
// The steps of one pass over a block of alignments of the same subject chunk, exposed for tests,
// work on the task's grouping work space (f->group: window queue ma_queue, diagonal tree
// diag_tree, window_size, window_left) and read the gap costs, maxabs, delta and the subject
// length from the task's settings (f->settings):
//
//   main_regroup(prev, &first, f)   one pass with f->group->window_size over the block starting at
//                                   *first (prev: the record before it, null when it is
//                                   f->ma_first).  Frees the records absorbed during the pass,
//                                   updates *first when the block's first record was absorbed, and
//                                   returns the first record after the block (null at the end).
//   window_deleter(a, f)            lets every alignment with right2 < a leave the window, joining it
//                                   with its best customer when each is the other's best partner.
//   enter_window(ma, f)             queues ma in the window and its diagonal entry; returns the new
//                                   diagonal-entry element (with its two tables); the form with
//                                   `last` is given the last tuple of ma's chain (or its ChainTail),
//                                   the form with `at` also gives ma's diagonal entry.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/feature.h"
#include "group/group_types.h"

namespace dorv {

// Work space of the parallel pass, owned by a strand's task and reused from chunk to chunk.
struct GroupPool {
  struct Part {  // one block: its records once regrouped, its counters and messages
    MA* first = nullptr;
    MA* last = nullptr;
    TaskCounters counts;
    std::string messages;
  };
  std::vector<std::unique_ptr<GroupWork>> workers;
  std::vector<MA*> blocks;
  std::vector<Part> parts;
};

void regroup_windows(Feature* f);
MA* main_regroup(MA* prev, MA** first, Feature* f);
void window_deleter(int64_t a, Feature* f);
list_MA* enter_window(MA* ma, Feature* f);
list_MA* enter_window(MA* ma, Feature* f, Tuple* last);
list_MA* enter_window(MA* ma, Feature* f, Tuple* last, diag_entry** at);
list_MA* enter_window(MA* ma, Feature* f, const ChainTail& tail, diag_entry** at);

}  // namespace dorv
