// Run report on standard error, written once at the end of a complete run (after the results),
// in the main thread once every worker has ended.
//
// report_parameters(): input files (size and GC content; the selected chunk under -S k), seeds,
//   original costs, the A/C/G/T block of the matrix as adjusted to the composition, gap costs,
//   X-drop value and rates.
// report_statistics(): lambda, K, rho, delta, then one section of counters and CPU times for the
//   forward/reverse strand totals (g_run.totals; a second section for the second pair under -S 0)
//   and the elapsed wall-clock seconds (g_run.start_time holds them by then).  CPU times are
//   microseconds printed as seconds; a time line's share is (forward + reverse) / (all eight times
//   + 1e-6 s), truncated.
// The settings are the run's (lambda, K, rho, delta, matrix and options); inputs, counters and
// times come from the driver's run state.
#pragma once
#include "common/settings.h"

namespace dorv {

void report_parameters(const Settings& S);
void report_statistics(const Settings& S);

}  // namespace dorv
