#include "hits/build_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "common/cpu_clock.h"
#include "common/messages.h"
#include "common/options.h"
#include "common/settings.h"
#include "common/table.h"
#include "hits/build.h"
#include "hits/records_ops.h"

namespace dorv {

namespace {

// A batch closes when it holds this many chains or tuples (it is sent at the end of each flush
// in any case), and a scan keeps at most this many batches in flight before it waits.
constexpr std::size_t kBatchChains = 64;
constexpr int64_t kBatchTuples = 2048;
constexpr std::size_t kMaxInFlight = 64;

struct SavedTuple {
  int64_t end, diag, size;
};

// One handed-over chain and what its build made.
struct ChainEntry {
  TupleList* chain = nullptr;
  std::size_t saved_begin = 0, saved_end = 0;      // its tuples as handed over (batch.saved)
  std::size_t classes_begin = 0, classes_end = 0;  // its -O counts by class (batch.classes)
  MA* first = nullptr;
  MA* last = nullptr;
  TaskCounters counts;
  std::string messages;
};

// Frees what is left of a chain after its build, and its list element.
void free_chain(TupleList* chain) {
  TupleList anchor{chain, nullptr};
  TupleList* cur = chain;
  TupleList* tail = chain;
  FreeTupleList(&cur, &anchor, &tail);
}

void free_records(MA* first, MA* last) {
  for (MA* m = first; m;) {
    MA* next = m == last ? nullptr : m->next;
    FreeMA(m);
    m = next;
  }
}

}  // namespace

struct BuildBatch {
  // What the chains were handed over with (the scan's texts and the task's record).
  Text query, subject;
  const Settings* settings = nullptr;
  int64_t threshold = 0, diag_offset = 0, reverse = 0, subject_chunk = 0, query_chunk = 0;
  std::vector<ChainEntry> chains;  // entries [0, n) are in use
  std::size_t n = 0;
  int64_t tuples = 0;
  std::vector<SavedTuple> saved;
  std::vector<std::pair<int, int64_t>> classes;
  int64_t cpu_us = 0;
  bool keep_copy = true;  // the chains' tuples are copied before their build (they may fail)
  bool done = false;      // under the workers' lock once queued
};

// A builder's work record: a Feature holding only what the builder reads, its extension buffer
// and the histogram its chains count into (all zero between chains).
struct BuildScratch {
  Feature f{};
  std::unique_ptr<int64_t[], FreeDeleter> buffer;
  ScoreHistogram histogram;
};

namespace {

void run_batch(BuildBatch& b, BuildScratch& s) {
  Feature& w = s.f;
  w.settings = b.settings;
  w.diag_offset = b.diag_offset;
  w.reverse = b.reverse;
  w.subject_chunk = b.subject_chunk;
  w.query_chunk = b.query_chunk;
  w.MAcount = s.histogram.count;
  w.last_tuple_ptr_with_diag = nullptr;
  w.pipeline = nullptr;
  b.saved.clear();
  b.classes.clear();
  // The chains' first links are scored a group at a time, ahead of the group's builds (pure
  // values: the builds are those of building each chain alone).
  constexpr std::size_t kGroup = 8;
  TupleList* group[kGroup] = {};
  FirstLink links[kGroup];
  try {
    for (std::size_t i = 0; i < b.n; ++i) {
      ChainEntry& e = b.chains[i];
      if (i % kGroup == 0) {
        const std::size_t m = std::min(kGroup, b.n - i);
        for (std::size_t k = 0; k < m; ++k) group[k] = b.chains[i + k].chain;
        score_first_links(group, static_cast<int>(m), b.query, b.subject, &w, links);
      }
      e.saved_begin = b.saved.size();
      if (b.keep_copy)
        for (const Tuple* t = e.chain->first; t; t = t->next) b.saved.push_back({t->end, t->diag, t->size});
      e.saved_end = b.saved.size();
      w.min_score = b.threshold;
      w.ma_first = w.ma_last = nullptr;
      w.counts = TaskCounters();
      e.messages.clear();
      {
        const MessageCapture capture(e.messages);
        build_alignments(e.chain, b.query, b.subject, &w, &links[i % kGroup]);
      }
      free_chain(e.chain);
      e.chain = nullptr;
      e.first = w.ma_first;
      e.last = w.ma_last;
      e.counts = w.counts;
      e.classes_begin = b.classes.size();
      for (int k = 0; k < 64; ++k)
        if (s.histogram.count[k] != 0) {
          b.classes.emplace_back(k, s.histogram.count[k]);
          s.histogram.count[k] = 0;
        }
      e.classes_end = b.classes.size();
    }
  } catch (const std::bad_alloc&) {
    alloc_error("chain", "build_alignments");
  }
  b.cpu_us = 0;
}

}  // namespace

BuildWorkers::BuildWorkers(int threads) : limit_(threads), most_(threads > 1 ? threads - 1 : 0) {}

BuildWorkers::~BuildWorkers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

bool BuildWorkers::offer(const std::vector<BuildBatch*>& batches) {
  if (most_ == 0) return false;
  int wake = 0;
  bool everyone = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (busy_.load(std::memory_order_relaxed) >= limit_) return false;
    // Builders start when there is work for them; one that cannot be started (or cannot get
    // its work space) leaves the batches to the others and to the scans.
    const int want = static_cast<int>(batches.size()) - idle_;
    for (int k = 0; k < want && static_cast<int>(threads_.size()) < most_; ++k) {
      try {
        threads_.emplace_back([this] { loop(); });
        ++alive_;
      } catch (const std::exception&) {
        most_ = static_cast<int>(threads_.size());
      }
    }
    if (alive_ == 0) return false;
    for (BuildBatch* b : batches) queue_.push_back(b);
    wake = std::min(idle_, static_cast<int>(batches.size()));
    everyone = wake == idle_;
  }
  if (everyone)
    work_.notify_all();
  else
    for (int k = 0; k < wake; ++k) work_.notify_one();
  return true;
}

bool BuildWorkers::run_one(std::unique_lock<std::mutex>& lock, BuildScratch& scratch, bool builder) {
  if (queue_.empty()) return false;
  BuildBatch* b = queue_.front();
  queue_.pop_front();
  lock.unlock();
  const int64_t start = builder ? cpu_clock_us() : 0;
  run_batch(*b, scratch);
  // A scan that builds a batch counts the time as its own already.
  b->cpu_us = builder ? cpu_clock_us() - start : 0;
  lock.lock();
  b->done = true;
  if (waiting_ > 0) done_.notify_all();
  return true;
}

void BuildWorkers::wait_done(std::unique_lock<std::mutex>& lock) {
  ++waiting_;
  done_.wait(lock);
  --waiting_;
}

void BuildWorkers::loop() try {
  BuildScratch scratch;
  scratch.buffer.reset(static_cast<int64_t*>(std::malloc(kBuffer01Cells * sizeof(int64_t))));
  std::unique_lock<std::mutex> lock(mutex_);
  if (!scratch.buffer) {  // no work space: this builder leaves
    --alive_;
    return;
  }
  scratch.f.buffer01 = scratch.buffer.get();
  scratch.f.buffer01_cells = kBuffer01Cells;
  for (;;) {
    ++idle_;
    work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    busy_.fetch_add(1, std::memory_order_relaxed);
    run_one(lock, scratch, true);
    busy_.fetch_sub(1, std::memory_order_relaxed);
  }
} catch (const std::bad_alloc&) {
  alloc_error("chain", "build_alignments");
}

BuildPipeline::BuildPipeline(BuildWorkers* workers) : workers_(workers), scratch_(std::make_unique<BuildScratch>()) {}

BuildPipeline::~BuildPipeline() {
  // Only an interrupted run leaves batches here: those never offered are dropped with their
  // chains; for the others, wait until no builder holds them, then free what they made.
  for (BuildBatch* b : unsent_) {
    for (std::size_t i = 0; i < b->n; ++i) free_chain(b->chains[i].chain);
    b->n = 0;
    const std::lock_guard<std::mutex> lock(workers_->mutex_);
    b->done = true;
  }
  if (!in_flight_.empty()) {
    std::unique_lock<std::mutex> lock(workers_->mutex_);
    for (BuildBatch* b : in_flight_)
      while (!b->done) workers_->wait_done(lock);
  }
  for (BuildBatch* b : in_flight_)
    for (std::size_t i = 0; i < b->n; ++i) free_records(b->chains[i].first, b->chains[i].last);
  if (filling_)
    for (std::size_t i = 0; i < filling_->n; ++i) free_chain(filling_->chains[i].chain);
}

BuildBatch* BuildPipeline::fresh_batch() {
  if (spare_.empty()) {
    owned_.push_back(std::make_unique<BuildBatch>());
    spare_.push_back(owned_.back().get());
  }
  BuildBatch* b = spare_.back();
  spare_.pop_back();
  b->n = 0;
  b->tuples = 0;
  b->done = false;
  return b;
}

void BuildPipeline::hand_over(TupleList* chain, int64_t tuples, const Text& query, const Text& subject,
                              Feature* f) try {
  if (filling_ && filling_->threshold != f->min_score) send(f);
  if (!filling_) {
    BuildBatch* b = fresh_batch();
    b->query = query;
    b->subject = subject;
    b->settings = f->settings;
    b->threshold = f->min_score;
    b->diag_offset = f->diag_offset;
    b->reverse = f->reverse;
    b->subject_chunk = f->subject_chunk;
    b->query_chunk = f->query_chunk;
    filling_ = b;
  }
  BuildBatch* b = filling_;
  if (b->n == b->chains.size()) b->chains.emplace_back();
  b->chains[b->n++].chain = chain;
  b->tuples += tuples;
  if (b->n >= kBatchChains || b->tuples >= kBatchTuples) send(f);
} catch (const std::bad_alloc&) {
  alloc_error("chain", "build_alignments");
}

void BuildPipeline::send(Feature* f) {
  BuildBatch* b = filling_;
  if (!b) return;
  filling_ = nullptr;
  in_flight_.push_back(b);
  unsent_.push_back(b);
  in_flight_tuples_ += b->tuples;
  int64_t fullest = 0;  // of the classes that can still raise the threshold
  for (int k = 0; k < 64; ++k)
    if (f->min_score < output_limit_threshold(k)) fullest = std::max(fullest, f->MAcount[k]);
  b->keep_copy = fullest + in_flight_tuples_ > f->settings->opt.nb_output;
  if (in_flight_.size() > kMaxInFlight) {
    offer(f);
    wait_front(f);
    commit_front(f);
  }
}

void BuildPipeline::offer(Feature* f) {
  if (unsent_.empty()) return;
  if (!workers_->offer(unsent_)) {
    scratch_->f.buffer01 = f->buffer01;
    scratch_->f.buffer01_cells = f->buffer01_cells;
    for (BuildBatch* b : unsent_) {
      run_batch(*b, *scratch_);
      const std::lock_guard<std::mutex> lock(workers_->mutex_);
      b->done = true;
    }
  }
  unsent_.clear();
}

void BuildPipeline::wait_front(Feature* f) {
  scratch_->f.buffer01 = f->buffer01;
  scratch_->f.buffer01_cells = f->buffer01_cells;
  std::unique_lock<std::mutex> lock(workers_->mutex_);
  BuildBatch* front = in_flight_.front();
  while (!front->done)
    if (!workers_->run_one(lock, *scratch_, false)) workers_->wait_done(lock);
}

void BuildPipeline::commit_ready(Feature* f) try {
  send(f);
  offer(f);
  while (!in_flight_.empty()) {
    {
      const std::lock_guard<std::mutex> lock(workers_->mutex_);
      if (!in_flight_.front()->done) return;
    }
    commit_front(f);
  }
} catch (const std::bad_alloc&) {
  alloc_error("chain", "build_alignments");
}

void BuildPipeline::drain(Feature* f) try {
  send(f);
  offer(f);
  while (!in_flight_.empty()) {
    wait_front(f);
    commit_front(f);
  }
} catch (const std::bad_alloc&) {
  alloc_error("chain", "build_alignments");
}

void BuildPipeline::commit_front(Feature* f) {
  BuildBatch* b = in_flight_.front();
  in_flight_.pop_front();
  in_flight_tuples_ -= b->tuples;
  const int64_t limit = f->settings->opt.nb_output;
  for (std::size_t i = 0; i < b->n; ++i) {
    ChainEntry& e = b->chains[i];
    bool exact = b->threshold == f->min_score;
    for (std::size_t k = e.classes_begin; exact && k < e.classes_end; ++k) {
      const auto [cls, count] = b->classes[k];
      if (f->min_score < output_limit_threshold(cls) && f->MAcount[cls] + count > limit) exact = false;
    }
    if (exact) {
      for (std::size_t k = e.classes_begin; k < e.classes_end; ++k) f->MAcount[b->classes[k].first] += b->classes[k].second;
      if (e.first) {
        if (f->ma_last)
          f->ma_last->next = e.first;
        else
          f->ma_first = e.first;
        f->ma_last = e.last;
      }
      f->counts += e.counts;
      if (!e.messages.empty()) message("%s", e.messages.c_str());
    } else {
      // Built under a threshold the chain does not meet in order: build it again from its tuples
      // as handed over, counting into the task's histogram (a batch without the copy cannot get
      // here: see keep_copy).
      free_records(e.first, e.last);
      TupleList* chain = CreateTupleList("tl");
      Tuple** link = &chain->first;
      for (std::size_t k = e.saved_begin; k < e.saved_end; ++k) {
        Tuple* t = CreateTuple(b->saved[k].end, b->saved[k].diag, b->saved[k].size);
        *link = t;
        link = &t->next;
      }
      build_alignments(chain, b->query, b->subject, f);
      free_chain(chain);
    }
    e.first = e.last = nullptr;
  }
  f->counts.cpu_align += b->cpu_us;
  b->cpu_us = 0;
  spare_.push_back(b);
}

}  // namespace dorv
