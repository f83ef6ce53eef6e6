/*
 * Picks the pair of tuples where one chain can hand over to another, then splices the chains
 * there. The search only reads the chains and writes its out pointers only on success. The splice
 * needs that pair still on its chains, since it trims, relinks and frees in place.
 */
#include "group/junction.h"

#include "hits/records_ops.h"

namespace dorv {

namespace {

inline int64_t qe(const Tuple* t) { return t->end - t->diag; }
inline int64_t se(const Tuple* t) { return t->end; }
inline int64_t qs(const Tuple* t) { return qe(t) - t->size; }
inline int64_t ss(const Tuple* t) { return se(t) - t->size; }

// Exclusive bound on the product of the two gaps in the scored search: gaps of 1000 and 500
// (500000) pass, 1000 and 600 (600000) do not.
constexpr int64_t kNoCandidate = 524288;

// Frees the detached run first..(end of its chain).
void free_run(Tuple* first) {
  if (!first) return;
  Tuple* last = first;
  while (last->next) last = last->next;
  TupleList holder{nullptr, first};
  FreeTuples(&holder, nullptr, first, last);
}

}  // namespace

bool find_junction(const MA* L, const MA* R, Tuple** u_out, Tuple** t_out) {
  Tuple* l1 = L->tuples;
  Tuple* r1 = R->tuples;
  if (!l1 || !r1) return false;

  if (qe(r1) < qe(l1) || se(r1) < se(l1)) {
    for (Tuple* t = r1; t; t = t->next) {
      if (qe(t) >= qe(l1) && se(t) >= se(l1)) {
        *u_out = l1;
        *t_out = t;
        return true;
      }
    }
    return false;
  }

  Tuple* u0 = l1;
  while (u0->next && qe(u0->next) <= qe(r1) && se(u0->next) <= se(r1)) u0 = u0->next;

  Tuple* cu = nullptr;
  Tuple* ct = nullptr;
  int64_t best;
  const int64_t dq = qe(r1) - qe(u0);
  const int64_t ds = se(r1) - se(u0);
  if (dq < 0 || ds < 0) {
    best = kNoCandidate;
  } else if (dq - r1->size < 1 || ds - r1->size < 1) {
    cu = u0;
    ct = r1;
    best = 0;
  } else {
    best = (dq - r1->size) * (ds - r1->size);
    if (best >= kNoCandidate) {
      best = kNoCandidate;
    } else {
      cu = u0;
      ct = r1;
    }
  }

  // t never moves back, which relies on ends not decreasing along L's chain: a t passed over for
  // one u stays unusable for later ones.
  Tuple* t = r1;
  for (Tuple* u = u0; u; u = u->next) {
    while (t && !(qe(u) <= qe(t) && se(u) <= se(t))) t = t->next;
    if (!t) break;
    const int64_t gq = qe(t) - qe(u) - t->size;
    const int64_t gs = se(t) - se(u) - t->size;
    // Contact or overlap on either sequence scores 0, and a later such pair replaces an earlier
    // one.
    if (gq < 1 || gs < 1) {
      cu = u;
      ct = t;
      best = 0;
    } else if (gq * gs < best) {
      cu = u;
      ct = t;
      best = gq * gs;
    }
  }
  if (!cu) return false;
  *u_out = cu;
  *t_out = ct;
  return true;
}

void apply_junction(MA* L, MA* R, Tuple* u, Tuple* t) {
  (void)L;
  // Shorten t from its start until it no longer overlaps u on either sequence.
  int64_t cut = 0;
  // t's end stays fixed, so a smaller size moves its start: with u ending at 100 and 200 and t
  // starting at 95 and 190, the cut is 10.
  if (qe(u) - qs(t) > cut) cut = qe(u) - qs(t);
  if (se(u) - ss(t) > cut) cut = se(u) - ss(t);
  if (cut > t->size) cut = t->size;
  t->size -= cut;

  Tuple* l_tail = u->next;
  Tuple* r_head = R->tuples;
  if (r_head != t) {
    Tuple* before_t = r_head;
    while (before_t->next != t) before_t = before_t->next;
    // Without this cut, free_run would run on through t and free the tuples being kept.
    before_t->next = nullptr;
  } else {
    r_head = nullptr;
  }
  u->next = t;
  R->tuples = t;  // the caller clears it; the head run below is no longer R's
  free_run(l_tail);
  free_run(r_head);
}

}  // namespace dorv
