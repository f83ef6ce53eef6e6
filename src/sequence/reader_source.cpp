#include "sequence/reader_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/messages.h"

namespace dorv {

namespace {
constexpr size_t kPlainBlock = size_t{256} << 10;  // plain bytes per block (stays in cache)
constexpr size_t kGzInput = size_t{128} << 10;     // compressed bytes read at a time
constexpr size_t kGzOutput = size_t{256} << 10;    // decompressed bytes per block
}  // namespace

struct ByteSource::Gz {
  z_stream strm{};
  bool ready = false;        // inflateInit2 done
  bool member_done = false;  // the last member ended cleanly at strm.next_in
  bool raw_eof = false;      // no more compressed bytes in the file
  std::vector<uint8_t> out;
  ~Gz() {
    if (ready) inflateEnd(&strm);
  }
};

ByteSource::ByteSource(const char* name) : name_(name) {
  do {
    file_.fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (file_.fd < 0 && errno == EINTR);
  if (file_.fd < 0) read_error(errno);

  // The first two bytes tell a gzip file; they are handed out again by raw_read.
  while (lead_len_ < 2) {
    const size_t r = read_some(lead_ + lead_len_, 2 - lead_len_);
    if (r == 0) break;
    lead_len_ += r;
  }
  bool gzip = lead_len_ == 2 && lead_[0] == 0x1f && lead_[1] == 0x8b;

  try {
    if (gzip) {
      gz_ = std::make_unique<Gz>();
      gz_->out.resize(kGzOutput);
      buf_.resize(kGzInput);
      int rc = inflateInit2(&gz_->strm, 16 + MAX_WBITS);
      if (rc == Z_MEM_ERROR) alloc_error("strm", "CreateData");
      if (rc != Z_OK) gzip_error();
      gz_->ready = true;
    } else {
      buf_.resize(kPlainBlock);
    }
  } catch (const std::bad_alloc&) {
    alloc_error("buffer", "CreateData");
  }
}

ByteSource::~ByteSource() = default;

ByteSource::Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

void ByteSource::read_error(int err) const {
  std::fprintf(stderr, "* Error : unable to open \"%s\": errno = %d \n", name_.c_str(), err);
  dorv_exit(1);
}

void ByteSource::gzip_error() const {
  std::fprintf(stderr, "* Error : file \"%s\" : corrupt or truncated gzip data\n", name_.c_str());
  dorv_exit(1);
}

size_t ByteSource::read_some(uint8_t* buf, size_t n) {
  for (;;) {
    const ssize_t r = ::read(file_.fd, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno == EISDIR) return 0;  // a directory opens but holds no byte: an empty file
    read_error(errno);
  }
}

size_t ByteSource::raw_read(uint8_t* buf, size_t cap) {
  size_t got = 0;
  if (lead_len_ > 0) {  // cap is always at least 2
    std::memcpy(buf, lead_, lead_len_);
    got = lead_len_;
    lead_len_ = 0;
  }
  // One read: deliver what it gave (pipes hand out small pieces).
  if (got < cap) got += read_some(buf + got, cap - got);
  return got;
}

size_t ByteSource::next(const uint8_t** block) {
  if (gz_) return gz_next(block);
  *block = buf_.data();
  return raw_read(buf_.data(), buf_.size());
}

// Inflates into the output buffer until it is full or the file ends.  Members follow each other
// directly; anything after a member that is not a complete member is reported as corrupt.
size_t ByteSource::gz_next(const uint8_t** block) {
  Gz& g = *gz_;
  z_stream& s = g.strm;
  s.next_out = g.out.data();
  s.avail_out = static_cast<uInt>(g.out.size());
  while (s.avail_out > 0) {
    if (s.avail_in == 0 && !g.raw_eof) {
      size_t r = raw_read(buf_.data(), buf_.size());
      if (r == 0) {
        g.raw_eof = true;
      } else {
        s.next_in = buf_.data();
        s.avail_in = static_cast<uInt>(r);
      }
    }
    if (g.member_done) {
      if (s.avail_in == 0 && g.raw_eof) break;  // clean end of the last member
      if (s.avail_in == 0) continue;
      inflateReset(&s);  // another member follows
      g.member_done = false;
    }
    if (s.avail_in == 0 && g.raw_eof) gzip_error();  // the member is not finished: truncated
    int rc = inflate(&s, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      g.member_done = true;
    } else if (rc == Z_MEM_ERROR) {
      alloc_error("strm", "CreateData");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      gzip_error();
    }
  }
  *block = g.out.data();
  return g.out.size() - s.avail_out;
}

}  // namespace dorv
