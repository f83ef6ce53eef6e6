#include "hits/build.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "align/kernels.h"
#include "common/messages.h"
#include "common/settings.h"
#include "hits/build_pipeline.h"
#include "hits/records_ops.h"
#include "sequence/derive_entropy.h"

namespace dorv {

namespace {

inline int64_t q_end(const Tuple* t, int64_t D) { return t->end + D - t->diag; }
inline int64_t q_start(const Tuple* t, int64_t D) { return t->end + D - t->diag - t->size; }
inline int64_t s_end(const Tuple* t) { return t->end; }
inline int64_t s_start(const Tuple* t) { return t->end - t->size; }
inline int64_t gap1(const Tuple* x, const Tuple* y, int64_t D) { return q_start(y, D) - q_end(x, D); }
inline int64_t gap2(const Tuple* x, const Tuple* y) { return s_start(y) - s_end(x); }

inline int64_t score_of(const Tuple* t, const BuildTexts& tx, const Feature* f) {
  return tuple_score(f->settings->scoring, tx.query, q_start(t, f->diag_offset), tx.subject, s_start(t), t->size);
}

// Both gaps between x and y within rho (the look-ahead and replacement distance).
inline bool within_rho(const Tuple* x, const Tuple* y, int64_t D, int64_t rho) {
  return gap1(x, y, D) <= rho && gap2(x, y) <= rho;
}

inline BandBuffer band_of(const Feature* f) { return BandBuffer{f->buffer01, f->buffer01_cells}; }

// Bit length of a score: 0 for s <= 0, otherwise the number of binary digits.
int bit_length(int64_t s) {
  if (s <= 0) return 0;
  return 64 - __builtin_clzll(static_cast<unsigned long long>(s));
}

// The scanner's diagonal table must not keep naming tuples of a chain that is being handed over:
// an entry only ever names a tuple created on its own diagonal, so each tuple's slot is checked.
// Returns the number of tuples of the chain.
int64_t release_diagonal_entries(const TupleList* chain, Feature* f) {
  Tuple** table = f->last_tuple_ptr_with_diag;
  int64_t n = 0;
  for (const Tuple* t = chain->first; t; t = t->next, ++n) {
    if (!table) continue;
    Tuple*& slot = table[f->diag_slots.of(t->diag)];
    if (slot == t) slot = nullptr;
  }
  return n;
}

// Whether a chain is ready for the builder at a flush: no tuple ends at or after `limit` (every
// chain is ready at the final flush).
bool chain_ready(const TupleList* chain, int64_t limit, bool final) {
  if (final) return true;
  for (const Tuple* t = chain->first; t; t = t->next)
    if (t->end >= limit) return false;
  return true;
}

// Starts the loads of what a ready chain's release and build read first a few chains later: the
// diagonal-table entries of its tuples (scattered over a large table) and the query letters of its
// tuples (the subject letters lie near the scan position).
// (A loop whose only effect is a prefetch may be deleted by the compiler as a loop without side
// effects: the empty volatile statement keeps it.)
void prefetch_chain(const TupleList* chain, const Text& query, const Feature* f) {
  Tuple* const* table = f->last_tuple_ptr_with_diag;
  const Tuple* last = nullptr;
  for (const Tuple* t = chain->first; t; t = t->next) {
    if (table) __builtin_prefetch(table + f->diag_slots.of(t->diag), 1);
    __builtin_prefetch(query.data + q_start(t, f->diag_offset));
    asm volatile("" : : "r"(t));
    last = t;
  }
  // The query letters the extensions read first: the 16 before the chain and the 16 after it.
  if (last) {
    const int64_t before = q_start(chain->first, f->diag_offset) - 16, after = q_end(last, f->diag_offset) + 15;
    if (before >= 0) __builtin_prefetch(query.data + before);
    if (after < query.length) __builtin_prefetch(query.data + after);
  }
}

void remember_bridge(BridgeMemo* m, int64_t a, int64_t b, int64_t g1, int64_t g2, int64_t bound, int64_t score) {
  const int i = m->next;
  m->a[i] = a;
  m->b[i] = b;
  m->g1[i] = g1;
  m->g2[i] = g2;
  m->bound[i] = bound;
  m->score[i] = score;
  m->next = (i + 1) % BridgeMemo::kSlots;
  if (m->used < BridgeMemo::kSlots) ++m->used;
}

// One link as link_score() asks it: the cost of overlapping tuples, a bridge remembered by the
// memo, or a bridge still to be scored (bridge true, score unset).
struct LinkAsk {
  int64_t a = 0, b = 0, g1 = 0, g2 = 0, score = 0;
  bool bridge = false;
};

LinkAsk ask_link(const Tuple* x, const Tuple* y, int64_t bound, const BuildTexts& tx, const Feature* f) {
  const int64_t D = f->diag_offset;
  const Scoring& sc = f->settings->scoring;
  LinkAsk k;
  k.g1 = gap1(x, y, D);
  k.g2 = gap2(x, y);
  if (k.g1 < 0 || k.g2 < 0) {
    const int64_t diff = k.g1 > k.g2 ? k.g1 - k.g2 : k.g2 - k.g1;
    k.score = std::min(k.g1, k.g2) * sc.maxabs + sc.gap_open + diff * sc.gap_ext;
    return k;
  }
  k.a = q_end(x, D);
  k.b = s_end(x);
  if (const BridgeMemo* m = tx.bridges)
    for (int i = 0; i < m->used; ++i)
      if (m->a[i] == k.a && m->b[i] == k.b && m->g1[i] == k.g1 && m->g2[i] == k.g2 && m->bound[i] == bound) {
        k.score = m->score[i];
        return k;
      }
  k.bridge = true;
  return k;
}

}  // namespace

int64_t link_score(const Tuple* x, const Tuple* y, int64_t bound, const BuildTexts& tx, Feature* f) {
  LinkAsk k = ask_link(x, y, bound, tx, f);
  if (!k.bridge) return k.score;
  k.score = bridge_tuples(f->settings->scoring, tx.query, k.a, k.g1, tx.subject, k.b, k.g2, bound, band_of(f));
  if (tx.bridges) remember_bridge(tx.bridges, k.a, k.b, k.g1, k.g2, bound, k.score);
  return k.score;
}

void link_score_pair(const Tuple* x1, const Tuple* y1, const Tuple* x2, const Tuple* y2, int64_t bound,
                     const BuildTexts& tx, Feature* f, int64_t& score1, int64_t& score2) {
  LinkAsk k[2] = {ask_link(x1, y1, bound, tx, f), ask_link(x2, y2, bound, tx, f)};
  BridgeCall calls[2];
  int n = 0;
  for (const LinkAsk& q : k)
    if (q.bridge) calls[n++] = BridgeCall{q.a, q.g1, q.b, q.g2, bound};
  bridge_tuples_batch(f->settings->scoring, tx.query, tx.subject, calls, n, band_of(f));
  n = 0;
  for (LinkAsk& q : k)
    if (q.bridge) {
      q.score = calls[n++].score;
      if (tx.bridges) remember_bridge(tx.bridges, q.a, q.b, q.g1, q.g2, bound, q.score);
    }
  score1 = k[0].score;
  score2 = k[1].score;
}

void score_first_links(TupleList* const* chains, int n, const Text& query, const Text& subject, Feature* f,
                       FirstLink* out) {
  constexpr int kMost = 16;
  BridgeCall calls[kMost];
  int where[kMost];
  const BuildTexts tx{query, subject, nullptr};
  const int64_t X = f->settings->opt.xdrop;
  for (int from = 0; from < n; from += kMost) {
    const int to = std::min(n, from + kMost);
    int m = 0;
    for (int i = from; i < to; ++i) {
      FirstLink& l = out[i];
      l = FirstLink{};
      const Tuple* A = chains[i]->first;
      const Tuple* B = A ? A->next : nullptr;
      if (!B) continue;
      l.known = true;
      l.first_score = score_of(A, tx, f);
      l.second_score = score_of(B, tx, f);
      // As link_score(A, B, sB + X) asks it: overlapping tuples need no bridge.
      l.bound = l.second_score + X;
      const LinkAsk k = ask_link(A, B, l.bound, tx, f);
      if (!k.bridge) continue;
      l.bridged = true;
      l.a = k.a;
      l.b = k.b;
      l.g1 = k.g1;
      l.g2 = k.g2;
      calls[m] = BridgeCall{l.a, l.g1, l.b, l.g2, l.bound};
      where[m++] = i;
    }
    bridge_tuples_batch(f->settings->scoring, query, subject, calls, m, band_of(f));
    for (int k = 0; k < m; ++k) out[where[k]].score = calls[k].score;
  }
}

void RESOLVE_OVERLAPS(Tuple* x, Tuple* y, int64_t D) {
  if (q_end(y, D) < q_start(x, D) || s_end(y) < s_start(x)) {
    warn("negative tuple size in RESOLVE_OVERLAPS");
    DisplayTuple(x);
    DisplayTuple(y);
    std::fflush(stderr);
    return;
  }
  if (q_end(x, D) > q_start(y, D) || s_end(x) > s_start(y)) {
    const int64_t ov = std::max(q_end(x, D) - q_start(y, D), s_end(x) - s_start(y));
    y->size = std::max<int64_t>(0, y->size - ov);
    const int64_t old_start = x->end - x->size;
    x->size -= ov;
    x->end -= ov;
    if (x->size < 0) {
      x->end = old_start;
      x->size = 0;
    }
  }
}

bool close_run(TupleList* chain, Tuple* before, Tuple* first, Tuple* last, int64_t s0, const BuildTexts& tx,
               Feature* f) {
  const int64_t D = f->diag_offset;
  const Settings& S = *f->settings;
  const Scoring& sc = S.scoring;
  const BandBuffer band = band_of(f);
  const int64_t W = S.W, X = S.opt.xdrop;
  const int64_t lq = tx.query.length, ls = tx.subject.length;
  const int64_t qs = q_start(first, D), ss = s_start(first);
  const int64_t qe = q_end(last, D), se = s_end(last);
  const int64_t wl1 = std::min(qs, W), wl2 = std::min(ss, W);
  const int64_t wr1 = std::min(std::max<int64_t>(lq - qe, 0), W);
  const int64_t wr2 = std::min(std::max<int64_t>(ls - se, 0), W);
  const bool left_full = wl1 == W && wl2 == W;
  const bool right_full = wr1 == W && wr2 == W;

  // The two sides as the pair calls take them: start, windows, best 0 and the ends at the start.
  const GreedySide start_l{qs, wl1, ss, wl2, 0, qs, ss}, start_r{qe, wr1, se, wr2, 0, qe, se};

  // Estimate: greedy on a full side, banded otherwise; both greedy sides in one call.
  int64_t best_l = 0, left1 = qs, left2 = ss;
  int64_t best_r = 0, right1 = qe, right2 = se;
  if (left_full && right_full) {
    GreedySide l = start_l, r = start_r;
    extend_both_greedy(sc, tx.query, tx.subject, X, l, r);
    best_l = l.best, left1 = l.pos1, left2 = l.pos2;
    best_r = r.best, right1 = r.pos1, right2 = r.pos2;
  } else {
    if (left_full)
      extend_left_greedy(sc, tx.query, qs, wl1, tx.subject, ss, wl2, X, best_l, left1, left2);
    else
      extend_left_banded(sc, tx.query, qs, wl1, tx.subject, ss, wl2, X, best_l, left1, left2, band);
    if (right_full)
      extend_right_greedy(sc, tx.query, qe, wr1, tx.subject, se, wr2, X, best_r, right1, right2);
    else
      extend_right_banded(sc, tx.query, qe, wr1, tx.subject, se, wr2, X, best_r, right1, right2, band);
  }

  const int64_t estimate = s0 + best_l + best_r;
  check_output_limit(f, estimate);
  bool keep = estimate > f->min_score;

  // Low-complexity filter over right - left + 1 letters (the letter after the alignment
  // included), cut at the end of the whole stored text.
  if (keep) {
    const int64_t n1 = std::min(right1 - left1 + 1, tx.query.extent - left1);
    keep = EntropyAbove(tx.query.data, left1, n1, 3, S.opt.min_entropy);
  }
  if (keep) {
    const int64_t n2 = std::min(right2 - left2 + 1, tx.subject.extent - left2);
    keep = EntropyAbove(tx.subject.data, left2, n2, 3, S.opt.min_entropy);
  }
  if (!keep) {
    FreeTuples(chain, before, first, last);
    return false;
  }

  // Final score: the exact banded programme replaces the greedy estimate on full sides (both
  // sides at once when both are full).
  if (left_full) {
    best_l = 0;
    left1 = qs;
    left2 = ss;
  }
  if (right_full) {
    best_r = 0;
    right1 = qe;
    right2 = se;
  }
  if (left_full && right_full) {
    GreedySide l = start_l, r = start_r;
    extend_both_banded(sc, tx.query, tx.subject, X, l, r, band);
    best_l = l.best, left1 = l.pos1, left2 = l.pos2;
    best_r = r.best, right1 = r.pos1, right2 = r.pos2;
  } else if (left_full) {
    extend_left_banded(sc, tx.query, qs, wl1, tx.subject, ss, wl2, X, best_l, left1, left2, band);
  } else if (right_full) {
    extend_right_banded(sc, tx.query, qe, wr1, tx.subject, se, wr2, X, best_r, right1, right2, band);
  }
  CreateMA(left1, left2, right1, right2, chain, before, first, last, s0 + best_l + best_r, f);
  return true;
}

int check_output_limit(Feature* f, int64_t score) {
  const int L = bit_length(score);
  f->MAcount[L] += 1;
  const int64_t raised = output_limit_threshold(L);
  if (f->MAcount[L] > f->settings->opt.nb_output && f->min_score < raised) {
    message("\n");
    warn("-O limit reached => increasing score threshold");
    f->min_score = raised;
    message("the score threshold is now = %ld\n", static_cast<long>(raised));
  }
  return 0;
}

int build_alignments(TupleList* chain, const Text& query, const Text& subject, Feature* f, const FirstLink* first) {
  Tuple* A = chain->first;
  if (!A) return 0;
  BridgeMemo bridges;
  // A first bridge scored ahead enters the memo as the build's own first request would have left
  // it, and that request is then answered from there.
  if (first && first->bridged)
    remember_bridge(&bridges, first->a, first->b, first->g1, first->g2, first->bound, first->score);
  const bool scores_known = first && first->known;
  const BuildTexts tx{query, subject, &bridges};
  const int64_t D = f->diag_offset;
  const int64_t X = f->settings->opt.xdrop;
  const int64_t rho = f->settings->rho;

  Tuple* R = A;  // first tuple of the current run (always the chain's first tuple)
  Tuple* P = nullptr;
  int64_t sA = scores_known ? first->first_score : score_of(A, tx, f), sP = 0;
  Tuple* B = A->next;
  bool first_pair = scores_known;
  while (B) {
    const int64_t sB = first_pair ? first->second_score : score_of(B, tx, f);
    first_pair = false;
    const int64_t gAB = link_score(A, B, sB + X, tx, f);
    const int64_t joined = sA + gAB + sB;

    if (joined > std::max(sA, sB)) {
      // B follows A unless a later tuple within reach serves better.
      Tuple* taken = nullptr;
      Tuple* before_c = B;
      for (Tuple* C = B->next; C && within_rho(A, C, D, rho); before_c = C, C = C->next) {
        const int64_t sC = score_of(C, tx, f);
        if (sC <= sB) continue;
        // B to C is asked right after A to C unless A to C rules C out (rarely): both are scored
        // together (pure values; the memo only saves work).
        int64_t gAC = 0, gBC = 0;
        link_score_pair(A, C, B, C, sC + X, tx, f, gAC, gBC);
        if (gAC + sC <= 0) continue;
        if (gAB + sB + gBC < gAC) {
          taken = C;
          break;
        }
      }
      if (taken) {
        RESOLVE_OVERLAPS(A, taken, D);
        FreeTuples(chain, A, B, before_c);
        B = taken;
        continue;
      }
      RESOLVE_OVERLAPS(A, B, D);
      P = A;
      sP = sA;
      A = B;
      sA = joined;
      B = A->next;
      continue;
    }

    // Joining does not pay.  B may replace A after P.
    if (P && within_rho(P, B, D, rho)) {
      const int64_t alt = sP + sB + link_score(P, B, sB + X, tx, f);
      if (alt >= std::max(sA, sB)) {
        RESOLVE_OVERLAPS(P, B, D);
        FreeTuples(chain, P, A, A);
        A = B;
        sA = alt;
        B = A->next;
        continue;
      }
    }
    // B may be skipped in favour of its successor.
    if (Tuple* C = B->next; C && within_rho(A, C, D, rho)) {
      const int64_t sC = score_of(C, tx, f);
      const int64_t alt = sC + sA + link_score(A, C, sB + X, tx, f);
      if (alt >= std::max(sC, sA)) {
        RESOLVE_OVERLAPS(A, C, D);
        FreeTuples(chain, A, B, B);
        P = A;
        sP = sA;
        A = C;
        sA = alt;
        B = A->next;
        continue;
      }
    }
    if (sB < sA) {
      // B stands alone; the current run goes on after it.
      Tuple* after = B->next;
      if (sB > f->min_score)
        close_run(chain, A, B, B, sB, tx, f);
      else
        FreeTuples(chain, A, B, B);
      B = after;
      continue;
    }
    // The current run ends before B; B starts the next one.
    if (sA > f->min_score)
      close_run(chain, nullptr, R, A, sA, tx, f);
    else
      FreeTuples(chain, nullptr, R, A);
    R = A = B;
    sA = sB;
    P = nullptr;
    B = A->next;
  }
  // The last run is always extended; only its extended score decides.
  close_run(chain, nullptr, R, A, sA, tx, f);
  return 0;
}

namespace {

// Takes the chain *current out of the scan's list (previous is the element before it) without
// freeing it; *current becomes the element after it.
void detach_tuple_list(TupleList** current, TupleList* previous, TupleList** tail) {
  TupleList* cur = *current;
  if (*tail == cur) *tail = previous;
  previous->next = cur->next;
  cur->next = nullptr;
  *current = previous->next;
}

// Releases the table entries of a ready chain taken out of the list, then builds it here or hands it
// to the pipeline.
void take_chain(TupleList* chain, const Text& query, const Text& subject, Feature* f, const FirstLink* first) {
  f->counts.nb_align_tested += 1;
  const int64_t tuples = release_diagonal_entries(chain, f);
  if (f->pipeline) {
    f->pipeline->hand_over(chain, tuples, query, subject, f);
  } else {
    build_alignments(chain, query, subject, f, first);
    FreeDetachedTupleList(chain);
  }
}

// Ready chains leave the list at once and are taken this many chains later, in the same order: the
// table entries their release checks, scattered over a large table, are loaded meanwhile.  Built
// here, the waiting chains' first links are scored together when the first of them is taken
// (independent chains: their bridges run interleaved).
constexpr int kTakeDelay = 8;
constexpr int kListAhead = 8;

void hand_over_chains(const Text& query, const Text& subject, bool final, Feature* f) {
  const int64_t limit = f->scan_pos - f->settings->W;
  TupleList* snapshot_tail = f->tl_last;
  TupleList* prev = f->tl_first;
  if (!prev || (!final && prev == snapshot_tail)) return;
  TupleList** tail = final ? &f->tl_last : &snapshot_tail;
  TupleList* waiting[kTakeDelay];
  int oldest = 0, nb_waiting = 0;
  FirstLink links[kTakeDelay];
  bool scored[kTakeDelay] = {};
  // Takes the chain k places after the oldest waiting one (the chains from there on still wait).
  auto take = [&](int k) {
    const int slot = (oldest + k) % kTakeDelay;
    if (f->pipeline) return take_chain(waiting[slot], query, subject, f, nullptr);
    if (!scored[slot]) {
      TupleList* batch[kTakeDelay] = {};
      int slots[kTakeDelay], m = 0;
      for (int j = k; j < nb_waiting; ++j)
        if (const int s = (oldest + j) % kTakeDelay; !scored[s]) batch[m] = waiting[s], slots[m++] = s;
      FirstLink out[kTakeDelay];
      score_first_links(batch, m, query, subject, f, out);
      for (int i = 0; i < m; ++i) links[slots[i]] = out[i], scored[slots[i]] = true;
    }
    take_chain(waiting[slot], query, subject, f, &links[slot]);
    scored[slot] = false;
  };
  // The list's first element is the empty list made when the scan started: it is never handed over.
  TupleList* cur = prev->next;
  // The tuples chain_ready reads were made long ago and are no longer cached: `ahead` walks
  // kListAhead elements in front of cur and starts the load of each element's first tuple, and the
  // second tuple of the element two after cur (its first one loaded by then).  Taking chains out
  // leaves the elements after cur in place, so the distances stay the same.
  const TupleList* window[kListAhead] = {};
  const TupleList* ahead = cur;
  int step = 0;
  auto advance = [&]() {
    if (ahead) {
      __builtin_prefetch(ahead->first);
      __builtin_prefetch(ahead->next);
      ahead = ahead->next;
    }
    window[step % kListAhead] = ahead;
    if (const TupleList* near = window[(step + 1) % kListAhead]; near && near->first)
      __builtin_prefetch(near->first->next);
    ++step;
  };
  for (int k = 0; k < kListAhead; ++k) advance();
  int alive = 0;
  while (cur) {
    if (!final && cur == snapshot_tail) break;
    advance();
    if (!cur->first) {
      prev = cur;
      cur = cur->next;
      continue;
    }
    if (!chain_ready(cur, limit, final)) {
      if (++alive == 5) break;
      prev = cur;
      cur = cur->next;
      continue;
    }
    TupleList* taken = cur;
    prefetch_chain(taken, query, f);
    detach_tuple_list(&cur, prev, tail);
    if (nb_waiting < kTakeDelay) {
      waiting[nb_waiting++] = taken;
      continue;
    }
    take(0);
    waiting[oldest] = taken;
    oldest = (oldest + 1) % kTakeDelay;
  }
  for (int k = 0; k < nb_waiting; ++k) take(k);
}

}  // namespace

int flush_tuple_lists(const Text& query, const Text& subject, bool final, Feature* f) {
  hand_over_chains(query, subject, final, f);
  if (f->pipeline) {
    // The one-hit scan reads the threshold: it goes on only once every chain is in.
    if (final || f->settings->opt.hit_criterion == 1)
      f->pipeline->drain(f);
    else
      f->pipeline->commit_ready(f);
  }
  return 0;
}

}  // namespace dorv
