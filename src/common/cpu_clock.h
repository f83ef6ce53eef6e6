// Process CPU clock (all threads) in microseconds, for the CPU totals of the run report.
#pragma once
#include <cstdint>

namespace dorv {

int64_t cpu_clock_us();

}  // namespace dorv
