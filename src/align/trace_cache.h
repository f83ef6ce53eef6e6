// Trace cache: the columns of an alignment record's traced stretches, kept from the statistics
// pass (the filter, in the worker threads) for the output formats that walk the record again
// (the display and the PSL blocks, in the main thread), so each stretch is traced only once.
//
//   trace_cache_begin();                         // worker: before the statistics walk
//   trace_cache_add(ops, n);                     // once per traced stretch, in walk order
//   x->trace = trace_cache_finish(query, subject);  // texts as common/text.h
//   ...
//   const uint8_t* s = trace_cache_stream(x, query, subject);  // null: trace again
//   s = trace_cache_next(s, &op, &count) ...                    // see trace_walk.h
//
// The cache holds the identities of the two texts of the walk that made it and is used only by a
// walk over the same texts (the trace depends on nothing else but the record and run-wide settings).  The
// stream is, per stretch in walk order, its ops as runs (one byte: op << 5 | (length - 1), length
// 1 to 32) and a 0 byte ending the stretch.  The recording buffer belongs to the calling thread
// and is reused; the finished cache is one heap block owned by the record (trace_cache_free).
#pragma once
#include <cstdint>

#include "common/records.h"
#include "common/text.h"

namespace dorv {

void trace_cache_begin();
void trace_cache_add(const uint8_t* ops, int64_t n);
uint8_t* trace_cache_finish(const Text& query, const Text& subject);
void trace_cache_free(MA* x);

// The stream of x's cache when it was made over these texts, else null.
const uint8_t* trace_cache_stream(const MA* x, const Text& query, const Text& subject);

// Whether records keep their traces for the output: the formats that walk the records again
// (display 1 and PSL 5).
inline bool trace_cache_wanted(int64_t display) { return display == 1 || display == 5; }

}  // namespace dorv
