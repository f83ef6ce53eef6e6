#include "sequence/reader.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/messages.h"
#include "sequence/reader_scan.h"
#include "sequence/reader_source.h"

namespace dorv {

namespace {

// Whether the bytes read so far show a FASTQ file: the first byte is '@' and the third line (lines
// end at LF) starts with '+'.  1 FASTQ, 0 not FASTQ, -1 not known yet (at the end of the file the
// caller takes "not known" as "not FASTQ").
int fastq_verdict(const std::vector<uint8_t>& head) {
  if (head.empty()) return -1;
  if (head[0] != '@') return 0;
  size_t lf = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] != '\n') continue;
    if (++lf == 2) return i + 1 < head.size() ? (head[i + 1] == '+' ? 1 : 0) : -1;
  }
  return -1;
}

[[noreturn]] void fastq_error(const char* filename) {
  std::fprintf(stderr,
               "* Error : file \"%s\" is FASTQ, which dorv does not read: convert it to FASTA first (for example "
               "with seqtk seq -a)\n",
               filename);
  dorv_exit(1);
}

}  // namespace

int CreateData(const char* filename, SequenceData* out, int64_t base_counts[4], int64_t trinuc_counts[64]) {
  ByteSource src(filename);
  CountPass first;
  first.name = filename;
  StorePass second;

  // One read of the file: every block is checked and counted, then stored.  A file that starts
  // with '@' is held back until its third line tells whether it is FASTQ.
  const uint8_t* block = nullptr;
  size_t n = 0;
  std::vector<uint8_t> head;
  bool deciding = true;
  while ((n = src.next(&block)) != 0) {
    if (deciding) {
      if (head.empty() && block[0] != '@') {
        deciding = false;
      } else {
        try {
          head.insert(head.end(), block, block + n);
        } catch (const std::bad_alloc&) {
          alloc_error("buffer", "CreateData");
        }
        const int v = fastq_verdict(head);
        if (v < 0) continue;
        if (v == 1) fastq_error(filename);
        deciding = false;
        first.feed(head.data(), head.size());
        second.feed(head.data(), head.size());
        std::vector<uint8_t>().swap(head);
        continue;
      }
    }
    first.feed(block, n);
    second.feed(block, n);
  }
  if (!head.empty()) {  // the file ended before its third line
    first.feed(head.data(), head.size());
    second.feed(head.data(), head.size());
  }
  if (4 * first.ambiguous > first.letters)
    std::fprintf(stderr,
                 "* Warning : file \"%s\" : %ld%% of its letters are IUPAC ambiguity codes: is it really DNA ?\n",
                 filename, static_cast<long>(100 * first.ambiguous / first.letters));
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
