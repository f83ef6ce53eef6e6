// Shards of a run and their merge (see the header).
#include "driver/shards.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "common/messages.h"
#include "common/result_stream.h"
#include "driver/chunks.h"
#include "driver/pool.h"
#include "driver/progress.h"
#include "driver/run_state.h"
#include "driver/tasks.h"
#include "driver/usage.h"
#include "hits/build.h"
#include "hits/records_ops.h"
#include "hits/scan_progress.h"
#include "order/merge.h"
#include "order/radix_sort.h"
#include "stats/gumbel.h"

namespace dorv {

namespace {

constexpr int64_t kGroupTopBit = 1073741824;  // 2^30
constexpr int64_t kTasksPerShard = 4;

[[noreturn]] void run_error(const std::string& text) {
  begin_own_line();
  std::fprintf(stderr, "* Error : %s\n", text.c_str());
  dorv_exit(1);
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

[[noreturn]] void partial_error(const std::string& name, const std::string& text) {
  run_error("partial results file " + quoted(name) + " " + text);
}

// The first query chunk too small to be indexed ends the run's chunks (the run stops there).
int64_t chunk_stop(const Settings& S) {
  int64_t stop = g_run.next_chunk;
  while (stop < g_run.end_chunk && g_run.inputs.seq1.chunksize[stop] >= S.opt.seeds.min_span) ++stop;
  return stop;
}

[[noreturn]] void too_small_chunk() {
  option_error("selected query chunk \"", g_run.inputs.file_name[0].c_str(),
               "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
}

int64_t chunk_threshold(const Settings& S, int64_t chunk) {
  const SequenceData& s1 = g_run.inputs.seq1;
  const int64_t m = S.opt.selected_chunk >= 1 ? s1.chunksize[chunk] : s1.size;
  return computeScoreThreshold(m, g_run.inputs.seq2.size, S.K, S.lambda, S.opt.evalue);
}

// [first, end) of the subject chunks cut into at most n contiguous ranges of about equal letters.
std::vector<std::pair<int64_t, int64_t>> split_subject(const SequenceData& s2, int64_t first, int64_t end, int64_t n) {
  std::vector<std::pair<int64_t, int64_t>> out;
  if (end <= first) return {{first, end}};
  const int64_t from = s2.chunkstart[first];
  const int64_t letters = s2.chunkstart[end - 1] + s2.chunksize[end - 1] - from;
  int64_t a = first;
  for (int64_t k = 1; k <= n && a < end; ++k) {
    int64_t b = a + 1;
    const int64_t goal = from + letters * k / n;
    while (b < end && (k == n || s2.chunkstart[b] < goal)) ++b;
    out.emplace_back(a, b);
    a = b;
  }
  out.back().second = end;
  return out;
}

int64_t letters_of(const SequenceData& s2, int64_t first, int64_t end) {
  return end > first ? s2.chunkstart[end - 1] + s2.chunksize[end - 1] - s2.chunkstart[first] : 0;
}

// Whether counting `own` after `before` takes past the -O limit a score class that could raise
// the threshold (the rule raises a threshold T at class L only when T is below 2^L - 1).
bool raises(const ScoreHistogram& before, const ScoreHistogram& own, int64_t limit, int64_t threshold) {
  for (int k = 0; k < 64; ++k)
    if (threshold < output_limit_threshold(k) && before.count[k] + own.count[k] > limit) return true;
  return false;
}

bool searched(const Settings& S, int s) { return s == 0 ? S.opt.reverse != 1 : S.opt.reverse != 0; }

bool whole_scan(const Inputs& in, const PartialTask& t) { return t.first == 0 && t.end == in.seq2.nbchunks; }

std::vector<PartialInput> describe_inputs(const Inputs& in) {
  std::vector<PartialInput> out;
  for (int i = 0; i < in.nb_files; ++i) {
    PartialInput p;
    p.name = in.file_name[i];
    // A pipe or a device cannot be read a second time: it is recorded as size -1, crc32 0.
    struct stat st {};
    if (stat(p.name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      p.size = -1;
    } else if (!file_crc32(p.name, &p.crc, &p.size)) {
      run_error("cannot read the input file " + quoted(p.name) + " again");
    }
    out.push_back(p);
  }
  return out;
}

// One task of the shard: the stages the chunk loop runs for it, counting into its own histogram.
void run_shard_task(const Settings& S, TaskSpace& t, const PartialTask& task, int64_t threshold,
                    PartialTaskResult& r) {
  const Inputs& in = g_run.inputs;
  const bool whole = whole_scan(in, task);
  Feature& f = t.f;
  f.settings = &S;
  f.MAcount = r.histogram.count;
  f.ma_first = f.ma_last = nullptr;
  f.scan_pos = 0;
  f.subject_chunk = 0;
  f.diag_offset = 0;
  f.marks_skip[0] = f.marks_skip[1] = 0;
  f.marks_shown[0] = f.marks_shown[1] = 0;
  f.min_score = threshold;
  f.text = in.query_text(task.chunk, static_cast<int>(task.strand));
  f.length = f.text.length;
  f.reverse = task.strand;
  f.query_chunk = task.chunk;
  f.counts = TaskCounters();
  f.nb_marks = whole || task.first == 0 ? 0 : marks_due(in.seq2.chunkstart[task.first], in.seq2.size, &f);
  t.inputs = &in;
  set_message_sink(&r.messages);
  if (whole)
    run_task_stages(t);
  else
    run_range_stages(t, task.first, task.end);
  set_message_sink(nullptr);
  r.first = f.ma_first;
  r.last = f.ma_last;
  f.ma_first = f.ma_last = nullptr;
  r.counts = f.counts;
  // The key index is built by every range; its trimmed keys count once, in the first range.
  if (!whole && task.first > 0) r.counts.nb_keys_removed = 0;
}

void free_results(std::vector<PartialTaskResult>& results) {
  for (PartialTaskResult& r : results) {
    for (MA* m = r.first; m;) {
      MA* next = m == r.last ? nullptr : m->next;
      FreeMA(m);
      m = next;
    }
    r.first = r.last = nullptr;
  }
}

std::string read_whole_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) run_error("cannot read partial results file " + quoted(name) + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) run_error("cannot read partial results file " + quoted(name) + ": " + std::strerror(errno));
  return ss.str();
}

// The first option of the vector whose value differs: "(-E 0.001 there, 10 here)".
std::string option_difference(const std::string& there, const std::string& here) {
  std::istringstream a(there), b(here);
  std::string ka, va, kb, vb;
  while (a >> ka >> va && b >> kb >> vb) {
    if (ka != kb) break;
    if (va != vb) return "(" + ka + " " + va + " there, " + vb + " here)";
  }
  return "(\"" + there + "\" there, \"" + here + "\" here)";
}

std::string describe_input(const PartialInput& p) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(p.crc));
  return quoted(p.name) + ", " + std::to_string(p.size) + " bytes, crc32 " + crc;
}

// A partial file's header against this run; every difference ends the run.
void check_header(const std::string& name, const PartialHeader& h, const PartialHeader& want) {
  if (h.version != want.version)
    partial_error(name, "was written by dorv version " + h.version + ", this is version " + want.version);
  if (h.inputs.size() != want.inputs.size())
    partial_error(name, "was made from " + std::to_string(h.inputs.size()) + " input file(s), this run has " +
                            std::to_string(want.inputs.size()));
  for (std::size_t i = 0; i < h.inputs.size(); ++i)
    if (h.inputs[i].size != want.inputs[i].size || h.inputs[i].crc != want.inputs[i].crc)
      partial_error(name, std::string("was made from another ") + (i == 0 ? "first" : "second") + " file (" +
                              describe_input(h.inputs[i]) + " there, " + describe_input(want.inputs[i]) + " here)");
  if (h.options != want.options)
    partial_error(name, "was made with other options " + option_difference(h.options, want.options));
  if (h.shard < 1 || h.shard > h.shard_count) partial_error(name, "is damaged (its shard number)");
}

std::string strand_name(int64_t s) { return s == 0 ? "forward" : "reverse"; }

}  // namespace

std::string option_vector(const Settings& S) {
  const Options& o = S.opt;
  std::string patterns;
  for (int64_t i = 0; i < o.seeds.nb; ++i) patterns += (i ? "," : "") + o.seeds.pattern[i];
  const uint32_t matrix = g_run.option_matrix;
  char line[2048];
  std::snprintf(line, sizeof line,
                "-r %ld -l %d -s %ld -T %ld -O %ld -S %ld -M %ld -C %ld,%ld,%ld,%ld -G %ld,%ld -X %ld -E %.17g "
                "-L %.17g,%.17g -W %ld,%ld -w %.17g -c %ld -e %.17g -t %.17g -m %ld -a %ld -i %ld matrix %08x -p ",
                static_cast<long>(o.reverse), o.lowercase ? 1 : 0, static_cast<long>(o.sort_value),
                static_cast<long>(o.tandem), static_cast<long>(o.nb_output), static_cast<long>(o.selected_chunk),
                static_cast<long>(o.preset), static_cast<long>(o.cost_match), static_cast<long>(o.cost_transversion),
                static_cast<long>(o.cost_transition), static_cast<long>(o.cost_other), static_cast<long>(o.gap_open),
                static_cast<long>(o.gap_ext), static_cast<long>(o.xdrop), o.evalue, o.lambda, o.K,
                static_cast<long>(o.window_min), static_cast<long>(o.window_max), o.window_coef,
                static_cast<long>(o.hit_criterion), o.min_entropy, o.trim, static_cast<long>(o.mutation),
                static_cast<long>(o.alpha), static_cast<long>(o.indel), static_cast<unsigned>(matrix));
  return line + patterns;
}

double shard_task_work(const Inputs& in, const PartialTask& t) {
  const double q = static_cast<double>(in.seq1.chunksize[t.chunk]);
  const bool second_text = in.nb_files == 2 || in.seq1.nbchunks > 1;
  const double s = second_text ? static_cast<double>(letters_of(in.seq2, t.first, t.end)) : q;
  return q + s + q * s / 16384;
}

std::vector<PartialTask> plan_shard_tasks(const Settings& S, const Inputs& in, int64_t begin, int64_t stop,
                                          int64_t shards) {
  const SequenceData& s1 = in.seq1;
  const SequenceData& s2 = in.seq2;
  const bool second_text = in.nb_files == 2 || s1.nbchunks > 1;
  const int64_t nb_strands = (searched(S, 0) ? 1 : 0) + (searched(S, 1) ? 1 : 0);
  auto scan_work = [&](int64_t c, int64_t first, int64_t end) {
    return shard_task_work(in, PartialTask{c, 0, first, end, 0});
  };
  double total = 0;
  for (int64_t c = begin; c < stop; ++c) total += scan_work(c, 0, s2.nbchunks) * static_cast<double>(nb_strands);
  const bool can_split = second_text && s2.nbchunks > 1 && shards > 1;
  const double goal = total / static_cast<double>(kTasksPerShard * shards);

  std::vector<PartialTask> tasks;
  std::vector<double> work;
  for (int64_t c = begin; c < stop; ++c) {
    int64_t n = 1;
    if (can_split && goal > 0) {
      const double parts = scan_work(c, 0, s2.nbchunks) / goal;
      n = parts >= static_cast<double>(s2.nbchunks) ? s2.nbchunks : std::max<int64_t>(1, static_cast<int64_t>(parts + 0.999999));
    }
    const auto ranges = split_subject(s2, 0, s2.nbchunks, n);
    for (int64_t s = 0; s < 2; ++s) {
      if (!searched(S, static_cast<int>(s))) continue;
      for (const auto& [first, end] : ranges) {
        tasks.push_back({c, s, first, end, 0});
        work.push_back(scan_work(c, first, end));
      }
    }
  }
  // Longest first to the least loaded shard.
  std::vector<std::size_t> order(tasks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
  std::vector<double> load(static_cast<std::size_t>(shards), 0.0);
  for (std::size_t i : order) {
    const std::size_t best = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
    tasks[i].shard = static_cast<int64_t>(best) + 1;
    load[best] += work[i];
  }
  return tasks;
}

void check_shard_options() {
  const Options& o = g_opt;
  uint32_t matrix = 0;  // the scores as the options set them, before the composition adjusts them
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y) matrix = matrix * 1000003u + static_cast<uint32_t>(g_run.matrix[x][y]);
  g_run.option_matrix = matrix;
  if (o.shard_count > 0 && o.partial_name.empty())
    option_error("\"", "--shard", "\" is given without \"--partial\" (the file that receives the shard's results)");
  if (o.shard_count == 0 && !o.partial_name.empty())
    option_error("\"", "--partial", "\" is given without \"--shard\"");
  if (o.shard_count > 0 && !o.merge_names.empty())
    option_error("\"", "--merge", "\" cannot be given with \"--shard\"");
  if (o.shard_count > 0 && !result_stream_check(o.partial_name))
    option_error("Can't create file \"", o.partial_name.c_str(), "\"");
}

namespace {

// A part of one of the shard's tasks: the task alone, or a range of its subject chunks.
struct Piece {
  std::size_t result;  // index in the shard's results
  PartialTask task;    // the piece's subject chunks in first .. end
  PartialTaskResult out;
};

void add_piece(PartialTaskResult& r, PartialTaskResult& p) {
  r.messages += p.messages;
  r.counts += p.counts;
  for (int k = 0; k < 64; ++k) r.histogram.count[k] += p.histogram.count[k];
  if (p.first) {
    if (r.last)
      r.last->next = p.first;
    else
      r.first = p.first;
    r.last = p.last;
  }
  p.first = p.last = nullptr;
}

// The shard's tasks on `threads` workers.  When the tasks are fewer than the workers, a task whose
// scan covers several subject chunks is cut into ranges run at once, each counting from zero; the
// ranges of a task give its result when, replayed in order, no range could have had its threshold
// raised by the ones before it; otherwise the task is run again in one piece.
void run_tasks(const Settings& S, const std::vector<PartialTask>& tasks, std::vector<PartialTaskResult>& results) {
  const Inputs& in = g_run.inputs;
  const bool second_text = in.nb_files == 2 || in.seq1.nbchunks > 1;
  const int64_t mine = static_cast<int64_t>(results.size());
  const int64_t cut = mine > 0 && mine < S.threads && second_text ? (2 * S.threads + mine - 1) / mine : 1;
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const PartialTask& t = tasks[static_cast<std::size_t>(results[i].task)];
    for (const auto& [first, end] : split_subject(in.seq2, t.first, t.end, cut)) {
      PartialTask part = t;
      if (cut > 1 && end - first < t.end - t.first) part.first = first, part.end = end;
      pieces.push_back({i, part, PartialTaskResult()});
    }
  }
  auto run_all = [&](std::vector<Piece>& list) {
    // The threads left over by the pieces go to their statistics trace.
    Settings P = S;
    P.filter_threads = std::max<int64_t>(1, S.threads / std::max<int64_t>(1, static_cast<int64_t>(list.size())));
    const int64_t workers = std::max<int64_t>(1, std::min<int64_t>(S.threads, static_cast<int64_t>(list.size())));
    TaskPool pool(static_cast<int>(workers), static_cast<int>(S.threads));
    for (Piece& p : list) {
      const int64_t threshold = chunk_threshold(S, p.task.chunk);
      pool.submit([&P, &p, threshold](TaskSpace& t) { run_shard_task(P, t, p.task, threshold, p.out); });
    }
    pool.wait();
  };
  run_all(pieces);

  std::vector<Piece> again;
  for (std::size_t k = 0; k < pieces.size();) {
    const std::size_t i = pieces[k].result;
    std::size_t e = k;
    while (e < pieces.size() && pieces[e].result == i) ++e;
    PartialTaskResult& r = results[i];
    const PartialTask& t = tasks[static_cast<std::size_t>(r.task)];
    const int64_t threshold = chunk_threshold(S, t.chunk);
    bool exact = true;
    ScoreHistogram before;
    for (std::size_t j = k; j < e; ++j) {
      if (j > k && raises(before, pieces[j].out.histogram, S.opt.nb_output, threshold)) exact = false;
      for (int c = 0; c < 64; ++c) before.count[c] += pieces[j].out.histogram.count[c];
    }
    if (!exact) {
      for (std::size_t j = k; j < e; ++j) {
        std::vector<PartialTaskResult> one(1);
        std::swap(one[0], pieces[j].out);
        free_results(one);
      }
      again.push_back({i, t, PartialTaskResult()});
    } else if (e - k == 1) {
      add_piece(r, pieces[k].out);
    } else {
      for (std::size_t j = k; j < e; ++j) add_piece(r, pieces[j].out);
      if (r.last) r.last->next = nullptr;
      if (whole_scan(in, t)) {  // the stages after the scan of a task in one piece: titles and sort
        Feature f{};
        f.settings = &S;
        f.ma_first = r.first;
        f.ma_last = r.last;
        static const char* const kTitles[6] = {"\n\n grouping   ....  ", "finished\n", " filtering   ...  ",
                                               "finished\n",             " sorting   .....  ", "finished\n"};
        for (int step = 0; step < 6; ++step) {
          if (step == 5 && f.ma_first) sort_strand_MA(&f);  // between its two titles
          progress_step(S, step, kTitles[step]);
        }
        r.first = f.ma_first;
        r.last = f.ma_last;
      }
    }
    k = e;
  }
  if (!again.empty()) {
    run_all(again);
    for (Piece& p : again) add_piece(results[p.result], p.out);
  }
}

}  // namespace

namespace {

// What a shard writes and a merge expects in every header: the version, the options and the inputs
// of this run; the run's chunks [begin, stop) (the whole query in one pass: one that cannot be cut
// ends the run).
PartialHeader run_header(const Settings& S, int64_t* begin, int64_t* stop) {
  *begin = g_run.next_chunk;
  *stop = chunk_stop(S);
  if (*stop < g_run.end_chunk) too_small_chunk();
  PartialHeader h;
  h.version = kDorvVersion;
  h.options = option_vector(S);
  h.inputs = describe_inputs(g_run.inputs);
  return h;
}

}  // namespace

void run_shard(const Settings& S) {
  const Inputs& in = g_run.inputs;
  int64_t begin = 0, stop = 0;
  PartialHeader h = run_header(S, &begin, &stop);
  h.shard = S.opt.shard;
  h.shard_count = S.opt.shard_count;
  h.tasks = plan_shard_tasks(S, in, begin, stop, h.shard_count);

  std::vector<PartialTaskResult> results;
  for (std::size_t i = 0; i < h.tasks.size(); ++i)
    if (h.tasks[i].shard == h.shard) {
      results.emplace_back();
      results.back().task = static_cast<int64_t>(i);
    }
  run_tasks(S, h.tasks, results);
  result_stream_begin();
  PartialWriter w;
  w.header(h);
  for (const PartialTaskResult& r : results) w.task(r);
  w.finish();
  result_stream_end();
  free_results(results);
}

int64_t run_merge(const Settings& S) {
  const Inputs& in = g_run.inputs;
  int64_t begin = 0, stop = 0;
  const PartialHeader want = run_header(S, &begin, &stop);

  // Read and check every file; results[task] once all are read.
  std::vector<PartialTask> tasks;
  std::vector<PartialTaskResult> results;
  std::vector<std::string> holder;  // [shard - 1]: the file that holds it
  int64_t shards = 0;
  std::string first_name;
  for (const std::string& name : S.opt.merge_names) {
    PartialFile file;
    std::string why;
    const PartialFault fault = read_partial(read_whole_file(name), &file, &why);
    switch (fault) {
      case PartialFault::kNone:
        break;
      case PartialFault::kNotPartial:
        run_error(quoted(name) + " is not a dorv partial results file");
      case PartialFault::kOtherFormat:
        partial_error(name, "is in format " + std::to_string(file.header.format) + ", this dorv reads format " +
                                std::to_string(kPartialFormat));
      case PartialFault::kCutShort:
        partial_error(name, "is cut short");
      case PartialFault::kDamaged:
        partial_error(name, "is damaged (" +
                                std::string(why == "checksum" ? "its checksum does not match its contents"
                                                              : "its " + why + " cannot be read") +
                                ")");
    }
    const PartialHeader& h = file.header;
    check_header(name, h, want);
    if (shards == 0) {
      shards = h.shard_count;
      first_name = name;
      tasks = plan_shard_tasks(S, in, begin, stop, shards);
      results.resize(tasks.size());
      holder.assign(static_cast<std::size_t>(shards), std::string());
    } else if (h.shard_count != shards) {
      free_results(file.results);
      run_error("partial results files " + quoted(first_name) + " and " + quoted(name) + " come from runs of " +
                std::to_string(shards) + " and " + std::to_string(h.shard_count) + " shards");
    }
    std::string& held = holder[static_cast<std::size_t>(h.shard - 1)];
    if (!held.empty()) {
      free_results(file.results);
      run_error("partial results files " + quoted(held) + " and " + quoted(name) + " are both shard " +
                std::to_string(h.shard) + "/" + std::to_string(shards));
    }
    held = name;
    if (h.tasks != tasks) {
      free_results(file.results);
      partial_error(name, "lists other tasks than this run divides into");
    }
    // The file holds exactly the tasks of its shard, in task order.
    std::size_t next = 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (tasks[i].shard != h.shard) continue;
      if (next >= file.results.size() || file.results[next].task != static_cast<int64_t>(i)) {
        free_results(file.results);
        partial_error(name, "is damaged (its records do not match its tasks)");
      }
      results[i] = std::move(file.results[next++]);
    }
    if (next != file.results.size()) {
      free_results(file.results);
      partial_error(name, "is damaged (its records do not match its tasks)");
    }
  }
  for (int64_t k = 1; k <= shards; ++k)
    if (holder[static_cast<std::size_t>(k - 1)].empty())
      run_error("shard " + std::to_string(k) + "/" + std::to_string(shards) + " is missing (no --merge file holds it)");

  // The -O histograms in the run's order: a task that counted from zero gives the run's result when
  // the run's counts before it could not raise its threshold (none above the threshold) or when,
  // with them, no class above the threshold passes the limit.
  ScoreHistogram run[2];
  int64_t need = 0;
  const PartialTask* raised = nullptr;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const PartialTask& t = tasks[i];
    const int64_t threshold = chunk_threshold(S, t.chunk);
    ScoreHistogram& h = run[t.strand];
    bool fresh = true;
    for (int k = 0; k < 64; ++k)
      if (threshold < output_limit_threshold(k) && h.count[k] != 0) fresh = false;
    for (int k = 0; k < 64; ++k) {
      const int64_t total = h.count[k] + results[i].histogram.count[k];
      if (threshold < output_limit_threshold(k)) {
        need = std::max(need, total);
        if (!fresh && total > S.opt.nb_output && !raised) raised = &t;
      }
      h.count[k] = total;
    }
  }
  if (raised) {
    free_results(results);
    run_error("with -O " + std::to_string(S.opt.nb_output) + " the score threshold would have been raised in query chunk " +
              std::to_string(raised->chunk + 1) + " (" + strand_name(raised->strand) +
              " strand), which shards cannot reproduce: run the shards again with -O " + std::to_string(need) +
              " or more");
  }

  // The chunks in order, as the chunk loop merges them.
  std::size_t i = 0;
  while (i < tasks.size()) {
    const int64_t c = tasks[i].chunk;
    std::vector<RangeResult> parts[2];
    for (int s = 0; s < 2; ++s)
      for (; i < tasks.size() && tasks[i].chunk == c && tasks[i].strand == s; ++i) {
        PartialTaskResult& r = results[i];
        parts[s].push_back({&r.messages, &r.counts, r.first, r.last});
        r.first = r.last = nullptr;
      }
    merge_chunk_results(S, parts);
  }
  return shards;
}

}  // namespace dorv
