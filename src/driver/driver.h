// Run driver: start-up, the chunk loop with one task per searched strand, the end of run.
//
// dorv_main(argc, argv): the whole program; returns 0 after a complete run (errors end the process
//   through dorv_exit with status 1).  Start-up reads the command line into the options, reads the
//   inputs, derives the composition tables and statistics, and builds the run's settings value
//   once; every stage then receives it by const reference.
// derive_statistics(opt): the seed and hit-criterion statistics of the options (rate fractions,
//   rho, delta, W = rho + delta + 1 and the neighbour shifts of the reach test).
#pragma once
#include <cstdint>
#include <vector>

#include "common/options.h"

namespace dorv {

struct SeedStatistics {
  int64_t rho = 0, delta = 0, W = 0;
  std::vector<int64_t> shift;  // 2*delta + 1 neighbour shifts: 0, -1, +1, -2, +2, ...
};

int dorv_main(int argc, char** argv);
SeedStatistics derive_statistics(const Options& opt);

}  // namespace dorv
