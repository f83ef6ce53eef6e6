#include "sequence/reader_source.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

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
constexpr size_t kMagic = 6;                       // bytes looked at to recognise a format

enum class Step { kOk, kEnd, kCorrupt, kNoMemory };

// One decompressor: run() decodes from in[0..in_left) into out[0..out_left), advancing both;
// kEnd when a member (gzip member, bzip2 or xz stream, zstd frame) is complete, restart() before
// the next one.  `input_end`: no byte follows in[0..in_left).
struct Codec {
  const char* format;
  explicit Codec(const char* f) : format(f) {}
  virtual ~Codec() = default;
  virtual Step run(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left, bool input_end) = 0;
  virtual Step restart() = 0;
};

struct GzipCodec final : Codec {
  z_stream s{};
  bool ready = false;
  GzipCodec() : Codec("gzip") {}
  ~GzipCodec() override {
    if (ready) inflateEnd(&s);
  }
  Step init() {
    const int rc = inflateInit2(&s, 16 + MAX_WBITS);
    if (rc == Z_MEM_ERROR) return Step::kNoMemory;
    if (rc != Z_OK) return Step::kCorrupt;
    ready = true;
    return Step::kOk;
  }
  Step run(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left, bool) override {
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = static_cast<uInt>(in_left);
    s.next_out = out;
    s.avail_out = static_cast<uInt>(out_left);
    const int rc = inflate(&s, Z_NO_FLUSH);
    in = s.next_in;
    in_left = s.avail_in;
    out = s.next_out;
    out_left = s.avail_out;
    if (rc == Z_STREAM_END) return Step::kEnd;
    if (rc == Z_MEM_ERROR) return Step::kNoMemory;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Step::kCorrupt;
    return Step::kOk;
  }
  Step restart() override { return inflateReset(&s) == Z_OK ? Step::kOk : Step::kCorrupt; }
};

struct Bzip2Codec final : Codec {
  bz_stream s{};
  bool ready = false;
  Bzip2Codec() : Codec("bzip2") {}
  ~Bzip2Codec() override {
    if (ready) BZ2_bzDecompressEnd(&s);
  }
  Step init() {
    s = bz_stream{};
    const int rc = BZ2_bzDecompressInit(&s, 0, 0);
    if (rc == BZ_MEM_ERROR) return Step::kNoMemory;
    if (rc != BZ_OK) return Step::kCorrupt;
    ready = true;
    return Step::kOk;
  }
  Step run(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left, bool) override {
    s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    s.avail_in = static_cast<unsigned>(in_left);
    s.next_out = reinterpret_cast<char*>(out);
    s.avail_out = static_cast<unsigned>(out_left);
    const int rc = BZ2_bzDecompress(&s);
    in = reinterpret_cast<const uint8_t*>(s.next_in);
    in_left = s.avail_in;
    out = reinterpret_cast<uint8_t*>(s.next_out);
    out_left = s.avail_out;
    if (rc == BZ_STREAM_END) return Step::kEnd;
    if (rc == BZ_MEM_ERROR) return Step::kNoMemory;
    if (rc != BZ_OK) return Step::kCorrupt;
    return Step::kOk;
  }
  Step restart() override {  // a stream that follows: a fresh decompressor
    BZ2_bzDecompressEnd(&s);
    ready = false;
    return init();
  }
};

struct XzCodec final : Codec {
  lzma_stream s = LZMA_STREAM_INIT;
  XzCodec() : Codec("xz") {}
  ~XzCodec() override { lzma_end(&s); }
  Step init() {
    const lzma_ret rc = lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED);
    if (rc == LZMA_MEM_ERROR) return Step::kNoMemory;
    return rc == LZMA_OK ? Step::kOk : Step::kCorrupt;
  }
  Step run(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left, bool input_end) override {
    s.next_in = in;
    s.avail_in = in_left;
    s.next_out = out;
    s.avail_out = out_left;
    const lzma_ret rc = lzma_code(&s, input_end ? LZMA_FINISH : LZMA_RUN);
    in = s.next_in;
    in_left = s.avail_in;
    out = s.next_out;
    out_left = s.avail_out;
    if (rc == LZMA_STREAM_END) return Step::kEnd;  // with concatenated streams: the end of the file
    if (rc == LZMA_MEM_ERROR) return Step::kNoMemory;
    if (rc == LZMA_OK || (rc == LZMA_BUF_ERROR && !input_end)) return Step::kOk;
    return Step::kCorrupt;
  }
  Step restart() override { return init(); }
};

struct ZstdCodec final : Codec {
  ZSTD_DStream* d = nullptr;
  ZstdCodec() : Codec("zstd") {}
  ~ZstdCodec() override { ZSTD_freeDStream(d); }
  Step init() {
    d = ZSTD_createDStream();
    if (!d) return Step::kNoMemory;
    return ZSTD_isError(ZSTD_initDStream(d)) ? Step::kCorrupt : Step::kOk;
  }
  Step run(const uint8_t*& in, size_t& in_left, uint8_t*& out, size_t& out_left, bool) override {
    ZSTD_inBuffer ib{in, in_left, 0};
    ZSTD_outBuffer ob{out, out_left, 0};
    const size_t rc = ZSTD_decompressStream(d, &ob, &ib);
    in += ib.pos;
    in_left -= ib.pos;
    out += ob.pos;
    out_left -= ob.pos;
    if (ZSTD_isError(rc))
      return ZSTD_getErrorCode(rc) == ZSTD_error_memory_allocation ? Step::kNoMemory : Step::kCorrupt;
    return rc == 0 ? Step::kEnd : Step::kOk;  // 0: the frame is complete and flushed
  }
  Step restart() override { return Step::kOk; }  // the stream goes on with the next frame
};

template <class C>
std::unique_ptr<Codec> make_codec(Step* rc) {
  auto c = std::make_unique<C>();
  *rc = c->init();
  return c;
}

// The compression format whose magic bytes start p[0..n), or null for anything else.
std::unique_ptr<Codec> codec_for(const uint8_t* p, size_t n, Step* rc, const char** format) {
  *rc = Step::kOk;
  if (n >= 2 && p[0] == 0x1f && p[1] == 0x8b) {
    *format = "gzip";
    return make_codec<GzipCodec>(rc);
  }
  if (n >= 4 && p[0] == 'B' && p[1] == 'Z' && p[2] == 'h' && p[3] >= '1' && p[3] <= '9') {
    *format = "bzip2";
    return make_codec<Bzip2Codec>(rc);
  }
  static const uint8_t xz[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
  if (n >= 6 && std::memcmp(p, xz, 6) == 0) {
    *format = "xz";
    return make_codec<XzCodec>(rc);
  }
  if (n >= 4 && p[0] == 0x28 && p[1] == 0xB5 && p[2] == 0x2F && p[3] == 0xFD) {
    *format = "zstd";
    return make_codec<ZstdCodec>(rc);
  }
  return nullptr;
}
}  // namespace

// A decompression stage: fills its output from the bytes of the level below through its codec.
// Members follow each other directly; anything after a member that is not a complete member is
// reported as corrupt.
struct ByteSource::Layer {
  ByteSource* src;
  size_t below;  // the level this layer reads
  std::unique_ptr<Codec> codec;
  std::vector<uint8_t> in_buf;
  const uint8_t* in = nullptr;
  size_t in_left = 0;
  bool member_done = false;  // the last member ended cleanly at `in`
  bool raw_eof = false;      // no more bytes below

  size_t decode(uint8_t* out, size_t cap) {
    uint8_t* o = out;
    size_t o_left = cap;
    while (o_left > 0) {
      if (in_left == 0 && !raw_eof) {
        const size_t r = src->pull(below, in_buf.data(), in_buf.size());
        if (r == 0) {
          raw_eof = true;
        } else {
          in = in_buf.data();
          in_left = r;
        }
      }
      if (member_done) {
        if (in_left == 0 && raw_eof) break;  // clean end of the last member
        if (in_left == 0) continue;
        check(codec->restart());  // another member follows
        member_done = false;
      }
      const bool input_end = in_left == 0 && raw_eof;
      const size_t before = o_left;
      const Step st = codec->run(in, in_left, o, o_left, input_end);
      if (st == Step::kEnd) {
        member_done = true;
      } else {
        check(st);
        if (input_end && o_left == before) check(Step::kCorrupt);  // the member is not finished: truncated
      }
    }
    return cap - o_left;
  }

  void check(Step st) const {
    if (st == Step::kNoMemory) alloc_error("strm", "CreateData");
    if (st == Step::kCorrupt) src->format_error(codec->format);
  }
};

ByteSource::ByteSource(const char* name) : name_(name) {
  do {
    file_.fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (file_.fd < 0 && errno == EINTR);
  if (file_.fd < 0) read_error(errno);

  try {
    // Each level's first bytes tell a compressed stream; they are handed out again by pull().
    for (size_t level = 0;; ++level) {
      lead_.emplace_back();
      std::vector<uint8_t>& lead = lead_.back();
      lead.resize(kMagic);
      size_t have = 0;
      while (have < kMagic) {
        const size_t r = fill(level, lead.data() + have, kMagic - have);
        if (r == 0) break;
        have += r;
      }
      lead.resize(have);
      Step rc = Step::kOk;
      const char* format = "";
      std::unique_ptr<Codec> codec = codec_for(lead.data(), have, &rc, &format);
      if (!codec) break;
      if (rc == Step::kNoMemory) alloc_error("strm", "CreateData");
      if (rc != Step::kOk) format_error(format);
      auto layer = std::make_unique<Layer>();
      layer->src = this;
      layer->below = level;
      layer->codec = std::move(codec);
      layer->in_buf.resize(kGzInput);
      layers_.push_back(std::move(layer));
    }
    buf_.resize(layers_.empty() ? kPlainBlock : kGzOutput);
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

void ByteSource::format_error(const char* format) const {
  std::fprintf(stderr, "* Error : file \"%s\" : corrupt or truncated %s data\n", name_.c_str(), format);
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

size_t ByteSource::fill(size_t level, uint8_t* buf, size_t cap) {
  if (level == 0) return read_some(buf, cap);  // one read: pipes hand out small pieces
  return layers_[level - 1]->decode(buf, cap);
}

size_t ByteSource::pull(size_t level, uint8_t* buf, size_t cap) {
  size_t got = 0;
  std::vector<uint8_t>& lead = lead_[level];
  if (!lead.empty()) {  // cap is always at least kMagic
    std::memcpy(buf, lead.data(), lead.size());
    got = lead.size();
    std::vector<uint8_t>().swap(lead);
  }
  if (got < cap) got += fill(level, buf + got, cap - got);
  return got;
}

size_t ByteSource::next(const uint8_t** block) {
  *block = buf_.data();
  return pull(layers_.size(), buf_.data(), buf_.size());
}

}  // namespace dorv
