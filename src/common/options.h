// The command-line options as values: what the option parser produces, with the defaults of a
// run that gives no option.  Nothing here is derived from the inputs; the settings built after
// start-up (common/settings.h) hold the options together with the values computed from them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dorv {

inline constexpr char kDorvVersion[] = "1.14";  // what -v prints and the partial results files carry
inline constexpr int kMaxSeeds = 32;
inline constexpr int64_t kNeg = -1056964608;        // minus infinity of the dynamic programmes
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
  int64_t gap_open = -16, gap_ext = -4;         // -G
  int64_t xdrop = 25;                           // -X
  double evalue = 10.0;                         // -E
  double lambda = -1.0, K = -1.0;               // -L (negative = computed)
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
  int64_t threads = 0;                          // --threads (0: the processors the process may use)
  int64_t shard = 0, shard_count = 0;           // --shard K/N (0/0: the whole run in this process)
  std::string partial_name;                     // --partial FILE (a shard's results)
  std::vector<std::string> merge_names;         // --merge FILE, one per shard, in the order given
};

}  // namespace dorv
