#include <ctime>

#include "common/cpu_clock.h"

namespace dorv {

int64_t cpu_clock_us() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace dorv
