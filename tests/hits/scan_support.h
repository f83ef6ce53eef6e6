// Helpers of the scanner tests: letter codes from strings, a simple +5/-4 matrix, run settings
// written by hand, and a reference key rule (with the simple-word exclusion of the index).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/alphabet.h"
#include "common/inputs.h"
#include "common/table.h"
#include "seed/seeds.h"
#include "support/letters.h"
#include "support/seed_reference.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

namespace dorv_scan_test {

using namespace dorv;

using dorv_test::codes;
using dorv_test::ref_excluded;
using dorv_test::ref_key;
using dorv_test::set_flags;

// Run settings of the scanner tests: seeds, rho, delta and the shift table, +5/-4 matrix.
inline void setup_run(const std::vector<std::string>& seeds, int64_t rho, int64_t delta, bool lowercase = false) {
  dorv_test::reset_test_settings();
  g_settings.opt.seeds.nb = static_cast<int64_t>(seeds.size());
  for (size_t i = 0; i < seeds.size(); ++i) g_settings.opt.seeds.pattern[i] = seeds[i];
  initialise_seeds(g_settings.opt.seeds);
  g_settings.opt.trim = 0.0;
  set_flags(lowercase);
  g_settings.rho = rho;
  g_settings.scoring.delta = delta;
  g_settings.W = rho + delta + 1;
  std::vector<int64_t>& shift = g_settings.delta_shift;
  shift.assign(static_cast<size_t>(delta >= 0 ? 2 * delta + 1 : 1), 0);
  for (int64_t j = 1; j <= 2 * delta; ++j) shift[static_cast<size_t>(j)] = (j % 2) ? -(j + 1) / 2 : j / 2;
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b)
      g_settings.scoring.matrix[a][b] = base_of(static_cast<uint8_t>(a)) == base_of(static_cast<uint8_t>(b)) ? 5 : -4;
  g_settings.scoring.maxabs = 5;
}

// Inputs whose subject side is the n chunks (sizes, starts) of `text` (total letters in all): a
// second file, or with one_file the same stored text as the query (store 0).
inline Inputs subject_inputs(const uint8_t* text, int64_t total, int64_t n, const int64_t* sizes, const int64_t* starts,
                             bool one_file = false) {
  Inputs in;
  in.nb_files = one_file ? 1 : 2;
  in.seq2.data = const_cast<uint8_t*>(text);
  in.seq2.size = total;
  in.seq2.nbchunks = n;
  in.seq2.chunksize.assign(sizes, sizes + n);
  in.seq2.chunkstart.assign(starts, starts + n);
  return in;
}

// The query text of the scanner tests: chunk 0 of store 0 on the given strand.
inline Text query_of(const uint8_t* p, int64_t n, int32_t strand = 0) { return dorv_test::text_of(p, n, 0, strand, 0); }

}  // namespace dorv_scan_test
