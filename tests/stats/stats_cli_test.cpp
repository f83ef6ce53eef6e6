// The statistics as the real dorv binary derives and reports them: refused scoring systems and
// rates end the run with their exact message and exit status 1; derived values appear in the
// report's statistical block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_dorv.h"

using dorv_test::data;
using dorv_test::run_dorv;

namespace {

// Runs the real binary on small data files and checks its exit status and standard error. One
// table lists runs that must be refused and compares the whole error text; another lists runs that
// must succeed and compares the lines stat_block cuts out of the report. A last test looks for the
// composition warning in three runs. The runs share no state, as each starts its own process.
const std::string kLambdaMean =
    "* Error : \"Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence bias "
    "...\\n\" \" Please fix it with the -L option, or change the scoring system with the -C parameter\\n\" \" "
    "Example : -C 5,-4\\n\" \n";

TEST(StatsCli, RefusedStatisticsEndTheRunWithTheirMessage) {
  // With equally frequent bases, 5,-2,-1 sums over the 16 pairs to 4*5 - 8*2 - 4*1 = 0, hence the
  // zero mean. All A against all C leaves one pair that occurs, and its score is not positive, so
  // no root exists. The scores for K span 1 + 300000 = 300001, beyond the largest span of 209714
  // that the Gumbel tests see accepted.
  const struct {
    const char* name;
    std::vector<std::string> args;
    // The whole of standard error, including a warning printed before the error. The doubled
    // backslash stands for a backslash and an n that the program really prints; the last "\n" is
    // the true line end.
    std::string err;
  } cases[] = {
      {"zero mean score", {"-C", "5,-2,-1", data("stats_uniform.fa")}, kLambdaMean},
      // The composition adjustment is skipped for a 16-value matrix: on an AT-rich file the raw
      // default costs have a positive mean.
      {"unadjusted 16 values on a biased file",
       {"-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5", data("stats_at_rich.fa")},
       kLambdaMean},
      {"no positive score",
       {"-C", "0,-1,-1,-1,-1,0,-1,-1,-1,-1,0,-1,-1,-1,-1,0", data("stats_uniform.fa")},
       "* Error : \"Lambda value cannot be computed : the A/C/G/T substitution scores hold no positive "
       "score\\n\" \" Please fix it with the -L option, or change the scoring system with the -C "
       "parameter\\n\" \n"},
      {"positive scores only on pairs that never occur",
       {data("stats_all_a.fa"), data("stats_all_c.fa")},
       "* Warning : \"substitution matrix was modified due to sequences composition bias\" \n"
       "* Error : \"Lambda value cannot be computed : no root found\\n\" \" Please fix it with the -L "
       "option, or change the scoring system with the -C parameter\\n\" \n"},
      {"scores too far apart for K",
       {"-C", "1,-300000,-300000,-300000,-300000,1,-300000,-300000,-300000,-300000,1,-300000,-300000,-300000,-300000,1",
        data("stats_uniform.fa")},
       "* Error : \"compute K is not possible, because the scores given (-C parameter) are too large\\n\" \n"},
      {"waiting time out of reach",
       {"-m", "99", data("stats_uniform.fa")},
       "* Error : \"rho cannot be computed : the first seed needs more than 1000000000 positions to be "
       "expected with the given rates\\n\" \" Please lower the mutation rate (-m), raise the tolerance (-a) "
       "or use a lighter first seed (-p)\\n\" \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_dorv(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// The report's statistical block: "* Statistical parameters\n" then lambda, K, rho and delta.
std::string stat_block(const std::string& err) {
  const std::string head = "* Statistical parameters\n";
  const auto at = err.find(head);
  // An empty result differs from each expected block, so a report without the heading fails the
  // comparison.
  if (at == std::string::npos) return "";
  const auto end = err.find("  ----\n", at);
  // end is counted from the start of err, so both the offset and the heading are taken off: with
  // at = 100, the 25 characters of the heading and end = 200, 75 characters remain. Without a
  // closing rule the rest of the text is returned.
  return err.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
}

TEST(StatsCli, DerivedValuesInTheReport) {
  // Values are compared as printed text, so the number of digits matters. The -L case uses the
  // costs refused above: lambda and K are taken as given, while rho and delta are still derived
  // and stay at 135 and 6. The rate and seed cases change rho and delta and leave lambda and K
  // alone.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string block;
  } cases[] = {
      {"uniform composition, default costs",
       {data("stats_uniform.fa")},
       "  lambda = 0.177582\n  K      = 0.162138\n  rho    = 135\n  delta  = 6\n"},
      {"preset 0",
       {"-M", "0", data("stats_uniform.fa")},
       "  lambda = 1.36112\n  K      = 0.68191\n  rho    = 135\n  delta  = 6\n"},
      {"adjusted to an AT-rich file",
       {data("stats_at_rich.fa")},
       "  lambda = 0.195309\n  K      = 0.161791\n  rho    = 135\n  delta  = 6\n"},
      {"two files of different composition",
       {data("stats_at_rich.fa"), data("stats_uniform.fa")},
       "  lambda = 0.274611\n  K      = 0.263515\n  rho    = 135\n  delta  = 6\n"},
      {"-L computes nothing, even for a refused system",
       {"-C", "5,-2,-1", "-L", "0.2,0.1", data("stats_uniform.fa")},
       "  lambda = 0.2\n  K      = 0.1\n  rho    = 135\n  delta  = 6\n"},
      {"rates",
       {"-a", "1", "-i", "0", data("stats_uniform.fa")},
       "  lambda = 0.177582\n  K      = 0.162138\n  rho    = 204\n  delta  = 0\n"},
      {"first seed after ordering has weight 12",
       {"-p", "#########,###-###", data("stats_uniform.fa")},
       "  lambda = 0.177582\n  K      = 0.162138\n  rho    = 48\n  delta  = 4\n"},
      {"mutation rate 0",
       {"-m", "0", data("stats_uniform.fa")},
       "  lambda = 0.177582\n  K      = 0.162138\n  rho    = 10\n  delta  = 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_dorv(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stat_block(r.err), c.block);
  }
}

TEST(StatsCli, CompositionWarningOnlyWhenTheMatrixChanged) {
  const std::string warning = "* Warning : \"substitution matrix was modified due to sequences composition bias\" \n";
  auto r = run_dorv({data("stats_at_rich.fa")});
  EXPECT_NE(r.err.find(warning), std::string::npos);
  r = run_dorv({data("stats_uniform.fa")});
  EXPECT_EQ(r.err.find(warning), std::string::npos);
  // Sixteen values switch the adjustment off, so even the AT-rich file gives no warning. The -L
  // option is needed for status 0, because the same matrix and file without it are refused in the
  // first test.
  r = run_dorv({"-L", "0.2,0.1", "-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5", data("stats_at_rich.fa")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find(warning), std::string::npos);
}

}  // namespace
