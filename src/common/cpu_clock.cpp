#include "common/cpu_clock.h"

#include <ctime>

namespace dorv {

int64_t cpu_clock_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);  // the calling worker's own time
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace dorv
