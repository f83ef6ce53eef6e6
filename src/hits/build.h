// Alignment building: chains of tuples -> scored gapped alignment records.
//
// flush_tuple_lists(): called by the scanner every 16384 subject positions (final = false) and at
// the end of each subject text (final = true); hands the chains that can no longer grow to
// build_alignments and frees their list elements.  Entries of f->last_tuple_ptr_with_diag that name
// a tuple of a handed-over chain are cleared at hand-over.
// check_output_limit(): the -O rule; may raise f->min_score.
// Texts (common/text.h) are passed from their chunk start; query and subject are "the same stored
// text" (self rule) exactly when their identities are equal.  Every setting comes from f->settings.
// check_output_limit() is the only update of the strand's -O histogram (f->MAcount, see
// common/feature.h): candidates are counted in the order the builder meets them.
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

int flush_tuple_lists(const Text& query, const Text& subject, bool final, Feature* f);
int build_alignments(TupleList* chain, const Text& query, const Text& subject, Feature* f);
int check_output_limit(Feature* f, int64_t score);

}  // namespace dorv
