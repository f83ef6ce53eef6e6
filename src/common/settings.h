// The settings of one run as a value: built once after start-up (command line, composition of
// the inputs, statistics) and then passed by const reference to every stage.  Nothing in it
// changes while the search runs, so two runs, or a kernel under two scoring schemes, can share a
// process.
//
// Scoring: the scoring scheme of the alignment engine (src/align): the 32 x 32 substitution
//   matrix (row = the first letter each caller names, see its header), the two gap costs
//   (negative), the largest absolute score written by the matrix fills (overlapping tuples are
//   charged with it), the band half-width delta of the gapped programmes, the variants that run
//   the banded programme, the trace fill and the greedy extensions (align/banded_vector.h; chosen
//   once at start-up, DORV_KERNEL), with the matrix's scores as bytes for the 16-bit programme
//   (align/banded_narrow.h).
// Settings: the options as parsed (lambda and K as given: negative means computed), the scoring
//   scheme, the effective lambda and K, the seed statistics (rho, W = rho + delta + 1, the
//   neighbour shifts 0, -1, +1, ... of the hit reach test), the seed-breaking flags, the
//   trinucleotide pair tables of the filter and the facts about the inputs that the stages read
//   (text sizes, query chunk sizes, progress-mark budgets).  The run's threads serve the tasks and
//   the text of output formats 1 and 5 (output/writer.h); each task's filter traces its records on
//   filter_threads threads (order/filter.h): the run's threads shared among the tasks of the run,
//   1 (no extra thread) when there are at least as many tasks as threads.
#pragma once
#include <cstdint>
#include <vector>

#include "common/options.h"

namespace dorv {

// The scalar banded programme and its vector versions (align/banded_vector.h).
enum class KernelVariant : int { kScalar = 0, kSse41 = 1, kAvx2 = 2, kAvx512 = 3 };

// The pair scores of the letter codes 0 .. 15 as bytes, for the 16-bit banded programme
// (align/banded_narrow.h: prepare_narrow_scores fills them from the matrix once the matrix is set).
struct NarrowScores {
  alignas(16) int8_t by_query[16][16] = {};    // [query letter][subject letter]
  alignas(16) int8_t by_subject[16][16] = {};  // [subject letter][query letter]
  int64_t most = 0, least = 0;                 // the largest and the smallest of them
  bool ready = false;                          // filled, every score fits a byte, the processor runs `variant`
  KernelVariant variant = KernelVariant::kAvx2;  // the programme's vectors: kAvx2 or kAvx512
};

// The pair scores as 32-bit values, for the narrow layer fill of the stretch trace
// (align/trace_fill.h: prepare_trace_scores fills them once the matrix is set).
struct TraceScores {
  alignas(64) int32_t by_query[32][32] = {};    // [query letter][subject letter]
  alignas(64) int32_t by_subject[32][32] = {};  // [subject letter][query letter]
  int64_t most_abs = 0;                         // the largest absolute score
  bool ready = false;                           // filled, and every score within 2^20
};

struct Scoring {
  int64_t matrix[32][32] = {};
  int64_t gap_open = -16, gap_ext = -4;
  int64_t maxabs = 0;
  int64_t delta = 0;
  KernelVariant kernel = KernelVariant::kScalar;         // banded extensions and bridge
  KernelVariant trace_kernel = KernelVariant::kScalar;   // layer fill of the stretch trace
  KernelVariant greedy_kernel = KernelVariant::kScalar;  // greedy extensions (align/kernel_greedy.h)
  NarrowScores narrow;                                   // byte scores of the 16-bit programme
  TraceScores trace_scores;                              // 32-bit scores of the narrow trace fill
};

struct Settings {
  Options opt;
  Scoring scoring;
  double lambda = 0, K = 0;  // effective Karlin-Altschul parameters
  int64_t threads = 1;       // worker threads of the run (--threads, or the processors available)
  int64_t rho = 0, W = 0;
  std::vector<int64_t> delta_shift;  // 2*delta + 1 entries: 0, -1, +1, -2, +2, ...
  uint8_t seed_breaking[32] = {};    // 1 for codes that cannot lie inside a seed window
  // 64 x 64 trinucleotide pair probabilities row by row, and w ln w of each cell (0 where w <= 0);
  // both empty when the run has none.
  std::vector<double> trinuc_pairs;
  std::vector<double> trinuc_pair_terms;
  // Facts about the inputs.
  int64_t query_size = 0, subject_size = 0, subject_nbchunks = 0;
  std::vector<int64_t> query_chunk_sizes;
  std::vector<int64_t> dots;   // progress-mark budget per query chunk (empty: none)
  int64_t filter_threads = 1;  // threads of each task's statistics trace (order/filter.h)
};

}  // namespace dorv
