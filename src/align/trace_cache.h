// Trace cache: the columns of an alignment record's walk, kept from the statistics pass (the filter,
// in the worker threads) for the output formats that walk the record again (the display and the
// PSL blocks, in the main thread), so each stretch is traced only once and the second walk reads
// one block instead of the record's tuples.
//
//   trace_cache_begin();                                   // worker: before the statistics walk
//   trace_cache_tuple(qs, ss, size);                       // per tuple, in walk order
//   trace_cache_columns(variant, ops, n, a, b);            // per traced stretch, in walk order
//   x->trace = trace_cache_finish(query, subject);         // texts as common/text.h
//   ...
//   TraceCacheView v;
//   if (trace_cache_view(x, query, subject, &v)) ...       // else trace again (see trace_walk.h)
//
// The cache holds the identities of the two texts of the walk that made it and is used only by a
// walk over the same texts (the trace depends on nothing else but the record and run-wide
// settings).  It holds the position of the walk's first column and, in walk order, one byte per run
// of columns of one kind: kind << 5 | (length - 1), length 1 to 32, the kind being the trace op (1
// to 6) of a stretch's columns or kCacheTuple for a tuple's letters; a 0 byte ends the stream.
// Each run follows the one before it in the texts, except after a kCacheJump byte, which is
// followed by the two positions (8 bytes each) where the walk goes on, and a kCacheEmptyTuple byte
// stands for a tuple without letters.  Two offsets into the stream tell the stretches apart: the
// bytes before left_end are the left stretch's, those from right_begin on the right stretch's.
// The recording buffer is the one of the calling thread's current trace workspace
// (trace_engine.h) and is reused; the finished cache is one heap block owned by the record
// (trace_cache_free).
#pragma once
#include <cstdint>

#include "align/trace_engine.h"
#include "common/records.h"
#include "common/text.h"

namespace dorv {

inline constexpr int kCacheTuple = 7;
inline constexpr uint8_t kCacheJump = 1;
inline constexpr uint8_t kCacheEmptyTuple = 2;

struct TraceCacheView {
  const uint8_t* stream;
  int64_t a0, b0;
  uint32_t left_end, right_begin;
};

void trace_cache_begin();
void trace_cache_tuple(int64_t qs, int64_t ss, int64_t size);
// A stretch's n columns ops[0 .. n), the first at query a, subject b.
void trace_cache_columns(TraceVariant variant, const uint8_t* ops, int64_t n, int64_t a, int64_t b);
uint8_t* trace_cache_finish(const Text& query, const Text& subject);
void trace_cache_free(MA* x);

// The view of x's cache when it was made over these texts (true), else false.
bool trace_cache_view(const MA* x, const Text& query, const Text& subject, TraceCacheView* view);
// The stream of x's cache when it was made over these texts, else null.
const uint8_t* trace_cache_stream(const MA* x, const Text& query, const Text& subject);

// Whether records keep their traces for the output: the formats that walk the records again
// (display 1 and PSL 5).
inline bool trace_cache_wanted(int64_t display) { return display == 1 || display == 5; }

}  // namespace dorv
