// Run-wide settings and data.  Everything here is written by the main thread during start-up
// (command line, files, statistics) and only read once the worker threads exist.
//
//   g_opt : the option settings with their defaults (set by the option parser, in command-line order)
//   g_run : data derived for the run (matrix, sequence stores, rho/delta, tables, result list)
//
// reset_run_state() restores every default (used by tests and in-process harnesses).
#pragma once
#include <cstdint>
#include <string>

#include "common/feature.h"
#include "common/records.h"
#include "common/sequence_data.h"

namespace dorv {

inline constexpr int kMaxSeeds = 32;
inline constexpr int64_t kNeg = -1056964608;  // minus infinity of the dynamic programmes
inline constexpr double kLn2 = 0.6931471805599453;  // ln 2, for entropies and bit scores in bits
inline constexpr int64_t kBuffer01Cells = 4194305;

struct Seeds {
  int64_t nb = 0;
  std::string pattern[kMaxSeeds];  // over '#', '@' and '-' once normalised
  int64_t span[kMaxSeeds] = {};
  int64_t weight[kMaxSeeds] = {};  // key bits: 2 per '#', 1 per '@'
  int64_t min_span = 0;
};

struct Options {
  int64_t display = 1;          // -d
  int64_t reverse = 2;          // -r : 0 forward, 1 reverse complement, 2 both
  bool lowercase = false;       // -l
  int64_t sort_value = 70;      // -s raw value
  int64_t sort_criterion = 0;   // value mod 10
  int64_t sort_group = 7;       // value div 10
  bool output_set = false;      // -o given
  std::string output_name;      // -o file name
  int64_t tandem = 16;          // -T
  int64_t nb_output = 1000000;  // -O
  int64_t selected_chunk = 0;   // -S (1-based, 0 = all)
  int64_t preset = 3;           // -M
  int64_t cost_match = 5, cost_transversion = -4, cost_transition = -3, cost_other = -4;  // -C
  bool matrix_from_16 = false;
  int64_t gap_open = -16, gap_ext = -4;  // -G
  int64_t xdrop = 25;                    // -X
  double evalue = 10.0;                  // -E
  double lambda = -1.0, K = -1.0;        // -L (negative = computed)
  int64_t window_min = 64, window_max = 65536;  // -W
  double window_coef = 16.0;                    // -w
  Seeds seeds;                                  // -p
  std::string pattern_arg;                      // the last -p argument as given (for messages)
  int64_t hit_criterion = 2;                    // -c
  double min_entropy = 2.8;                     // -e
  double trim = 0.001;                          // -t
  int64_t mutation = 25;                        // -m (percent)
  int64_t alpha = 5;                            // -a (percent)
  int64_t indel = 8;                            // -i (percent)
};

struct RunData {
  // Input files: [0] first (query side), [1] second (subject side).
  int nb_files = 0;
  std::string file_name[2];
  SequenceData seq1;  // first file
  SequenceData seq2;  // second file (the same text as seq1 with a single file)
  uint8_t* rev_text = nullptr;  // reverse complement of seq1.data (chunk by chunk), when -r != 0

  // Scoring system.
  int64_t** matrix = nullptr;  // 32 x 32, row = first letter given by each caller (see its header)
  int64_t maxabs = 0;          // largest absolute score written by the matrix fills (never lowered)
  uint8_t seed_breaking[32] = {};  // 1 for codes that cannot lie inside a seed window

  // Seed and hit-criterion statistics.
  double mutation_frac = 0, indel_frac = 0, alpha_frac = 0;
  int64_t rho = 0, delta = 0, W = 0;  // W = rho + delta + 1
  int64_t* delta_shift = nullptr;     // 2*delta + 1 entries: 0, -1, +1, -2, +2, ...

  // Tables derived from the inputs.
  int64_t* dots = nullptr;            // progress-mark budget per chunk of the first file
  double** trinuc_pairs = nullptr;    // 64 x 64 trinucleotide pair probabilities
  // w * ln(w) of every cell w of trinuc_pairs (0 where w <= 0), computed once with it; valid only
  // while trinuc_pair_terms_of == trinuc_pairs (the mutual-information sums read it).
  double** trinuc_pair_terms = nullptr;
  double** trinuc_pair_terms_of = nullptr;
  double** base_freq = nullptr;       // 2 x 4
  double** pair_prob = nullptr;       // 4 x 4

  // Chunk loop and results.
  int64_t next_chunk = 0, end_chunk = 0;
  int64_t start_time = 0;  // wall clock seconds; elapsed seconds after the loop
  MA* result_first = nullptr;
  MA* result_last = nullptr;
  Feature* feature[4] = {nullptr, nullptr, nullptr, nullptr};  // forward, reverse, second pair
};

extern Options g_opt;
extern RunData g_run;

void reset_run_state();

// One input file (no header, or one chunk) with the forward strand: the self-comparison loops.
inline bool single_chunk_self_run() { return g_run.nb_files == 1 && g_run.seq1.nbchunks == 1; }

}  // namespace dorv
