// Every thread count gives the bytes of one thread: standard output and exit status byte for byte,
// standard error apart from its time lines and the placement of the progress marks (their number
// is kept; the rest of it is compared line by line in order of the lines).  Multi-record files
// (the query chunks run at once, in batches that walk the subject once, and a query chunk or a batch
// against a multi-record file is split into ranges of subject chunks), single-record pairs and self comparisons, both strands and each
// alone, -S 0 and -S k, several sort modes and formats, and a -O limit low enough to raise the
// threshold in the middle of the run (and in the middle of one record's scan, whose chains are
// built by the other threads while the scan goes on).  Thread counts 1, 2, 3, 8 and the default (the processors
// the process may use); 8 is more than most test machines have.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::run_dorv;
using dorv_test::RunResult;

// Standard error without the time lines, with the progress marks counted apart, as sorted lines.
std::string normalised_err(const std::string& err) {
  std::istringstream in(err);
  std::string line;
  std::vector<std::string> lines;
  std::size_t marks = 0;
  while (std::getline(in, line)) {
    if (dorv_test::is_time_line(line)) continue;
    const std::size_t dots = line.find_first_not_of('.');
    marks += dots == std::string::npos ? line.size() : dots;
    line = dots == std::string::npos ? "" : line.substr(dots);
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out = "marks " + std::to_string(marks) + "\n";
  for (const auto& l : lines) out += l + "\n";
  return out;
}

struct Case {
  std::string name;
  std::vector<std::string> args;
};

std::vector<Case> cases() {
  const std::string pieces = data("threads_pieces.fa"), shorts = data("threads_short_records.fa");
  const std::string slice = data("determinism_chr22_slice.fa");
  const std::string human = data("humanMito.fa"), mouse = data("mouseMito.fa");
  return {
      {"multi-record self, full records", {"-d", "1", pieces}},
      {"multi-record self, light tabular, positions on the first file", {"-d", "3", "-s", "44", pieces}},
      {"multi-record self, forward strand, PSL", {"-d", "5", "-r", "0", pieces}},
      {"multi-record self, reverse strand, BED, by chunks", {"-d", "4", "-r", "1", "-s", "13", pieces}},
      {"multi-record self, -O raised mid-run", {"-d", "2", "-O", "3", pieces}},
      {"multi-record self, -O raised mid-run, one-hit criterion", {"-d", "3", "-O", "2", "-c", "1", pieces}},
      {"multi-record self, -O raised from the third chunk on", {"-d", "2", "-O", "160", pieces}},
      {"multi-record against one record", {"-d", "2", "-s", "86", pieces, slice}},
      {"multi-record against one record, -O raised mid-run", {"-d", "2", "-O", "2", pieces, slice}},
      // 300 short records: their diagonal tables fill two batches even at one thread.
      {"many short records against one record, several walks of the subject", {"-d", "2", shorts, slice}},
      {"many short records against one record, reverse strand, -O raised", {"-d", "3", "-r", "1", "-O", "40", shorts, slice}},
      {"multi-record against one record, reverse strand, one-hit criterion", {"-d", "1", "-r", "1", "-c", "1", pieces, slice}},
      {"multi-record against a multi-record file", {"-d", "3", "-s", "57", pieces, pieces}},
      {"multi-record against a multi-record file, -O raised", {"-d", "2", "-O", "3", pieces, pieces}},
      {"one record against a multi-record file", {"-d", "3", "-s", "57", slice, pieces}},
      {"one record against a multi-record file, -O raised", {"-d", "2", "-O", "2", slice, pieces}},
      {"one chunk selected against a multi-record file", {"-d", "1", "-S", "1", "-s", "23", slice, pieces}},
      {"multi-record, one chunk selected", {"-d", "1", "-S", "3", pieces, slice}},
      {"single-record pair", {"-d", "2", human, mouse}},
      {"single-record pair, -O", {"-d", "2", "-O", "1", human, mouse}},
      {"single-record self", {"-d", "3", "-s", "45", slice}},
      {"single-record self, -O raised in the middle of the scan", {"-d", "2", "-O", "100", slice}},
      {"single-record self, forward strand, -O raised in the middle of the scan", {"-d", "1", "-r", "0", "-O", "100", slice}},
      {"single-record self, forward strand, one-hit criterion, -O raised", {"-d", "3", "-r", "0", "-c", "1", "-O", "50", slice}},
      {"single-record pair, reverse strand, -O raised", {"-d", "2", "-r", "1", "-O", "20", human, mouse}},
  };
}

TEST(Threads, EveryThreadCountGivesTheBytesOfOneThread) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> one = c.args;
    one.insert(one.begin(), {"--threads", "1"});
    const RunResult base = run_dorv(one);
    ASSERT_EQ(base.status, 0) << base.err;
    ASSERT_FALSE(base.out.empty());
    const std::string base_err = normalised_err(base.err);
    for (const std::string n : {"2", "3", "8", ""}) {
      std::vector<std::string> args = c.args;
      if (!n.empty()) args.insert(args.begin(), {"--threads", n});
      const RunResult r = run_dorv(args);
      EXPECT_EQ(r.status, base.status) << "threads " << n;
      EXPECT_TRUE(r.out == base.out) << "threads " << (n.empty() ? "default" : n) << ": standard output differs";
      EXPECT_EQ(normalised_err(r.err), base_err) << "threads " << (n.empty() ? "default" : n);
    }
  }
}

// The -O cases do raise the threshold, and after the first chunk (the rule's order matters).
TEST(Threads, OutputLimitCasesRaiseTheThreshold) {
  const RunResult r = run_dorv({"--threads", "3", "-d", "2", "-O", "3", data("threads_pieces.fa")});
  ASSERT_EQ(r.status, 0);
  const std::size_t first = r.err.find("the score threshold is now");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the score threshold is now", first + 1), std::string::npos) << r.err;
}

TEST(Threads, ValueIsCheckedLikeTheOtherOptions) {
  const std::string pieces = data("threads_pieces.fa"), shorts = data("threads_short_records.fa");
  struct Bad {
    std::string value, message;
  } bad[] = {
      {"0", "\"--threads\" is followed by an integer outside the range"},
      {"1025", "\"--threads\" is followed by an integer outside the range"},
      {"x", "\"--threads\" is not followed by an integer or by an integer outside the range"},
  };
  for (const Bad& b : bad) {
    const RunResult r = run_dorv({"--threads", b.value, pieces});
    EXPECT_EQ(r.status, 1) << b.value;
    EXPECT_EQ(r.err.rfind("** ERROR:\n  " + b.message + "\n*  usage:\n", 0), 0u) << r.err.substr(0, 200);
  }
  const RunResult missing = run_dorv({pieces, "--threads"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("** ERROR:\n  \"--threads\" found without argument\n", 0), 0u);
}

}  // namespace
