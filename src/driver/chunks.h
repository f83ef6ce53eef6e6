// The chunk loop: the tasks of the query chunks (one per searched strand and chunk) run on the
// pool, and their results are merged in chunk order exactly as a run of one task after the other
// merges them (merge of the strands, group sort, MergeSort_MALists into the result list).
//
// run_chunks(S, pool) runs the chunks g_run.next_chunk .. g_run.end_chunk - 1.
//
// Against a second text, consecutive chunks go in batches (about three tasks per worker, a single
// batch with one worker, each within a limit of letters, of diagonal-table memory and of diagonal
// cells, so that the tables of many short chunks stay about as large as one text's); one task scans
// one strand of a batch over one range of subject chunks in one walk of the subject (AssembleBatch),
// the batch's key index built once per strand and shared by its ranges.  Every chunk of a batch counts
// into a histogram of its own (the first chunk of the range excepted), so that the rule below keeps
// the order of the -O counts.
//
// The only dependence between chunks is the -O histogram of each strand (RunData::histogram),
// which is never reset and can raise a chunk's threshold.  The first chunk of the range counts
// into the run's histograms.  The later ones may run ahead, each counting into a histogram of its
// own from zero; when a chunk is merged its histogram is replayed onto the run's: if no score class
// would have gone past the -O limit, the chunk's result is what the run in order gives, and its
// counts are added.  From the first chunk where a class would have gone past it, the loop waits
// for the tasks already started, drops every result from that chunk on, and runs the remaining
// chunks in order with the run's histograms (their progress marks are not printed a second time).
// A task's messages are written when its chunk is merged; a chunk too small to be indexed ends the
// run after the chunks before it, as the loop in order does.
#pragma once
#include <string>
#include <vector>

#include "common/feature.h"
#include "common/records.h"
#include "common/settings.h"
#include "driver/pool.h"

namespace dorv {

void run_chunks(const Settings& S, TaskPool& pool);

// One subject range's results of a strand of a query chunk, as the merge takes them.
struct RangeResult {
  const std::string* messages;  // written to standard error when merged
  const TaskCounters* counts;   // added to the strand's totals
  MA* first;                    // its alignment list (may be empty), joined in order
  MA* last;
};

// Merges one query chunk into the run's result list, as the run in order does: per strand, the
// ranges in order (messages, counters, lists joined; several ranges are then sorted between the
// titles of grouping, filtering and sorting that a whole task prints), the merge of the strands,
// the group sort and MergeSort_MALists.  The chunk loop and the merge of shards share it.
void merge_chunk_results(const Settings& S, const std::vector<RangeResult> (&ranges)[2]);

// The number of ranges of subject chunks that each query chunk's scan is split into, for `tasks`
// chunk tasks (query chunks x strands) on `workers` workers: 1 when one worker runs everything, when
// the tasks already fill the workers (two or more per worker), or when the scan is not against a
// second text of several chunks; otherwise enough ranges for about two tasks per worker.
int64_t subject_split(int64_t tasks, int64_t workers, bool second_text, int64_t subject_chunks);

}  // namespace dorv
