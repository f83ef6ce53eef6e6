/*
 * Records the columns of an alignment walk as a compact byte stream and reads them back. The
 * recorder in the calling thread's trace workspace holds the stream and the position where the
 * last run ended, so begin, the tuple and column calls and finish must run under the same
 * workspace. Finishing copies a header, the stream and an end byte into one block. Lookups check
 * the header's text identities before they give out a pointer into that block.
 */
#include "align/trace_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/messages.h"

namespace dorv {

namespace {

struct TextId {
  int64_t store, strand, chunk;
  bool operator==(const TextId&) const = default;
};

struct CacheHeader {
  TextId query;
  TextId subject;
  int64_t a0, b0;
  uint32_t left_end, right_begin;
};

TextId id_of(const Text& t) { return TextId{t.store, t.strand, t.chunk}; }

// Makes the next run start at (a, b): the first position of the walk, or a jump when the walk does
// not go on where the last run ended.
void place(TraceCacheRecorder& r, int64_t a, int64_t b) {
  if (!r.started) {
    r.started = true;
    r.a0 = a;
    r.b0 = b;
  } else if (a != r.a || b != r.b) {
    // A jump takes 17 bytes, the marker and two 8-byte positions. Markers stay below 32, while a
    // run's byte is at least 32 because its kind is 1 or more.
    const std::size_t at = r.stream.size();
    r.stream.resize(at + 17);
    r.stream[at] = kCacheJump;
    std::memcpy(r.stream.data() + at + 1, &a, 8);
    std::memcpy(r.stream.data() + at + 9, &b, 8);
  }
  r.a = a;
  r.b = b;
}

// Runs of one kind, 32 columns a byte at most.
void put_runs(std::vector<uint8_t>& stream, int kind, int64_t length) {
  // For example, 70 letters of kind 7 become the bytes 255, 255 and 229, for 32, 32 and 6 columns.
  for (; length > 0; length -= 32) stream.push_back(static_cast<uint8_t>(kind << 5 | (std::min<int64_t>(length, 32) - 1)));
}

}  // namespace

void trace_cache_begin() {
  TraceCacheRecorder& r = trace_workspace().cache;
  r.stream.clear();  // its room is kept for the next record
  r.a = r.b = r.a0 = r.b0 = 0;
  r.started = false;
  r.left_end = 0;
  // Without a right stretch no stream offset reaches this value, so no byte counts as part of one.
  r.right_begin = UINT32_MAX;
}

void trace_cache_tuple(int64_t qs, int64_t ss, int64_t size) {
  TraceCacheRecorder& r = trace_workspace().cache;
  place(r, qs, ss);
  if (size <= 0) {
    r.stream.push_back(kCacheEmptyTuple);
    return;
  }
  put_runs(r.stream, kCacheTuple, size);
  r.a += size;
  r.b += size;
}

void trace_cache_columns(TraceVariant variant, const uint8_t* ops, int64_t n, int64_t a, int64_t b) {
  TraceCacheRecorder& r = trace_workspace().cache;
  // Taken before place() so that a jump leading into the right stretch belongs to it.
  if (variant == kTraceRight) r.right_begin = static_cast<uint32_t>(r.stream.size());
  if (n > 0) {
    place(r, a, b);
    // At most one byte per op: written in place, then the unused tail is cut.
    std::vector<uint8_t>& stream = r.stream;
    const std::size_t at = stream.size();
    stream.resize(at + static_cast<std::size_t>(n));
    uint8_t* const first = stream.data() + at;
    uint8_t* out = first;
    int64_t k = 0;
    while (k < n) {
      const uint8_t op = ops[k];
      const int64_t len = trace_op_run(ops + k, n - k);
      *out++ = static_cast<uint8_t>((op << 5) | (len - 1));
      trace_advance(op, r.a, r.b);
      // trace_advance has moved past the run's first column, so len - 1 remain. Ops 1 and 2 use
      // letters of both texts, 3 and 5 of the query alone, the rest of the subject alone.
      if (op <= 2) {
        r.a += len - 1;
        r.b += len - 1;
      } else if (op == 3 || op == 5) {
        r.a += len - 1;
      } else {
        r.b += len - 1;
      }
      k += len;
    }
    stream.resize(at + static_cast<std::size_t>(out - first));
  }
  if (variant == kTraceLeft) r.left_end = static_cast<uint32_t>(r.stream.size());
}

uint8_t* trace_cache_finish(const Text& query, const Text& subject) {
  const TraceCacheRecorder& r = trace_workspace().cache;
  const std::size_t bytes = sizeof(CacheHeader) + r.stream.size() + 1;
  auto* block = static_cast<uint8_t*>(xmalloc(bytes, "trace", "trace_cache_finish"));
  const CacheHeader h{id_of(query), id_of(subject), r.a0, r.b0, r.left_end, r.right_begin};
  std::memcpy(block, &h, sizeof h);
  if (!r.stream.empty()) std::memcpy(block + sizeof h, r.stream.data(), r.stream.size());
  block[bytes - 1] = 0;
  return block;
}

void trace_cache_free(MA* x) {
  std::free(x->trace);
  x->trace = nullptr;
}

bool trace_cache_view(const MA* x, const Text& query, const Text& subject, TraceCacheView* view) {
  if (!x->trace) return false;
  CacheHeader h;
  std::memcpy(&h, x->trace, sizeof h);
  // On a mismatch the caller's view is left untouched.
  if (!(h.query == id_of(query)) || !(h.subject == id_of(subject))) return false;
  *view = TraceCacheView{x->trace + sizeof h, h.a0, h.b0, h.left_end, h.right_begin};
  return true;
}

// The pointer lies inside the record's block and dies with trace_cache_free.
const uint8_t* trace_cache_stream(const MA* x, const Text& query, const Text& subject) {
  TraceCacheView v;
  return trace_cache_view(x, query, subject, &v) ? v.stream : nullptr;
}

}  // namespace dorv
