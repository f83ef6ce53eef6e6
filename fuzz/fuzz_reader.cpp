// Fuzz target: the multi-FASTA reader on arbitrary bytes, plain or gzip-compressed.
//
// Input layout: byte 0 selects the mode (bit 0: gzip-compress the rest before reading it; bit 1:
// then cut the compressed stream at a length taken from byte 1), the rest is the file content.
// Raw bytes may themselves start with the gzip magic, so corrupt streams are reached as well.
// Fatal input errors come back as HarnessExit; on success the store is checked for consistency.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/sequence_data.h"
#include "harness.h"
#include "sequence/reader.h"

namespace {

std::vector<uint8_t> gzip_bytes(const uint8_t* p, size_t n) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::vector<uint8_t> out(deflateBound(&z, n) + 32);
  z.next_in = const_cast<uint8_t*>(p);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void check_store(const dorv::SequenceData& s, const std::string& path) {
  if (s.size < 1 || s.nbchunks < 1) std::abort();
  if (static_cast<int64_t>(s.chunksize.size()) != s.nbchunks ||
      static_cast<int64_t>(s.chunkstart.size()) != s.nbchunks || static_cast<int64_t>(s.chunkname.size()) != s.nbchunks)
    std::abort();
  int64_t end = 0;
  for (int64_t k = 0; k < s.nbchunks; ++k) {
    if (s.chunksize[k] < 1 || s.chunkstart[k] < end) std::abort();
    end = s.chunkstart[k] + s.chunksize[k];
    if (end > s.size) std::abort();
    if (s.chunkname[k].size() > 1024 && s.chunkname[k] != path) std::abort();
  }
  for (int64_t i = 0; i < s.size; ++i)
    if (s.data[i] >= 32) std::abort();
  int64_t bases = 0;
  for (int b = 0; b < 4; ++b) bases += s.base_counts[b];
  if (bases < 0 || bases > s.size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dorv_fuzz::install_throwing_exit();
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> content(data + 1, data + size);
  if (mode & 1) {
    content = gzip_bytes(content.data(), content.size());
    if ((mode & 2) && size > 1) content.resize(content.size() * data[1] / 256);
  }
  dorv_fuzz::MemFile file(content.data(), content.size());
  dorv::SequenceData s;
  try {
    dorv::CreateData(file.path().c_str(), &s, s.base_counts, s.trinuc_counts);
  } catch (const dorv_fuzz::HarnessExit& e) {
    if (e.status != 1) std::abort();
    return 0;
  }
  check_store(s, file.path());
  std::free(s.data);
  return 0;
}
