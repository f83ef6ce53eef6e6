// The filter after regrouping: score threshold, statistics trace, trinucleotide entropy and the
// experimental mutual-information value of each alignment of a strand.
#include "order/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "align/trace_cache.h"
#include "align/trace_stats.h"
#include "common/count_logs.h"
#include "common/messages.h"
#include "common/parallel.h"
#include "hits/records_ops.h"

namespace dorv {

namespace {

// Clears the statistics counters of X (mutations, mutations2, transitions .. t_num_insert).
void clear_counters(MA* x) {
  for (int k = 0; k < 3; ++k) {
    x->mutations[k] = 0;
    x->mutations2[k] = 0;
  }
  x->transitions = 0;
  x->transversions = 0;
  x->gaps = 0;
  x->q_base_insert = 0;
  x->t_base_insert = 0;
  x->q_num_insert = 0;
  x->t_num_insert = 0;
}
}  // namespace

namespace {

// A table's total and its non-zero counts (bit i: counts[i] != 0), in one pass.
struct TableSum {
  int64_t total = 0;
  uint64_t non_zero = 0;
};

TableSum sum_of(const int64_t counts[64]) {
  TableSum t;
  for (int i = 0; i < 64; ++i) {
    t.total += counts[i];
    t.non_zero |= static_cast<uint64_t>(counts[i] != 0) << i;
  }
  return t;
}

// Entropy in bits of 64 counts whose sum is the total of `term` (not 0), summed over the non-zero
// counts (`non_zero`) in index order.
template <class Terms>
double entropy_with(const int64_t counts[64], uint64_t non_zero, Terms& term) {
  double h = 0.0;
  for (uint64_t m = non_zero; m; m &= m - 1) h -= term(counts[__builtin_ctzll(m)]);
  return h / kLn2;
}

}  // namespace

double trinuc_entropy(const int64_t counts[64]) {
  const TableSum t = sum_of(counts);
  if (t.total == 0) return 0.0;
  PLogPTerms term(static_cast<double>(t.total));
  return entropy_with(counts, t.non_zero, term);
}

namespace {

// The mutual-information sum over the cells named by `touched` (bit j of word i: cell [i][j], each
// with a count > 0) in the rows named by `rows` (bit i: touched[i] may be non-zero), whose counts sum
// to the total of `diagonal_term` (the terms p ln p of the diagonal cells' shares), visited row by
// row and, in a row, by increasing column, so the floating-point sum is taken in index order over
// the non-zero cells.  The index 64 i + j of every cell visited is written to `cells` (room for
// 4096), their number to *n_cells.
template <class Terms>
double mutual_information_of(const Settings& S, const int64_t (*pair_counts)[64], const uint64_t touched[64],
                             uint64_t rows, Terms& diagonal_term, uint16_t* cells, std::size_t* n_cells) {
  const double* w = S.trinuc_pairs.empty() ? nullptr : S.trinuc_pairs.data();
  const double* terms =
      (w && S.trinuc_pair_terms.size() == S.trinuc_pairs.size()) ? S.trinuc_pair_terms.data() : nullptr;
  double sum = 0.0;
  uint16_t* out = cells;
  if (terms) {
    // terms[k] is 0 where the pair's probability is not positive: adding that +0 to the sum leaves
    // it as skipping the cell does (the sum is never -0: no term is), so the probabilities
    // themselves need not be read.  The diagonal cell's term is taken before its row and added in
    // its place, so that a row is one run without a branch per cell.
    for (; rows; rows &= rows - 1) {
      const int i = __builtin_ctzll(rows);
      const double* row = terms + i * 64;
      const uint64_t m = touched[i];
      const double diagonal = (m >> i) & 1 ? diagonal_term(pair_counts[i][i]) : 0.0;
      const int base = i * 64;
      for (uint64_t b = m; b; b &= b - 1) {
        const int j = __builtin_ctzll(b);
        const double* term = j == i ? &diagonal : row + j;
        sum += *term;
        *out++ = static_cast<uint16_t>(base + j);
      }
    }
    *n_cells = static_cast<std::size_t>(out - cells);
    return sum / kLn2;
  }
  for (; rows; rows &= rows - 1) {
    const int i = __builtin_ctzll(rows);
    for (uint64_t m = touched[i]; m; m &= m - 1) {
      const int j = __builtin_ctzll(m);
      *out++ = static_cast<uint16_t>(i * 64 + j);
      if (i == j) {
        sum += diagonal_term(pair_counts[i][j]);
        continue;
      }
      const double d = w ? w[i * 64 + j] : 0.0;
      // A pair whose trinucleotide is absent from the composition has d = 0: its term is the
      // limit of d ln d, that is 0 (not 0 * -inf).
      if (d <= 0.0) continue;
      sum += d * std::log(d);
    }
  }
  *n_cells = static_cast<std::size_t>(out - cells);
  return sum / kLn2;
}

// True when `cells` (n distinct indices 64 i + j) are exactly the cells marked in `touched`: all of
// them marked, and as many as the marks.
bool cells_are_marked(const uint64_t touched[64], const uint16_t* cells, std::size_t n) {
  std::size_t marks = 0;
  for (int i = 0; i < 64; ++i) marks += static_cast<std::size_t>(__builtin_popcountll(touched[i]));
  if (marks != n) return false;
  uint64_t all = 1;
  for (std::size_t k = 0; k < n; ++k) all &= touched[cells[k] >> 6] >> (cells[k] & 63);
  return all != 0;
}

}  // namespace

bool mutual_information_read(const Options& opt) {
  return opt.sort_criterion == 2 || opt.shard_count > 0 || !opt.partial_name.empty();
}

double trinuc_mutual_information(const Settings& S, const int64_t (*pair_counts)[64]) {
  uint64_t touched[64];
  uint64_t rows = 0;
  int64_t total = 0;
  for (int i = 0; i < 64; ++i) {
    touched[i] = 0;
    for (int j = 0; j < 64; ++j) {
      total += pair_counts[i][j];
      if (pair_counts[i][j] != 0) touched[i] |= uint64_t{1} << j;
    }
    if (touched[i]) rows |= uint64_t{1} << i;
  }
  if (total == 0) return 0.0;
  PLogPTerms diagonal_term(static_cast<double>(total));
  uint16_t cells[4096];
  std::size_t n = 0;
  return mutual_information_of(S, pair_counts, touched, rows, diagonal_term, cells, &n);
}

std::vector<double> mutual_information_terms(const std::vector<double>& pairs) {
  std::vector<double> terms(pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const double d = pairs[k];
    terms[k] = d > 0.0 ? d * std::log(d) : 0.0;
  }
  return terms;
}

bool filter_MA(Feature* f, MA* x, const Text& query, const Text& subject) {
  return filter_record(*f->settings, f->min_score, *f->filter, x, query, subject,
                       f->filter_pool ? &f->filter_pool->scratch : nullptr);
}

namespace {

// The entropies and the mutual-information value of x from the tables of its trace; `terms_of(total)`
// gives the terms p ln p of a table's total (each used before the next is asked for).
template <class TermsOf>
void set_entropies(const Settings& S, const FilterWork& w, MA* x, TermsOf&& terms_of, uint16_t* cells,
                   std::size_t* n_cells) {
  // The query's and the subject's tables count the same pairs, so their totals agree and the
  // subject's terms are those already computed for the query.
  const TableSum t0 = sum_of(w.trinuc_counts[0]), t1 = sum_of(w.trinuc_counts[1]), t2 = sum_of(w.trinuc_counts[2]);
  const int64_t total0 = t0.total, total1 = t1.total, total2 = t2.total;
  double e = 0.0, e1 = 0.0, e2 = 0.0;
  if (total0 != 0) {
    auto&& term0 = terms_of(total0);
    e = entropy_with(w.trinuc_counts[0], t0.non_zero, term0);
    if (total1 == total0) e1 = entropy_with(w.trinuc_counts[1], t1.non_zero, term0);
  }
  if (total1 != total0 && total1 != 0) {
    auto&& term1 = terms_of(total1);
    e1 = entropy_with(w.trinuc_counts[1], t1.non_zero, term1);
  }
  if (total2 != 0) {
    auto&& term2 = terms_of(total2);
    e2 = entropy_with(w.trinuc_counts[2], t2.non_zero, term2);
  }
  if (e1 < e) e = e1;
  if (e2 < e) e = e2;
  x->entropy = static_cast<float>(e);
  double mi = 0.0;
  *n_cells = 0;
  if (w.pair_total != 0) {
    auto&& diagonal_term = terms_of(w.pair_total);
    mi = mutual_information_of(S, w.pair_counts, w.pair_touched, w.pair_rows, diagonal_term, cells, n_cells);
  }
  x->mutual_information = static_cast<float>(mi);
}

}  // namespace

bool filter_record(const Settings& S, int64_t min_score, FilterWork& w, MA* x, const Text& query, const Text& subject,
                   FilterScratch* scratch) {
  if (x->score <= min_score) return true;
  clear_counters(x);
  std::memset(w.trinuc_counts, 0, sizeof w.trinuc_counts);
  if (!w.pair_counts_tracked) {
    std::memset(w.pair_counts, 0, sizeof w.pair_counts);
    w.pair_counts_tracked = true;
  } else if (scratch && cells_are_marked(w.pair_touched, scratch->cells, scratch->n_cells)) {
    // The cells the last record's sum visited are the marked ones: cleared from the list.
    int64_t* counts = &w.pair_counts[0][0];
    for (std::size_t k = 0; k < scratch->n_cells; ++k) counts[scratch->cells[k]] = 0;
  } else {
    for (uint64_t rows = w.pair_rows; rows; rows &= rows - 1) {
      const int i = __builtin_ctzll(rows);
      for (uint64_t m = w.pair_touched[i]; m; m &= m - 1) w.pair_counts[i][__builtin_ctzll(m)] = 0;
    }
  }
  std::memset(w.pair_touched, 0, sizeof w.pair_touched);
  w.pair_rows = 0;
  w.pair_total = 0;

  alignment_SG_stats_MA(S.scoring, query, subject, x, w, trace_cache_wanted(S.opt.display),
                        mutual_information_read(S.opt));
  uint64_t rows = 0;
  for (int i = 0; i < 64; ++i) rows |= static_cast<uint64_t>(w.pair_touched[i] != 0) << i;
  w.pair_rows = rows;

  auto direct = [](int64_t total) { return PLogPTerms(static_cast<double>(total)); };
  if (!scratch) {
    uint16_t cells[64 * 64];
    std::size_t n = 0;
    set_entropies(S, w, x, direct, cells, &n);
  } else if (scratch->logs.ready()) {
    PLogPCache& logs = scratch->logs;
    set_entropies(
        S, w, x, [&logs](int64_t total) -> PLogPTerms& { return logs.terms(total); }, scratch->cells, &scratch->n_cells);
  } else {
    set_entropies(S, w, x, direct, scratch->cells, &scratch->n_cells);
  }
  return static_cast<double>(x->entropy) < S.opt.min_entropy;
}

namespace {

// Drops x (freed with its tuples) or appends it to the kept list.
void drop_or_keep(MA* x, bool drop, MA** kept_first, MA** kept_last) {
  if (drop) {
    x->next = nullptr;
    FreeMA(x);
    return;
  }
  if (*kept_last)
    (*kept_last)->next = x;
  else
    *kept_first = x;
  *kept_last = x;
}

// The parallel pass: traces every record on the workers (pool.records, pool.slots); keep_in_order()
// then drops and keeps in list order.  Throws std::bad_alloc when the pass finds no memory for its
// tables; tracing a record again gives the same result, so the one-thread pass can take over.
void trace_parallel(Feature* f, const Inputs& in, FilterPool& pool, int64_t threads) {
  const Settings& S = *f->settings;
  pool.records.clear();
  for (MA* x = f->ma_first; x; x = x->next) pool.records.push_back(x);
  const int64_t n = static_cast<int64_t>(pool.records.size());
  const int64_t workers = std::min(threads, n);
  while (static_cast<int64_t>(pool.workers.size()) < workers)
    pool.workers.push_back(std::make_unique<FilterPool::Worker>());
  for (auto& w : pool.workers) w->messages.clear();
  pool.slots.assign(static_cast<std::size_t>(n), FilterPool::Slot{0, false, 0, 0});
  const int64_t min_score = f->min_score;
  const Text query = f->text;
  f->counts.cpu_postproc += parallel_for(n, threads, [&](int64_t i, int worker) {
    FilterPool::Worker& w = *pool.workers[static_cast<std::size_t>(worker)];
    FilterPool::Slot& slot = pool.slots[static_cast<std::size_t>(i)];
    MA* x = pool.records[static_cast<std::size_t>(i)];
    slot.worker = worker;
    slot.msg_begin = w.messages.size();
    {
      const TraceWorkspaceBinding bind(w.trace);
      const MessageCapture capture(w.messages);
      slot.drop = filter_record(S, min_score, w.tables, x, query, in.subject_text(x->chunk2), &w.scratch);
    }
    slot.msg_end = w.messages.size();
  });
}

void keep_in_order(Feature* f, FilterPool& pool) {
  const int64_t n = static_cast<int64_t>(pool.records.size());
  MA* kept_first = nullptr;
  MA* kept_last = nullptr;
  for (int64_t i = 0; i < n; ++i) {
    const FilterPool::Slot& slot = pool.slots[static_cast<std::size_t>(i)];
    const std::string& log = pool.workers[static_cast<std::size_t>(slot.worker)]->messages;
    if (slot.msg_end > slot.msg_begin)
      message("%.*s", static_cast<int>(slot.msg_end - slot.msg_begin), log.data() + slot.msg_begin);
    drop_or_keep(pool.records[static_cast<std::size_t>(i)], slot.drop, &kept_first, &kept_last);
  }
  if (kept_last) kept_last->next = nullptr;
  f->ma_first = kept_first;
  f->ma_last = kept_last;
}

}  // namespace

void filter_MA_list(Feature* f, const Inputs& in) {
  const int64_t threads = f->settings->filter_threads;
  if (threads > 1 && f->filter_pool && f->ma_first && f->ma_first->next) {
    bool traced = false;
    try {
      trace_parallel(f, in, *f->filter_pool, threads);
      traced = true;
    } catch (const std::bad_alloc&) {
      f->filter_pool->workers.clear();  // short of memory: the one-thread pass below
    }
    if (traced) {
      keep_in_order(f, *f->filter_pool);
      return;
    }
  }
  MA* kept_first = nullptr;
  MA* kept_last = nullptr;
  MA* x = f->ma_first;
  while (x) {
    MA* next = x->next;
    prefetch_ahead(x);
    if (filter_MA(f, x, f->text, in.subject_text(x->chunk2))) {
      x->next = nullptr;
      FreeMA(x);
    } else {
      if (kept_last)
        kept_last->next = x;
      else
        kept_first = x;
      kept_last = x;
    }
    x = next;
  }
  if (kept_last) kept_last->next = nullptr;
  f->ma_first = kept_first;
  f->ma_last = kept_last;
}

}  // namespace dorv
