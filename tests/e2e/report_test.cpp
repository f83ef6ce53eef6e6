// End-to-end tests of the run report (both blocks) and of the workers' progress titles.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::run_dorv;
using dorv_test::RunResult;

// The line ends with its newline; report_of() puts another one in front to find the start of the
// report.
const std::string kRule = "-------------------------------------------------------------------------------\n";

// Compare this text literally, never through matches(): the '@' characters in seed[0] would be
// taken there for numbers. The spans are the lengths of the patterns, 12 and 15 characters.
const std::string kDefaultParameters =
    "* Parameters\n"
    "  seed[0]: pattern = \"###-#@-##@##\", weight = 18 bits, span = 12 bases\n"
    "  seed[1]: pattern = \"###--#-#--#-###\", weight = 18 bits, span = 15 bases\n"
    " original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n"
    "\t 5,-4,-3,-4\n"
    "\t-4, 5,-4,-3\n"
    "\t-3,-4, 5,-4\n"
    "\t-4,-3,-4, 5\n"
    "  gap costs (open,extend) = -16,-4\n"
    "  x-drop cost = 25\n"
    "  mutation rate = 25%\n"
    "  indels rate = 8%\n"
    "  tolerance  = 5%\n"
    "* Statistical parameters\n";

// This has the same lines as section_template(false), with the column widths spelled out. It holds
// neither '@' nor '*', so it can be part of a template and still demand exact zeros.
const std::string kZeroSection =
    "  ----\n"
    "  # keys removed     =   f:        0   r:        0   total:        0 \n"
    "  -\n"
    "  # single hit       =   f:        0   r:        0   total:        0 \n"
    "  # chains built     =   f:        0   r:        0   total:        0 \n"
    "  # align. tested    =   f:        0   r:        0   total:        0 \n"
    "  # align. detected  =   f:        0   r:        0   total:        0 \n"
    "  -\n"
    "  # grouping tests   =   f:        0   r:        0   total:        0 \n"
    "  # align. linked    =   f:        0   r:        0   total:        0 \n"
    "  # align. postpros  =   f:        0   r:        0   total:        0 \n"
    "  ----\n"
    "  pre-proc. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  chain.    cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  align.    cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n"
    "  post-pro. cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n";

// Matches `text` against a template: '@' stands for blanks followed by a number (digits with an
// optional decimal part), '*' for the rest of the line; every other character stands for itself.
bool matches(const std::string& tmpl, const std::string& text) {
  // t is the position reached in text. The template is walked once from left to right, with no
  // going back.
  std::size_t t = 0;
  for (char c : tmpl) {
    if (c == '@') {
      while (t < text.size() && text[t] == ' ') ++t;
      // For "r:@s" against "r:    0.00s", the blanks are skipped, then "0", "." and "00" are
      // taken, and the 's' is left for the template's own 's'.
      const std::size_t digits = t;
      while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
      // Blanks alone do not make a number, and a sign is not accepted either.
      if (t == digits) return false;
      // The point is taken only when a digit follows; otherwise it stays in the text for the next
      // template character.
      if (t + 1 < text.size() && text[t] == '.' && std::isdigit(static_cast<unsigned char>(text[t + 1]))) {
        ++t;
        while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
      }
    } else if (c == '*') {
      while (t < text.size() && text[t] != '\n') ++t;
    } else {
      if (t >= text.size() || text[t] != c) return false;
      ++t;
    }
  }
  // Text left over after the template is a mismatch, so output following the expected report is
  // noticed.
  return t == text.size();
}

// The report from the blank line before the rule to the end of standard error.
std::string report_of(const RunResult& r) {
  // rfind takes the last such place. The newline found is kept, which is why the expected heads
  // begin with one. Without a rule the result is empty and the comparisons with a head fail.
  const std::size_t at = r.err.rfind("\n" + kRule);
  return at == std::string::npos ? std::string() : r.err.substr(at);
}

// A statistics section with any counts and times, in the fixed layout.
std::string section_template(bool one_hit) {
  // The count lines end in a blank before the newline and the time lines do not; the blank is part
  // of the layout.
  const std::string n = "f:@   r:@   total:@ \n";
  const std::string t = "f:@s   r:@s   total:@s [@%]\n";
  std::string p = "  ----\n  # keys removed     =   " + n + "  -\n  # single hit       =   " + n;
  // The one-hit criterion adds these two lines and changes the label of the second time line; both
  // labels are nine characters wide, so the columns stay in place.
  if (one_hit) p += "  # single hit tests =   " + n + "  # single hit ext.s =   " + n;
  p += "  # chains built     =   " + n + "  # align. tested    =   " + n + "  # align. detected  =   " + n +
       "  -\n  # grouping tests   =   " + n + "  # align. linked    =   " + n + "  # align. postpros  =   " + n +
       "  ----\n  pre-proc. cpu-time =   " + t + "  " + (one_hit ? "ch./hit. " : "chain.   ") + " cpu-time =   " + t +
       "  align.    cpu-time =   " + t + "  post-pro. cpu-time =   " + t;
  return p;
}

// The values of lambda and K are left open here, while rho and delta must be exactly these.
const std::string kStatsHead = "  lambda = *\n  K      = *\n  rho    = 135\n  delta  = 6\n";
const std::string kRealTime = "     real-time spent = @s\n";

TEST(Report, OneFileAllChunks) {
  const std::string one = data("cli_one.fa");
  const RunResult r = run_dorv({one});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warn =
      "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be "
      "slow !!\" \n";
  EXPECT_NE(r.err.find(warn), std::string::npos);
  const std::string rep = report_of(r);
  const std::string head = "\n" + kRule + "  DNA file : \"" + one +
                           "\", 1 chunk(s), (overall size : 240 bp, GC: 50.00%)\n" + kDefaultParameters;
  // The head is compared literally, because it holds the seed patterns and a path, where '@' or
  // '*' would be read as placeholders.
  ASSERT_EQ(rep.substr(0, head.size()), head) << rep;
  // Two sections, the second one never filled; no progress titles under -S 0.
  const std::string rest = rep.substr(head.size());
  EXPECT_TRUE(matches(kStatsHead + section_template(false) + kZeroSection + kRealTime, rest)) << rest;
  EXPECT_EQ(r.err.find(" grouping   ....  "), std::string::npos);
}

TEST(Report, TwoFilesSelectedChunk) {
  const std::string two = data("cli_two.fa");
  const std::string one = data("cli_one.fa");
  const RunResult r = run_dorv({"-S", "2", two, one});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report_of(r);
  // With a selected chunk, the first line gives the size of that chunk (80 bp), while the second
  // file is still described as a whole.
  const std::string head = "\n" + kRule + "  first DNA file : \"" + two +
                           "\", 2 chunk(s), selected chunk: 2 (size : 80 bp, GC: 50.00%)\n"
                           "  second DNA file : \"" +
                           one + "\"  1 chunk(s), (overall size : 240 bp,  GC: 50.00%)\n\n" + kDefaultParameters;
  ASSERT_EQ(rep.substr(0, head.size()), head) << rep;
  // One selected chunk gives one section, where the run without -S in OneFileAllChunks gives two.
  EXPECT_TRUE(matches(kStatsHead + section_template(false) + kRealTime, rep.substr(head.size()))) << rep;
  EXPECT_EQ(r.err.find("the -S 0 parameter"), std::string::npos);
}

TEST(Report, OneHitCriterionAndGivenGumbelParameters) {
  const RunResult r = run_dorv({"-c", "1", "-L", "0.25,0.05", "-S", "1", data("cli_one.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rep = report_of(r);
  const std::size_t at = rep.find("* Statistical parameters\n");
  ASSERT_NE(at, std::string::npos);
  // 25 is the length of "* Statistical parameters\n", newline included.
  const std::string stats = rep.substr(at + 25);
  EXPECT_TRUE(matches(
      "  lambda = 0.25\n  K      = 0.05\n  rho    = 135\n  delta  = 6\n" + section_template(true) + kRealTime, stats))
      << stats;
}

TEST(Report, OnlyOneStrandLeavesTheOtherColumnAtZero) {
  struct Case {
    const char* strand;
    std::string zero_column;
  };
  // The neighbouring label is part of the search text and the blanks are counted, so a number such
  // as 10 in that column does not match.
  const Case cases[] = {
      {"0", "r:        0   total"},
      {"1", "f:        0   r"},
  };
  for (const Case& c : cases) {
    const RunResult r = run_dorv({"-r", c.strand, "-S", "1", data("report_q.fa"), data("report_s.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rep = report_of(r);
    const std::size_t from = rep.find("  ----\n");
    const std::size_t to = rep.find("  ----\n", from + 1);
    ASSERT_NE(to, std::string::npos);
    // 7 is the length of "  ----\n"; the text between the two such lines holds the counters
    // without the times.
    std::string counters = rep.substr(from + 7, to - from - 7);
    int lines = 0;
    // Count lines end in a blank and a newline; the "  -" separators have no such blank and are
    // not counted. Each line counted must show the zero column once.
    for (std::size_t p = 0; (p = counters.find(" \n", p)) != std::string::npos; p += 2) ++lines;
    int zero = 0;
    for (std::size_t p = 0; (p = counters.find(c.zero_column, p)) != std::string::npos; ++p) ++zero;
    EXPECT_EQ(zero, lines) << c.strand << "\n" << counters;
    const std::string zero_time = c.strand[0] == '0' ? "r:    0.00s" : "f:    0.00s";
    std::size_t times = 0;
    for (std::size_t p = 0; (p = rep.find(zero_time, p)) != std::string::npos; ++p) ++times;
    // The four are the pre-processing, chain, alignment and post-processing times of the single
    // section that -S 1 gives.
    EXPECT_EQ(times, 4u) << rep;
  }
}

TEST(Progress, TitlesAppearOnceWhenOneChunkIsSelected) {
  const std::string titles = "\n\n grouping   ....  finished\n filtering   ...  finished\n sorting   .....  finished\n";
  for (const char* strand : {"0", "1", "2"}) {
    const RunResult r = run_dorv({"-r", strand, "-S", "1", data("report_q.fa"), data("report_s.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.err.find(titles);
    EXPECT_NE(at, std::string::npos) << strand << "\n" << r.err;
    // The search goes on one character after the first find, so a second block of titles is found.
    EXPECT_EQ(r.err.find(titles, at + 1), std::string::npos) << strand;
    // The word starts three characters into titles, after two newlines and a blank. Its first
    // appearance must be there, so no partial title came earlier; the report's own "grouping
    // tests" line comes later.
    EXPECT_EQ(r.err.find("grouping"), at + 3) << strand;
  }
}

}  // namespace
