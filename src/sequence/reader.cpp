#include "sequence/reader.h"

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "sequence/reader_scan.h"
#include "sequence/reader_source.h"

namespace dorv {

int CreateData(const char* filename, SequenceData* out, int64_t base_counts[4], int64_t trinuc_counts[64]) {
  ByteSource src(filename);
  CountPass first;
  first.name = filename;
  StorePass second;

  // One read of the file: every block is checked and counted, then stored.
  const uint8_t* block = nullptr;
  size_t n = 0;
  while ((n = src.next(&block)) != 0) {
    first.feed(block, n);
    second.feed(block, n);
  }
  if (first.letters == 0) {
    std::fprintf(stderr, "* Error : empty file \"%s\"\n", filename);
    dorv_exit(1);
  }
  second.finish(first.letters);

  std::vector<std::string> names = std::move(second.chunkname);
  std::vector<int64_t> sizes = std::move(second.chunksize);
  std::vector<int64_t> starts = std::move(second.chunkstart);
  int64_t nbchunks = second.nbchunks;
  if (nbchunks == 0) {
    // No header, or no header followed by a letter: the whole file is one chunk.
    try {
      names.assign(1, std::string(filename));
      sizes.assign(1, first.letters);
      starts.assign(1, 0);
    } catch (const std::bad_alloc&) {
      alloc_error("chunkname", "CreateData");
    }
    nbchunks = 1;
  }

  out->data = second.data;
  second.data = nullptr;
  out->size = first.letters;
  out->nbchunks = nbchunks;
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
