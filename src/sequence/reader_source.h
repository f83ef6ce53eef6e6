// ByteSource: the bytes of one input file as the reader sees them, delivered block by block from
// the start of the file.
//
//   ByteSource src(name);              // opens; on failure: "unable to open" message, exit 1
//   const uint8_t* p; size_t n;
//   while ((n = src.next(&p)) != 0) ... // p[0..n) valid until the next call
//
// A file whose first two bytes are the gzip magic (0x1f 0x8b) is delivered decompressed, all its
// members in turn (as zcat reads it); corrupt or truncated compressed data, or anything after a
// member that is not another member, ends the run with
// "* Error : file "NAME" : corrupt or truncated gzip data".  The file is read once, in order, so
// pipes work like regular files.  A directory reads as no byte at all (the reader then reports an
// empty file); any other failing read (an I/O error) ends the run with the "unable to open" message
// and the errno of the read.  Every error exits through dorv_exit(1); the
// destructor releases the descriptor, the buffers and the zlib state also when the exit handler
// throws.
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
  bool compressed() const { return gz_ != nullptr; }

 private:
  struct Gz;
  struct Descriptor {  // closed also when the constructor ends through a throwing exit handler
    int fd = -1;
    ~Descriptor();
  };

  size_t read_some(uint8_t* buf, size_t n);   // one read(): its byte count, 0 at the end
  size_t raw_read(uint8_t* buf, size_t cap);  // raw bytes of the file, 0 at its end
  size_t gz_next(const uint8_t** block);
  [[noreturn]] void read_error(int err) const;
  [[noreturn]] void gzip_error() const;

  std::string name_;
  Descriptor file_;
  uint8_t lead_[2] = {};  // the first bytes, read to recognise gzip, handed out first
  size_t lead_len_ = 0;
  std::vector<uint8_t> buf_;  // plain block or compressed input
  std::unique_ptr<Gz> gz_;
};

}  // namespace dorv
