// Progress titles of the workers.  Six steps (grouping, finished, filtering, finished, sorting,
// finished), each with its own counter and mutex, run-wide and never reset.  A step is shown only
// when -S selects one chunk: the worker that brings the step's counter to at least the -r value
// writes the text (so with both strands it appears once, when the second worker arrives).
//
// init_progress() initialises the six mutexes (start-up, before any worker).
// progress_step(S, step, text): step 0..5 in the order above (S: the run's settings, for -S and -r).
#pragma once
#include "common/settings.h"

namespace dorv {

void init_progress();
void progress_step(const Settings& S, int step, const char* text);

}  // namespace dorv
