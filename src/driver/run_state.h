// The state of the run that the driver and the option parser keep while they set it up; no other
// stage reads it.  The stages receive the settings value built from it after start-up
// (common/settings.h), the inputs and their task's work record.
//
//   g_opt : the option settings with their defaults (set by the option parser, in command-line order)
//   g_run : the run's inputs, the working substitution matrix of the option parser, the composition
//           tables, the chunk loop, the strands' work records and -O histograms, the result list
//
// reset_run_state() releases everything and restores every default (tests and in-process
// harnesses).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/feature.h"
#include "common/inputs.h"
#include "common/options.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/table.h"
#include "driver/pool.h"
#include "driver/tasks.h"
#include "order/merge.h"

namespace dorv {

struct RunData {
  Inputs inputs;

  // Scoring system as the option parser builds it.
  RowTable<int64_t> matrix;  // 32 x 32, row = first letter given by each caller (see its header)
  int64_t maxabs = 0;        // largest absolute score written by the matrix fills (never lowered)
  uint32_t option_matrix = 0;  // a hash of the matrix as the options left it (before the composition)

  // Composition of the inputs.
  RowTable<double> base_freq;  // 2 x 4
  RowTable<double> pair_prob;  // 4 x 4

  // The run's settings, built once after start-up and read only from then on.
  std::unique_ptr<const Settings> settings;

  // Chunk loop and results.
  int64_t next_chunk = 0, end_chunk = 0;
  int64_t start_time = 0;  // wall clock seconds; elapsed seconds after the loop
  ResultList result;
  // The -O histogram of each strand (forward, reverse), never reset between query chunks.
  ScoreHistogram histogram[2];
  // The worker threads and their work spaces.
  std::unique_ptr<TaskPool> pool;
  // Counters of the strands, the tasks' counts added in chunk order: forward, reverse, and the
  // second pair the report shows under -S 0.
  TaskCounters totals[4];

  RunData() = default;
  RunData(RunData&&) = default;
  RunData& operator=(RunData&&) = default;
  ~RunData() { release_results(); }
  void release_results();  // frees the result list
};

extern Options g_opt;
extern RunData g_run;

void reset_run_state();

}  // namespace dorv
