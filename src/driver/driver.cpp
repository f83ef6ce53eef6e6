// The program's run: start-up in the main thread, the chunk loop with one worker per searched strand,
// then the results and the run report.
#include "driver/driver.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "align/banded_vector.h"
#include "common/feature.h"
#include "common/messages.h"
#include "common/result_stream.h"
#include "common/run.h"
#include "common/table.h"
#include "driver/options.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "order/order.h"
#include "output/writer.h"
#include "seed/seeds.h"
#include "sequence/derive.h"
#include "sequence/reader.h"
#include "stats/gumbel.h"
#include "stats/seedstats.h"

namespace dorv {

namespace {

// File names are kept in buffers of this many bytes (terminator included).
constexpr std::size_t kFileNameBuffer = 16384;
constexpr int64_t kGroupTopBit = 1073741824;  // 2^30

void add_file_name(const char* arg) {
  if (g_run.nb_files == 2) option_error("Too many files : \"", arg, "\" is the third one ...");
  if (std::strlen(arg) >= kFileNameBuffer)
    option_error("File name too long : \"", arg, "\" has more than 16383 bytes");
  std::FILE* f = std::fopen(arg, "r");
  if (!f) option_error("Can't open file \"", arg, "\"");
  std::fclose(f);
  g_run.file_name[g_run.nb_files++] = arg;
}

void read_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-')
      parse_option(argc, argv, &i);
    else
      add_file_name(argv[i]);
  }
  if (g_run.nb_files == 0) option_error("No file found", " ... ", "give at least one file ...");
}

void read_input_files() {
  SequenceData& s1 = g_run.seq1;
  SequenceData& s2 = g_run.seq2;
  if (g_run.nb_files == 2) {
    CreateData(g_run.file_name[0].c_str(), &s1, s1.base_counts, s1.trinuc_counts);
    CreateData(g_run.file_name[1].c_str(), &s2, s2.base_counts, s2.trinuc_counts);
    return;
  }
  // One file: read once into the subject side, counting into the query side's counters, then share
  // the text and chunk tables and copy the counts.
  CreateData(g_run.file_name[0].c_str(), &s2, s1.base_counts, s1.trinuc_counts);
  s1.data = s2.data;
  s1.size = s2.size;
  s1.nbchunks = s2.nbchunks;
  s1.chunkname = s2.chunkname;
  s1.chunksize = s2.chunksize;
  s1.chunkstart = s2.chunkstart;
  std::memcpy(s2.base_counts, s1.base_counts, sizeof s1.base_counts);
  std::memcpy(s2.trinuc_counts, s1.trinuc_counts, sizeof s1.trinuc_counts);
}

void derive_from_inputs() {
  const SequenceData& s1 = g_run.seq1;
  const SequenceData& s2 = g_run.seq2;
  g_run.dots = ComputeDotsTable(s1.nbchunks, s1.chunksize.data());
  g_run.trinuc_pairs = computeWordMutationProbabilities(s1.trinuc_counts, s2.trinuc_counts);
  prepare_mutual_information_terms();
  int64_t counts[8];
  for (int b = 0; b < 4; ++b) {
    counts[b] = s1.base_counts[b];
    counts[4 + b] = s2.base_counts[b];
  }
  g_run.base_freq = computeBaseFrequencies(counts);
  g_run.pair_prob = computePairProbabilities(g_run.base_freq);
  if (!g_opt.matrix_from_16 && adjustMatrixToComposition())
    warn("substitution matrix was modified due to sequences composition bias");
  if (g_opt.lambda < 0 && g_opt.K < 0) {
    g_opt.lambda = computeLambda(g_run.pair_prob);
    g_opt.K = computeK(g_run.pair_prob, g_opt.lambda);
  }
  if (g_opt.reverse != 0)
    g_run.rev_text = CreateDataReverseComplement(s1.data, s1.size, s1.nbchunks, s1.chunksize.data(),
                                                 s1.chunkstart.data());
}

void set_chunk_range() {
  const int64_t k = g_opt.selected_chunk;
  if (k >= 1) {
    if (k > g_run.seq1.nbchunks)
      option_error("selected fastachunk does not exist in\"", g_run.file_name[0].c_str(),
                   "\" file , please check your -S parameter");
    g_run.next_chunk = k - 1;
    g_run.end_chunk = k;
  } else {
    g_run.next_chunk = 0;
    g_run.end_chunk = g_run.seq1.nbchunks;
    warn("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
  }
}

void start_worker(Feature* f, const uint8_t* text, int64_t length, int reverse, int64_t chunk,
                  int64_t threshold) {
  f->ma_first = nullptr;
  f->ma_last = nullptr;
  f->scan_pos = 0;
  f->subject_chunk = 0;
  f->diag_offset = 0;
  f->nb_marks = 0;
  f->min_score = threshold;
  f->text = text;
  f->length = length;
  f->reverse = reverse;
  f->query_chunk = chunk;
  if (pthread_create(&f->thread, nullptr, worker, f) != 0) {
    std::fprintf(stderr, "ERROR :  cant create thread\n");
    std::fprintf(stderr, "please use mono-threaded dorv\n");
    dorv_exit(1);
  }
}

void run_chunk(int64_t i) {
  const SequenceData& s1 = g_run.seq1;
  const int64_t L = s1.chunksize[i];
  const int64_t s = s1.chunkstart[i];
  if (L < g_opt.seeds.min_span)
    option_error("selected query chunk \"", g_run.file_name[0].c_str(),
                 "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
  const int64_t m = g_opt.selected_chunk >= 1 ? L : s1.size;
  const int64_t threshold = computeScoreThreshold(m, g_run.seq2.size, g_opt.K, g_opt.lambda, g_opt.evalue);

  Feature* fwd = g_run.feature[0];
  Feature* rev = g_run.feature[1];
  const bool do_fwd = g_opt.reverse == 0 || g_opt.reverse == 2;
  const bool do_rev = g_opt.reverse == 1 || g_opt.reverse == 2;
  if (!do_fwd) fwd->ma_first = fwd->ma_last = nullptr;
  if (!do_rev) rev->ma_first = rev->ma_last = nullptr;
  if (do_fwd) start_worker(fwd, s1.data + s, L, 0, i, threshold);
  if (do_rev) start_worker(rev, g_run.rev_text + s, L, 1, i, threshold);
  if (do_fwd) pthread_join(fwd->thread, nullptr);
  if (do_rev) pthread_join(rev->thread, nullptr);

  MA* first = nullptr;
  MA* last = nullptr;
  merge_strands_MA(fwd, rev, &first, &last);
  if (g_opt.sort_group > 4) radix_sort_MA_groups(&first, &last, kGroupTopBit);
  MergeSort_MALists(first, last);
}

}  // namespace

void derive_statistics() {
  g_run.mutation_frac = static_cast<double>(g_opt.mutation) / 100;
  g_run.indel_frac = static_cast<double>(g_opt.indel) / 100;
  g_run.alpha_frac = static_cast<double>(g_opt.alpha) / 100;
  g_run.rho = waiting_time_distrib_2(g_opt.seeds.weight[0] / 2, 1 - g_run.mutation_frac, g_run.alpha_frac);
  g_run.delta = compute_delta(g_run.rho, g_run.indel_frac, g_run.alpha_frac);
  g_run.W = g_run.rho + g_run.delta + 1;
  initialise_deltashift();
}

int dorv_main(int argc, char** argv) {
  set_default_seeds();
  g_run.matrix = int_directtable(32, 32);
  fill_matrix_from_costs();
  init_progress();
  read_command_line(argc, argv);
  active_kernel_variant();  // checks DORV_KERNEL before any work (exit status 1 when it is wrong)

  init_seed_breaking(g_opt.lowercase);
  derive_statistics();
  read_input_files();
  derive_from_inputs();
  g_run.start_time = static_cast<int64_t>(std::time(nullptr));
  set_chunk_range();
  for (auto& f : g_run.feature) InitFeature(&f);

  while (g_run.next_chunk < g_run.end_chunk) {
    const int64_t i = g_run.next_chunk;
    g_run.next_chunk = i + 1;
    run_chunk(i);
  }

  const int64_t g = g_opt.sort_group;
  if (g == 4 || g == 6 || g == 8) radix_sort_MA_groups(&g_run.result_first, &g_run.result_last, kGroupTopBit);
  result_stream_begin();
  output_MA_list(g_run.result_first);
  result_stream_end();
  g_run.start_time = static_cast<int64_t>(std::time(nullptr)) - g_run.start_time;
  report_parameters();
  report_statistics();
  return 0;
}

}  // namespace dorv
