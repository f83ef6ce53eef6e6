#include "hits/records_ops.h"

#include <cstdio>
#include <cstdlib>

#include "common/messages.h"
#include "hits/record_pool.h"

namespace dorv {

namespace {

// Takes first..last out of the chain: the successor of last follows `before` (or becomes the
// chain's first tuple when before is null), and last ends the detached run.
void detach_run(TupleList* chain, Tuple* before, Tuple* last) {
  Tuple* after = last->next;
  if (before)
    before->next = after;
  else
    chain->first = after;
  last->next = nullptr;
}

void free_tuple_chain(Tuple* t) {
  while (t) {
    Tuple* n = t->next;
    pool_give_bytes(kPoolTuple, t);
    t = n;
  }
}

}  // namespace

MA* CreateMA(int64_t left1, int64_t left2, int64_t right1, int64_t right2, TupleList* chain, Tuple* before,
             Tuple* first, Tuple* last, int64_t score, Feature* f) {
  MA* ma = static_cast<MA*>(pool_take_bytes(kPoolMA, sizeof(MA), "ma", "CreateMA"));
  *ma = MA{};
  ma->left1 = left1;
  ma->left2 = left2;
  ma->right1 = right1;
  ma->right2 = right2;
  ma->score = score;
  detach_run(chain, before, last);
  ma->tuples = first;
  ma->reverse = static_cast<int8_t>(f->reverse);
  ma->chunk2 = f->subject_chunk;
  ma->chunk1 = f->query_chunk;
  for (Tuple* t = first; t; t = t->next) t->diag -= f->diag_offset;
  if (f->ma_last)
    f->ma_last->next = ma;
  else
    f->ma_first = ma;
  f->ma_last = ma;
  f->counts.nb_align_detected += 1;
  return ma;
}

void FreeTuples(TupleList* chain, Tuple* before, Tuple* first, Tuple* last) {
  detach_run(chain, before, last);
  free_tuple_chain(first);
}

void FreeTupleList(TupleList** current, TupleList* previous, TupleList** tail) {
  TupleList* cur = *current;
  if (*tail == cur) *tail = previous;
  free_tuple_chain(cur->first);
  previous->next = cur->next;
  pool_give_bytes(kPoolTupleList, cur);
  *current = previous->next;
}

void FreeDetachedTupleList(TupleList* chain) {
  free_tuple_chain(chain->first);
  pool_give_bytes(kPoolTupleList, chain);
}

void FreeMA(MA* ma) {
  if (!ma) return;
  free_tuple_chain(ma->tuples);
  std::free(ma->trace);
  pool_give_bytes(kPoolMA, ma);
}

void FreeMAList(MA* first) {
  // The chains of a group of records are freed in lock-step, so that the loads of their tuples
  // (scattered in memory) are under way together instead of one after the other.
  constexpr int kGroup = 16;
  Tuple* chains[kGroup];
  MA* m = first;
  while (m) {
    int n = 0;
    for (; m && n < kGroup; ++n) {
      MA* next = m->next;
      if (next) prefetch_record(next);
      chains[n] = m->tuples;
      std::free(m->trace);
      pool_give_bytes(kPoolMA, m);
      m = next;
    }
    for (bool moved = true; moved;) {
      moved = false;
      for (int k = 0; k < n; ++k) {
        if (Tuple* t = chains[k]) {
          chains[k] = t->next;
          pool_give_bytes(kPoolTuple, t);
          moved = true;
        }
      }
    }
  }
}

void DisplayTuple(const Tuple* t) {
  message("\t tuple : [(%9ld,%9ld),(%9ld,%9ld)] \t diag : %9ld \t size : %9ld \n",
          static_cast<long>(t->end - t->diag - t->size), static_cast<long>(t->end - t->diag),
          static_cast<long>(t->end - t->size), static_cast<long>(t->end), static_cast<long>(t->diag),
          static_cast<long>(t->size));
}

}  // namespace dorv
