// Linking a new alignment to its producers: a walk over the diagonal entries around the alignment's
// start diagonal, nearest first, testing every alignment listed there.
#include "group/link_neighbours.h"

#include <cstdlib>

#include "common/settings.h"
#include "group/avl_tree.h"
#include "group/ma_table.h"
#include "group/regroup.h"

namespace dorv {

namespace {

inline int64_t qe(const Tuple* t) { return t->end - t->diag; }
inline int64_t se(const Tuple* t) { return t->end; }

// join_value from P's score, the gaps dq, ds between P's end and N's start, and N's score.
int64_t join_value_of(const Scoring& sc, int64_t p_score, int64_t dq, int64_t ds, int64_t n_score) {
  const int64_t shorter = dq < ds ? dq : ds;
  return p_score + n_score + sc.gap_open + sc.gap_ext * std::llabs(dq - ds) - sc.maxabs * std::llabs(shorter);
}

}  // namespace

int64_t join_value(const Scoring& sc, const MA* P, const MA* N) {
  return join_value_of(sc, P->score, N->left1 - P->right1, N->left2 - P->right2, N->score);
}

void link_MA_neighbours(list_MA* e, Feature* f) {
  link_MA_neighbours(e, f, avl_find_nearest(&f->group->diag_tree, e->ma->right1 - e->ma->right2));
}

void link_MA_neighbours(list_MA* e, Feature* f, diag_entry* e0) {
  MA* N = e->ma;
  const Scoring& sc = f->settings->scoring;
  const int64_t ge = sc.gap_ext;
  const int64_t go = sc.gap_open;
  const int64_t dL = N->left1 - N->left2;
  const bool bounded = ge != 0;
  int64_t lo = 0, hi = 0;
  if (bounded) {
    const int64_t B = N->score / -ge + go / ge;
    lo = dL - B - 1;
    hi = dL + B + 1;
  }
  auto in_range = [&](const diag_entry* d) { return !bounded || (d->key >= lo && d->key <= hi); };

  const int64_t two_delta1 = 2 * sc.delta + 1;
  const int64_t L0 = 131072 / two_delta1;
  const Tuple* first_n = N->tuples;

  // P's end, score and last tuple are read from its element (the same values, kept beside the links).
  auto visit = [&](diag_entry* d) {
    for (list_MA* p = d->last; p; p = p->prev) {
      ++f->counts.nb_grouping_tests;
      if (p->ma == N) continue;
      const int64_t dq = N->left1 - p->right1;
      const int64_t ds = N->left2 - p->right2;
      if (!(std::llabs(ds) < L0 && std::llabs(dq) < L0)) continue;
      if (!first_n || !p->last_tuple) continue;
      const int64_t gq = (qe(first_n) - first_n->size) - p->last_qe;
      const int64_t gs = (se(first_n) - first_n->size) - p->last_se;
      const int64_t gmin = gq < gs ? gq : gs;
      if ((std::llabs(gs - gq) + two_delta1) * gmin > 131072) continue;
      const int64_t h = join_value_of(sc, p->score, dq, ds, N->score);
      if (!(h > (p->score > N->score ? p->score : N->score))) continue;
      if (table_MA_insert(p->customer, e, h, p)) {
        if (!table_MA_insert(e->producer, p, h, e)) table_MA_delete(p->customer, e);
      }
    }
  };

  if (!e0) return;
  diag_entry* lower = e0->prev;
  diag_entry* upper = e0->next;
  if (lower && !in_range(lower)) lower = nullptr;
  if (upper && !in_range(upper)) upper = nullptr;
  visit(e0);
  while (lower || upper) {
    if (lower && (!upper || dL - lower->key <= upper->key - dL)) {
      visit(lower);
      lower = lower->prev;
      if (lower && !in_range(lower)) lower = nullptr;
    } else {
      visit(upper);
      upper = upper->next;
      if (upper && !in_range(upper)) upper = nullptr;
    }
  }
}

}  // namespace dorv
