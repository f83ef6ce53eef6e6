// Progress marks of the scanning loops.
#include "hits/scan_progress.h"

#include <cstdio>

#include "common/settings.h"

namespace dorv {

void ShowProgress(int64_t done, int64_t total, Feature* f) {
  int64_t budget = 0;
  const Settings& S = *f->settings;
  if (S.opt.selected_chunk > 0)
    budget = S.opt.reverse == 2 ? 40 : 80;
  else if (!S.dots.empty())
    budget = S.dots[f->query_chunk];
  const double dd = static_cast<double>(done);
  const double dt = static_cast<double>(total);
  const double db = static_cast<double>(budget);
  while (dd * db > static_cast<double>(f->nb_marks) * dt && f->nb_marks < budget) {
    if (!f->quiet_marks) {
      std::fputs(".", stderr);
      std::fflush(stderr);
    }
    ++f->nb_marks;
  }
}

}  // namespace dorv
