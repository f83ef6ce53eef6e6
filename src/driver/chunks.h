// The chunk loop: the tasks of the query chunks (one per searched strand and chunk) run on the
// pool, and their results are merged in chunk order exactly as a run of one task after the other
// merges them (merge of the strands, group sort, MergeSort_MALists into the result list).
//
// run_chunks(S, pool) runs the chunks g_run.next_chunk .. g_run.end_chunk - 1, each query chunk's
// scan split into S.subject_split ranges of subject chunks (the driver's task shape, which also
// sizes the pool).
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
#include "common/settings.h"
#include "driver/pool.h"

namespace dorv {

void run_chunks(const Settings& S, TaskPool& pool);

// The number of ranges of subject chunks that each query chunk's scan is split into, for `tasks`
// chunk tasks (query chunks x strands) on `workers` workers: 1 when one worker runs everything, when
// the tasks already fill the workers (two or more per worker), or when the scan is not against a
// second text of several chunks; otherwise enough ranges for about two tasks per worker.
int64_t subject_split(int64_t tasks, int64_t workers, bool second_text, int64_t subject_chunks);

}  // namespace dorv
