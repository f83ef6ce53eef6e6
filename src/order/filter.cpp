// The filter after regrouping: score threshold, statistics trace, trinucleotide entropy and the
// experimental mutual-information value of each alignment of a strand.
#include "order/filter.h"

#include <cmath>
#include <cstring>

#include "align/trace_cache.h"
#include "align/trace_stats.h"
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

double trinuc_entropy(const int64_t counts[64]) {
  int64_t total = 0;
  for (int i = 0; i < 64; ++i) total += counts[i];
  if (total == 0) return 0.0;
  const double t = static_cast<double>(total);
  double h = 0.0;
  for (int i = 0; i < 64; ++i) {
    if (counts[i] == 0) continue;
    const double p = static_cast<double>(counts[i]) / t;
    h -= p * std::log(p);
  }
  return h / kLn2;
}

namespace {

// The mutual-information sum over the cells named by `touched` (bit j of word i: cell [i][j]),
// visited row by row and, in a row, by increasing column, so the floating-point sum is taken in
// index order over the non-zero cells.
double mutual_information_of(const Settings& S, const int64_t (*pair_counts)[64], const uint64_t touched[64]) {
  int64_t total = 0;
  for (int i = 0; i < 64; ++i)
    for (uint64_t m = touched[i]; m; m &= m - 1) total += pair_counts[i][__builtin_ctzll(m)];
  if (total == 0) return 0.0;
  const double t = static_cast<double>(total);
  const double* w = S.trinuc_pairs.empty() ? nullptr : S.trinuc_pairs.data();
  const double* terms =
      (w && S.trinuc_pair_terms.size() == S.trinuc_pairs.size()) ? S.trinuc_pair_terms.data() : nullptr;
  double sum = 0.0;
  for (int i = 0; i < 64; ++i) {
    for (uint64_t m = touched[i]; m; m &= m - 1) {
      const int j = __builtin_ctzll(m);
      if (pair_counts[i][j] == 0) continue;
      const double d = (i == j) ? static_cast<double>(pair_counts[i][j]) / t : (w ? w[i * 64 + j] : 0.0);
      // A pair whose trinucleotide is absent from the composition has d = 0: its term is the
      // limit of d ln d, that is 0 (not 0 * -inf).
      if (d <= 0.0) continue;
      sum += (i != j && terms) ? terms[i * 64 + j] : d * std::log(d);
    }
  }
  return sum / kLn2;
}

}  // namespace

double trinuc_mutual_information(const Settings& S, const int64_t (*pair_counts)[64]) {
  uint64_t touched[64];
  for (int i = 0; i < 64; ++i) {
    touched[i] = 0;
    for (int j = 0; j < 64; ++j)
      if (pair_counts[i][j] != 0) touched[i] |= uint64_t{1} << j;
  }
  return mutual_information_of(S, pair_counts, touched);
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
  if (x->score <= f->min_score) return true;
  const Settings& S = *f->settings;
  FilterWork& w = *f->filter;
  clear_counters(x);
  std::memset(w.trinuc_counts, 0, sizeof w.trinuc_counts);
  if (!w.pair_counts_tracked) {
    std::memset(w.pair_counts, 0, sizeof w.pair_counts);
    w.pair_counts_tracked = true;
  } else {
    for (int i = 0; i < 64; ++i)
      for (uint64_t m = w.pair_touched[i]; m; m &= m - 1) w.pair_counts[i][__builtin_ctzll(m)] = 0;
  }
  std::memset(w.pair_touched, 0, sizeof w.pair_touched);

  alignment_SG_stats_MA(S.scoring, query, subject, x, w, trace_cache_wanted(S.opt.display));

  double e = trinuc_entropy(w.trinuc_counts[0]);
  const double e1 = trinuc_entropy(w.trinuc_counts[1]);
  const double e2 = trinuc_entropy(w.trinuc_counts[2]);
  if (e1 < e) e = e1;
  if (e2 < e) e = e2;
  x->entropy = static_cast<float>(e);
  x->mutual_information = static_cast<float>(mutual_information_of(S, w.pair_counts, w.pair_touched));

  return static_cast<double>(x->entropy) < S.opt.min_entropy;
}

void filter_MA_list(Feature* f, const Inputs& in) {
  MA* kept_first = nullptr;
  MA* kept_last = nullptr;
  MA* x = f->ma_first;
  while (x) {
    MA* next = x->next;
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
