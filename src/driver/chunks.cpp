#include "driver/chunks.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "common/messages.h"
#include "driver/run_state.h"
#include "driver/usage.h"
#include "hits/build.h"
#include "hits/records_ops.h"
#include "order/merge.h"
#include "order/radix_sort.h"
#include "stats/gumbel.h"

namespace dorv {

namespace {

constexpr int64_t kGroupTopBit = 1073741824;  // 2^30

// What one task hands back to the driver.
struct TaskResult {
  MA* first = nullptr;
  MA* last = nullptr;
  TaskCounters counts;
  ScoreHistogram own;    // the task's histogram when it runs ahead of its chunk's turn
  std::string messages;  // everything it wrote apart from the progress marks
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

// The results of the chunks, filled by the workers and read by the driver.
class Board {
 public:
  explicit Board(std::size_t chunks) : results_(chunks) {}
  TaskResult& at(std::size_t chunk, int strand) { return results_[chunk][strand]; }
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
  bool started(const TaskResult& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    return r.started;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::array<TaskResult, 2>> results_;
};

// Runs one task: strand `strand` of query chunk `chunk`, counting into `histogram`.
void run_task(const Settings& S, TaskSpace& t, int64_t chunk, int strand, int64_t threshold, int64_t* histogram,
              bool quiet_marks, TaskResult& r) {
  const Inputs& in = g_run.inputs;
  Feature& f = t.f;
  f.settings = &S;
  f.MAcount = histogram;
  f.ma_first = nullptr;
  f.ma_last = nullptr;
  f.scan_pos = 0;
  f.subject_chunk = 0;
  f.diag_offset = 0;
  f.nb_marks = 0;
  f.quiet_marks = quiet_marks;
  f.min_score = threshold;
  f.text = in.query_text(chunk, strand);
  f.length = f.text.length;
  f.reverse = strand;
  f.query_chunk = chunk;
  f.counts = TaskCounters();
  t.inputs = &in;
  set_message_sink(&r.messages);
  run_task_stages(t);
  set_message_sink(nullptr);
  r.first = f.ma_first;
  r.last = f.ma_last;
  f.ma_first = f.ma_last = nullptr;
  r.counts = f.counts;
}

// Whether adding `own` to the run's histogram takes past the -O limit a score class that could have
// raised the chunk's threshold: the rule raises a threshold T at class L only when T is below
// 2^L - 1, so the classes at or below the threshold (the crowded low scores of a run with many
// chunks) never change a result, whatever their counts.
bool crosses(const ScoreHistogram& run, const ScoreHistogram& own, int64_t limit, int64_t threshold) {
  for (int k = 0; k < 64; ++k)
    if (threshold < output_limit_threshold(k) && run.count[k] + own.count[k] > limit) return true;
  return false;
}

}  // namespace

void run_chunks(const Settings& S, TaskPool& pool) {
  const Inputs& in = g_run.inputs;
  const SequenceData& s1 = in.seq1;
  const int64_t begin = g_run.next_chunk;
  // The chunks up to the first one too small to be indexed (the run ends there).
  int64_t stop = begin;
  while (stop < g_run.end_chunk && s1.chunksize[stop] >= S.opt.seeds.min_span) ++stop;
  const bool strands[2] = {S.opt.reverse == 0 || S.opt.reverse == 2, S.opt.reverse == 1 || S.opt.reverse == 2};
  std::vector<int64_t> threshold(static_cast<std::size_t>(stop - begin));
  for (int64_t c = begin; c < stop; ++c) {
    const int64_t m = S.opt.selected_chunk >= 1 ? s1.chunksize[c] : s1.size;
    threshold[c - begin] = computeScoreThreshold(m, in.seq2.size, S.K, S.lambda, S.opt.evalue);
  }

  Board board(static_cast<std::size_t>(stop - begin));
  std::atomic<bool> cancelled{false};
  // One worker runs the tasks one after the other: every chunk can count into the run's
  // histograms.  Otherwise the chunks after the first run ahead with histograms of their own.
  const bool ahead = pool.size() > 1;
  auto submit = [&](int64_t c, int s, bool own, bool quiet, bool cancellable) {
    TaskResult& r = board.at(static_cast<std::size_t>(c - begin), s);
    r = TaskResult();
    pool.submit([&, c, s, own, quiet, cancellable](TaskSpace& t) {
      TaskResult& res = board.at(static_cast<std::size_t>(c - begin), s);
      if (!(cancellable && cancelled.load())) {
        board.mark_started(res);
        run_task(S, t, c, s, threshold[c - begin], own ? res.own.count : g_run.histogram[s].count, quiet, res);
      }
      board.mark_done(res);
    });
  };
  for (int64_t c = begin; c < stop; ++c)
    for (int s = 0; s < 2; ++s)
      if (strands[s]) submit(c, s, ahead && c > begin, false, true);

  // Merges chunk c: the tasks' messages, counters and lists, in order.
  auto merge = [&](int64_t c) {
    Feature parts[2] = {};
    for (int s = 0; s < 2; ++s) {
      if (!strands[s]) continue;
      TaskResult& r = board.at(static_cast<std::size_t>(c - begin), s);
      if (!r.messages.empty()) std::fputs(r.messages.c_str(), stderr);
      g_run.totals[s] += r.counts;
      parts[s].ma_first = r.first;
      parts[s].ma_last = r.last;
      r.first = r.last = nullptr;
    }
    MA* first = nullptr;
    MA* last = nullptr;
    merge_strands_MA(S, &parts[0], &parts[1], &first, &last);
    if (S.opt.sort_group > 4) radix_sort_MA_groups(S, &first, &last, kGroupTopBit);
    MergeSort_MALists(S, g_run.result, first, last);
  };

  for (int64_t c = begin; c < stop; ++c) {
    bool exact = true;
    for (int s = 0; s < 2; ++s) {
      if (!strands[s]) continue;
      TaskResult& r = board.at(static_cast<std::size_t>(c - begin), s);
      board.wait_done(r);
      if (ahead && c > begin && crosses(g_run.histogram[s], r.own, S.opt.nb_output, threshold[c - begin])) exact = false;
    }
    if (exact) {
      if (ahead && c > begin)
        for (int s = 0; s < 2; ++s)
          if (strands[s])
            for (int k = 0; k < 64; ++k)
              g_run.histogram[s].count[k] += board.at(static_cast<std::size_t>(c - begin), s).own.count[k];
      merge(c);
      continue;
    }
    // From chunk c on, in order with the run's histograms.
    cancelled.store(true);
    pool.wait();
    std::vector<std::array<bool, 2>> printed(static_cast<std::size_t>(stop - c));
    for (int64_t k = c; k < stop; ++k)
      for (int s = 0; s < 2; ++s) {
        TaskResult& r = board.at(static_cast<std::size_t>(k - begin), s);
        printed[k - c][s] = r.started;
        r.drop();
      }
    for (int64_t k = c; k < stop; ++k) {
      for (int s = 0; s < 2; ++s)
        if (strands[s]) submit(k, s, false, printed[k - c][s], false);
      pool.wait();
      merge(k);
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
