// The record-parallel stages (the statistics trace of the filter, the text of formats 1 and 5) give
// the bytes of the one-thread run whatever the number of threads (--threads): the real binary on
// multi-record and single-record inputs, self comparisons and pairs, one strand and both, in the
// six formats, with 1, 2, 3 and 8 stage threads (more threads than this machine may have cores).
// Standard output and the exit status must be identical; standard error too, apart from its time
// lines and the placement of the progress marks (and, when both strands run, the interleaving of
// the two strands' lines).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::run_dorv;
using dorv_test::RunResult;
using dorv_test::without_time_lines;

RunResult run_with_stage_threads(int threads, std::vector<std::string> args) {
  args.insert(args.begin(), {"--threads", std::to_string(threads)});
  return run_dorv(args);
}

// Without the placement of the progress marks (they appear as the work advances, from whichever
// worker makes them): their number, then the lines in their order once the marks are taken out.
std::string without_mark_placement(const std::string& err) {
  std::string text = without_time_lines(err);
  const auto marks = std::count(text.begin(), text.end(), '.');
  text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
  std::istringstream in(text);
  std::string line, out = std::to_string(marks) + " marks\n";
  while (std::getline(in, line))
    if (!line.empty()) out += line + "\n";
  return out;
}

// The same with both strands: the two workers print their progress marks and their -O threshold
// messages as they go, so one worker's message can land inside the other's line.  Compared are the
// number of marks and the sorted list of the non-empty pieces once the marks are taken out, a
// piece being a line or a message start ("* Warning", "the score threshold").
std::string strand_independent(const std::string& err) {
  std::string text = without_time_lines(err);
  const auto marks = std::count(text.begin(), text.end(), '.');
  text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
  for (const std::string start : {"* Warning", "the score threshold"}) {
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + start.size() + 1))
      text.insert(at, "\n");
  }
  std::istringstream in(text);
  std::vector<std::string> pieces;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) pieces.push_back(line);
  }
  std::sort(pieces.begin(), pieces.end());
  std::string out = std::to_string(marks) + " marks\n";
  for (const std::string& p : pieces) out += p + "\n";
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // before the format option
  bool one_strand;                // standard error compared line by line in order
};

std::vector<Case> cases() {
  const std::string pieces = data("threads_pieces.fa");  // 9 records
  const std::string chr = data("determinism_chr22_slice.fa");
  const std::string human = data("humanMito.fa");
  const std::string mouse = data("mouseMito.fa");
  return {
      {"MultiRecordSelf", {pieces}, false},
      {"MultiRecordAgainstOneRecord", {pieces, chr}, false},
      {"OneRecordSelf", {chr}, false},
      {"OneRecordPair", {human, mouse}, false},
      {"OutputLimitRaisesTheThreshold", {"-O", "25", pieces}, false},
      {"OutputLimitOneStrand", {"-O", "12", "-r", "1", pieces, chr}, true},
      {"SelectedChunkForwardOnly", {"-S", "3", "-r", "0", pieces}, true},
      {"ReverseOnlySortedByScoreNoEntropyFilter", {"-r", "1", "-s", "0", "-e", "0", chr}, true},
      {"ChunkBlocksHighEntropyThreshold", {"-s", "45", "-e", "4.5", pieces, chr}, false},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StageThreads : public ::testing::TestWithParam<Case> {};

TEST_P(StageThreads, EveryFormatGivesTheOneThreadBytes) {
  const Case& c = GetParam();
  for (const char* format : {"0", "1", "2", "3", "4", "5"}) {
    std::vector<std::string> args = {"-d", format};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult one = run_with_stage_threads(1, args);
    ASSERT_EQ(one.status, 0) << c.name << " -d " << format << "\n" << one.err;
    if (std::string(format) != "0" && std::string(format) != "5") {
      EXPECT_FALSE(one.out.empty()) << c.name << " -d " << format;
    }
    for (int threads : {2, 3, 8}) {
      const RunResult many = run_with_stage_threads(threads, args);
      EXPECT_EQ(many.status, one.status) << c.name << " -d " << format << ", " << threads << " threads";
      EXPECT_TRUE(many.out == one.out) << c.name << " -d " << format << ", " << threads
                                       << " threads: standard output differs";
      if (c.one_strand) {
        EXPECT_EQ(without_mark_placement(many.err), without_mark_placement(one.err))
            << c.name << " -d " << format << ", " << threads << " threads";
      } else {
        EXPECT_EQ(strand_independent(many.err), strand_independent(one.err))
            << c.name << " -d " << format << ", " << threads << " threads";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, StageThreads, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The -O cut's warning and an -o file written through the parallel output: same file, same
// message, no file left beside it.
TEST(StageThreadsOutputFile, ResultFileAndCutWarningAreUnchanged) {
  const dorv_test::ScratchDir dir;
  const std::string pieces = data("threads_pieces.fa");
  for (const char* format : {"1", "5"}) {
    const std::string one_file = dir.file(std::string("one_") + format);
    const std::string many_file = dir.file(std::string("many_") + format);
    const RunResult one = run_with_stage_threads(1, {"-d", format, "-O", "40", "-r", "0", "-o", one_file, pieces});
    const RunResult many = run_with_stage_threads(8, {"-d", format, "-O", "40", "-r", "0", "-o", many_file, pieces});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(many.status, 0);
    EXPECT_TRUE(one.out.empty());
    EXPECT_TRUE(many.out.empty());
    EXPECT_NE(one.err.find("-O limit reached : 40 alignments written"), std::string::npos) << one.err;
    EXPECT_EQ(without_mark_placement(many.err), without_mark_placement(one.err));
    const std::string expected = dorv_test::read_file(one_file);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(dorv_test::read_file(many_file) == expected) << "-d " << format;
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"many_1", "many_5", "one_1", "one_5"}));
}

// A result stream that cannot be written fails the same way with the parallel output.
TEST(StageThreadsOutputFile, WriteErrorIsUnchanged) {
  const std::string pieces = data("threads_pieces.fa");
  for (const char* format : {"1", "5"}) {
    const RunResult one = run_with_stage_threads(1, {"-d", format, "-o", "/dev/full", pieces});
    const RunResult many = run_with_stage_threads(8, {"-d", format, "-o", "/dev/full", pieces});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(many.status, one.status);
    EXPECT_NE(one.err.find("* Error : cannot write the results to \"/dev/full\": No space left on device\n"),
              std::string::npos)
        << one.err;
    EXPECT_EQ(strand_independent(many.err), strand_independent(one.err)) << "-d " << format;
  }
}

}  // namespace
