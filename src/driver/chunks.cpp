#include "driver/chunks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/messages.h"
#include "driver/progress.h"
#include "driver/run_state.h"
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

}  // namespace

int64_t subject_split(int64_t tasks, int64_t workers, bool second_text, int64_t subject_chunks) {
  if (workers <= 1 || !second_text || subject_chunks <= 1 || tasks <= 0 || tasks >= 2 * workers) return 1;
  return std::min<int64_t>(subject_chunks, (2 * workers + tasks - 1) / tasks);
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
  const int64_t split = S.subject_split;  // the run's task shape (the driver sizes the pool by it)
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
  // before them); so does every task with one worker.
  auto into_run = [&](int64_t c) { return !ahead || (c == begin && whole); };
  for (int64_t c = begin; c < stop; ++c)
    for (int s = 0; s < 2; ++s)
      if (strands[s])
        for (std::size_t r = 0; r < ranges.size(); ++r) submit(c, s, r, !into_run(c), nullptr, true, whole);

  // Merges chunk c: the tasks' messages, counters and lists, in order (the ranges of a split
  // task joined in order, then the task's titles and sort).
  auto merge = [&](int64_t c, std::size_t nb_ranges) {
    Feature parts[2] = {};
    for (int s = 0; s < 2; ++s) {
      if (!strands[s]) continue;
      MA* last = nullptr;
      for (std::size_t r = 0; r < nb_ranges; ++r) {
        TaskResult& res = board.at(static_cast<std::size_t>(c - begin), s, r);
        if (!res.messages.empty()) std::fputs(res.messages.c_str(), stderr);
        g_run.totals[s] += res.counts;
        if (res.first) {
          if (last)
            last->next = res.first;
          else
            parts[s].ma_first = res.first;
          last = res.last;
        }
        res.first = res.last = nullptr;
      }
      if (last) last->next = nullptr;
      parts[s].ma_last = last;
      if (nb_ranges > 1) {
        parts[s].settings = &S;
        for (int step = 0; step < 6; ++step) {
          static const char* const kTitles[6] = {"\n\n grouping   ....  ", "finished\n",
                                                 " filtering   ...  ",     "finished\n",
                                                 " sorting   .....  ",     "finished\n"};
          if (step == 5 && parts[s].ma_first) sort_strand_MA(&parts[s]);  // between its two titles
          progress_step(S, step, kTitles[step]);
        }
      }
    }
    MA* first = nullptr;
    MA* last = nullptr;
    merge_strands_MA(S, &parts[0], &parts[1], &first, &last);
    if (S.opt.sort_group > 4) radix_sort_MA_groups(S, &first, &last, kGroupTopBit);
    MergeSort_MALists(S, g_run.result, first, last);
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
