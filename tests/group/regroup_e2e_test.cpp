// Regrouping seen through the real binary on the human and mouse mitochondria: the options that
// switch it off give the same results as each other and leave its counters at zero, while the
// default windows join alignments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_dorv.h"

using dorv_test::data;
using dorv_test::run_dorv;

namespace {

// The "total" column of a counter line of the run report, -1 when the line is missing.
long counter_total(const std::string& err, const std::string& name) {
  const size_t at = err.find("  # " + name + " ");
  if (at == std::string::npos) return -1;
  const size_t end = err.find('\n', at);
  const std::string line = err.substr(at, end - at);
  const size_t total = line.find("total:");
  if (total == std::string::npos) return -1;
  return std::stol(line.substr(total + 6));
}

dorv_test::RunResult run_mito(std::vector<std::string> options) {
  options.push_back(data("humanMito.fa"));
  options.push_back(data("mouseMito.fa"));
  return run_dorv(options);
}

}  // namespace

TEST(RegroupEndToEnd, SwitchedOffRegroupingChangesNothingAndCountsNothing) {
  const dorv_test::RunResult off = run_mito({"-d", "0", "-w", "0"});
  ASSERT_EQ(off.status, 0) << off.err;
  for (const std::vector<std::string>& opts : std::vector<std::vector<std::string>>{
           {"-d", "0", "-w", "0"}, {"-d", "0", "-w", "1"}, {"-d", "0", "-w", "0.5"}, {"-d", "0", "-W", "100,50"}}) {
    SCOPED_TRACE(opts[2] + " " + opts[3]);
    const dorv_test::RunResult r = run_mito(opts);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, off.out);
    EXPECT_EQ(counter_total(r.err, "grouping tests"), 0);
    EXPECT_EQ(counter_total(r.err, "align. linked"), 0);
    EXPECT_EQ(counter_total(r.err, "align. postpros"), 0);
    EXPECT_EQ(r.err.find("Warning : \"main_regroup"), std::string::npos);
  }
}

TEST(RegroupEndToEnd, DefaultWindowsJoinAlignmentsWithoutBookkeepingWarnings) {
  const dorv_test::RunResult off = run_mito({"-d", "0", "-w", "0"});
  struct Case {
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {{"-d", "0"}},
      {{"-d", "0", "-W", "64,64"}},
      {{"-d", "0", "-G", "-16,0"}},  // no gap extension cost: the diagonal walk is unbounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.size() > 2 ? c.options[2] + " " + c.options[3] : "defaults");
    const dorv_test::RunResult r = run_mito(c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const long detected = counter_total(r.err, "align. detected");
    const long linked = counter_total(r.err, "align. linked");
    const long postpros = counter_total(r.err, "align. postpros");
    EXPECT_GT(linked, 0);
    EXPECT_GE(postpros, detected);
    EXPECT_GT(counter_total(r.err, "grouping tests"), postpros);
    EXPECT_NE(r.out, off.out);
    for (const char* text : {"missing", "not found", "not empty", "prev_MA", "heigh"})
      EXPECT_EQ(r.err.find(text), std::string::npos) << text;
  }
}
