#include "driver/chunks.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/messages.h"
#include "driver/progress.h"
#include "driver/run_state.h"
#include "driver/tasks.h"
#include "driver/usage.h"
#include "hits/build.h"
#include "hits/records_ops.h"
#include "hits/scan_engine.h"
#include "hits/scan_progress.h"
#include "order/merge.h"
#include "order/radix_sort.h"
#include "stats/gumbel.h"

namespace dorv {

namespace {

constexpr int64_t kGroupTopBit = 1073741824;  // 2^30
// The diagonal cells of a batch's scan at most (when it holds more than one chunk): a batch holds the
// tables of all its chunks at once, each of them the chunk's letters plus a margin of about 16 k
// cells, so a batch of many short chunks needs many more cells than one text of the same letters;
// past the processor's last-level cache every hit's reach test waits on memory.  Many such chunks
// against one subject are scanned faster in two or more walks of the subject.
constexpr int64_t kBatchCells = int64_t{1} << 22;

// What one task (or one subject range of a task) hands back to the driver.
struct TaskResult {
  MA* first = nullptr;
  MA* last = nullptr;
  TaskCounters counts;
  ScoreHistogram own;    // the task's histogram when it runs ahead of its turn
  std::string messages;  // everything it wrote apart from the progress marks
  uint64_t marks_shown[2] = {0, 0};
  bool started = false;
  bool done = false;

  void drop() {
    for (MA* m = first; m;) {
      MA* next = m == last ? nullptr : m->next;
      FreeMA(m);
      m = next;
    }
    first = last = nullptr;
  }
};

// The subject chunks a task of a chunk scans: [first, end).
struct Range {
  int64_t first, end;
};

// The results of the tasks, filled by the workers and read by the driver: [chunk][strand][range].
class Board {
 public:
  Board(std::size_t chunks, std::size_t ranges) : results_(chunks * 2 * ranges), ranges_(ranges) {}
  TaskResult& at(std::size_t chunk, int strand, std::size_t range) {
    return results_[(chunk * 2 + static_cast<std::size_t>(strand)) * ranges_ + range];
  }
  void mark_started(TaskResult& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    r.started = true;
  }
  void mark_done(TaskResult& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    r.done = true;
    changed_.notify_all();
  }
  void wait_done(const TaskResult& r) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return r.done; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TaskResult> results_;
  std::size_t ranges_;
};

// What a task scans and counts into.
struct TaskPlan {
  int64_t chunk;
  int strand;
  int64_t threshold;
  int64_t* histogram;
  const uint64_t* marks_skip;  // marks already shown (null: none)
  bool whole;                  // every subject chunk, with the titles and the sort
  Range range;
};

void run_task(const Settings& S, TaskSpace& t, const TaskPlan& p, TaskResult& r) {
  const Inputs& in = g_run.inputs;
  Feature& f = t.f;
  f.settings = &S;
  f.MAcount = p.histogram;
  f.ma_first = nullptr;
  f.ma_last = nullptr;
  f.scan_pos = 0;
  f.subject_chunk = 0;
  f.diag_offset = 0;
  f.marks_skip[0] = p.marks_skip ? p.marks_skip[0] : 0;
  f.marks_skip[1] = p.marks_skip ? p.marks_skip[1] : 0;
  f.marks_shown[0] = f.marks_shown[1] = 0;
  f.min_score = p.threshold;
  f.text = in.query_text(p.chunk, p.strand);
  f.length = f.text.length;
  f.reverse = p.strand;
  f.query_chunk = p.chunk;
  f.counts = TaskCounters();
  // A range starts with the marks that the scan of the subject chunks before it prints.
  f.nb_marks = p.whole || p.range.first == 0 ? 0 : marks_due(in.seq2.chunkstart[p.range.first], in.seq2.size, &f);
  t.inputs = &in;
  set_message_sink(&r.messages);
  if (p.whole)
    run_task_stages(t);
  else
    run_range_stages(t, p.range.first, p.range.end);
  set_message_sink(nullptr);
  r.first = f.ma_first;
  r.last = f.ma_last;
  f.ma_first = f.ma_last = nullptr;
  r.counts = f.counts;
  // The key index is built by every range; its trimmed keys count once, in the first range.
  if (!p.whole && p.range.first > 0) r.counts.nb_keys_removed = 0;
  r.marks_shown[0] = f.marks_shown[0];
  r.marks_shown[1] = f.marks_shown[1];
}

// The query index of one batch of chunks on one strand, shared by the tasks of its subject ranges:
// built by the first of them to start, freed by the last to end.
struct SharedKeys {
  std::once_flag built;
  BatchKeys keys;
  std::atomic<int64_t> users{0};
};

// What a batch task scans: query chunks [first, end) of one strand over one subject range, each
// counting into the run's histogram of the strand or into its own (own[c - first]).
struct BatchPlan {
  int64_t first, end;
  int strand;
  std::size_t range_index;
  Range range;
  bool whole;
  std::vector<char> own;
};

void run_batch(const Settings& S, TaskSpace& t, const BatchPlan& p, const std::vector<int64_t>& threshold,
               int64_t begin, SharedKeys& shared, Board& board) {
  const Inputs& in = g_run.inputs;
  const int64_t n = p.end - p.first;
  std::vector<Feature> fs(static_cast<std::size_t>(n), t.f);
  std::vector<Feature*> records(static_cast<std::size_t>(n));
  std::vector<std::string*> sinks(static_cast<std::size_t>(n));
  std::vector<Text> texts(static_cast<std::size_t>(n));
  for (int64_t k = 0; k < n; ++k) {
    const int64_t c = p.first + k;
    TaskResult& r = board.at(static_cast<std::size_t>(c - begin), p.strand, p.range_index);
    Feature& f = fs[k];
    f.settings = &S;
    f.MAcount = p.own[k] ? r.own.count : g_run.histogram[p.strand].count;
    f.ma_first = nullptr;
    f.ma_last = nullptr;
    f.scan_pos = 0;
    f.subject_chunk = 0;
    f.diag_offset = 0;
    f.marks_skip[0] = f.marks_skip[1] = 0;
    f.marks_shown[0] = f.marks_shown[1] = 0;
    f.min_score = threshold[c - begin];
    f.text = in.query_text(c, p.strand);
    f.length = f.text.length;
    f.reverse = p.strand;
    f.query_chunk = c;
    f.counts = TaskCounters();
    f.nb_marks = p.range.first == 0 ? 0 : marks_due(in.seq2.chunkstart[p.range.first], in.seq2.size, &f);
    // The build pipeline replays the -O counts of its chains onto one task's histogram and threshold:
    // the chunks of a batch each have their own, so a batch of several builds its chains at hand-over.
    if (n > 1) f.pipeline = nullptr;
    records[k] = &f;
    sinks[k] = &r.messages;
    texts[k] = f.text;
  }
  std::call_once(shared.built, [&] {
    const int64_t start = cpu_clock_us();
    build_batch_keys(texts.data(), n, S, &shared.keys);
    fs[0].counts.cpu_preproc += cpu_clock_us() - start;
  });
  // The trimmed keys of the index count once, in the first range.
  if (p.range_index == 0)
    for (int64_t k = 0; k < n; ++k) fs[k].counts.nb_keys_removed += shared.keys.removed[k];
  run_batch_stages(in, shared.keys, records.data(), sinks.data(), n, p.range.first, p.range.end, p.whole);
  if (shared.users.fetch_sub(1) == 1) shared.keys = BatchKeys();
  for (int64_t k = 0; k < n; ++k) {
    TaskResult& r = board.at(static_cast<std::size_t>(p.first + k - begin), p.strand, p.range_index);
    Feature& f = fs[k];
    r.first = f.ma_first;
    r.last = f.ma_last;
    r.counts = f.counts;
    r.marks_shown[0] = f.marks_shown[0];
    r.marks_shown[1] = f.marks_shown[1];
  }
}

// Whether adding `own` to `run` takes past the -O limit a score class that could have raised the
// chunk's threshold: the rule raises a threshold T at class L only when T is below 2^L - 1, so the
// classes at or below the threshold (the crowded low scores of a run with many chunks) never change
// a result, whatever their counts.
bool crosses(const ScoreHistogram& run, const ScoreHistogram& own, int64_t limit, int64_t threshold) {
  for (int k = 0; k < 64; ++k)
    if (threshold < output_limit_threshold(k) && run.count[k] + own.count[k] > limit) return true;
  return false;
}

// Contiguous ranges of the subject chunks, `n` at most, of about equal letters.
std::vector<Range> subject_ranges(const SequenceData& s2, int64_t n) {
  std::vector<Range> out;
  const int64_t total = std::max<int64_t>(1, s2.chunkstart.empty() ? 0 : s2.size);
  int64_t first = 0;
  for (int64_t k = 1; k <= n && first < s2.nbchunks; ++k) {
    int64_t end = first + 1;
    const int64_t goal = total * k / n;
    while (end < s2.nbchunks && (k == n || s2.chunkstart[end] < goal)) ++end;
    out.push_back({first, end});
    first = end;
  }
  if (!out.empty()) out.back().end = s2.nbchunks;
  return out;
}

// Contiguous batches of the query chunks begin .. stop - 1 scanned in one walk of the subject: about
// `goal` batches (more where the chunks' diagonal cells exceed kBatchCells per batch) of about equal
// letters and cells, none above the letter and table limits unless it holds a single chunk.  A
// batch's scan holds the diagonal tables of all its chunks at once.
std::vector<Range> chunk_batches(const Settings& S, const SequenceData& s1, const SequenceData& s2, int64_t begin,
                                 int64_t stop, int64_t goal) {
  constexpr int64_t kBatchLetters = int64_t{1} << 23;
  constexpr int64_t kBatchTableBytes = int64_t{1} << 28;
  auto table_bytes = [&](int64_t c) {
    const int64_t cells = diag_mask_for(s1.chunksize[c], S.rho, S.scoring.delta) + 1;
    return cells * static_cast<int64_t>(sizeof(int64_t) + sizeof(Tuple*)) + kUsedDiagCapacity * 8;
  };
  int64_t longest = 0;
  for (int64_t c = 0; c < s2.nbchunks; ++c) longest = std::max(longest, s2.chunksize[c]);
  auto table_cells = [&](int64_t c) {
    return static_cast<int64_t>(diag_slots_for(s1.chunksize[c], S.rho, S.scoring.delta, longest).cells);
  };
  int64_t letters = 0, cells = 0;
  for (int64_t c = begin; c < stop; ++c) letters += s1.chunksize[c], cells += table_cells(c);
  goal = std::max({goal, int64_t{1}, (cells + kBatchCells - 1) / kBatchCells});
  const int64_t share = std::max<int64_t>(1, (letters + goal - 1) / goal);
  const int64_t cell_share = std::max<int64_t>(1, (cells + goal - 1) / goal);
  const int64_t most = std::min(share, kBatchLetters);
  std::vector<Range> out;
  int64_t c = begin;
  while (c < stop) {
    int64_t end = c + 1, sum = s1.chunksize[c], bytes = table_bytes(c), in_cells = table_cells(c);
    while (end < stop && sum + s1.chunksize[end] <= most && bytes + table_bytes(end) <= kBatchTableBytes &&
           in_cells + table_cells(end) <= cell_share) {
      sum += s1.chunksize[end];
      bytes += table_bytes(end);
      in_cells += table_cells(end);
      ++end;
    }
    out.push_back({c, end});
    c = end;
  }
  return out;
}

}  // namespace

int64_t subject_split(int64_t tasks, int64_t workers, bool second_text, int64_t subject_chunks) {
  if (workers <= 1 || !second_text || subject_chunks <= 1 || tasks <= 0 || tasks >= 2 * workers) return 1;
  return std::min<int64_t>(subject_chunks, (2 * workers + tasks - 1) / tasks);
}

void merge_chunk_results(const Settings& S, const std::vector<RangeResult> (&ranges)[2]) {
  Feature parts[2] = {};
  for (int s = 0; s < 2; ++s) {
    MA* last = nullptr;
    for (const RangeResult& res : ranges[s]) {
      if (!res.messages->empty()) std::fputs(res.messages->c_str(), stderr);
      g_run.totals[s] += *res.counts;
      if (res.first) {
        if (last)
          last->next = res.first;
        else
          parts[s].ma_first = res.first;
        last = res.last;
      }
    }
    if (last) last->next = nullptr;
    parts[s].ma_last = last;
    if (ranges[s].size() > 1) {
      parts[s].settings = &S;
      static const char* const kTitles[6] = {"\n\n grouping   ....  ", "finished\n", " filtering   ...  ",
                                             "finished\n",             " sorting   .....  ", "finished\n"};
      for (int step = 0; step < 6; ++step) {
        if (step == 5 && parts[s].ma_first) sort_strand_MA(&parts[s]);  // between its two titles
        progress_step(S, step, kTitles[step]);
      }
    }
  }
  MA* first = nullptr;
  MA* last = nullptr;
  // The group sort leaves a list of one group as it is: the merge tells when it is one.
  bool one_group = false;
  merge_strands_MA(S, &parts[0], &parts[1], &first, &last, S.opt.sort_group > 4 ? &one_group : nullptr);
  if (S.opt.sort_group > 4 && !one_group) radix_sort_MA_groups(S, &first, &last, kGroupTopBit);
  MergeSort_MALists(S, g_run.result, first, last);
}

void run_chunks(const Settings& S, TaskPool& pool) {
  const Inputs& in = g_run.inputs;
  const SequenceData& s1 = in.seq1;
  const SequenceData& s2 = in.seq2;
  const int64_t begin = g_run.next_chunk;
  // The chunks up to the first one too small to be indexed (the run ends there).
  int64_t stop = begin;
  while (stop < g_run.end_chunk && s1.chunksize[stop] >= S.opt.seeds.min_span) ++stop;
  const bool strands[2] = {S.opt.reverse == 0 || S.opt.reverse == 2, S.opt.reverse == 1 || S.opt.reverse == 2};
  const int64_t nb_strands = (strands[0] ? 1 : 0) + (strands[1] ? 1 : 0);
  const std::size_t chunks = static_cast<std::size_t>(stop - begin);
  std::vector<int64_t> threshold(chunks);
  for (int64_t c = begin; c < stop; ++c) {
    const int64_t m = S.opt.selected_chunk >= 1 ? s1.chunksize[c] : s1.size;
    threshold[c - begin] = computeScoreThreshold(m, s2.size, S.K, S.lambda, S.opt.evalue);
  }

  // One worker runs the tasks one after the other: every task counts into the run's histograms.
  // Otherwise the chunks after the first run ahead with histograms of their own, and when the
  // chunks' tasks are fewer than twice the workers, a query-versus-subject scan is split into
  // ranges of subject chunks (each range counting on its own).
  const bool ahead = pool.size() > 1;
  const bool second_text = in.nb_files == 2 || s1.nbchunks > 1;
  // Against a second text, the chunks go in batches that walk the subject once (about three tasks per
  // worker, so that the workers end close together; one batch, within its limits, with one worker).
  // Every chunk of a batch counts into a histogram of its own except the first chunk of the range.
  const int64_t goal = ahead ? (3 * pool.size() + nb_strands - 1) / nb_strands : 1;
  std::vector<Range> batches;
  if (second_text)
    batches = chunk_batches(S, s1, s2, begin, stop, goal);
  else
    for (int64_t c = begin; c < stop; ++c) batches.push_back({c, c + 1});
  bool batching = false;
  for (const Range& b : batches) batching = batching || b.end - b.first > 1;
  const int64_t tasks = static_cast<int64_t>(batches.size()) * nb_strands;
  const int64_t split = subject_split(tasks, pool.size(), second_text, s2.nbchunks);
  const std::vector<Range> ranges = split > 1 ? subject_ranges(s2, split) : std::vector<Range>{{0, s2.nbchunks}};
  const bool whole = ranges.size() == 1;

  Board board(chunks, ranges.size());
  std::atomic<bool> cancelled{false};
  auto submit = [&](int64_t c, int s, std::size_t r, bool own, const uint64_t* skip, bool cancellable,
                    bool whole_task) {
    TaskResult& res = board.at(static_cast<std::size_t>(c - begin), s, r);
    res = TaskResult();
    TaskPlan plan{c, s, threshold[c - begin], nullptr, skip, whole_task, ranges[r]};
    pool.submit([&, plan, own, cancellable, r](TaskSpace& t) mutable {
      TaskResult& out = board.at(static_cast<std::size_t>(plan.chunk - begin), plan.strand, r);
      if (!(cancellable && cancelled.load())) {
        board.mark_started(out);
        plan.histogram = own ? out.own.count : g_run.histogram[plan.strand].count;
        run_task(S, t, plan, out);
      }
      board.mark_done(out);
    });
  };
  // The whole tasks of the first chunk count into the run's histograms (nothing is counted
  // before them); so does every task with one worker when no batch holds several chunks.
  auto into_run = [&](int64_t c) { return (!ahead && !batching) || (c == begin && whole); };
  std::vector<std::unique_ptr<SharedKeys>> shared(batches.size() * 2);
  auto submit_batch = [&](std::size_t b, int s, std::size_t r) {
    BatchPlan plan{batches[b].first, batches[b].end, s, r, ranges[r], whole, {}};
    for (int64_t c = plan.first; c < plan.end; ++c) {
      board.at(static_cast<std::size_t>(c - begin), s, r) = TaskResult();
      plan.own.push_back(into_run(c) ? 0 : 1);
    }
    SharedKeys& keys = *shared[b * 2 + static_cast<std::size_t>(s)];
    pool.submit([&, plan = std::move(plan)](TaskSpace& t) {
      auto result = [&](int64_t c) -> TaskResult& {
        return board.at(static_cast<std::size_t>(c - begin), plan.strand, plan.range_index);
      };
      if (!cancelled.load()) {
        for (int64_t c = plan.first; c < plan.end; ++c) board.mark_started(result(c));
        run_batch(S, t, plan, threshold, begin, keys, board);
      } else if (keys.users.fetch_sub(1) == 1) {
        keys.keys = BatchKeys();
      }
      for (int64_t c = plan.first; c < plan.end; ++c) board.mark_done(result(c));
    });
  };
  if (second_text) {
    for (std::size_t b = 0; b < batches.size(); ++b)
      for (int s = 0; s < 2; ++s)
        if (strands[s]) {
          shared[b * 2 + static_cast<std::size_t>(s)] = std::make_unique<SharedKeys>();
          shared[b * 2 + static_cast<std::size_t>(s)]->users = static_cast<int64_t>(ranges.size());
        }
    // The batches of most letters first: the workers then end close together (the results are
    // merged in chunk order whatever order the tasks end in).
    std::vector<std::size_t> order(batches.size());
    std::vector<int64_t> letters(batches.size(), 0);
    for (std::size_t b = 0; b < batches.size(); ++b) {
      order[b] = b;
      for (int64_t c = batches[b].first; c < batches[b].end; ++c) letters[b] += s1.chunksize[c];
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return letters[x] > letters[y]; });
    for (const std::size_t b : order)
      for (int s = 0; s < 2; ++s)
        if (strands[s])
          for (std::size_t r = 0; r < ranges.size(); ++r) submit_batch(b, s, r);
  } else {
    for (int64_t c = begin; c < stop; ++c)
      for (int s = 0; s < 2; ++s)
        if (strands[s])
          for (std::size_t r = 0; r < ranges.size(); ++r) submit(c, s, r, !into_run(c), nullptr, true, whole);
  }

  // Merges chunk c: the tasks' messages, counters and lists, in order.
  auto merge = [&](int64_t c, std::size_t nb_ranges) {
    std::vector<RangeResult> parts[2];
    for (int s = 0; s < 2; ++s) {
      if (!strands[s]) continue;
      for (std::size_t r = 0; r < nb_ranges; ++r) {
        TaskResult& res = board.at(static_cast<std::size_t>(c - begin), s, r);
        parts[s].push_back({&res.messages, &res.counts, res.first, res.last});
        res.first = res.last = nullptr;
      }
    }
    merge_chunk_results(S, parts);
  };

  for (int64_t c = begin; c < stop; ++c) {
    for (int s = 0; s < 2; ++s)
      if (strands[s])
        for (std::size_t r = 0; r < ranges.size(); ++r)
          board.wait_done(board.at(static_cast<std::size_t>(c - begin), s, r));
    // The run's histograms once the chunk's own counts are replayed onto them, range by range.
    bool exact = true;
    ScoreHistogram next[2];
    if (!into_run(c)) {  // (tasks counting into the run's histograms may still be running)
      next[0] = g_run.histogram[0];
      next[1] = g_run.histogram[1];
      for (int s = 0; s < 2; ++s) {
        if (!strands[s]) continue;
        for (std::size_t r = 0; r < ranges.size(); ++r) {
          const ScoreHistogram& own = board.at(static_cast<std::size_t>(c - begin), s, r).own;
          if (crosses(next[s], own, S.opt.nb_output, threshold[c - begin])) exact = false;
          for (int k = 0; k < 64; ++k) next[s].count[k] += own.count[k];
        }
      }
    }
    if (exact) {
      if (!into_run(c)) {
        g_run.histogram[0] = next[0];
        g_run.histogram[1] = next[1];
      }
      merge(c, ranges.size());
      continue;
    }
    // From chunk c on, in order with the run's histograms, every task whole.
    cancelled.store(true);
    pool.wait();
    std::vector<uint64_t> shown(static_cast<std::size_t>(stop - c) * 4, 0);
    for (int64_t k = c; k < stop; ++k)
      for (int s = 0; s < 2; ++s)
        for (std::size_t r = 0; r < ranges.size(); ++r) {
          TaskResult& res = board.at(static_cast<std::size_t>(k - begin), s, r);
          shown[(k - c) * 4 + s * 2] |= res.marks_shown[0];
          shown[(k - c) * 4 + s * 2 + 1] |= res.marks_shown[1];
          res.drop();
        }
    for (int64_t k = c; k < stop; ++k) {
      for (int s = 0; s < 2; ++s)
        if (strands[s]) submit(k, s, 0, false, &shown[(k - c) * 4 + s * 2], false, true);
      pool.wait();
      merge(k, 1);
    }
    break;
  }
  pool.wait();  // every job has let go of the board
  g_run.next_chunk = stop;
  if (stop < g_run.end_chunk)
    option_error("selected query chunk \"", in.file_name[0].c_str(),
                 "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
}

}  // namespace dorv
