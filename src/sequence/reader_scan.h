// The two passes of the multi-FASTA reader over the file's bytes in file order.  Both are fed the
// same blocks, the counting pass first: CreateData reads the file once and hands every block to
// CountPass::feed and then to StorePass::feed, so the store pass only ever sees bytes that the
// counting pass accepted.  A block boundary may fall anywhere (inside a header line, between a CR
// and an LF, ...).
//
// CountPass (checking) counts the sequence letters and the header lines, checks that every header
// start (">", "#", ":") is in column 1 and warns once per file about each byte value that is not a
// sequence letter, blank or line end; it also counts the letters that are IUPAC ambiguity codes
// (neither A, C, G, T, U nor N, either case).  Lines and columns are 1-based; LF and CR each end a line; a
// header line is skipped up to and including its line end and leaves the column at 1.
//
// StorePass (storing) writes the letter codes into `data` (malloc'ed, grown as needed), the chunk
// names, sizes and starts and the base and trinucleotide counts.  Letters before the first header
// are counted but then overwritten by the first chunk; empty chunks are dropped and their slot
// reused.  finish(total) closes the last chunk, brings `data` to exactly `total` letters (the
// counting pass's count) and zeroes the positions that no chunk occupies.  Allocation failures end
// the run with the reader's allocation messages; fatal input errors end it with exit status 1.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace dorv {

struct CountPass {
  const char* name = nullptr;  // file name for the messages
  int64_t letters = 0;
  int64_t ambiguous = 0;  // letters other than A C G T U N
  int64_t headers = 0;

  int64_t pos = 0;  // offset of the next byte in the file
  int64_t line = 1;
  int64_t line_start = 0;  // offset of the first byte of the current line
  bool in_header = false;  // inside a header line: skipping to its end
  bool reported[256] = {};

  void feed(const uint8_t* p, size_t n);
};

struct StorePass {
  // Results (the caller takes `data` and the tables once finish() has run).
  uint8_t* data = nullptr;
  int64_t capacity = 0;  // bytes allocated at `data`
  std::vector<std::string> chunkname;
  std::vector<int64_t> chunksize;
  std::vector<int64_t> chunkstart;
  int64_t nbchunks = 0;  // n: chunks opened and kept so far
  int64_t base_counts[4] = {};
  int64_t trinuc_counts[64] = {};

  // Scan state.
  int64_t w = 0;        // write position
  int64_t b = 0;        // start of the current chunk
  int64_t headers = 0;  // header lines met
  uint32_t tri = 0;     // last base values, two bits each
  int tri_len = 0;      // bases in the state, capped at 2 (the third one counts)
  bool in_header = false;
  bool name_open = false;  // no NUL met yet in the current header line
  std::string name;

  StorePass() = default;
  StorePass(const StorePass&) = delete;
  StorePass& operator=(const StorePass&) = delete;
  ~StorePass();  // frees `data` unless the caller took it (and set it to null)

  void feed(const uint8_t* p, size_t n);
  void finish(int64_t total);

 private:
  void open_chunk();
  void close_header();
  void reserve(int64_t need);  // capacity >= need
};

}  // namespace dorv
