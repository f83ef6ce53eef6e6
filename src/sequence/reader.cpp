#include "sequence/reader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "common/messages.h"
#include "sequence/reader_scan.h"
#include "sequence/reader_source.h"

namespace dorv {

namespace {

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

template <class T>
void sized(std::vector<T>& v, int64_t n, const char* var) {
  try {
    v.assign(static_cast<size_t>(n), T());
  } catch (const std::bad_alloc&) {
    alloc_error(var, "CreateData");
  } catch (const std::length_error&) {
    alloc_error(var, "CreateData");
  }
}

}  // namespace

int CreateData(const char* filename, SequenceData* out, int64_t base_counts[4], int64_t trinuc_counts[64]) {
  ByteSource src(filename);
  const uint8_t* block = nullptr;
  size_t n = 0;

  // First pass: count and check.
  CountPass first;
  first.name = filename;
  while ((n = src.next(&block)) != 0) first.feed(block, n);
  if (first.letters == 0) {
    std::fprintf(stderr, "* Error : empty file \"%s\"\n", filename);
    dorv_exit(1);
  }

  std::unique_ptr<uint8_t, FreeDeleter> data(
      static_cast<uint8_t*>(xmalloc(static_cast<size_t>(first.letters), "data", "CreateData")));
  std::vector<std::string> names;
  std::vector<int64_t> sizes;
  std::vector<int64_t> starts;
  if (first.headers > 0) {
    sized(names, first.headers, "chunkname");
    sized(sizes, first.headers, "chunksize");
    sized(starts, first.headers, "chunkstart");
  }

  // Second pass: store.
  src.rewind();
  StorePass second;
  second.file = filename;
  second.data = data.get();
  second.size = first.letters;
  second.max_chunks = first.headers;
  second.chunkname = &names;
  second.chunksize = &sizes;
  second.chunkstart = &starts;
  while ((n = src.next(&block)) != 0) second.feed(block, n);
  second.finish();
  if (second.letters_seen != first.letters || second.headers_seen != first.headers) reader_changed_error(filename);

  if (second.nbchunks == 0) {
    // No header, or no header followed by a letter: the whole file is one chunk.
    sized(names, 1, "chunkname");
    sized(sizes, 1, "chunksize");
    sized(starts, 1, "chunkstart");
    try {
      names[0] = filename;
    } catch (const std::bad_alloc&) {
      alloc_error("chunkname[j]", "CreateData");
    }
    sizes[0] = first.letters;
    starts[0] = 0;
    second.nbchunks = 1;
  } else {
    names.resize(static_cast<size_t>(second.nbchunks));
    sizes.resize(static_cast<size_t>(second.nbchunks));
    starts.resize(static_cast<size_t>(second.nbchunks));
  }

  out->data = data.release();
  out->size = first.letters;
  out->nbchunks = second.nbchunks;
  out->chunkname = std::move(names);
  out->chunksize = std::move(sizes);
  out->chunkstart = std::move(starts);
  if (base_counts)
    for (int i = 0; i < 4; ++i) base_counts[i] += second.base_counts[i];
  if (trinuc_counts)
    for (int i = 0; i < 64; ++i) trinuc_counts[i] += second.trinuc_counts[i];
  return 0;
}

}  // namespace dorv
