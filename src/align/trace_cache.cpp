#include "align/trace_cache.h"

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
};

TextId id_of(const Text& t) { return TextId{t.store, t.strand, t.chunk}; }

thread_local std::vector<uint8_t> t_stream;

}  // namespace

void trace_cache_begin() { t_stream.clear(); }

void trace_cache_add(const uint8_t* ops, int64_t n) {
  int64_t k = 0;
  while (k < n) {
    const uint8_t op = ops[k];
    int64_t len = 1;
    while (k + len < n && ops[k + len] == op && len < 32) ++len;
    t_stream.push_back(static_cast<uint8_t>((op << 5) | (len - 1)));
    k += len;
  }
  t_stream.push_back(0);
}

uint8_t* trace_cache_finish(const Text& query, const Text& subject) {
  const std::size_t bytes = sizeof(CacheHeader) + t_stream.size();
  auto* block = static_cast<uint8_t*>(xmalloc(bytes, "trace", "trace_cache_finish"));
  const CacheHeader h{id_of(query), id_of(subject)};
  std::memcpy(block, &h, sizeof h);
  if (!t_stream.empty()) std::memcpy(block + sizeof h, t_stream.data(), t_stream.size());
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
