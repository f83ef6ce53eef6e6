// Progress titles of the workers: six run-wide counters, each behind its own mutex.
#include "driver/progress.h"

#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "common/messages.h"

namespace dorv {

namespace {
pthread_mutex_t g_progress_mutex[6];
int32_t g_progress_count[6] = {0, 0, 0, 0, 0, 0};
}  // namespace

void init_progress() {
  for (auto& m : g_progress_mutex) pthread_mutex_init(&m, nullptr);
}

void progress_step(const Settings& S, int step, const char* text) {
  if (S.opt.selected_chunk < 1) return;
  pthread_mutex_lock(&g_progress_mutex[step]);
  ++g_progress_count[step];
  if (g_progress_count[step] >= S.opt.reverse) {
    if (write_progress_mark(text)) std::fflush(nullptr);
  }
  pthread_mutex_unlock(&g_progress_mutex[step]);
}

}  // namespace dorv
