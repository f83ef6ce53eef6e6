// ByteSource: the bytes of one input file as the reader sees them, delivered block by block from
// the start of the file, and restartable for a second pass.
//
//   ByteSource src(name);              // opens; on failure: "unable to open" message, exit 1
//   const uint8_t* p; size_t n;
//   while ((n = src.next(&p)) != 0) ... // p[0..n) valid until the next call
//   src.rewind();                      // the same bytes again, from the first one
//
// A file whose first two bytes are the gzip magic (0x1f 0x8b) is delivered decompressed, all its
// members in turn (as zcat reads it); corrupt or truncated compressed data ends the run with
// "* Error : file "NAME" : corrupt or truncated gzip data".  Regular files are re-read from the
// start for the second pass; pipes and other unseekable inputs are kept in memory on the first
// pass.  A failing read (a directory, an I/O error) ends the run with the "unable to open" message
// and the errno of the read.  Every error exits through dorv_exit(1); the destructor releases the
// descriptor, the buffers and the zlib state also when the exit handler throws.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dorv {

class ByteSource {
 public:
  explicit ByteSource(const char* name);
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Next block of decoded bytes; 0 at the end of the file.
  size_t next(const uint8_t** block);
  void rewind();
  bool compressed() const { return gz_ != nullptr; }

 private:
  struct Gz;
  size_t raw_read(uint8_t* buf, size_t cap);  // raw bytes of the file, 0 at its end
  size_t gz_next(const uint8_t** block);
  [[noreturn]] void read_error(int err) const;
  [[noreturn]] void gzip_error() const;

  struct Descriptor {  // closed also when the constructor ends through a throwing exit handler
    int fd = -1;
    ~Descriptor();
  };

  std::string name_;
  Descriptor file_;
  bool in_memory_ = false;  // unseekable input kept whole in memory_
  std::vector<uint8_t> memory_;
  size_t mem_pos_ = 0;
  std::vector<uint8_t> buf_;  // raw (plain) or compressed input buffer
  std::unique_ptr<Gz> gz_;
};

}  // namespace dorv
