// The two passes of the multi-FASTA reader, each fed the file's bytes block by block in file order
// (a block boundary may fall anywhere: inside a header line, between a CR and an LF, ...).
//
// CountPass (first pass) counts the sequence letters and the header lines, checks that every header
// start (">", "#", ":") is in column 1 and warns once per file about each byte value that is not a
// sequence letter, blank or line end.  Lines and columns are 1-based; LF and CR each end a line; a
// header line is skipped up to and including its line end and leaves the column at 1.
//
// StorePass (second pass) writes the letter codes into `data` (capacity `size`, the first pass's
// letter count), the chunk names, sizes and starts (capacity `max_chunks`, the first pass's header
// count) and the base and trinucleotide counts.  Letters before the first header are counted but
// then overwritten by the first chunk; empty chunks are dropped and their slot reused.  finish()
// closes the last chunk and zeroes the positions of `data` that no chunk occupies.  Both passes end
// the run (exit status 1) on a fatal input error.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dorv {

struct CountPass {
  const char* name = nullptr;  // file name for the messages
  int64_t letters = 0;
  int64_t headers = 0;

  int64_t pos = 0;  // offset of the next byte in the file
  int64_t line = 1;
  int64_t line_start = 0;  // offset of the first byte of the current line
  bool in_header = false;  // inside a header line: skipping to its end
  bool reported[256] = {};

  void feed(const uint8_t* p, size_t n);
};

struct StorePass {
  // Destination, set by the caller.
  const char* file = nullptr;  // file name for the messages
  uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t max_chunks = 0;
  std::vector<std::string>* chunkname = nullptr;
  std::vector<int64_t>* chunksize = nullptr;
  std::vector<int64_t>* chunkstart = nullptr;

  // Results.
  int64_t nbchunks = 0;      // n: chunks opened and kept so far
  int64_t letters_seen = 0;  // set by finish(): all letters of the file, prefix included
  int64_t headers_seen = 0;
  int64_t base_counts[4] = {};
  int64_t trinuc_counts[64] = {};

  // Scan state.
  int64_t w = 0;       // write position
  int64_t b = 0;       // start of the current chunk
  int64_t prefix = 0;  // letters before the first header
  uint32_t tri = 0;    // last base values, two bits each
  int tri_len = 0;     // bases in the state, capped at 2 (the third one counts)
  bool in_header = false;
  bool name_open = false;  // no NUL met yet in the current header line
  std::string name;

  void feed(const uint8_t* p, size_t n);
  void finish();

 private:
  void open_chunk();
  void close_header();
  [[noreturn]] void overflow() const;
};

// "* Error : file "NAME" : changed while being read" and exit status 1: the second pass met more
// letters or headers than the first (the file was modified between the passes).
[[noreturn]] void reader_changed_error(const char* name);

}  // namespace dorv
