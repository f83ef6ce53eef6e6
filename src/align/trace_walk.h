// Segment walk over an alignment record: delivers the record's columns in text order, from
// (left1, left2) to (right1, right2), to a consumer.
//
//   trace_walk(scoring, query, subject, x, names, consumer);
//
// The scoring scheme is that of the run; query and subject (common/text.h) start at the record's query chunk (on its
// strand) and subject chunk.  The record is cut at its tuples (diag in the subject - query form): the stretch before
// the first tuple (traced only when both of its sides are non-empty), each tuple letter by letter, each stretch between
// consecutive tuples (whatever its lengths), the stretch after the last tuple (only when both sides are non-empty).
// Gapped stretches go through trace_stretch (trace_engine.h).
//
// A consumer provides
//   void tuple(int64_t qs, int64_t ss, int64_t size);                // the tuple's aligned pairs
//   void column(int op, int64_t a, int64_t b, TraceVariant variant);  // one traced column
// where a and b are the current query and subject positions (the letters an op consumes are at a
// and/or b) and op is the trace op (1, 2 pair; 3, 5 query letter against a gap; 4, 6 subject letter
// against a gap; 3 and 4 open their gap run).
//
// When the record carries a trace cache made over the same texts (trace_cache.h) the columns are
// read from it instead (neither the tuples nor the texts' stretches are read again).  trace_walk_recording() is the walk of
// the statistics pass: it traces every stretch and records the columns in the calling thread's
// cache buffer (trace_cache_begin() first).
#pragma once
#include <cstdint>
#include <cstring>

#include "align/trace_cache.h"
#include "align/trace_engine.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/text.h"

namespace dorv {

inline int64_t tuple_qs(const Tuple* t) { return t->end - t->diag - t->size; }
inline int64_t tuple_ss(const Tuple* t) { return t->end - t->size; }
inline int64_t tuple_qe(const Tuple* t) { return t->end - t->diag; }
inline int64_t tuple_se(const Tuple* t) { return t->end; }

// A consumer may take a run of aligned-pair columns (ops 1 and 2) at once:
//   void pair_run(int64_t a, int64_t b, int64_t length);  // the same as `length` columns op 1
// (the consumers that have it treat ops 1 and 2 alike and ignore the variant for them, and a pair
// run is the same to them as a tuple of that many letters).  Such a consumer gets the pairs that
// follow one another in the texts (a tuple's letters and the stretches' pairs around it) as one run
// when the walk reads them from a cache, and also when the walk traces them if it says so:
//   static constexpr bool kJoinRuns = true;
// (for a consumer that writes nothing: the calls are deferred until the run ends).
template <class Consumer>
concept TracePairRuns = requires(Consumer& c, int64_t a) {
  c.pair_run(a, a, a);
};

template <class Consumer>
concept TraceJoinsRuns = TracePairRuns<Consumer> && requires { requires Consumer::kJoinRuns; };

// The consumer seen through a pending run of pairs: pairs and tuples that go on where it ends extend
// it; anything else hands it over first.  A tuple without letters is handed over as it is.
template <class Consumer>
struct TraceRunJoiner {
  Consumer& c;
  int64_t a = 0, b = 0, length = 0;

  void flush() {
    if (length > 0) c.pair_run(a, b, length);
    length = 0;
  }
  void pair_run(int64_t x, int64_t y, int64_t n) {
    if (n <= 0) {
      flush();
      c.tuple(x, y, n);
      return;
    }
    if (length > 0 && x == a + length && y == b + length) {
      length += n;
      return;
    }
    flush();
    a = x;
    b = y;
    length = n;
  }
  void tuple(int64_t qs, int64_t ss, int64_t size) { pair_run(qs, ss, size); }
  void column(int op, int64_t x, int64_t y, TraceVariant v) {
    flush();
    c.column(op, x, y, v);
  }
};

// Hands the columns ops[0 .. n) of a stretch to the consumer, from the stretch's left end.
template <class Consumer>
void trace_hand_over(TraceVariant variant, const uint8_t* ops, int64_t n, int64_t p1, int64_t n1, int64_t p2,
                     int64_t n2, Consumer& c) {
  int64_t a = variant == kTraceLeft ? p1 - n1 : p1;
  int64_t b = variant == kTraceLeft ? p2 - n2 : p2;
  for (int64_t k = 0; k < n;) {
    const int op = ops[k];
    if constexpr (TracePairRuns<Consumer>) {
      if (op <= 2) {
        const int64_t j = k + trace_pair_run(ops + k, n - k);
        c.pair_run(a, b, j - k);
        a += j - k;
        b += j - k;
        k = j;
        continue;
      }
    }
    c.column(op, a, b, variant);
    trace_advance(op, a, b);
    ++k;
  }
}

// Traces one stretch and hands its columns to the consumer (kRecord: and to the cache buffer).
template <class Consumer, bool kRecord = false>
void trace_deliver(const Scoring& sc, TraceVariant variant, const Text& query, int64_t p1, int64_t n1,
                   const Text& subject, int64_t p2, int64_t n2, const TraceNames& names, Consumer& c) {
  const uint8_t* ops = nullptr;
  const int64_t n = trace_stretch(sc, variant, query, p1, n1, subject, p2, n2, names, &ops);
  if (kRecord)
    trace_cache_columns(variant, ops, n, variant == kTraceLeft ? p1 - n1 : p1, variant == kTraceLeft ? p2 - n2 : p2);
  trace_hand_over(variant, ops, n, p1, n1, p2, n2, c);
}

// Hands the columns of a record's cache to the consumer: the same calls as the walk that made it,
// except that the letters of tuples that follow one another come as one tuple, and pairs of
// consecutive runs of a stretch as one pair run.
template <class Consumer>
void trace_replay(const TraceCacheView& v, Consumer& c) {
  int64_t a = v.a0, b = v.b0;
  const uint8_t* const first = v.stream;
  const uint8_t* p = first;
  while (*p) {
    const uint8_t byte = *p;
    const int kind = byte >> 5;
    if (kind == 0) {
      if (byte == kCacheJump) {
        std::memcpy(&a, p + 1, 8);
        std::memcpy(&b, p + 9, 8);
        p += 17;
      } else {
        c.tuple(a, b, 0);
        ++p;
      }
      continue;
    }
    // The run of bytes of this kind: a tuple's; for a consumer that takes pair runs, every pair
    // byte (tuples' letters and ops 1 and 2) that follows.
    if constexpr (TracePairRuns<Consumer>) {
      if (kind <= 2 || kind == kCacheTuple) {
        int64_t len = 0;
        for (; *p && ((*p >> 5) == kCacheTuple || (*p >> 5) == 1 || (*p >> 5) == 2); ++p) len += (*p & 31) + 1;
        c.pair_run(a, b, len);
        a += len;
        b += len;
        continue;
      }
    } else {
      if (kind == kCacheTuple) {
        int64_t len = 0;
        for (; (*p >> 5) == kCacheTuple; ++p) len += (*p & 31) + 1;
        c.tuple(a, b, len);
        a += len;
        b += len;
        continue;
      }
    }
    const uint32_t at = static_cast<uint32_t>(p - first);
    const TraceVariant variant = at < v.left_end ? kTraceLeft : at >= v.right_begin ? kTraceRight : kTraceBetween;
    const int len = (byte & 31) + 1;
    for (int k = 0; k < len; ++k) {
      c.column(kind, a, b, variant);
      trace_advance(kind, a, b);
    }
    ++p;
  }
}

template <class Consumer, bool kRecord>
void trace_walk_traced(const Scoring& sc, const Text& query, const Text& subject, const MA* x, const TraceNames& names,
                       Consumer& c);

template <class Consumer, bool kRecord>
void trace_walk_with(const Scoring& sc, const Text& query, const Text& subject, const MA* x, const TraceNames& names,
                     Consumer& c) {
  if (!kRecord) {
    TraceCacheView v;
    if (trace_cache_view(x, query, subject, &v)) {
      trace_replay(v, c);
      return;
    }
  }
  if constexpr (TraceJoinsRuns<Consumer>) {
    TraceRunJoiner<Consumer> joined{c};
    trace_walk_traced<TraceRunJoiner<Consumer>, kRecord>(sc, query, subject, x, names, joined);
    joined.flush();
  } else {
    trace_walk_traced<Consumer, kRecord>(sc, query, subject, x, names, c);
  }
}

// The walk that traces the record's stretches (kRecord: and records them in the cache buffer).
template <class Consumer, bool kRecord>
void trace_walk_traced(const Scoring& sc, const Text& query, const Text& subject, const MA* x, const TraceNames& names,
                       Consumer& c) {
  const Tuple* t = x->tuples;
  if (!t) return;
  auto stretch = [&](TraceVariant v, int64_t p1, int64_t n1, int64_t p2, int64_t n2) {
    trace_deliver<Consumer, kRecord>(sc, v, query, p1, n1, subject, p2, n2, names, c);
  };
  const int64_t n1 = tuple_qs(t) - x->left1, n2 = tuple_ss(t) - x->left2;
  if (n1 > 0 && n2 > 0) stretch(kTraceLeft, tuple_qs(t), n1, tuple_ss(t), n2);
  for (;; t = t->next) {
    const Tuple* u = t->next;
    // The next tuple is rarely in the cache (records keep their tuples where the scan left them):
    // its fetch overlaps this tuple's letters.
    if (u) __builtin_prefetch(u);
    if (kRecord) trace_cache_tuple(tuple_qs(t), tuple_ss(t), t->size);
    c.tuple(tuple_qs(t), tuple_ss(t), t->size);
    if (!u) break;
    stretch(kTraceBetween, tuple_qe(t), tuple_qs(u) - tuple_qe(t), tuple_se(t), tuple_ss(u) - tuple_se(t));
  }
  const int64_t r1 = x->right1 - tuple_qe(t), r2 = x->right2 - tuple_se(t);
  if (r1 > 0 && r2 > 0) stretch(kTraceRight, tuple_qe(t), r1, tuple_se(t), r2);
}

template <class Consumer>
void trace_walk(const Scoring& sc, const Text& query, const Text& subject, const MA* x, const TraceNames& names,
                Consumer& c) {
  trace_walk_with<Consumer, false>(sc, query, subject, x, names, c);
}

template <class Consumer>
void trace_walk_recording(const Scoring& sc, const Text& query, const Text& subject, const MA* x,
                          const TraceNames& names, Consumer& c) {
  trace_walk_with<Consumer, true>(sc, query, subject, x, names, c);
}

}  // namespace dorv
