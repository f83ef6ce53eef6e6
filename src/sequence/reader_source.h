// ByteSource: the bytes of one input file as the reader sees them, delivered block by block from
// the start of the file.
//
//   ByteSource src(name);              // opens; on failure: "unable to open" message, exit 1
//   const uint8_t* p; size_t n;
//   while ((n = src.next(&p)) != 0) ... // p[0..n) valid until the next call
//
// Compressed files are recognised by their first bytes, not by their name, and delivered
// decompressed as a stream: gzip (0x1f 0x8b, all its members in turn, as zcat reads it), bzip2
// ("BZh1".."BZh9", all its streams), xz (0xFD "7zXZ" 0x00, all its streams) and zstd (0x28 0xB5 0x2F
// 0xFD, all its frames).  The decompressed bytes are examined the same way, so a file compressed
// twice (or more) is decompressed until plain text appears.  Corrupt or truncated compressed data,
// or anything after a member that is not another member, ends the run with
// "* Error : file "NAME" : corrupt or truncated FORMAT data" (FORMAT gzip, bzip2, xz or zstd: the
// layer that failed).  The file is read once, in order, so pipes work like regular files.  A
// directory reads as no byte at all (the reader then reports an empty file); any other failing read
// (an I/O error) ends the run with the "unable to open" message and the errno of the read.  Every
// error exits through dorv_exit(1); the destructor releases the descriptor, the buffers and the
// decompressor states also when the exit handler throws.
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
  bool compressed() const { return !layers_.empty(); }

 private:
  struct Layer;        // one decompression stage, reading from the level below it
  struct Descriptor {  // closed also when the constructor ends through a throwing exit handler
    int fd = -1;
    ~Descriptor();
  };

  size_t read_some(uint8_t* buf, size_t n);  // one read(): its byte count, 0 at the end
  // Bytes of level `level` (0 the raw file, k the output of layers_[k-1]): fill() without the
  // bytes held back by the format check, pull() with them first.  0 at the end of that level.
  size_t fill(size_t level, uint8_t* buf, size_t cap);
  size_t pull(size_t level, uint8_t* buf, size_t cap);
  [[noreturn]] void read_error(int err) const;
  [[noreturn]] void format_error(const char* format) const;

  std::string name_;
  Descriptor file_;
  std::vector<std::vector<uint8_t>> lead_;  // per level: first bytes read to recognise a format
  std::vector<std::unique_ptr<Layer>> layers_;
  std::vector<uint8_t> buf_;  // the block handed out by next()
};

}  // namespace dorv
