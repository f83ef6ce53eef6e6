// The per-strand sort (in the task of a strand), the merge of the two strands of a query chunk
// and the merge of a chunk's list into the run's result list (in the driver, chunk by chunk in
// order).
//
// sort_strand_MA(f): sorts the task's list (by criterion, within each run of equal chunk2 when
//   the mode groups by chunks).
// merge_strands_MA(S, forward, reverse, &first, &last, &one_group): hands the two tasks' alignments
//   to the merged list and leaves both tasks' lists empty.  With one_group (optional), also tells
//   whether every merged record has the same group key (order/keys.h), an empty list included; the
//   merged list then ends after *last (what the group sort of a single group leaves), so that the
//   caller may leave that sort out.
// MergeSort_MALists(S, result, first, last): merges one chunk's list into the result list.
#pragma once
#include "common/feature.h"
#include "common/records.h"
#include "common/settings.h"

namespace dorv {

// The run's result list.
struct ResultList {
  MA* first = nullptr;
  MA* last = nullptr;
};

void sort_strand_MA(Feature* f);
void merge_strands_MA(const Settings& S, Feature* forward, Feature* reverse, MA** first, MA** last,
                      bool* one_group = nullptr);
void MergeSort_MALists(const Settings& S, ResultList& result, MA* first, MA* last);

}  // namespace dorv
