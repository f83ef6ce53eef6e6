// Progress marks of the scanning loops: "." on standard error, flushed at once, within a budget
// per query chunk (80, or 40 when both strands print side by side, with a single selected chunk;
// the chunk's entry of the marks table when every chunk is processed).
//
// ShowProgress(done, total, f): prints the marks due when `done` of `total` positions are scanned,
// counting them in f->nb_marks (budget from f->settings and f->query_chunk); with f->quiet_marks
// they are only counted, not printed (a task run a second time).
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

void ShowProgress(int64_t done, int64_t total, Feature* f);

}  // namespace dorv
