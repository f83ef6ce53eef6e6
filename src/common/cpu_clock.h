// CPU clock of the calling thread in microseconds: each task times its own phases (the CPU
// totals of the run report).
#pragma once
#include <cstdint>

namespace dorv {

int64_t cpu_clock_us();

}  // namespace dorv
