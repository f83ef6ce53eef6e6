// Unit tests of the run report with chosen counters and CPU times: the exact layout, the
// percentage rule (truncated toward zero), the one-hit lines and the second section of -S 0.
#include "driver/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/feature.h"
#include "common/settings.h"
#include "common/table.h"
#include "driver/run_state.h"
#include "seed/seeds.h"
#include "support/run_dorv.h"

namespace {

using namespace dorv;

// Captures what `fn` writes to standard error.
template <typename Fn>
std::string capture_stderr(Fn fn) {
  // Text still buffered must reach the real standard error before the descriptor is switched, or
  // it would land in the capture.
  std::fflush(stderr);
  char path[] = "/tmp/dorv-report-XXXXXX";
  // mkstemp writes the generated name back into path, which is why path is a writable array.
  const int fd = mkstemp(path);
  const int saved = dup(2);
  dup2(fd, 2);
  fn();
  // Flush again before restoring descriptor 2, otherwise the tail of the output would go to the
  // real standard error and be missing from the result.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string text = dorv_test::read_file(path);
  unlink(path);
  return text;
}

// Supplies fixed statistics and zeroed counters, so each test sets just the values it wants to see
// in the text.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    set_default_seeds(S.opt.seeds);
    S.rho = 135;
    S.scoring.delta = 6;
    S.lambda = 0.25;
    S.K = 0.125;
    S.opt.selected_chunk = 1;
    // Appears in the last line of the report as "7s".
    g_run.start_time = 7;
  }
  // The counters and inputs are global, so they are cleared again for whichever test runs next in
  // this process.
  void TearDown() override { reset_run_state(); }
  Settings S;  // the run's settings as the report reads them
};

TEST_F(Report, PercentagesAreTruncatedShares) {
  // The first pair of totals fills the f and r columns of the first section.
  TaskCounters* f = &g_run.totals[0];
  TaskCounters* r = &g_run.totals[1];
  // CPU times are in microseconds and the four add up to 2000000. A share of 250000 is 12.5% and
  // prints as 12, while 500000 is exactly 25% and prints as 24.
  f->cpu_preproc = 1000000;  // exactly half of the total: 49 after the epsilon and truncation
  r->cpu_chain = 250000;
  f->cpu_align = 500000;
  r->cpu_postproc = 250000;
  f->nb_keys_removed = 3;
  r->nb_keys_removed = 4;
  // Nine digits fill the column completely, which pins its width.
  f->nb_single_hits = 123456789;
  r->nb_align_postpros = 2;
  const std::string text = capture_stderr([&] { report_statistics(S); });
  // The hit criterion keeps its default here, so the two extra single hit lines must be absent.
  const std::string expected =
      "* Statistical parameters\n"
      "  lambda = 0.25\n"
      "  K      = 0.125\n"
      "  rho    = 135\n"
      "  delta  = 6\n"
      "  ----\n"
      "  # keys removed     =   f:        3   r:        4   total:        7 \n"
      "  -\n"
      "  # single hit       =   f:123456789   r:        0   total:123456789 \n"
      "  # chains built     =   f:        0   r:        0   total:        0 \n"
      "  # align. tested    =   f:        0   r:        0   total:        0 \n"
      "  # align. detected  =   f:        0   r:        0   total:        0 \n"
      "  -\n"
      "  # grouping tests   =   f:        0   r:        0   total:        0 \n"
      "  # align. linked    =   f:        0   r:        0   total:        0 \n"
      "  # align. postpros  =   f:        0   r:        2   total:        2 \n"
      "  ----\n"
      "  pre-proc. cpu-time =   f:    1.00s   r:    0.00s   total:    1.00s [49%]\n"
      "  chain.    cpu-time =   f:    0.00s   r:    0.25s   total:    0.25s [12%]\n"
      "  align.    cpu-time =   f:    0.50s   r:    0.00s   total:    0.50s [24%]\n"
      "  post-pro. cpu-time =   f:    0.00s   r:    0.25s   total:    0.25s [12%]\n"
      "     real-time spent = 7s\n";
  EXPECT_EQ(text, expected);
}

TEST_F(Report, OneHitLinesAndSecondSectionOfAllChunks) {
  S.opt.hit_criterion = 1;
  // Zero selects all chunks, which adds a second section fed from totals[2] and totals[3].
  S.opt.selected_chunk = 0;
  g_run.totals[0].nb_single_hit_tests = 5;
  g_run.totals[1].nb_single_hit_exts = 6;
  g_run.totals[2].nb_chains_built = 9;  // the second pair is shown as it stands
  const std::string text = capture_stderr([&] { report_statistics(S); });
  // Searched as one block, so the order of the four lines is checked as well as their content.
  const std::string one_hit =
      "  # single hit       =   f:        0   r:        0   total:        0 \n"
      "  # single hit tests =   f:        5   r:        0   total:        5 \n"
      "  # single hit ext.s =   f:        0   r:        6   total:        6 \n"
      "  # chains built     =   f:        0   r:        0   total:        0 \n";
  EXPECT_NE(text.find(one_hit), std::string::npos) << text;
  EXPECT_NE(text.find("  # chains built     =   f:        9   r:        0   total:        9 \n"), std::string::npos);
  // With the one-hit criterion the chain time is labelled "ch./hit.". No CPU time was recorded, so
  // the total is zero and the share must still print as 0%.
  const std::string zero_times = "  ch./hit.  cpu-time =   f:    0.00s   r:    0.00s   total:    0.00s [0%]\n";
  const std::size_t first = text.find(zero_times);
  ASSERT_NE(first, std::string::npos) << text;
  // Starting one past the first match makes this find the line of the second section.
  EXPECT_NE(text.find(zero_times, first + 1), std::string::npos);
  EXPECT_EQ(text.find("chain.   "), std::string::npos);
}

TEST_F(Report, ParameterBlockWithTwoFiles) {
  // Off the diagonal each cell is minus the sum of its indices, so a printed value tells its
  // place: row 1, column 2 gives -3. The report shows just the first four rows and columns.
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 32; ++y) S.scoring.matrix[x][y] = x == y ? 12 : -x - y;
  g_run.inputs.nb_files = 2;
  g_run.inputs.file_name[0] = "q.fa";
  g_run.inputs.file_name[1] = "s.fa";
  g_run.inputs.seq1.nbchunks = 3;
  g_run.inputs.seq1.chunksize = {10, 2000, 30};
  g_run.inputs.seq1.size = 2040;
  g_run.inputs.seq2.nbchunks = 1;
  g_run.inputs.seq2.size = 99;
  g_run.base_freq.reset(double_directtable(2, 4));
  // GC is the sum of the two middle entries: 0.2 + 0.125 gives 32.50% for the first file, and 0.4
  // + 0.4555 gives 85.55% for the second.
  const double freq[2][4] = {{0.3, 0.2, 0.125, 0.375}, {0.1, 0.4, 0.4555, 0.0445}};
  for (int i = 0; i < 2; ++i)
    for (int b = 0; b < 4; ++b) g_run.base_freq[i][b] = freq[i][b];
  // Chunks are numbered from 1, so this selects chunksize[1] and the report prints 2000 bp, not
  // the overall 2040.
  S.opt.selected_chunk = 2;
  // The line of original costs comes from the options, where the other three keep their defaults,
  // while the matrix and gap costs are printed from the scoring settings.
  S.opt.cost_match = 12;
  S.scoring.gap_open = -7;
  S.scoring.gap_ext = -1;
  const std::string text = capture_stderr([&] { report_parameters(S); });
  const std::string expected =
      "\n-------------------------------------------------------------------------------\n"
      "  first DNA file : \"q.fa\", 3 chunk(s), selected chunk: 2 (size : 2000 bp, GC: 32.50%)\n"
      "  second DNA file : \"s.fa\"  1 chunk(s), (overall size : 99 bp,  GC: 85.55%)\n\n"
      "* Parameters\n"
      "  seed[0]: pattern = \"###-#@-##@##\", weight = 18 bits, span = 12 bases\n"
      "  seed[1]: pattern = \"###--#-#--#-###\", weight = 18 bits, span = 15 bases\n"
      " original substitution costs (match,mismatch,transition,other) = 12,-4,-3,-4\n"
      "\t12,-1,-2,-3\n"
      "\t-1,12,-3,-4\n"
      "\t-2,-3,12,-5\n"
      "\t-3,-4,-5,12\n"
      "  gap costs (open,extend) = -7,-1\n"
      "  x-drop cost = 25\n"
      "  mutation rate = 25%\n"
      "  indels rate = 8%\n"
      "  tolerance  = 5%\n";
  EXPECT_EQ(text, expected);
  // With all chunks selected, the first file's line drops the chunk number and gives the overall
  // size, 10 + 2000 + 30 = 2040.
  S.opt.selected_chunk = 0;
  const std::string all = capture_stderr([&] { report_parameters(S); });
  EXPECT_NE(all.find("  first DNA file : \"q.fa\", 3 chunk(s), (overall size : 2040 bp, GC: 32.50%)\n"),
            std::string::npos)
      << all;
}

}  // namespace
