// The search through the real dorv binary on a constructed pair: a 300-letter stretch shared by
// the query (at 1001..1300) and the subject (at 501..800) is found under both hit criteria, is
// hidden by lower-case masking, and the progress marks fill their budget exactly.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "support/run_dorv.h"

namespace {

using dorv_test::run_dorv;
using dorv_test::write_file;

std::string random_dna(std::mt19937& rng, int n, const std::string& letters) {
  std::string s;
  for (int i = 0; i < n; ++i) s += letters[rng() % letters.size()];
  return s;
}

// A line of exactly n marks somewhere in the text.
bool has_mark_line(const std::string& err, size_t n) {
  const std::string line = std::string(n, '.') + "\n";
  return err.compare(0, line.size(), line) == 0 || err.find("\n" + line) != std::string::npos;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class ScanEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Flanks of the query over A/C and of the subject over G/T never match each other, so the
    // alignment ends exactly at the stretch.
    std::mt19937 rng(1);
    const std::string x = random_dna(rng, 300, "ACGT");
    const std::string q = random_dna(rng, 1000, "AC") + x + random_dna(rng, 700, "AC");
    const std::string a = random_dna(rng, 500, "GT"), b = random_dna(rng, 1200, "GT");
    write_file(dir_ + "/q.fa", ">q\n" + q + "\n");
    write_file(dir_ + "/s.fa", ">s\n" + a + x + b + "\n");
    write_file(dir_ + "/s_lower.fa", ">s\n" + a + lower(x) + b + "\n");
  }
  const dorv_test::ScratchDir scratch_;
  const std::string& dir_ = scratch_.path;
};

bool has_planted(const std::string& out) {
  const std::string head = "*(1001-1300)(501-800) Ev: ";
  const size_t at = out.find(head);
  if (at == std::string::npos) return false;
  const size_t eol = out.find('\n', at);
  const std::string line = out.substr(at, eol - at);
  return line.size() > head.size() && line.compare(line.size() - 13, 13, " s: 300/300 f") == 0;
}

TEST_F(ScanEndToEnd, SharedStretchFoundUnderBothHitCriteria) {
  for (const char* crit : {"1", "2"}) {
    const auto r = run_dorv({"-d", "0", "-c", crit, dir_ + "/q.fa", dir_ + "/s.fa"});
    EXPECT_EQ(r.status, 0) << crit;
    EXPECT_TRUE(has_planted(r.out)) << crit << "\n" << r.out;
  }
}

TEST_F(ScanEndToEnd, LowerCaseMaskingHidesTheStretch) {
  const auto plain = run_dorv({"-d", "0", dir_ + "/q.fa", dir_ + "/s_lower.fa"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_TRUE(has_planted(plain.out)) << plain.out;  // lower case is read as upper case
  const auto masked = run_dorv({"-d", "0", "-l", dir_ + "/q.fa", dir_ + "/s_lower.fa"});
  EXPECT_EQ(masked.status, 0);
  EXPECT_EQ(masked.out.find("*(1001-1300)(501-800)"), std::string::npos) << masked.out;
}

// With one selected chunk the budget is 80 marks, or 40 per strand when both strands print side
// by side: the line of marks holds exactly 80 in every case.
TEST_F(ScanEndToEnd, ProgressMarksFillTheBudget) {
  for (const char* strand : {"0", "1", "2"}) {
    const auto r = run_dorv({"-d", "0", "-S", "1", "-r", strand, dir_ + "/q.fa", dir_ + "/s.fa"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_mark_line(r.err, 80)) << strand << "\n" << r.err;
    EXPECT_EQ(r.err.find(std::string(81, '.')), std::string::npos) << strand;
  }
}

}  // namespace
