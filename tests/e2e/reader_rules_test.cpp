// End-to-end checks of the reading rules through the real binary: what a user sees of chunk names,
// chunk counts and sizes (results and report), and the reader's warnings with their line and column
// numbers.  Each case writes a small file; the same 240-letter stretch is placed in two chunks so
// that the search finds it and prints both chunk names.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::run_dorv;
using dorv_test::write_file;

// A fixed pseudo-random stretch of bases (same on every run).
std::string stretch(unsigned seed, int n) {
  std::string s;
  unsigned x = seed;
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s += "ACGT"[(x >> 16) & 3];
  }
  return s;
}

const std::string kRepeat = stretch(7, 240);

// Columns 1 and 2 (query and subject names) of every result line of -d 2, header skipped.
std::vector<std::string> name_pairs(const std::string& out) {
  std::vector<std::string> pairs;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t t1 = line.find('\t');
    const size_t t2 = line.find('\t', t1 + 1);
    pairs.push_back(line.substr(0, t1) + " / " + line.substr(t1 + 1, t2 - t1 - 1));
  }
  return pairs;
}

std::string report_file_line(const std::string& err) {
  const size_t at = err.find("  DNA file : ");
  if (at == std::string::npos) return "";
  return err.substr(at, err.find('\n', at) - at);
}

TEST(ReaderRules, ChunksNamesAndSizesAsTheUserSeesThem) {
  const std::string a = stretch(1, 100), b = stretch(2, 100);
  const struct {
    const char* name;
    std::string content;
    std::string file_line;   // the report's first-file line
    std::string cross_pair;  // "query / subject" names of the two-chunk alignment
  } cases[] = {
      {"names: blanks and tabs become _ , the one after > included",
       "> first seq\n" + a + kRepeat + "\n>second\tpart\n" + kRepeat + b + "\n",
       "  DNA file : \"F\", 2 chunk(s), (overall size : 680 bp, GC: ", "_first_seq / second_part"},
      {"an empty record is dropped and its slot reused",
       ">one\n" + a + kRepeat + "\n>empty\n>two\n" + kRepeat + b + "\n",
       "  DNA file : \"F\", 2 chunk(s), (overall size : 680 bp, GC: ", "one / two"},
      {"header characters # and : also start a record; CR LF line ends",
       "#one\r\n" + a + kRepeat + "\r\n:two\r\n" + kRepeat + b + "\r\n",
       "  DNA file : \"F\", 2 chunk(s), (overall size : 680 bp, GC: ", "one / two"},
      {"letters before the first header are counted but belong to no chunk",
       "ACGTACGTAC\n>one\n" + a + kRepeat + "\n>two\n" + kRepeat + b + "\n",
       "  DNA file : \"F\", 2 chunk(s), (overall size : 690 bp, GC: ", "one / two"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const dorv_test::ScratchDir dir;
    const std::string path = dir.path + "/in.fa";
    write_file(path, c.content);
    const auto r = run_dorv({"-d", "2", "-r", "0", path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected_line = c.file_line;
    expected_line.replace(expected_line.find("\"F\""), 3, "\"" + path + "\"");
    EXPECT_EQ(report_file_line(r.err).substr(0, expected_line.size()), expected_line);
    // Every chunk is searched against the whole file, itself included: the repeat shows up as an
    // alignment between the two chunks.
    const auto pairs = name_pairs(r.out);
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), c.cross_pair), pairs.end()) << r.out;
  }
}

TEST(ReaderRules, AFileWithoutHeaderIsOneChunkNamedAfterTheFile) {
  const dorv_test::ScratchDir dir;
  const std::string path = dir.path + "/plain.txt";
  // The repeat twice in one chunk: the self comparison finds it above the main diagonal.
  write_file(path, stretch(3, 50) + kRepeat + stretch(4, 60) + kRepeat + stretch(5, 50) + "\n");
  const auto r = run_dorv({"-d", "2", "-r", "0", path});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto pairs = name_pairs(r.out);
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(pairs[0], path + " / " + path);
  EXPECT_NE(r.err.find("  DNA file : \"" + path + "\", 1 chunk(s), (overall size : 640 bp"), std::string::npos);
}

TEST(ReaderRules, InvalidCharactersWarnOncePerByteWithLineAndColumn) {
  const dorv_test::ScratchDir dir;
  const std::string path = dir.path + "/w.fa";
  // CR and LF each count as a line end, so the header's "\r\n" makes the letters start on line 3:
  // X at column 5 (and again at 7, not reported again), Z at column 8; the next "\r\n" puts the
  // digit 1 on line 5, column 3.
  write_file(path, ">s\r\nACGTXAXZ" + kRepeat + "\r\nAC1" + kRepeat + "\r\n");
  const auto r = run_dorv({"-d", "0", "-r", "0", path});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string expected =
      "* Warning : file \"" + path +
      "\" : invalid character 'X' (\"0x58\") on line 3, column 5 (ignored and not reported anymore on this "
      "file)\n"
      "* Warning : file \"" +
      path +
      "\" : invalid character 'Z' (\"0x5A\") on line 3, column 8 (ignored and not reported anymore on this "
      "file)\n"
      "* Warning : file \"" +
      path +
      "\" : invalid character '1' (\"0x31\") on line 5, column 3 (ignored and not reported anymore on this "
      "file)\n";
  EXPECT_EQ(r.err.substr(0, expected.size()), expected);
}

TEST(ReaderRules, GzipInputGivesTheSameResultsAsThePlainFile) {
  const dorv_test::ScratchDir dir;
  const std::string plain = dir.path + "/in.fa";
  const std::string content = ">one\n" + stretch(1, 100) + kRepeat + "\n>two\n" + kRepeat + stretch(2, 100) + "\n";
  write_file(plain, content);
  const std::string packed = dir.path + "/in.fa.gz";
  gzFile gz = gzopen(packed.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
  gzclose(gz);
  // The name decides nothing: a gzip file without the .gz ending is read the same way.
  const std::string unnamed = dir.path + "/packed.fa";
  std::filesystem::copy_file(packed, unnamed);
  const auto want = run_dorv({"-d", "5", plain});
  ASSERT_EQ(want.status, 0);
  ASSERT_FALSE(want.out.empty());
  for (const auto& p : {packed, unnamed}) {
    const auto got = run_dorv({"-d", "5", p});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.out, want.out) << p;
  }
}

}  // namespace
