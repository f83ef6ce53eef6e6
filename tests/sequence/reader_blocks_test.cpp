// Large inputs read through blocks: every state (header lines, names, CR/LF pairs, trinucleotide
// words, line and column numbers) must carry across block boundaries.  A generated multi-FASTA of
// several blocks is compared with a plain byte-at-a-time model of the reader, read as a file, as a
// gzip file and through a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <random>
#include <thread>

#include "reader_support.h"

using namespace reader_test;

namespace {

// Expected result of one read, filled by model_read and checked by expect_matches. The names,
// sizes and starts are parallel lists, and each start is an offset into data.
struct Model {
  std::string data;  // letter codes of the chunks, then zeros up to size
  int64_t size = 0;
  std::vector<std::string> names;
  std::vector<int64_t> sizes, starts;
  int64_t base[4] = {};
  int64_t trinuc[64] = {};
  std::string err;  // warnings (the generated files have no fatal error)
};

// Index of c in kAlphabet, or -1 for a byte that is no letter. strchr also finds the terminating
// NUL, so a zero byte is excluded or it would pass as a letter.
int code_of(unsigned char c) {
  const char* p = std::strchr(dorv::kAlphabet, c);
  return c != 0 && p ? static_cast<int>(p - dorv::kAlphabet) : -1;
}

// The reader's rules, one byte at a time, written for clarity.
Model model_read(const std::string& in, const std::string& file) {
  // Two passes over the same bytes: the first counts the letters and builds the warnings with
  // their line and column, the second builds the chunks and the base and word counts.
  Model m;
  bool seen[256] = {};
  long line = 1, column = 1;
  int64_t ambiguous = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = in[i];
    if (code_of(c) >= 0) {
      ++m.size;
      const int u = code_of(c) & 15;
      if (u == 4 || u == 5 || u >= 8) ++ambiguous;  // R Y and K..B
      ++column;
    } else if (c == ' ' || c == '\t') {
      ++column;
    } else if (c == '\n' || c == '\r') {
      ++line;
      column = 1;
    } else if (c == '>' || c == '#' || c == ':') {
      while (i < in.size() && in[i] != '\n' && in[i] != '\r') ++i;
      ++line;
    } else {
      if (!seen[c]) {
        seen[c] = true;
        char buf[300];
        std::snprintf(buf, sizeof buf,
                      "* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld (ignored "
                      "and not reported anymore on this file)\n",
                      file.c_str(), c >= 0x20 && c <= 0x7E ? c : '?', c, line, column);
        m.err += buf;
      }
      ++column;
    }
  }
  // Warns only above a quarter: 1 ambiguous letter in 4 is silent, 2 in 7 give 28%. With no
  // letters the test is 0 > 0, so the division by the size is not reached.
  if (4 * ambiguous > m.size) {
    m.err += "* Warning : file \"" + file + "\" : " + std::to_string(100 * ambiguous / m.size) +
             "% of its letters are IUPAC ambiguity codes: is it really DNA ?\n";
  }
  std::string data;
  int tri = 0, nb = 0;
  bool any_header = false;
  bool have_chunk = false;
  int64_t begin = 0;
  auto close_chunk = [&]() {
    if (!have_chunk) return;
    if (static_cast<int64_t>(data.size()) > begin) {
      m.sizes.push_back(static_cast<int64_t>(data.size()) - begin);
    } else {
      // A header with no letters after it leaves no chunk. Its name and start were pushed when the
      // header was read, so both are taken back to keep the three lists the same length.
      m.names.pop_back();
      m.starts.pop_back();
    }
  };
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = in[i];
    int code = code_of(c);
    if (code >= 0) {
      data.push_back(static_cast<char>(code));
      int u = code & 15;
      // U counts as T. Any other code gives -1 and leaves the word state alone, so a word runs on
      // across it: ACNG counts ACG. Line ends do not break a word either, but a header does.
      int v = u < 4 ? u : (u == 7 ? 3 : -1);
      if (v >= 0) {
        ++m.base[v];
        // The modulo keeps the last three letters as base-4 digits: ACG is 0*16 + 1*4 + 2 = 6, and
        // a following T gives (6*4 + 3) % 64 = 27, which is CGT.
        tri = (tri * 4 + v) % 64;
        if (++nb >= 3) ++m.trinuc[tri];
      }
    } else if (c == '>' || c == '#' || c == ':') {
      // Letters before the first header belong to no chunk and leave data here, but the size and
      // the base and word counts keep them. The resize at the end fills the difference with zeros.
      if (!any_header) data.clear();
      any_header = true;
      close_chunk();
      std::string name;
      bool open = true;
      for (++i; i < in.size() && in[i] != '\n' && in[i] != '\r'; ++i) {
        // A NUL closes the name, yet the loop goes on to the line end so that the rest of the
        // header is not taken for sequence.
        if (in[i] == '\0') open = false;
        if (open && name.size() < 1024) name.push_back(in[i] == ' ' || in[i] == '\t' ? '_' : in[i]);
      }
      m.names.push_back(name);
      m.starts.push_back(static_cast<int64_t>(data.size()));
      begin = static_cast<int64_t>(data.size());
      have_chunk = true;
      tri = nb = 0;
    }
  }
  close_chunk();
  if (m.names.empty()) {
    m.names = {file};
    m.sizes = {m.size};
    m.starts = {0};
  } else {
    data.resize(static_cast<size_t>(m.size), '\0');
  }
  m.data = data;
  return m;
}

// Several blocks of records with every kind of byte the reader distinguishes.
std::string generate(size_t target, unsigned seed) {
  // The standard fixes the output of mt19937, and pick takes a plain modulo, not a library
  // distribution, so a seed gives the same bytes with every standard library.
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string letters = "ACGTACGTACGTacgtNnRYKMSWBDHVUu";
  const std::string eols[] = {"\n", "\r\n", "\r", "\n\n"};
  std::string out = "ACGTTGCA\nNNAC\n";  // letters before the first header
  while (out.size() < target) {
    out.push_back(">#:"[pick(3)]);
    int name_len = pick(20) == 0 ? 1000 + pick(100) : pick(40);
    for (int k = 0; k < name_len; ++k) {
      int r = pick(60);
      out.push_back(r == 0 ? ' ' : r == 1 ? '\t' : r == 2 ? '\0' : r == 3 ? '>' : static_cast<char>('a' + r % 26));
    }
    out += eols[pick(4)];
    int nb_lines = pick(10) == 0 ? 0 : pick(400);  // some empty records
    bool clean = pick(2) == 0;                     // long runs of plain bases, as in genomes
    bool lower = false;
    for (int l = 0; l < nb_lines; ++l) {
      int len = 1 + pick(120);
      for (int k = 0; k < len; ++k) {
        if (clean) {
          if (pick(200) == 0) lower = !lower;
          int r = pick(3000);
          out.push_back(r == 0 ? 'N' : r == 1 ? 'X' : r == 2 ? ' ' : "ACGTacgt"[pick(4) + (lower ? 4 : 0)]);
          continue;
        }
        int r = pick(500);
        if (r == 0)
          out.push_back(' ');
        else if (r == 1)
          out.push_back('\t');
        else if (r == 2)
          out.push_back("XZ*-.019\x01\xfe"[pick(10)]);
        else
          out.push_back(letters[static_cast<size_t>(pick(static_cast<int>(letters.size())))]);
      }
      out += eols[pick(4)];
    }
  }
  return out;
}

void expect_matches(const ReadOutcome& r, const Model& m) {
  // A status of -1 means a read without a fatal error. A failed ASSERT leaves this function, so
  // the memcmp below runs only when both sizes agree.
  ASSERT_EQ(r.status, -1) << r.err.substr(0, 500);
  EXPECT_EQ(r.err, m.err);
  ASSERT_EQ(r.seq.size, m.size);
  EXPECT_TRUE(std::memcmp(r.seq.data, m.data.data(), m.data.size()) == 0);
  ASSERT_EQ(r.seq.nbchunks, static_cast<int64_t>(m.names.size()));
  EXPECT_EQ(r.seq.chunkname, m.names);
  EXPECT_EQ(r.seq.chunksize, m.sizes);
  EXPECT_EQ(r.seq.chunkstart, m.starts);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.base[i], m.base[i]);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(r.trinuc[i], m.trinuc[i]);
}

std::string gzip_file_bytes(const std::string& plain) {
  // compressBound is meant for the zlib format; the 64 extra bytes cover the longer gzip header
  // and trailer, so that one Z_FINISH call can write everything. Adding 16 to MAX_WBITS selects
  // the gzip wrapper.
  uLongf len = compressBound(plain.size()) + 64;
  std::string out(len, '\0');
  z_stream s{};
  deflateInit2(&s, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

class ReaderBlocks : public ::testing::Test {
 protected:
  // Generated once for the suite, as its tests read the same text; 11 MiB reaches into a third
  // block of 4 MiB.
  static void SetUpTestSuite() { content_ = new std::string(generate(size_t{11} << 20, 7)); }
  static void TearDownTestSuite() { delete content_; }
  static std::string* content_;
};
std::string* ReaderBlocks::content_ = nullptr;

TEST_F(ReaderBlocks, PlainFileMatchesTheModel) {
  Fixture f(*content_);
  expect_matches(read_path(f.path), model_read(*content_, f.path));
}

TEST_F(ReaderBlocks, GzipFileMatchesTheModel) {
  Fixture f(gzip_file_bytes(*content_), "big.fa.gz");
  // The model reads the plain text but gets the path of the compressed file, because the warnings
  // quote it.
  expect_matches(read_path(f.path), model_read(*content_, f.path));
}

TEST_F(ReaderBlocks, PipeMatchesTheModel) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed);
    const dorv_test::ScratchDir dir;
    std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string bytes = packed ? gzip_file_bytes(*content_) : *content_;
    // Opening a FIFO for writing waits for a reader, so the writer needs its own thread. One write
    // may take only part of the bytes, hence the loop, and the close gives the reader its end of
    // file.
    std::thread writer([&]() {
      int fd = open(fifo.c_str(), O_WRONLY);
      size_t done = 0;
      while (fd >= 0 && done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
      }
      if (fd >= 0) close(fd);
    });
    ReadOutcome r = read_path(fifo);
    writer.join();
    expect_matches(r, model_read(*content_, fifo));
  }
}

TEST(ReaderBlocksEdges, StateAcrossABlockBoundary) {
  // A header line, a CR/LF pair and invalid characters placed on and just before a block boundary
  // of the plain reader (4 MiB).
  const size_t block = size_t{4} << 20;
  for (const std::string& tail : {std::string(">a b\r\nACGX\n"), std::string("\r\nX"), std::string("CX\n>z\nTT")}) {
    for (size_t at : {block - 2, block - 1, block, block + 1}) {
      SCOPED_TRACE(tail + " at " + std::to_string(at));
      std::string content = "#h\n" + std::string(at - 4, 'A') + "\n" + tail;
      Fixture f(content);
      expect_matches(read_path(f.path), model_read(content, f.path));
    }
  }
}

}  // namespace
