/*
 * Defines the run's global state and its reset to defaults.
 */
#include "driver/run_state.h"

#include "hits/records_ops.h"

namespace dorv {

Options g_opt;
RunData g_run;

void RunData::release_results() {
  FreeMAList(result.first);
  // The destructor calls this again, so no freed pointer may remain.
  result = ResultList();
}

void reset_run_state() {
  g_run.pool.reset();
  g_run.release_results();
  g_opt = Options();
  g_run = RunData();
}

}  // namespace dorv
