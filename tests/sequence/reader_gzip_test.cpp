// Compressed input: a gzip file (recognised by its magic bytes) reads exactly as its uncompressed
// content; damaged compressed data is a fatal input error.
#include <gtest/gtest.h>
#include <zlib.h>

#include "reader_support.h"

using namespace reader_test;

namespace {

// Compresses plain into one complete gzip member, which has a header and trailer even for empty
// input. deflateBound sizes the output for a single Z_FINISH call, hence the expected
// Z_STREAM_END. The checks are EXPECT because ASSERT needs a function returning void.
std::string gzip_bytes(const std::string& plain, int level = 6) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, plain.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Everything a read produced, minus the file name (plain and compressed fixtures differ in it).
void expect_same(const ReadOutcome& a, const std::string& a_name, const ReadOutcome& b, const std::string& b_name) {
  auto strip = [](std::string text, const std::string& name) {
    // The search restarts at the beginning after each replacement, so it ends only if name is not
    // empty and does not occur in "@".
    for (size_t p; (p = text.find(name)) != std::string::npos;) text.replace(p, name.size(), "@");
    return text;
  };
  EXPECT_EQ(strip(a.err, a_name), strip(b.err, b_name));
  ASSERT_EQ(a.status, b.status);
  // The statuses are equal by now, so testing one is enough. After a fatal error only the messages
  // and the status are compared.
  if (a.status != -1) return;
  ASSERT_EQ(a.seq.size, b.seq.size);
  EXPECT_EQ(0, std::memcmp(a.seq.data, b.seq.data, static_cast<size_t>(a.seq.size)));
  ASSERT_EQ(a.seq.nbchunks, b.seq.nbchunks);
  for (int64_t k = 0; k < a.seq.nbchunks; ++k) {
    // A file without headers gives its own path as the chunk name, so names are stripped like
    // messages.
    EXPECT_EQ(strip(a.seq.chunkname[k], a_name), strip(b.seq.chunkname[k], b_name));
    EXPECT_EQ(a.seq.chunksize[k], b.seq.chunksize[k]);
    EXPECT_EQ(a.seq.chunkstart[k], b.seq.chunkstart[k]);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.base[i], b.base[i]);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(a.trinuc[i], b.trinuc[i]);
}

const std::string kCorrupt = "* Error : file \"@\" : corrupt or truncated gzip data\n";

std::string corrupt_message(const std::string& path) {
  return "* Error : file \"" + path + "\" : corrupt or truncated gzip data\n";
}

TEST(ReaderGzip, CompressedReadsAsPlain) {
  // The text with a NUL in its header needs an explicit length, since construction from a bare
  // literal would stop at that NUL.
  const std::string contents[] = {
      ">a b\nACGTNacgt\r\n>c\n>d\nGGT\n",
      "ACGT\nTTTT\n",               // no header: named after the compressed file
      "TTT\n>x\nA\n",               // letters before the first header
      "ACXGT\nZ\n",                 // warnings
      "AC\n >x\n",                  // fatal header
      "",                           // empty
      std::string(">n\0x\nAC", 8),  // NUL in a header
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    Fixture plain(content, "in.fa");
    Fixture packed(gzip_bytes(content), "in.fa.gz");
    expect_same(read_path(plain.path), plain.path, read_path(packed.path), packed.path);
  }
}

TEST(ReaderGzip, DetectedByMagicBytesNotByName) {
  Fixture packed(gzip_bytes(">a\nACGT\n"), "plain_name.fa");
  ReadOutcome r = read_path(packed.path);
  ASSERT_EQ(r.status, -1) << r.err;
  ASSERT_EQ(r.seq.nbchunks, 1);
  EXPECT_EQ(chunk_text(r.seq, 0), "ACGT");

  Fixture plain(">a\nACGT\n", "looks_compressed.fa.gz");
  r = read_path(plain.path);
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(chunk_text(r.seq, 0), "ACGT");
}

TEST(ReaderGzip, AllMembersAreRead) {
  // Made with the gzip tool: two members, the first record continues into the second member.
  ReadOutcome r = read_path(dorv_test::data("reader_two_members.fa.gz"));
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.seq.nbchunks, 2);
  EXPECT_EQ(r.seq.chunkname[0], "a_first");
  EXPECT_EQ(chunk_text(r.seq, 0), "ACGTACGT");
  EXPECT_EQ(r.seq.chunkname[1], "b");
  EXPECT_EQ(chunk_text(r.seq, 1), "TTGG");
  // ACGTACGT holds the words ACG, CGT, GTA, TAC, ACG and CGT; TTGG adds only TTG and TGG.
  EXPECT_EQ(r.trinuc[tri_index("ACG")], 2);
  EXPECT_EQ(r.trinuc[tri_index("TAC")], 1);

  // Members made here, one of them empty.
  Fixture parts(gzip_bytes(">x\nAC") + gzip_bytes("") + gzip_bytes("GT\n"));
  r = read_path(parts.path);
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(chunk_text(r.seq, 0), "ACGT");
}

TEST(ReaderGzip, DamagedDataIsFatal) {
  const std::string good = gzip_bytes(">a\nACGTACGTACGTACGT\n>b\nTTTTGGGGCCCCAAAA\n");
  // A gzip header here takes 10 bytes and the trailer 8, a CRC-32 and then the length. Cuts at 2
  // and 8 thus fall inside the header, size - 8 removes exactly the trailer, and 12 leaves the
  // second member two bytes of data.
  std::vector<std::pair<const char*, std::string>> damaged = {
      {"magic bytes only", good.substr(0, 2)},
      {"cut in the header", good.substr(0, 8)},
      {"cut in the data", good.substr(0, good.size() / 2)},
      {"trailer missing", good.substr(0, good.size() - 8)},
      {"one trailer byte missing", good.substr(0, good.size() - 1)},
      {"garbage after the member", good + "ACGT\n"},
      {"a second member cut short", good + good.substr(0, 12)},
  };
  std::string bad_crc = good;
  // The CRC fills the first four trailer bytes, size - 8 to size - 5, so this changes its third
  // byte. XOR with a nonzero value alters the byte whatever it held.
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  damaged.push_back({"wrong checksum", bad_crc});
  std::string bad_data = good;
  // Offset 12 is the third byte of compressed data, just past the 10-byte header.
  bad_data[12] ^= 0xff;
  damaged.push_back({"damaged deflate data", bad_data});

  for (auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    Fixture f(bytes, "in.fa.gz");
    ReadOutcome r = read_path(f.path);
    EXPECT_EQ(r.status, 1);
    // The error text must be this message alone, even where an intact first member comes before
    // the damage.
    EXPECT_EQ(r.err, corrupt_message(f.path));
  }
}

}  // namespace
