// The worker thread of one strand for one query chunk, and its progress titles.
#include <pthread.h>

#include <cstdint>
#include <cstdio>

#include "common/feature.h"
#include "common/run.h"
#include "driver/driver.h"
#include "driver/progress.h"
#include "group/regroup.h"
#include "hits/scan.h"
#include "order/order.h"

namespace dorv {

namespace {
// One lock and one counter for each progress step, 0 to 5, shared by the workers of both strands.
pthread_mutex_t g_progress_mutex[6];
int32_t g_progress_count[6] = {0, 0, 0, 0, 0, 0};
}  // namespace

// Must run before the first progress_step, since the mutexes have no static initialiser.
void init_progress() {
  for (auto& m : g_progress_mutex) pthread_mutex_init(&m, nullptr);
}

// Prints a title once enough workers have reached the step. With g_opt.reverse at 2 the first
// arrival only counts and the second prints; at 0 or 1 the first prints. The counters are not
// reset, so later arrivals print again.
void progress_step(int step, const char* text) {
  if (g_opt.selected_chunk < 1) return;
  pthread_mutex_lock(&g_progress_mutex[step]);
  ++g_progress_count[step];
  if (g_progress_count[step] >= g_opt.reverse) {
    std::fprintf(stderr, "%s", text);
    std::fflush(nullptr);
  }
  pthread_mutex_unlock(&g_progress_mutex[step]);
}

void* worker(void* arg) {
  auto* f = static_cast<Feature*>(arg);
  const SequenceData& s1 = g_run.seq1;
  const SequenceData& s2 = g_run.seq2;

  // This branch also serves a single file with several chunks, so g_run.seq2 must be filled in
  // that case too.
  if (g_run.nb_files == 2 || s1.nbchunks > 1) {
    Assemble(f->text, f->length, s2.data, s2.size, s2.nbchunks, s2.chunksize.data(), s2.chunkstart.data(), f);
  } else if (f->reverse) {
    AssembleSelfReverse(f->text, s1.data + s1.chunkstart[f->query_chunk], f->length, f);
  } else {
    AssembleSelf(f->text, f->length, f);
  }

  progress_step(0, "\n\n grouping   ....  ");
  // An empty list skips the work but not the titles, which count arrivals from both strands.
  if (f->ma_first) regroup_windows(f);
  progress_step(1, "finished\n");

  progress_step(2, " filtering   ...  ");
  if (f->ma_first) filter_MA_list(f, f->text, s2.data, s2.chunkstart.data());
  progress_step(3, "finished\n");

  progress_step(4, " sorting   .....  ");
  if (f->ma_first) sort_strand_MA(f);
  progress_step(5, "finished\n");

  const int64_t now = cpu_clock_us();
  f->cpu_postproc += now - f->cpu_stamp;
  f->cpu_stamp = now;
  return nullptr;
}

}  // namespace dorv
