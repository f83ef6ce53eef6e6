// Operations on tuples, tuple lists and alignment records.
//
// CreateTuple / CreateTupleList allocate records (the scanner's messages name "_tuple_tmp" /
// "_tl_tmp"; the empty list made at scan start names "tl").  CreateMA detaches the run
// first..last from `chain` (before = the tuple preceding first, or null), converts the run's
// diagonals to the subject - query form, copies strand and chunk indices from the Feature and
// appends the record to the Feature's MA list (counting nb_align_detected).  FreeTuples detaches
// and frees first..last.  FreeTupleList frees the list element `*current` (its tuples too), unlinks
// it after `previous`, moves `*tail` back to previous if it named current, and advances *current;
// FreeDetachedTupleList frees a list element that is in no list, and its tuples.
// FreeMAList frees every record of a list (first, first->next, ... up to a null next) with their
// chains and traces.
// prefetch_record asks the memory system for every line of a record ahead of its use, and
// prefetch_ahead(x), called before a list pass handles x, for the record two after x and the trace
// and first tuple of the one after it: a pass that takes long over each record then finds the next one in cache
// (records are scattered and cold; the one after x must have been asked for a record ago).
// DisplayTuple writes one tuple to standard error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/feature.h"
#include "hits/record_pool.h"

namespace dorv {

inline Tuple* CreateTuple(int64_t end, int64_t diag, int64_t size) {
  Tuple* t = static_cast<Tuple*>(pool_take_bytes(kPoolTuple, sizeof(Tuple), "_tuple_tmp", "CreateTuple"));
  t->next = nullptr;
  t->end = end;
  t->diag = diag;
  t->size = size;
  return t;
}

inline TupleList* CreateTupleList(const char* var = "_tl_tmp") {
  TupleList* tl = static_cast<TupleList*>(pool_take_bytes(kPoolTupleList, sizeof(TupleList), var, "CreateTupleList"));
  tl->next = nullptr;
  tl->first = nullptr;
  return tl;
}
MA* CreateMA(int64_t left1, int64_t left2, int64_t right1, int64_t right2, TupleList* chain, Tuple* before,
             Tuple* first, Tuple* last, int64_t score, Feature* f);
void FreeTuples(TupleList* chain, Tuple* before, Tuple* first, Tuple* last);
void FreeTupleList(TupleList** current, TupleList* previous, TupleList** tail);
void FreeDetachedTupleList(TupleList* chain);  // a list taken out of the scan's list, and its tuples
void FreeMA(MA* ma);  // frees the record and its tuple chain
void FreeMAList(MA* first);

// One line for reading.  GCC 12 drops a __builtin_prefetch of an address read from memory (the
// record after next, the trace) as dead code, so on x86-64 the instruction is written out.
inline void prefetch_line(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

inline void prefetch_record(const MA* m) {
  const char* p = reinterpret_cast<const char*>(m);
  for (std::size_t off = 0; off < sizeof(MA); off += 64) prefetch_line(p + off);
  prefetch_line(p + sizeof(MA) - 1);
}

inline void prefetch_ahead(const MA* x) {
  const MA* n = x->next;
  if (!n) return;
  if (n->next) prefetch_record(n->next);
  if (n->trace) prefetch_line(n->trace);
  if (n->tuples) prefetch_line(n->tuples);
}
void DisplayTuple(const Tuple* t);

}  // namespace dorv
