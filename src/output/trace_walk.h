// Segment walk over an alignment record: delivers the record's columns in text order, from
// (left1, left2) to (right1, right2), to a consumer.
//
//   trace_walk(query, subject, x, names, consumer);
//
// query and subject start at the record's query chunk (on its strand) and subject chunk.  The record
// is cut at its tuples (diag in the subject - query form): the stretch before the first tuple
// (traced only when both of its sides are non-empty), each tuple letter by letter, each stretch
// between consecutive tuples (whatever its lengths), the stretch after the last tuple (only when both
// sides are non-empty).  Gapped stretches go through trace_stretch (trace_engine.h).
//
// A consumer provides
//   void tuple(int64_t qs, int64_t ss, int64_t size);                // the tuple's aligned pairs
//   void column(int op, int64_t a, int64_t b, TraceVariant variant);  // one traced column
// where a and b are the current query and subject positions (the letters an op consumes are at a
// and/or b) and op is the trace op (1, 2 pair; 3, 5 query letter against a gap; 4, 6 subject letter
// against a gap; 3 and 4 open their gap run).
#pragma once
#include <cstdint>

#include "common/records.h"
#include "output/trace_engine.h"

namespace dorv {

inline int64_t tuple_qs(const Tuple* t) { return t->end - t->diag - t->size; }
inline int64_t tuple_ss(const Tuple* t) { return t->end - t->size; }
inline int64_t tuple_qe(const Tuple* t) { return t->end - t->diag; }
inline int64_t tuple_se(const Tuple* t) { return t->end; }

// Traces one stretch and hands its columns to the consumer.
template <class Consumer>
void trace_deliver(TraceVariant variant, const uint8_t* query, int64_t p1, int64_t n1, const uint8_t* subject,
                   int64_t p2, int64_t n2, const TraceNames& names, Consumer& c) {
  const uint8_t* ops = nullptr;
  const int64_t n = trace_stretch(variant, query, p1, n1, subject, p2, n2, names, &ops);
  int64_t a = variant == kTraceLeft ? p1 - n1 : p1;
  int64_t b = variant == kTraceLeft ? p2 - n2 : p2;
  for (int64_t k = 0; k < n; ++k) {
    const int op = ops[k];
    c.column(op, a, b, variant);
    if (op <= 2) {
      ++a;
      ++b;
    } else if (op == 3 || op == 5) {
      ++a;
    } else {
      ++b;
    }
  }
}

template <class Consumer>
void trace_walk(const uint8_t* query, const uint8_t* subject, const MA* x, const TraceNames& names, Consumer& c) {
  const Tuple* t = x->tuples;
  if (!t) return;
  const int64_t n1 = tuple_qs(t) - x->left1, n2 = tuple_ss(t) - x->left2;
  if (n1 > 0 && n2 > 0) trace_deliver(kTraceLeft, query, tuple_qs(t), n1, subject, tuple_ss(t), n2, names, c);
  for (;; t = t->next) {
    c.tuple(tuple_qs(t), tuple_ss(t), t->size);
    const Tuple* u = t->next;
    if (!u) break;
    trace_deliver(kTraceBetween, query, tuple_qe(t), tuple_qs(u) - tuple_qe(t), subject, tuple_se(t),
                  tuple_ss(u) - tuple_se(t), names, c);
  }
  const int64_t r1 = x->right1 - tuple_qe(t), r2 = x->right2 - tuple_se(t);
  if (r1 > 0 && r2 > 0) trace_deliver(kTraceRight, query, tuple_qe(t), r1, subject, tuple_se(t), r2, names, c);
}

}  // namespace dorv
