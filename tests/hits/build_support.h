// Shared set-up for the record, kernel and alignment-builder tests: run-wide settings with the
// default scoring (match 5, transition -3, transversion -4, other -4; gaps -16/-4; X 25), rho 135,
// delta 6, W 142, and a Feature with its own extension buffer and -O counters.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "align/kernels.h"
#include "align/trace_stats.h"
#include "common/alphabet.h"
#include "common/feature.h"
#include "common/table.h"
#include "group/group_types.h"
#include "hits/records_ops.h"
#include "support/letters.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

namespace build_test {

using namespace dorv;

// Fills the matrix of g_settings from the default costs: A C G T (U as T) in either case score 5 on
// a match, -3 on a transition (A/G, C/T), -4 on a transversion; every other letter scores -4.
inline void fill_default_matrix() {
  auto base = [](int code) -> int {
    int b = code & 15;
    if (b == kCodeU) return 3;
    return b < 4 ? b : -1;
  };
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) {
      int bi = base(i), bj = base(j);
      int64_t v = -4;
      if (bi >= 0 && bj >= 0) v = bi == bj ? 5 : ((bi ^ bj) == 2 ? -3 : -4);
      g_settings.scoring.matrix[i][j] = v;
    }
  g_settings.scoring.maxabs = 5;
}

using dorv_test::codes;

inline std::string random_dna(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "ACGT"[rng() & 3];
  return s;
}

// Owns a Feature with a full-size work buffer, reading g_settings; frees whatever records remain
// at the end.
struct FeatureBox {
  Feature f{};
  int64_t macount[64] = {};
  GroupWork group{};
  FilterWork filter{};
  // One work buffer serves every box (boxes are used one at a time).
  static int64_t* shared_buffer() {
    static std::vector<int64_t> buffer(kBuffer01Cells, 0);
    return buffer.data();
  }
  explicit FeatureBox(int64_t diag_offset = 0, int64_t min_score = 0) {
    f.settings = &g_settings;
    f.group = &group;
    f.filter = &filter;
    f.buffer01 = shared_buffer();
    f.buffer01_cells = kBuffer01Cells;
    f.MAcount = macount;
    f.min_score = min_score;
    f.diag_offset = diag_offset;
    f.tl_first = f.tl_last = CreateTupleList("tl");
  }
  ~FeatureBox() {
    for (MA* m = f.ma_first; m;) {
      MA* n = m->next;
      FreeMA(m);
      m = n;
    }
    TupleList dummy{f.tl_first, nullptr};
    TupleList* cur = f.tl_first;
    TupleList* tail = f.tl_last;
    while (cur) FreeTupleList(&cur, &dummy, &tail);
  }
  // Appends a chain made of the given tuples (end, diag, size) at the tail of the list.
  TupleList* add_chain(const std::vector<std::vector<int64_t>>& tuples) {
    TupleList* tl = CreateTupleList();
    Tuple* last = nullptr;
    for (const auto& v : tuples) {
      Tuple* t = CreateTuple(v[0], v[1], v[2]);
      if (last)
        last->next = t;
      else
        tl->first = t;
      last = t;
    }
    f.tl_last->next = tl;
    f.tl_last = tl;
    return tl;
  }
  int nb_ma() const {
    int n = 0;
    for (MA* m = f.ma_first; m; m = m->next) ++n;
    return n;
  }
};

// The extension buffer of a box's Feature as the kernels take it.
inline BandBuffer band_of(const Feature& f) { return BandBuffer{f.buffer01, f.buffer01_cells}; }

// Resets g_settings to the test defaults.
inline void reset_for_tests() {
  dorv_test::reset_test_settings();
  fill_default_matrix();
  g_settings.scoring.gap_open = -16;
  g_settings.scoring.gap_ext = -4;
  g_settings.rho = 135;
  g_settings.scoring.delta = 6;
  g_settings.W = 142;
}

}  // namespace build_test
