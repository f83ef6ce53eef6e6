// Progress marks of the scanning loops: "." on standard error, flushed at once, within a budget
// per query chunk (80, or 40 when both strands print side by side, with a single selected chunk;
// the chunk's entry of the marks table when every chunk is processed).
//
// ShowProgress(done, total, f): prints the marks due when `done` of `total` positions are scanned,
// counting them in f->nb_marks (budget from f->settings and f->query_chunk).  Mark number n (from 0)
// is only counted, not printed, when bit n of f->marks_skip is set (a task run a second time
// prints only the marks its first run did not); the marks printed are set in f->marks_shown.
// marks_due(done, total, f): the number of marks printed once `done` of `total` positions are
// scanned (what f->nb_marks holds then).
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

void ShowProgress(int64_t done, int64_t total, Feature* f);
int64_t marks_due(int64_t done, int64_t total, const Feature* f);

}  // namespace dorv
