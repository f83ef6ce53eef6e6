#include "align/trace_cache.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "align/trace_engine.h"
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
};

TextId id_of(const Text& t) { return TextId{t.store, t.strand, t.chunk}; }

}  // namespace

void trace_cache_begin() { trace_workspace().cache_stream.clear(); }

void trace_cache_add(const uint8_t* ops, int64_t n) {
  std::vector<uint8_t>& stream = trace_workspace().cache_stream;
  // At most one byte per op and the end byte: written in place, then the unused tail is cut.
  const std::size_t at = stream.size();
  stream.resize(at + static_cast<std::size_t>(n) + 1);
  uint8_t* const first = stream.data() + at;
  uint8_t* out = first;
  int64_t k = 0;
  while (k < n) {
    const uint8_t op = ops[k];
    int64_t len = 1;
    while (k + len < n && ops[k + len] == op && len < 32) ++len;
    *out++ = static_cast<uint8_t>((op << 5) | (len - 1));
    k += len;
  }
  *out++ = 0;
  stream.resize(at + static_cast<std::size_t>(out - first));
}

uint8_t* trace_cache_finish(const Text& query, const Text& subject) {
  const std::vector<uint8_t>& stream = trace_workspace().cache_stream;
  const std::size_t bytes = sizeof(CacheHeader) + stream.size();
  auto* block = static_cast<uint8_t*>(xmalloc(bytes, "trace", "trace_cache_finish"));
  const CacheHeader h{id_of(query), id_of(subject)};
  std::memcpy(block, &h, sizeof h);
  if (!stream.empty()) std::memcpy(block + sizeof h, stream.data(), stream.size());
  return block;
}

void trace_cache_free(MA* x) {
  std::free(x->trace);
  x->trace = nullptr;
}

const uint8_t* trace_cache_stream(const MA* x, const Text& query, const Text& subject) {
  if (!x->trace) return nullptr;
  CacheHeader h;
  std::memcpy(&h, x->trace, sizeof h);
  if (!(h.query == id_of(query)) || !(h.subject == id_of(subject))) return nullptr;
  return x->trace + sizeof h;
}

}  // namespace dorv
