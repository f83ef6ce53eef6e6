// Format 1 alignment text through the real binary: a small pair on both strands byte for byte
// (query gap, subject gap, lower-case letters, ruler labels across two blocks), and properties of
// every alignment of the mitochondria pair.
#include <gtest/gtest.h>

#include <sstream>

#include "common/alphabet.h"
#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::run_dorv;

// The text after the statistics line of the first record (its alignment blocks).
std::string first_alignment_text(const std::string& out) {
  // Both early returns give an empty string, so output without a statistics line or without a
  // blank line after it fails the caller's comparison instead of reaching substr with npos.
  std::size_t p = out.find("* mutations per triplet");
  if (p == std::string::npos) return "";
  p = out.find("\n\n", p);
  if (p == std::string::npos) return "";
  std::size_t end = out.find("\n*(", p);
  // Skips the two line feeds and keeps the one at end, which is the blank line closing the last
  // block. With no later record the slice runs to the end of the output.
  return out.substr(p + 2, end == std::string::npos ? std::string::npos : end + 1 - (p + 2));
}

// The first block holds 80 query letters but only 77 subject letters, so the second starts at
// query 81 and subject 78: |90 stands at column 9 above and |80 at column 2 below. Gap columns use
// up no position, which puts |50 and |60 of the subject 13 columns apart around its three dashes.
TEST(DisplayEndToEnd, SmallPairForward) {
  auto r = run_dorv({data("trace_q.fa"), data("trace_s.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Warning : \"display"), std::string::npos);
  EXPECT_EQ(first_alignment_text(r.out),
            "         |10       |20       |30       |40       |50       |60       |70        \n"
            "TTTCCTCATGCAATTCAAAACCATGTCCGTAATGTAGGCGAAATAGTAAACCATTTTACGGAGGATACCAAATTCCTCCT\n"
            "||||||||||||||||||||:||||||||||||||||||||||||:|||||||||||||   ||||||||||||||||||\n"
            "TTTCCTCATGCAATTCAAAATCATGTCCGTAATGTAGGCGAAATAATAAACCATTTTAC---GGATACCAAATTCCTCCT\n"
            "         |10       |20       |30       |40       |50          |60       |70     \n"
            "\n"
            "         |90       |100      |110        |120      |130      |140     \n"
            "TATTCAGGACCTAACCTGAGGTAAACCAGG--tctctccgccCCCTTATAAAAGCTGTTGCACCTAGCCAAG\n"
            "|||||||||||||:||||||||||||||||  |||||||||||||||||||||:||||||||||||||||||\n"
            "TATTCAGGACCTAGCCTGAGGTAAACCAGGGATCTCTCCGCCCCCTTATAAAAACTGTTGCACCTAGCCAAG\n"
            "  |80       |90       |100      |110      |120      |130      |140      \n"
            "\n");
}

// The query is shown as its reverse complement with falling positions while the subject still
// counts up. The first block starts at query 150 and holds 78 letters beside two gaps, so it ends
// at 73; the second starts at 72 and has |70 at column 2.
TEST(DisplayEndToEnd, SmallPairReverseStrandCountsDown) {
  auto r = run_dorv({data("trace_q.fa"), data("trace_s_rc.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_alignment_text(r.out),
            "|150      |140      |130      |120        |110      |100      |90       |80     \n"
            "CTTGGCTAGGTGCAACAGCTTTTATAAGGGggcggagaga--CCTGGTTTACCTCAGGTTAGGTCCTGAATAAGGAGGAA\n"
            "||||||||||||||||||:|||||||||||||||||||||  ||||||||||||||||:|||||||||||||||||||||\n"
            "CTTGGCTAGGTGCAACAGTTTTTATAAGGGGGCGGAGAGATCCCTGGTTTACCTCAGGCTAGGTCCTGAATAAGGAGGAA\n"
            "         |10       |20       |30       |40       |50       |60       |70        \n"
            "\n"
            "  |70       |60       |50       |40       |30       |20       |10       \n"
            "TTTGGTATCCTCCGTAAAATGGTTTACTATTTCGCCTACATTACGGACATGGTTTTGAATTGCATGAGGAAA\n"
            "|||||||   ||||||||||||||||:||||||||||||||||||||||||:||||||||||||||||||||\n"
            "TTTGGTA---TCCGTAAAATGGTTTATTATTTCGCCTACATTACGGACATGATTTTGAATTGCATGAGGAAA\n"
            "            |90       |100      |110      |120      |130      |140      \n"
            "\n");
}

// Drops header lines and joins the rest with no separator, so position p of a single-sequence file
// is at index p - 1. Case is kept because the displayed letters are compared exactly.
std::string read_fasta_letters(const std::string& path) {
  std::istringstream in(dorv_test::read_file(path));
  std::string line, seq;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '>') seq += line;
  return seq;
}

char complement(char c) {
  // The cast keeps a char with a negative value from indexing before the table.
  int code = dorv::kLetterCode[static_cast<unsigned char>(c)];
  // A letter without a code turns into '?' rather than indexing kComplement with a negative
  // number.
  return code < 0 ? '?' : dorv::kAlphabet[dorv::kComplement[code]];
}

std::string strip_gaps(const std::string& s) {
  std::string r;
  for (char c : s)
    if (c != '-') r += c;
  return r;
}

// Every alignment of the real pair, and of one genome compared with itself: the query line without
// '-' is the query interval (its reverse complement on the reverse strand), the subject line the
// subject interval, every block has at most 80 columns, and the markers agree with the record's
// transition and transversion counts.
class DisplayRealRun : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(DisplayRealRun, LinesMatchTheIntervals) {
  const std::vector<std::string> files = GetParam();
  // With one file name, front and back are the same entry, so the subject letters come from the
  // query file, as in a genome's comparison with itself.
  const std::string qfile = data(files[0]), sfile = data(files.back());
  const std::string q = read_fasta_letters(qfile), s = read_fasta_letters(sfile);
  std::vector<std::string> args;
  for (const std::string& f : files) args.push_back(data(f));
  auto r = run_dorv(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Warning : \"display"), std::string::npos);
  std::istringstream in(r.out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  int records = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("*(", 0) != 0) continue;
    long qa, qb, sa, sb, ts, tv;
    char strand = lines[i].back();
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "*(%ld-%ld)(%ld-%ld)", &qa, &qb, &sa, &sb), 4);
    // The statistics are on the fourth line of a record, after the coordinates, names and score.
    ASSERT_EQ(std::sscanf(lines[i + 3].c_str() + lines[i + 3].find("| ts"), "| ts : %ld tv : %ld", &ts, &tv), 2);
    std::string ql, ml, sl;
    // Line i + 4 is the blank one after the statistics, so the first block's upper ruler is at i +
    // 5.
    std::size_t k = i + 5;
    // A block takes six lines: ruler, query, markers, subject, ruler, blank. The walk stops at the
    // next record's coordinate line or when fewer than six lines are left.
    for (; k + 5 < lines.size() && lines[k].rfind("*(", 0) != 0; k += 6) {
      ASSERT_LE(lines[k + 1].size(), 80u);
      ASSERT_EQ(lines[k + 1].size(), lines[k + 2].size());
      ASSERT_EQ(lines[k + 1].size(), lines[k + 3].size());
      // A non-blank line here means the six-line step has lost the block layout, so the test stops
      // before collecting wrong lines.
      ASSERT_EQ(lines[k + 5], "");
      ql += lines[k + 1];
      ml += lines[k + 2];
      sl += lines[k + 3];
    }
    std::string want_q;
    if (strand == 'f') {
      want_q = q.substr(static_cast<std::size_t>(qa - 1), static_cast<std::size_t>(qb - qa + 1));
    } else {
      // Reverse records give the larger query position first. Walking down from qa and
      // complementing each letter builds the reverse complement: positions 4 to 2 of ACGT give
      // ACG.
      for (long p = qa; p >= qb; --p) want_q += complement(q[static_cast<std::size_t>(p - 1)]);
    }
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(strip_gaps(ql), want_q);
    EXPECT_EQ(strip_gaps(sl), s.substr(static_cast<std::size_t>(sa - 1), static_cast<std::size_t>(sb - sa + 1)));
    // Markers are summed over all blocks of the record, since the statistics line counts the whole
    // alignment.
    EXPECT_EQ(std::count(ml.begin(), ml.end(), ':'), ts);
    EXPECT_EQ(std::count(ml.begin(), ml.end(), '.'), tv);
    // Each blank marker must be matched by one dash, in either the query or the subject line.
    EXPECT_EQ(std::count(ml.begin(), ml.end(), ' '),
              std::count(ql.begin(), ql.end(), '-') + std::count(sl.begin(), sl.end(), '-'));
    ++records;
  }
  // Without this, output with no records would pass, because the checks above sit inside the loop.
  EXPECT_GT(records, 0);
}

INSTANTIATE_TEST_SUITE_P(Mitochondria, DisplayRealRun,
                         ::testing::Values(std::vector<std::string>{"humanMito.fa", "mouseMito.fa"},
                                           std::vector<std::string>{"mouseMito.fa"}));

}  // namespace
