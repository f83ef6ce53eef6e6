/*
 * Holds the run-wide state and resets it by whole-object assignment.
 */
#include "common/run.h"

namespace dorv {

Options g_opt;
RunData g_run;

void reset_run_state() {
  // Fresh objects also cover members added later.
  g_opt = Options();
  g_run = RunData();
}

}  // namespace dorv
