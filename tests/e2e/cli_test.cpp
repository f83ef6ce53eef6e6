// End-to-end tests of the command line through the real binary: usage screen, version, every
// command-line error with its exit status, and the option edge cases seen through the run report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::read_file;
using dorv_test::run_dorv;
using dorv_test::RunResult;

// Read on the first call and kept for the rest of the process. Tests that expect other defaults
// edit a copy, so the shared text stays the screen of a run with no options set.
const std::string& usage_default() {
  static const std::string u = read_file(data("cli_usage_default.txt"));
  return u;
}

// Only the head of what a refused command line prints: the caller appends the full usage screen
// where the defaults are untouched, or just its first line where they are not.
std::string error_text(const std::string& message) { return "** ERROR:\n  " + message + "\n"; }

// Replaces the one line of `text` that starts with `prefix` by `line`.
std::string replace_line(std::string text, const std::string& prefix, const std::string& line) {
  // The first match counts, and it may sit inside a line, so callers spell out the leading blanks
  // and enough text to hit no other line.
  const std::size_t at = text.find(prefix);
  // An absent prefix gives a marker instead of the unchanged text, so a reworded help screen
  // cannot pass the comparison. In a chain of calls the next prefix is not found in the marker
  // either, so the marker finally shown names the last prefix of the chain.
  if (at == std::string::npos) return "<no line " + prefix + ">";
  // The line end is left out of the replaced range and survives. On a last line without one, find
  // gives npos and replace cuts the count at the end of the text.
  const std::size_t end = text.find('\n', at);
  return text.replace(at, end - at, line);
}

TEST(Usage, HelpShowsDefaultsAndExitsZero) {
  for (const char* form : {"-h", "--help"}) {
    const RunResult r = run_dorv({form});
    EXPECT_EQ(r.status, 0) << form;
    EXPECT_EQ(r.out, "") << form;
    // The whole screen is compared, so any change to its wording needs the data file updated as
    // well.
    EXPECT_EQ(r.err, usage_default()) << form;
  }
  // Help wins over files that come after it (they are never opened).
  const RunResult r = run_dorv({"-h", "no-such-file.fa"});
  // The same name without -h ends with "Can't open file" and status 1 in the error table below.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, usage_default());
}

// Options take effect from left to right and -h prints the settings as they stand when it is
// reached, which is why it comes last here. No input file is needed.
TEST(Usage, ShowsValuesSetBeforeIt) {
  const RunResult r = run_dorv({"-X", "40", "-E",     "0.001", "-e", "1.5", "-O",  "7",  "-S", "3",  "-T",
                                "5",  "-p", "##,#@#", "-c",    "1",  "-t",  "0.5", "-a", "10", "-i", "3",
                                "-m", "30", "-W",     "1,2",   "-w", "2.5", "-M",  "0",  "-h"});
  // Each call below edits one line, for one option. -M 0 has no edit of its own: the screen is
  // expected to read the same with it.
  std::string expected = usage_default();
  expected = replace_line(expected, "      -X <int>", "      -X <int>  Xdrop threshold score (default 40)");
  expected = replace_line(expected, "      -E <int>", "      -E <int>  E-value threshold (default 0.001)");
  // The value 1.5 comes back as 1.50, with two decimals, unlike -w below, which shows 2.5 as
  // typed. The prefix runs on to "(no filter)" because the -t line also has "ranging between 0"
  // and goes on with ".0".
  expected = replace_line(expected, "                ranging between 0 (no filter)",
                          "                ranging between 0 (no filter) and 6 (default 1.50)");
  expected = replace_line(expected, "      -O <int>", "      -O <int> limit number of Output alignments (default 7)");
  expected = replace_line(expected, "      -S <int>",
                          "      -S <int> Select sequence from the first multi-fasta file (default 3)");
  // Here, as for several options below, the default stands on a continuation line of the help
  // text, so the prefix is that line's wording and not the option name.
  expected = replace_line(expected, "               valid for single",
                          "               valid for single sequence comparison only (default 5 bp)");
  expected = replace_line(expected, "                 (default  \"", "                 (default  \"##,#@#\")");
  expected = replace_line(expected, "      -c <int>",
                          "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default 1)");
  expected = replace_line(expected, "                ranging between 0.0",
                          "                ranging between 0.0 (no trim) and +inf (default 0.5)");
  expected = replace_line(expected, "      -a <int>", "      -a <int> statistical tolerance Alpha (%) (default 10%)");
  expected = replace_line(expected, "      -i <int>", "      -i <int> Indel rate (%)                  (default 3%)");
  expected = replace_line(expected, "      -m <int>", "      -m <int> Mutation rate (%)               (default 30%)");
  expected = replace_line(expected, "                     alignments (default <",
                          "                     alignments (default <1,2>)");
  // The old value 16 is part of the prefix on purpose: the blanks and "alignments (default " alone
  // would also match inside the more deeply indented -W line edited just before.
  expected =
      replace_line(expected, "                alignments (default 16)", "                alignments (default 2.5)");
  EXPECT_EQ(r.status, 0);
  // Equality also shows that the lines not edited above kept their text.
  EXPECT_EQ(r.err, expected);
}

TEST(Version, PrintsVersionAndExitsZero) {
  for (const char* form : {"-v", "--version"}) {
    // The file name after the option must cause neither an error nor any extra output.
    const RunResult r = run_dorv({form, "ignored-file.fa"});
    EXPECT_EQ(r.status, 0) << form;
    EXPECT_EQ(r.out, "") << form;
    EXPECT_EQ(r.err, "version 1.14\n") << form;
  }
}

// The message is kept without the frame that error_text adds. Its odd spacing, such as a leading
// blank or two blanks in a row, is the program's own and is compared byte for byte.
struct ErrorCase {
  std::vector<std::string> args;
  std::string message;
};

// Every command-line error: the message, then the usage screen with unchanged defaults, status 1.
TEST(CommandLineErrors, MessageUsageAndStatusOne) {
  // An input that other tests run with status 0, so that in a row with a bad option that option is
  // the only mistake.
  const std::string one = data("cli_one.fa");
  // One byte above the limit of 16383. As a third file the same name is reported as one too many,
  // so the count of files is checked before the length.
  const std::string long_name(16384, 'x');
  // The wording depends on how far the value got. Text that is no number, or an integer as large
  // as 99999999999999999999, is "not followed by an integer", while 2147483648, one above the
  // largest 32-bit int, is read and then found outside the range. For doubles, 1e11 and nan are
  // read and refused by range, but 1e400 overflows and 1e-400 and the subnormal 4.9e-324
  // underflow, so they count as no double. A message repeats the option in the spelling used,
  // short or long.
  const std::vector<ErrorCase> cases = {
      {{"-d", "6", one}, "\"-d\" is followed by an integer outside the range"},
      {{"--display", "-1", one}, "\"--display\" is followed by an integer outside the range"},
      {{"-d", "abc", one}, "\"-d\" is not followed by an integer or by an integer outside the range"},
      {{"-d", "", one}, "\"-d\" is not followed by an integer or by an integer outside the range"},
      {{"-r", "99999999999999999999", one}, "\"-r\" is not followed by an integer or by an integer outside the range"},
      {{"-d"}, "\"-d\" found without argument"},
      {{one, "-r"}, "\"-r\" found without argument"},
      {{"-r", "3", one}, "\"-r\" is followed by an integer outside the range"},
      {{"-s", "29", one}, "\"-s\" is followed by integers outside the range"},
      {{"-s", "89", one}, "\"-s\" is followed by integers outside the range"},
      {{"-s", "90", one}, "\"-s\" is followed by an integer outside the range"},
      {{"-T", "-1", one}, "\"-T\" is followed by an integer outside the range"},
      {{"--Tandems", "2147483648", one}, "\"--Tandems\" is followed by an integer outside the range"},
      {{"-O", "0", one}, "\"-O\" is followed by an integer outside the range"},
      {{"--nbs", "-1", one}, "\"--nbs\" is followed by an integer outside the range"},
      {{"-M", "5", one}, "\"-M\" is followed by an integer outside the range"},
      {{"-X", "101", one}, "\"-X\" is followed by an integer outside the range"},
      {{"-c", "0", one}, "\"-c\" is followed by an integer outside the range"},
      {{"--hitcriterion", "3", one}, "\"--hitcriterion\" is followed by an integer outside the range"},
      {{"-m", "100", one}, "\"-m\" is followed by an integer outside the range"},
      {{"-a", "0", one}, "\"-a\" is followed by an integer outside the range"},
      {{"-i", "101", one}, "\"-i\" is followed by an integer outside the range"},
      {{"-E", "0", one}, "\"-E\" is followed by a double outside the range"},
      {{"-E", "1e11", one}, "\"-E\" is followed by a double outside the range"},
      {{"-E", "nan", one}, "\"-E\" is followed by a double outside the range"},
      {{"-E", "abc", one}, "\"-E\" is not followed by a double"},
      {{"-E", "1e-400", one}, "\"-E\" is not followed by a double"},
      {{"-E", "4.9e-324", one}, "\"-E\" is not followed by a double"},
      {{"-E", "1e400", one}, "\"-E\" is not followed by a double"},
      {{"--Expectation"}, "\"--Expectation\" found without argument"},
      {{"-w", "inf", one}, "\"-w\" is followed by a double outside the range"},
      {{"-w", "-0.5", one}, "\"-w\" is followed by a double outside the range"},
      {{"-e", "6.01", one}, "\"-e\" is followed by a double outside the range"},
      {{"-t", "-1", one}, "\"-t\" is followed by a double outside the range"},
      {{"-G", "16", one}, "\"-G\" is not followed by an <int>,<int>"},
      {{"-G", "a,b", one}, "\"-G\" is not followed by an <int>,<int>"},
      {{"-G", "100001,1", one}, "\"-G\" is followed by integers  outside the range"},
      {{"--Gaps", "1,-100001", one}, "\"--Gaps\" is followed by integers  outside the range"},
      {{"-W", "-1,5", one}, "\"-W\" is followed by integers  outside the range"},
      {{"-W", "5", one}, "\"-W\" is not followed by an <int>,<int>"},
      {{"-G"}, "\"-G\" found without argument"},
      {{"-L", "0.5", one}, "\"-L\" is not followed by an <real>,<real>"},
      {{"-L", "0,0.1", one}, "\"-L\" is followed by integers outside the range"},
      {{"-L", "0.5,2e9", one}, "\"-L\" is followed by integers outside the range"},
      {{"-L", "nan,0.1", one}, "\"-L\" is followed by integers outside the range"},
      {{"--Lambda", "0.5,nan", one}, "\"--Lambda\" is followed by integers outside the range"},
      {{"-L"}, "\"-L\" found without argument"},
      {{"-C", "a", one}, "\"-C\" is not followed by a list of integers"},
      {{"-C", "5,", one}, "\"-C\" is not followed by a list of integers"},
      {{"-C", "1,99999999999999999999", one}, "\"-C\" is not followed by a list of integers"},
      {{"-C", "1,2,3,4,5", one}, " -\"-C\" has an incorrect number of arguments"},
      {{"--Costs", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", one}, " -\"--Costs\" has an incorrect number of arguments"},
      {{"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17", one}, " -\"-C\" has too many arguments"},
      {{"-C", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,", one}, " -\"-C\" has too many arguments"},
      {{"-C"}, "\"-C\" found without argument"},
      {{"-p"}, "\"-p\" found without motif"},
      {{"-p", "---", one}, " pattern \"---\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"--pattern", "", one}, " pattern \"\"  doesn't have any \"#\" or \"@\" symbol"},
      {{"-o"}, "\"-o\" found without filename"},
      {{"-o", "/nonexistent-dorv-dir/out.txt", one}, "Can't create file \"/nonexistent-dorv-dir/out.txt\""},
      {{"-o", "/tmp", one}, "Can't create file \"/tmp\""},
      {{"-x", one}, "\"-x\" is not a valid argument"},
      {{"-", one}, "\"-\" is not a valid argument"},
      {{"--d", one}, "\"--d\" is not a valid argument"},
      {{"-d=1", one}, "\"-d=1\" is not a valid argument"},
      {{"-lr", one}, "\"-lr\" is not a valid argument"},
      {{}, "No file found ... give at least one file ..."},
      {{"-l"}, "No file found ... give at least one file ..."},
      {{one, one, one}, "Too many files : \"" + one + "\" is the third one ..."},
      {{one, one, "missing.fa"}, "Too many files : \"missing.fa\" is the third one ..."},
      {{"no-such-file.fa"}, "Can't open file \"no-such-file.fa\""},
      {{one, "no-such-file.fa"}, "Can't open file \"no-such-file.fa\""},
      {{""}, "Can't open file \"\""},
      {{long_name}, "File name too long : \"" + long_name + "\" has more than 16383 bytes"},
      {{one, one, long_name}, "Too many files : \"" + long_name + "\" is the third one ..."},
  };
  for (const ErrorCase& c : cases) {
    const RunResult r = run_dorv(c.args);
    // Cut short because the messages with the overlong file name run to more than 16000
    // characters.
    const std::string label = c.message.substr(0, 60);
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.out, "") << label;
    // Equality rules out anything printed before the error, and the default screen at the end
    // shows that a refused value was not stored first.
    EXPECT_EQ(r.err, error_text(c.message) + usage_default()) << label;
  }
}

// Errors after which the usage screen shows the partly changed seed list: compare up to the usage.
TEST(CommandLineErrors, PatternErrorsAfterTheSeedListChanged) {
  const std::string one = data("cli_one.fa");
  std::string many;
  // Gives 33 seeds "##" joined by commas, one more than the limit: 66 symbols and 32 commas, 98
  // characters.
  for (int i = 0; i < 33; ++i) many += (i ? "," : "") + std::string("##");
  // Dropping the last three characters, ",##", leaves 95 characters, which are exactly 32 seeds.
  std::string thirty_two = many.substr(0, many.size() - 3);
  const std::string heavy(30, '#');  // 60 bits of weight
  // A '#' weighs 2 bits and a '@' 1 bit, so 59 '@' and one '#' make 61 bits, above the limit of
  // 59. The message about too many seeds quotes the option name, the one about weight quotes the
  // whole pattern.
  const std::vector<ErrorCase> cases = {
      {{"-p", many, one}, " pattern \"-p\" has too many seeds"},
      {{"-p", "##," + heavy, one},
       " pattern \"##," + heavy + "\" has a seed too heavy to index (more than 59 bits of weight)"},
      {{"-p", std::string(59, '@') + "#", one},
       " pattern \"" + std::string(59, '@') + "#\" has a seed too heavy to index (more than 59 bits of weight)"},
  };
  for (const ErrorCase& c : cases) {
    const RunResult r = run_dorv(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test. It stops after the first usage line because the seed list further down differs from
    // the default screen.
    EXPECT_EQ(r.err.rfind(error_text(c.message) + "*  usage:\n", 0), 0u) << c.message << "\n" << r.err.substr(0, 300);
  }
  // 32 seeds and a 59-bit seed are accepted (the run goes on to the help screen).
  for (const std::string& p : {thirty_two, std::string(29, '#') + "@"}) {
    // The upper limits themselves: 32 seeds, and 29 '#' with one '@', which is 59 bits. The -h
    // after the pattern is reached only if the pattern was accepted, and it spares the test an
    // input file.
    const RunResult r = run_dorv({"-p", p, "-h"});
    EXPECT_EQ(r.status, 0) << p;
    EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << p;
  }
}

TEST(CommandLineErrors, ChunkErrorsAfterReading) {
  const std::string two = data("cli_two.fa");
  const std::string tiny = data("cli_tiny.fa");
  // In the last case the seed spans 100 bases, one '#' and 99 '-': it fits the chunk of 120 bp but
  // not the one of 80 bp. With -S 0 the chunks are taken in turn, so the error comes only at the
  // second.
  const std::vector<ErrorCase> cases = {
      {{"-S", "3", two}, "selected fastachunk does not exist in\"" + two + "\" file , please check your -S parameter"},
      {{"-S", "1", tiny},
       "selected query chunk \"" + tiny +
           "\" is too small to be indexed, please change the seed with the -p ##-# parameter"},
      // The second chunk (80 bp) is refused after the first one (120 bp) was searched.
      {{"-p", "#" + std::string(99, '-'), "-S", "0", two},
       "selected query chunk \"" + two +
           "\" is too small to be indexed, please change the seed with the -p ##-# parameter"},
  };
  for (const ErrorCase& c : cases) {
    const RunResult r = run_dorv(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    // Holds for the last case too, although its first chunk was already searched by then.
    EXPECT_EQ(r.out, "") << c.message;
    const std::string tail = error_text(c.message);
    // The error is searched for and not expected at the start, since these runs have begun their
    // work and may have written other text before it.
    const std::size_t at = r.err.find(tail);
    // Must be an ASSERT: the substr below throws if the position is npos.
    ASSERT_NE(at, std::string::npos) << c.message << "\n" << r.err;
    // The 17 characters are the first usage line with its line end (10) and the start of the next
    // (7). The rest is left out because cases set -S or -p, which the screen shows.
    EXPECT_EQ(r.err.substr(at + tail.size(), 17), "*  usage:\n  dorv ") << c.message;
  }
}

// The other side of the limit tested above: chunks count from 1, so in a file of two chunks -S 2
// is valid and -S 3 is refused.
TEST(CommandLineErrors, SelectingTheLastChunkIsAccepted) {
  const std::string two = data("cli_two.fa");
  const RunResult r = run_dorv({"-S", "2", two});
  EXPECT_EQ(r.status, 0) << r.err;
  // The size shows that the second chunk was really taken, as the first has 120 bp.
  EXPECT_NE(r.err.find("selected chunk: 2 (size : 80 bp"), std::string::npos) << r.err;
}

// Options that are accepted, observed through the parameter block of the report.
TEST(AcceptedOptions, ScoringSettingsReachTheReport) {
  const std::string one = data("cli_one.fa");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> wanted;  // substrings of standard error
    std::vector<std::string> unwanted;
  };
  // The blank before the line end belongs to the message, here and in the two texts below.
  const std::string warn_match = "* Warning : \"match costs are converted into positive value\" \n";
  const std::string warn_mismatch =
      "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative values\" \n";
  const std::string warn_gaps = "* Warning : \"gaps costs are converted into negative values\" \n";
  // Missing costs are filled in: -C 3 gives 3,-3,-3,-3, and -C 2,-3,-1 sets the transition to -1
  // while the fourth value follows the mismatch, -3. Values filled in this way, and gap costs of
  // 0, give no sign warning. Between -M and -C the later option decides the matrix, hence the two
  // orders. In the pattern row, '_' and 'x' come back as '-', and "#@---#" weighs 2 + 1 + 2 = 5
  // bits over 6 bases.
  const std::vector<Case> cases = {
      {{"-C", "-2,3"}, {warn_match, warn_mismatch, "(match,mismatch,transition,other) = 2,-3,-3,-3\n"}, {}},
      {{"-C", "3"}, {"= 3,-3,-3,-3\n"}, {"* Warning"}},
      {{"-C", "2,-3,-1"}, {"= 2,-3,-1,-3\n"}, {"* Warning"}},
      {{"-C", "1,-2,-3,-4,-5,6,-7,-8,-9,-10,11,-12,-13,-14,-15,16"},
       {"= 1,-2,-3,-4\n\t 1,-2,-3,-4\n\t-5, 6,-7,-8\n\t-9,-10,11,-12\n\t-13,-14,-15,16\n"},
       {"* Warning"}},
      {{"-G", "16,4"}, {warn_gaps, "  gap costs (open,extend) = -16,-4\n"}, {}},
      {{"-G", "0,0"}, {"  gap costs (open,extend) = 0,0\n"}, {"* Warning"}},
      {{"-M", "0", "-C", "4,-2"}, {"= 4,-2,-2,-2\n", "  gap costs (open,extend) = -8,-2\n"}, {}},
      {{"-C", "4,-2", "-M", "0"}, {"= 1,-3,-2,-3\n", "  gap costs (open,extend) = -8,-2\n"}, {}},
      {{"-X", "0", "-m", "0", "-i", "0", "-a", "99"},
       {"  x-drop cost = 0\n  mutation rate = 0%\n  indels rate = 0%\n  tolerance  = 99%\n"},
       {}},
      {{"-L", "0.5,0.1"}, {"  lambda = 0.5\n  K      = 0.1\n"}, {}},
      {{"-L", "1e-9,1e9"}, {"  lambda = 1e-09\n  K      = 1e+09\n"}, {}},
      {{"-p", "##,#@-_x#"},
       {"  seed[0]: pattern = \"##\", weight = 4 bits, span = 2 bases\n"
        "  seed[1]: pattern = \"#@---#\", weight = 5 bits, span = 6 bases\n"},
       {}},
  };
  for (const Case& c : cases) {
    // A copy, since the case is const. The chunk choice and the file go last, so that each row
    // holds only the options under test.
    std::vector<std::string> args = c.args;
    args.push_back("-S");
    args.push_back("1");
    args.push_back(one);
    const RunResult r = run_dorv(args);
    // Needs at least two arguments in every row.
    const std::string label = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.status, 0) << label << "\n" << r.err;
    // Each text is looked for on its own, so their order in the report is not checked.
    for (const std::string& w : c.wanted)
      EXPECT_NE(r.err.find(w), std::string::npos) << label << ": " << w << "\n" << r.err;
    // The bare "* Warning" used in the rows excludes every warning, not only those about signs.
    for (const std::string& w : c.unwanted) EXPECT_EQ(r.err.find(w), std::string::npos) << label << ": " << w;
  }
}

TEST(AcceptedOptions, TrailingCharactersAfterAnIntegerAreIgnored) {
  const std::string q = data("report_q.fa"), s = data("report_s.fa");
  const RunResult plain = run_dorv({"-d", "3", q, s});
  // Reading stops at the 'x' and gives 3. At least one leading digit is needed, as "abc" is
  // refused in the error table. The long form of the option is checked along the way.
  const RunResult trailing = run_dorv({"--display", "3x", q, s});
  // Checked first, so that two failed runs with equal output cannot pass as agreement.
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(trailing.status, 0);
  EXPECT_EQ(trailing.out, plain.out);
}

TEST(AcceptedOptions, SixteenValueMatrixSkipsCompositionCheck) {
  // A strongly biased composition changes the matrix, and says so, unless it was given in full.
  const dorv_test::ScratchDir dir;
  const std::string biased = dir.file("biased.fa");
  // 211 of the 229 letters are A, about 92%, and each of the four bases occurs.
  dorv_test::write_file(biased, ">b\n" + std::string(200, 'A') + "CGTACGTACGTAAAAACCCAAAAGGGTTT\n");
  const std::string warning = "* Warning : \"substitution matrix was modified due to sequences composition bias\" \n";
  const RunResult adjusted = run_dorv({"-S", "1", "-L", "0.2,0.1", biased});
  // The control run: it proves that this input does trigger the warning, without which its absence
  // below would show nothing. Both runs get the same -L, so the scoring matrix is the only
  // difference between them.
  EXPECT_NE(adjusted.err.find(warning), std::string::npos) << adjusted.err;
  const RunResult full =
      run_dorv({"-S", "1", "-L", "0.2,0.1", "-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5", biased});
  EXPECT_EQ(full.err.find(warning), std::string::npos);
  // The report must show the sixteen values exactly as given, four to a row, with a blank before a
  // positive value that follows a comma or a tab.
  EXPECT_NE(full.err.find("\t 5,-4,-3,-4\n\t-4, 5,-4,-3\n\t-3,-4, 5,-4\n\t-4,-3,-4, 5\n"), std::string::npos)
      << full.err;
}

}  // namespace
