// Progress marks of the scanning loops.
#include "hits/scan_progress.h"

#include <cstdio>

#include "common/messages.h"
#include "common/settings.h"

namespace dorv {

namespace {

// Upper limit on the marks of one scan; 0 means none are ever due.
int64_t budget_of(const Feature* f) {
  const Settings& S = *f->settings;
  if (S.opt.selected_chunk > 0) return S.opt.reverse == 2 ? 40 : 80;
  if (!S.dots.empty()) return S.dots[f->query_chunk];
  return 0;
}

// Whether mark n is due once `done` of `total` positions are scanned.
inline bool due(int64_t n, int64_t budget, double dd, double dt, double db) {
  // Cross-multiplied form of done/total > n/budget, so a zero total divides nothing. With total
  // 1000 and budget 80, mark 0 is due at position 1 and mark 1 at 13 (1040 > 1000).
  return dd * db > static_cast<double>(n) * dt && n < budget;
}

}  // namespace

void ShowProgress(int64_t done, int64_t total, Feature* f) {
  const int64_t budget = budget_of(f);
  const double dd = static_cast<double>(done);
  const double dt = static_cast<double>(total);
  const double db = static_cast<double>(budget);
  while (due(f->nb_marks, budget, dd, dt, db)) {
    const int64_t n = f->nb_marks;
    // The two mask words cover marks 0 to 127; later ones are printed unconditionally and not
    // recorded.
    const uint64_t bit = n < 128 ? uint64_t{1} << (n & 63) : 0;
    if (!(n < 128 && (f->marks_skip[n >> 6] & bit))) {
      write_progress_mark(".");
      if (n < 128) f->marks_shown[n >> 6] |= bit;
    }
    // Skipped marks count too, otherwise the loop would never end.
    ++f->nb_marks;
  }
}

// Counts from zero with ShowProgress's own test, printing nothing, so a scan starting midway can
// preset nb_marks.
int64_t marks_due(int64_t done, int64_t total, const Feature* f) {
  const int64_t budget = budget_of(f);
  int64_t n = 0;
  while (due(n, budget, static_cast<double>(done), static_cast<double>(total), static_cast<double>(budget))) ++n;
  return n;
}

}  // namespace dorv
