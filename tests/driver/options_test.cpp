// Unit tests of the scoring system set by the options: both matrix fills, the largest absolute
// score, -C completion and sign rules, -M presets and their interplay with -C.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/alphabet.h"
#include "common/messages.h"
#include "common/table.h"
#include "driver/run_state.h"
#include "seed/seeds.h"

namespace {

using namespace dorv;

// Carries the exit status as an exception, so an option that would end the process unwinds to the
// test instead, where EXPECT_THROW can recognise it by its type.
struct Exited {
  int status;
};
[[noreturn]] void throw_on_exit(int status) { throw Exited{status}; }

// The cast keeps the table index non-negative on platforms where plain char is signed.
int code(char letter) { return kLetterCode[static_cast<unsigned char>(letter)]; }

// Each test starts from the default options, seeds and cost matrix, with process exit turned into
// an exception.
class Scoring : public ::testing::Test {
 protected:
  // The order matters: the matrix must be allocated before the fill writes to it, and the reset
  // comes first so that no earlier options reach the fill. Tests that loop over cases also call
  // this by hand, so it must stay repeatable.
  void SetUp() override {
    reset_run_state();
    set_exit_handler(throw_on_exit);
    set_default_seeds(g_opt.seeds);
    g_run.matrix.reset(int_directtable(32, 32));
    fill_matrix_from_costs();
  }
  void TearDown() override { set_exit_handler(nullptr); }

  int64_t score(char row, char col) const { return g_run.matrix[code(row)][code(col)]; }

  // Runs the parser over the given options, as the command line walk does.
  static void parse(std::vector<std::string> args) {
    // The program name takes argv[0], so the options start at index 1. Insert it before the
    // pointers below are taken, since growing the vector would invalidate them.
    args.insert(args.begin(), "dorv");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    // The index is passed by address so that an option taking a value can move it past that value.
    for (int i = 1; i < argc; ++i) parse_option(argc, argv.data(), &i);
  }
};

TEST_F(Scoring, CostFillScoresEveryLetterClass) {
  struct Case {
    char row, col;
    int64_t expected;
  };
  // A-G and C-T pairs score -3 and the other mismatches -4. R scores -3 against its own members A
  // and G, Y likewise against C and T, and U behaves as T. N, K and B score -4 even against
  // themselves.
  const Case cases[] = {
      {'A', 'A', 5},  {'a', 'A', 5},  {'G', 'g', 5},  {'A', 'G', -3}, {'C', 'T', -3}, {'A', 'C', -4},
      {'G', 'T', -4}, {'R', 'R', 5},  {'R', 'A', -3}, {'R', 'g', -3}, {'R', 'C', -4}, {'R', 'Y', -4},
      {'Y', 'C', -3}, {'y', 't', -3}, {'Y', 'Y', 5},  {'U', 'T', 5},  {'u', 'U', 5},  {'U', 'C', -3},
      {'u', 'A', -4}, {'N', 'A', -4}, {'A', 'N', -4}, {'N', 'N', -4}, {'K', 'K', -4}, {'b', 'B', -4},
  };
  for (const Case& c : cases) EXPECT_EQ(score(c.row, c.col), c.expected) << c.row << " vs " << c.col;
  EXPECT_EQ(g_run.maxabs, 5);
}

TEST_F(Scoring, SixteenValueFillUsesRunningMaximumForOtherLetters) {
  // SetUp has already raised the maximum to 5. Without this reset, row A would give N a score of
  // -5 instead of -4.
  g_run.maxabs = 0;
  int64_t v[16];
  for (int i = 0; i < 16; ++i) v[i] = i + 1;  // A row 1..4, C row 5..8, G row 9..12, T row 13..16
  fill_matrix_from_16(v);
  struct Case {
    char row, col;
    int64_t expected;
  };
  // Here R reads as A and Y as C, so R against Y is row A, column C, which is 2, and Y against R
  // is 5. The N row is filled after row T, when the maximum has reached 16.
  const Case cases[] = {
      {'A', 'C', 2},
      {'C', 'A', 5},
      {'c', 'g', 7},
      {'R', 'Y', 2},
      {'Y', 'R', 5},
      {'T', 'T', 16},
      {'U', 'T', 16},
      {'A', 'u', 4},
      {'u', 'a', 13},
      {'g', 'R', 9},
      // Row A: only 1..4 written before the N column, so it holds -4; row C has seen up to 8.
      {'A', 'N', -4},
      {'A', 'K', -4},
      {'C', 'N', -8},
      {'G', 'B', -12},
      {'T', 'N', -16},
      {'N', 'A', -16},
      {'N', 'N', -16},
      {'a', 'n', -16},
      {'U', 'N', -16},
  };
  for (const Case& c : cases) EXPECT_EQ(score(c.row, c.col), c.expected) << c.row << " vs " << c.col;
  EXPECT_EQ(g_run.maxabs, 16);
}

TEST_F(Scoring, SixteenValueFillKeepsEarlierMaximum) {
  // The default fill has already raised the maximum to 5: small values give -5 to the other letters.
  parse({"-C", "1,-1,-1,-1,-1,1,-1,-1,-1,-1,1,-1,-1,-1,-1,1"});
  EXPECT_TRUE(g_opt.matrix_from_16);
  EXPECT_EQ(score('A', 'A'), 1);
  EXPECT_EQ(score('A', 'C'), -1);
  EXPECT_EQ(score('A', 'N'), -5);
  EXPECT_EQ(score('N', 'N'), -5);
  EXPECT_EQ(g_run.maxabs, 5);
  // The first four values are the stored costs.
  EXPECT_EQ(g_opt.cost_match, 1);
  EXPECT_EQ(g_opt.cost_transversion, -1);
  EXPECT_EQ(g_opt.cost_transition, -1);
  EXPECT_EQ(g_opt.cost_other, -1);
}

TEST_F(Scoring, MaximumIsNeverLowered) {
  parse({"-C", "100"});
  EXPECT_EQ(g_run.maxabs, 100);
  parse({"-C", "2"});
  // The second list has no absolute value above 2, so the maximum stays at 100 while the scores
  // themselves follow the new costs.
  EXPECT_EQ(g_run.maxabs, 100);
  EXPECT_EQ(score('A', 'A'), 2);
}

TEST_F(Scoring, CostListCompletionAndSigns) {
  struct Case {
    std::vector<std::string> args;
    int64_t match, transversion, transition, other;
  };
  // One value m completes to m,-m,-m,-m, and a second value serves all three mismatch costs. With
  // three values the last cost copies the transversion, so 2,-3,-1 ends in -3. Signs typed by the
  // user are ignored: the match becomes positive and the rest negative. Between -M and -C, the
  // later option wins.
  const Case cases[] = {
      {{"-C", "3"}, 3, -3, -3, -3},
      {{"-C", "1,-1"}, 1, -1, -1, -1},
      {{"-C", "2,-3,-1"}, 2, -3, -1, -3},
      {{"-C", "4,-2,-1,-6"}, 4, -2, -1, -6},
      {{"-C", "-2,3"}, 2, -3, -3, -3},
      {{"-C", "2,3,1,4"}, 2, -3, -1, -4},
      {{"-C", "5x,3"}, 5, -5, -5, -5},      // the list ends at the first value not followed by a comma
      {{"--Costs", " +7"}, 7, -7, -7, -7},  // leading blanks and sign, as strtol reads them
      {{"-C", "1,2"}, 1, -2, -2, -2},
      {{"-M", "0", "-C", "4,-2"}, 4, -2, -2, -2},
      {{"-C", "4,-2", "-M", "0"}, 1, -3, -2, -3},
      {{"-C", "1,-1,-1,-1,-1,1,-1,-1,-1,-1,1,-1,-1,-1,-1,1", "-C", "6"}, 6, -6, -6, -6},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp once per test, so each case repeats it to drop the options and
    // matrix left by the previous one.
    SetUp();
    parse(c.args);
    const std::string what = c.args[c.args.size() - 1];
    EXPECT_EQ(g_opt.cost_match, c.match) << what;
    EXPECT_EQ(g_opt.cost_transversion, c.transversion) << what;
    EXPECT_EQ(g_opt.cost_transition, c.transition) << what;
    EXPECT_EQ(g_opt.cost_other, c.other) << what;
    EXPECT_FALSE(g_opt.matrix_from_16) << what;
    EXPECT_EQ(score('A', 'A'), c.match) << what;
    EXPECT_EQ(score('A', 'C'), c.transversion) << what;
    EXPECT_EQ(score('A', 'G'), c.transition) << what;
    EXPECT_EQ(score('A', 'N'), c.other) << what;
  }
}

TEST_F(Scoring, PresetsAndGapCosts) {
  struct Case {
    std::vector<std::string> args;
    int64_t gap_open, gap_ext;
  };
  // Gap costs are stored as negative whatever sign is typed, so 16,4 and -10,3 become -16,-4 and
  // -10,-3.
  const Case cases[] = {
      {{"-M", "0"}, -8, -2},
      {{"-M", "1"}, -12, -4},
      {{"-C", "4,-2", "-M", "0"}, -8, -2},
      {{"-M", "0", "-C", "4,-2"}, -8, -2},  // -C keeps the preset's gap costs
      {{"-G", "16,4"}, -16, -4},
      {{"-G", "-10,3"}, -10, -3},
      {{"-G", "0,0"}, 0, 0},
      {{"-M", "1", "-G", "-5,-1"}, -5, -1},
      {{"-G", "3,4junk"}, -3, -4},
  };
  for (const Case& c : cases) {
    SetUp();
    parse(c.args);
    EXPECT_EQ(g_opt.gap_open, c.gap_open) << c.args[1];
    EXPECT_EQ(g_opt.gap_ext, c.gap_ext) << c.args[1];
  }
  SetUp();
  // A preset after a sixteen-value list must clear the flag and refill the matrix: A against G
  // goes from -1 to -2.
  parse({"-C", "1,-1,-1,-1,-1,1,-1,-1,-1,-1,1,-1,-1,-1,-1,1", "-M", "4"});
  EXPECT_FALSE(g_opt.matrix_from_16);
  EXPECT_EQ(score('A', 'G'), -2);
  EXPECT_EQ(g_opt.preset, 4);
}

TEST_F(Scoring, SortValueSplitsIntoCriterionAndGroup) {
  // The units digit is the criterion and the tens digit the group, so 88 gives 8 and 8, while 3
  // gives 3 and 0.
  parse({"-s", "88"});
  EXPECT_EQ(g_opt.sort_criterion, 8);
  EXPECT_EQ(g_opt.sort_group, 8);
  parse({"--sort", "3"});
  EXPECT_EQ(g_opt.sort_criterion, 3);
  EXPECT_EQ(g_opt.sort_group, 0);
  EXPECT_EQ(g_opt.sort_value, 3);
}

TEST_F(Scoring, PatternListReplacesSeedsInSpanOrder) {
  parse({"-p", "###-#,##"});
  // An assertion rather than an expectation, because the lines below index the seed arrays up to
  // this count.
  ASSERT_EQ(g_opt.seeds.nb, 2);
  EXPECT_EQ(g_opt.seeds.pattern[0], "##");
  EXPECT_EQ(g_opt.seeds.pattern[1], "###-#");
  EXPECT_EQ(g_opt.seeds.min_span, 2);
  // Empty pieces stay as seeds of span 0 and weight 0.
  parse({"-p", "#@-_x#,,---"});
  ASSERT_EQ(g_opt.seeds.nb, 3);
  EXPECT_EQ(g_opt.seeds.span[0], 0);
  // The characters -, _ and x all become - in the stored pattern. Each # weighs 2 and each @
  // weighs 1, so this seed weighs 2 + 1 + 2 = 5.
  EXPECT_EQ(g_opt.seeds.pattern[2], "#@---#");
  EXPECT_EQ(g_opt.seeds.weight[2], 5);
  EXPECT_EQ(g_opt.seeds.weight[1], 0);
  // The argument is kept as typed, neither normalised nor reordered.
  EXPECT_EQ(g_opt.pattern_arg, "#@-_x#,,---");
}

TEST_F(Scoring, ReadersFollowTheCLibrary) {
  EXPECT_EQ(read_integer("-d", "3x", 0, 5), 3);
  EXPECT_EQ(read_integer("-d", "  +2", 0, 5), 2);
  EXPECT_DOUBLE_EQ(read_real("-E", "0x1p-3", 1e-100, 1e10), 0.125);
  EXPECT_DOUBLE_EQ(read_real("-E", "1e-100", 1e-100, 1e10), 1e-100);  // bounds are inclusive
  EXPECT_DOUBLE_EQ(read_real("-w", "0", 0, 1e16), 0.0);
  // Some of these do parse as numbers but break the bounds: 1e-400 underflows below the minimum
  // and 1e400 overflows above the maximum.
  const char* rejected[] = {"abc", "", "nan", "inf", "1e-400", "4.9e-324", "1e400", "-1"};
  for (const char* arg : rejected) {
    EXPECT_THROW(read_real("-E", arg, 1e-100, 1e10), Exited) << arg;
  }
}

}  // namespace
