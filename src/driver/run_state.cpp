#include "driver/run_state.h"

#include "hits/records_ops.h"

namespace dorv {

Options g_opt;
RunData g_run;

void RunData::release_results() {
  for (MA* m = result.first; m;) {
    MA* next = m->next;
    FreeMA(m);
    m = next;
  }
  result = ResultList();
}

void reset_run_state() {
  g_run.pool.reset();
  g_run.release_results();
  g_opt = Options();
  g_run = RunData();
}

}  // namespace dorv
