// The program's run: start-up in the main thread, the chunk loop with one worker per searched strand,
// then the results and the run report.
#include "driver/driver.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "align/banded_narrow.h"
#include "align/banded_vector.h"
#include "align/kernel_greedy.h"
#include "align/trace_fill.h"
#include "common/feature.h"
#include "common/messages.h"
#include "common/result_stream.h"
#include "common/settings.h"
#include "common/table.h"
#include "driver/chunks.h"
#include "driver/options.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/run_state.h"
#include "driver/shards.h"
#include "driver/tasks.h"
#include "order/filter.h"
#include "order/merge.h"
#include "order/radix_sort.h"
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
  Inputs& in = g_run.inputs;
  if (in.nb_files == 2) option_error("Too many files : \"", arg, "\" is the third one ...");
  if (std::strlen(arg) >= kFileNameBuffer) option_error("File name too long : \"", arg, "\" has more than 16383 bytes");
  std::FILE* f = std::fopen(arg, "r");
  if (!f) option_error("Can't open file \"", arg, "\"");
  std::fclose(f);
  in.file_name[in.nb_files++] = arg;
}

void read_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-')
      parse_option(argc, argv, &i);
    else
      add_file_name(argv[i]);
  }
  if (g_run.inputs.nb_files == 0) option_error("No file found", " ... ", "give at least one file ...");
}

void read_input_files() {
  Inputs& in = g_run.inputs;
  SequenceData& s1 = in.seq1;
  SequenceData& s2 = in.seq2;
  if (in.nb_files == 2) {
    CreateData(in.file_name[0].c_str(), &s1, s1.base_counts, s1.trinuc_counts);
    in.store[0].reset(s1.data);
    CreateData(in.file_name[1].c_str(), &s2, s2.base_counts, s2.trinuc_counts);
    in.store[1].reset(s2.data);
    return;
  }
  // One file: read once into the subject side, counting into the query side's counters, then share
  // the text and chunk tables and copy the counts.
  CreateData(in.file_name[0].c_str(), &s2, s1.base_counts, s1.trinuc_counts);
  in.store[1].reset(s2.data);
  s1.data = s2.data;
  s1.size = s2.size;
  s1.nbchunks = s2.nbchunks;
  s1.chunkname = s2.chunkname;
  s1.chunksize = s2.chunksize;
  s1.chunkstart = s2.chunkstart;
  std::memcpy(s2.base_counts, s1.base_counts, sizeof s1.base_counts);
  std::memcpy(s2.trinuc_counts, s1.trinuc_counts, sizeof s1.trinuc_counts);
}

// The values derived from the inputs once they are read.
struct Derived {
  std::vector<int64_t> dots;
  std::vector<double> trinuc_pairs;
  double lambda = 0, K = 0;
};

Derived derive_from_inputs() {
  Inputs& in = g_run.inputs;
  const SequenceData& s1 = in.seq1;
  const SequenceData& s2 = in.seq2;
  Derived d;
  {
    const std::unique_ptr<int64_t, FreeDeleter> dots(ComputeDotsTable(s1.nbchunks, s1.chunksize.data(), g_opt.reverse));
    d.dots.assign(dots.get(), dots.get() + (s1.nbchunks > 0 ? s1.nbchunks : 1));
  }
  d.trinuc_pairs = computeWordMutationProbabilities(s1.trinuc_counts, s2.trinuc_counts);
  int64_t counts[8];
  for (int b = 0; b < 4; ++b) {
    counts[b] = s1.base_counts[b];
    counts[4 + b] = s2.base_counts[b];
  }
  g_run.base_freq.reset(computeBaseFrequencies(counts));
  g_run.pair_prob.reset(computePairProbabilities(g_run.base_freq.get()));
  if (!g_opt.matrix_from_16 && adjustMatrixToComposition(g_run.matrix.get(), g_run.pair_prob.get()))
    warn("substitution matrix was modified due to sequences composition bias");
  d.lambda = g_opt.lambda;
  d.K = g_opt.K;
  if (g_opt.lambda < 0 && g_opt.K < 0) {
    d.lambda = computeLambda(g_run.matrix.get(), g_run.pair_prob.get());
    d.K = computeK(g_run.matrix.get(), g_run.pair_prob.get(), d.lambda);
  }
  if (g_opt.reverse != 0) {
    in.store[2].reset(
        CreateDataReverseComplement(s1.data, s1.size, s1.nbchunks, s1.chunksize.data(), s1.chunkstart.data()));
    in.rev_text = in.store[2].get();
  }
  return d;
}

void set_chunk_range() {
  const int64_t k = g_opt.selected_chunk;
  if (k >= 1) {
    if (k > g_run.inputs.seq1.nbchunks)
      option_error("selected fastachunk does not exist in\"", g_run.inputs.file_name[0].c_str(),
                   "\" file , please check your -S parameter");
    g_run.next_chunk = k - 1;
    g_run.end_chunk = k;
  } else {
    g_run.next_chunk = 0;
    g_run.end_chunk = g_run.inputs.seq1.nbchunks;
    warn("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
  }
}

// The processors the process may run on (its affinity mask), at least 1 and at most 1024.
int64_t available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : (n > 1024 ? 1024 : n);
}

// How the run's tasks spread over its threads: the chunk tasks (query chunks of the range x
// strands), the workers (no more than the tasks can use, counting the subject ranges a chunk's scan
// can be split into) and the number of those ranges per chunk task.
struct TaskShape {
  int64_t tasks = 1, workers = 1, split = 1;
};

TaskShape task_shape(int64_t threads, const Options& opt, const Inputs& in) {
  TaskShape t;
  const int64_t chunks = opt.selected_chunk >= 1 ? 1 : std::max<int64_t>(1, in.seq1.nbchunks);
  t.tasks = chunks * (opt.reverse == 2 ? 2 : 1);
  const bool second_text = in.nb_files == 2 || in.seq1.nbchunks > 1;
  const int64_t most = t.tasks * (second_text ? std::max<int64_t>(1, in.seq2.nbchunks) : 1);
  t.workers = std::max<int64_t>(1, std::min(threads, most));
  t.split = subject_split(t.tasks, t.workers, second_text, in.seq2.nbchunks);
  return t;
}

Settings build_settings(SeedStatistics&& st, const uint8_t seed_breaking[32], Derived&& d, KernelVariant kernel,
                        KernelVariant narrow) {
  const Inputs& in = g_run.inputs;
  Settings S;
  S.opt = g_opt;
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y) S.scoring.matrix[x][y] = g_run.matrix[x][y];
  S.scoring.gap_open = g_opt.gap_open;
  S.scoring.gap_ext = g_opt.gap_ext;
  S.scoring.maxabs = g_run.maxabs;
  S.scoring.delta = st.delta;
  S.scoring.kernel = kernel;
  S.scoring.trace_kernel = trace_variant_from_environment();
  S.scoring.greedy_kernel = greedy_variant_from_environment();
  if (narrow_programme_wanted()) prepare_narrow_scores(S.scoring, narrow);
  prepare_trace_scores(S.scoring);
  S.lambda = d.lambda;
  S.K = d.K;
  S.threads = g_opt.threads > 0 ? g_opt.threads : available_processors();
  S.rho = st.rho;
  S.W = st.W;
  S.delta_shift = std::move(st.shift);
  for (int c = 0; c < 32; ++c) S.seed_breaking[c] = seed_breaking[c];
  S.trinuc_pairs = std::move(d.trinuc_pairs);
  S.trinuc_pair_terms = mutual_information_terms(S.trinuc_pairs);
  S.query_size = in.seq1.size;
  S.subject_size = in.seq2.size;
  S.subject_nbchunks = in.seq2.nbchunks;
  S.query_chunk_sizes = in.seq1.chunksize;
  S.dots = std::move(d.dots);
  // The tasks of the run (query chunks x strands, each split into subject ranges) share its
  // threads; a task's filter gets its share.
  const TaskShape shape = task_shape(S.threads, S.opt, in);
  S.filter_threads = std::max<int64_t>(1, S.threads / (shape.tasks * shape.split));
  return S;
}

}  // namespace

SeedStatistics derive_statistics(const Options& opt) {
  const double mutation_frac = static_cast<double>(opt.mutation) / 100;
  const double indel_frac = static_cast<double>(opt.indel) / 100;
  const double alpha_frac = static_cast<double>(opt.alpha) / 100;
  SeedStatistics st;
  st.rho = waiting_time_distrib_2(opt.seeds.weight[0] / 2, 1 - mutation_frac, alpha_frac);
  st.delta = compute_delta(st.rho, indel_frac, alpha_frac);
  st.W = st.rho + st.delta + 1;
  st.shift = make_delta_shift(st.delta);
  return st;
}

int dorv_main(int argc, char** argv) {
  track_stderr();
  set_default_seeds(g_opt.seeds);
  g_run.matrix.reset(int_directtable(32, 32));
  fill_matrix_from_costs();
  init_progress();
  read_command_line(argc, argv);
  check_shard_options();
  const KernelVariant kernel = kernel_variant_from_environment();  // before any work: exit 1 when wrong
  const KernelVariant narrow = narrow_variant_from_environment();

  uint8_t seed_breaking[32];
  init_seed_breaking(g_opt.lowercase, seed_breaking);
  SeedStatistics st = derive_statistics(g_opt);
  read_input_files();
  Derived derived = derive_from_inputs();
  g_run.settings =
      std::make_unique<const Settings>(build_settings(std::move(st), seed_breaking, std::move(derived), kernel, narrow));
  const Settings& S = *g_run.settings;
  g_run.start_time = static_cast<int64_t>(std::time(nullptr));
  set_chunk_range();
  if (S.opt.shard_count > 0) {  // a shard writes its partial results file and nothing else
    run_shard(S);
    return 0;
  }
  int64_t merged = 0;  // shards merged (0: the whole run in this process)
  if (!S.opt.merge_names.empty()) {
    merged = run_merge(S);
  } else {
    g_run.pool = std::make_unique<TaskPool>(static_cast<int>(task_shape(S.threads, S.opt, g_run.inputs).workers),
                                            static_cast<int>(S.threads));
    run_chunks(S, *g_run.pool);
    g_run.pool.reset();
  }

  const int64_t g = S.opt.sort_group;
  if (g == 4 || g == 6 || g == 8) radix_sort_MA_groups(S, &g_run.result.first, &g_run.result.last, kGroupTopBit);
  result_stream_begin();
  const OutputCut cut = output_MA_list(S, g_run.inputs, g_run.result.first);
  result_stream_end();
  warn_output_cut(cut);
  g_run.start_time = static_cast<int64_t>(std::time(nullptr)) - g_run.start_time;
  report_parameters(S);
  if (merged > 0) std::fprintf(stderr, "  merged from %ld shard(s)\n", static_cast<long>(merged));
  report_statistics(S);
  return 0;
}

}  // namespace dorv
