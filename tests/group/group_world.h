// Shared set-up for the regrouping tests: default gap costs (-16, -4), maxabs 5, delta 6, a
// subject of 100000 letters, and a Feature whose alignment list is built by hand.  Alignments are
// given as runs (query start, subject start, size); positions are chunk-relative, ends exclusive,
// and the tuples carry diag = subject end - query end.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/feature.h"
#include "common/messages.h"
#include "group/group_types.h"
#include "hits/records_ops.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

namespace group_test {

using namespace dorv;

struct Seg {
  int64_t qs, ss, size;
};

inline int64_t qe_of(const Tuple* t) { return t->end - t->diag; }

struct ExitCalled {
  int status;
};
[[noreturn]] inline void throwing_exit(int status) { throw ExitCalled{status}; }

inline void reset_group_settings() {
  dorv_test::reset_test_settings();
  g_settings.scoring.gap_open = -16;
  g_settings.scoring.gap_ext = -4;
  g_settings.scoring.maxabs = 5;
  g_settings.scoring.delta = 6;
  g_settings.subject_size = 100000;
}

struct GroupWorld {
  Feature f{};
  GroupWork group{};
  GroupWorld() {
    reset_group_settings();
    f.settings = &g_settings;
    f.group = &group;
  }
  ~GroupWorld() {
    for (MA* m = f.ma_first; m;) {
      MA* n = m->next;
      FreeMA(m);
      m = n;
    }
    dorv_test::reset_test_settings();
  }
  // Appends an alignment made of the runs, from the first run's starts to the last run's ends.
  MA* add(const std::vector<Seg>& runs, int64_t score, int64_t chunk2 = 0) {
    TupleList* tl = CreateTupleList();
    Tuple* last = nullptr;
    for (const Seg& r : runs) {
      Tuple* t = CreateTuple(r.ss + r.size, r.ss - r.qs, r.size);
      if (last)
        last->next = t;
      else
        tl->first = t;
      last = t;
    }
    f.subject_chunk = chunk2;
    const Seg& a = runs.front();
    const Seg& z = runs.back();
    MA* ma = CreateMA(a.qs, a.ss, z.qs + z.size, z.ss + z.size, tl, nullptr, tl->first, last, score, &f);
    TupleList holder{tl, nullptr};
    TupleList* cur = tl;
    TupleList* tail = tl;
    FreeTupleList(&cur, &holder, &tail);
    return ma;
  }
  // The same with the alignment's ends given apart from its runs (extensions reach past the runs).
  MA* add_with_ends(const std::vector<Seg>& runs, int64_t score, int64_t left1, int64_t left2, int64_t right1,
                    int64_t right2) {
    MA* ma = add(runs, score);
    ma->left1 = left1;
    ma->left2 = left2;
    ma->right1 = right1;
    ma->right2 = right2;
    return ma;
  }
  std::vector<MA*> list() const {
    std::vector<MA*> v;
    for (MA* m = f.ma_first; m; m = m->next) v.push_back(m);
    return v;
  }
};

// The runs of an alignment's chain, as (query start, subject start, size).
inline std::vector<std::vector<int64_t>> runs_of(const MA* ma) {
  std::vector<std::vector<int64_t>> v;
  for (const Tuple* t = ma->tuples; t; t = t->next) v.push_back({qe_of(t) - t->size, t->end - t->size, t->size});
  return v;
}

}  // namespace group_test
