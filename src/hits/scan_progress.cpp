// Progress marks of the scanning loops: "." on standard error, flushed at once, within a budget
// per query chunk (80, or 40 when both strands print side by side, with a single selected chunk;
// the chunk's entry of the marks table when every chunk is processed).
#include <cstdio>

#include "common/run.h"
#include "hits/scan.h"

namespace dorv {

void ShowProgress(int64_t done, int64_t total, Feature* f) {
  int64_t budget = 0;
  if (g_opt.selected_chunk > 0)
    budget = g_opt.reverse == 2 ? 40 : 80;
  else if (g_run.dots)
    budget = g_run.dots[f->query_chunk];
  const double dd = static_cast<double>(done);
  const double dt = static_cast<double>(total);
  const double db = static_cast<double>(budget);
  while (dd * db > static_cast<double>(f->nb_marks) * dt && f->nb_marks < budget) {
    std::fputs(".", stderr);
    std::fflush(stderr);
    ++f->nb_marks;
  }
}

}  // namespace dorv
