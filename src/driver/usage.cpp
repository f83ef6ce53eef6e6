// The usage screen, written piece by piece with the current settings as defaults.
#include "driver/usage.h"

#include <cstdio>

#include "common/messages.h"
#include "driver/options.h"
#include "driver/presets.h"
#include "driver/run_state.h"

namespace dorv {

namespace {

// Separates the sections of the screen with a row of spaces. It is printed through "%s" as data,
// not used as a format.
const char kBlankLine[] = "                                                                               \n";

// Writes one preset without a line end, so that the caller can put two side by side. The values
// follow the order of the heading above them: match, transversion, transition, then gap opening
// and extension. The widths pad short numbers but do not cut long ones, so a value of four
// characters would shift the rest of its row.
void preset_cell(const ScoringPreset& p, long number) {
  std::fprintf(stderr, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", number, static_cast<long>(p.match),
               static_cast<long>(p.transversion), static_cast<long>(p.transition), static_cast<long>(p.gap_open),
               static_cast<long>(p.gap_ext));
}

}  // namespace

// Reads g_opt at the moment of the call. If an option has already changed a setting, the new value
// is printed as the default: with g_opt.xdrop set to 30 beforehand, the -X line ends in "(default
// 30)". Texts without a value are fixed and must be edited by hand when an option changes.
void write_usage_screen() {
  FILE* e = stderr;
  std::fprintf(e, "*  usage:\n");
  std::fprintf(e, "  dorv [options] { file.mfas | file1.mfas file2.mfas }\n");
  std::fprintf(e, "      -h       display this Help screen\n");
  std::fprintf(e,
               "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
               "                  1 : Display alignment positions + alignments + stats (default)\n"
               "                  2 : Display blast-like tabular output\n"
               "                  3 : Display light tabular output (better for post-processing)\n"
               "                  4 : Display BED file output\n"
               "                  5 : Display PSL file output\n");
  std::fprintf(e,
               "      -r <int>    0 : process forward (query) strand\n"
               "                  1 : process Reverse complement strand\n"
               "                  2 : process both forward and Reverse complement strands (default)\n");
  std::fprintf(e, "      -o <str> Output file\n");
  std::fprintf(e, "      -l       mask Lowercase regions (seed algorithm only)\n");
  // The text is itself the format string, so a literal percent sign has to be doubled: "%% id"
  // appears as "% id".
  std::fprintf(e,
               "      -s <int> Sort according to\n"
               "                  0 : alignment scores\n"
               "                  1 : entropy\n"
               "                  2 : mutual information (experimental)\n"
               "                  3 : both entropy and score\n"
               "                  4 : positions on the 1st file\n"
               "                  5 : positions on the 2nd file\n"
               "                  6 : alignment %% id\n"
               "                  7 : 1st file sequence %% id\n"
               "                  8 : 2nd file sequence %% id\n");
  // The tens digit chooses how chunks are ordered and the units digit keeps its meaning from the
  // list above: 14 is criterion 4, positions on the 1st file, with the first file's chunks first.
  std::fprintf(e,
               "                  10-18 : (0-8) + sort by first fasta chunks first\n"
               "                  20-28 : (0-8) + sort by second fasta chunks first\n"
               "                  30-38 : (0-8) + sort by both first/second chunks first\n");
  std::fprintf(e,
               "                  40-48 : (10-18) + sort chunk results with (0-8) criterion (first fasta file)\n"
               "                  50-58 : (20-28) + sort chunk results with (0-8) criterion (second fasta file)\n"
               "                  60-68 : (30-38) + sort chunk results with (0-8) criterion (first fasta file)\n"
               "                  70-75 : (30-38) + sort chunk results with (0-8) criterion (second fasta file)\n"
               "                  80-85 : (30-38) + sort chunk results with (0-8) criterion (both fasta files)\n");
  std::fprintf(e, "      -v       display the current Version\n");
  std::fprintf(e, "%s", kBlankLine);
  std::fprintf(e,
               "      -M <int> select a scoring Matrix (default 3):\n"
               "               [Match,Transversion,Transition],(Gopen,Gext)\n");
  // Row 0 prints presets 0 and 1, row 1 prints 2 and 3, and preset 4 follows alone on its own
  // line. The table therefore needs at least five entries, and a sixth would not show up without a
  // change here.
  for (int row = 0; row < 2; ++row) {
    std::fprintf(e, "               ");
    preset_cell(kPresets[2 * row], 2 * row);
    std::fprintf(e, "  ");
    preset_cell(kPresets[2 * row + 1], 2 * row + 1);
    std::fprintf(e, "\n");
  }
  std::fprintf(e, "               ");
  preset_cell(kPresets[4], 4);
  std::fprintf(e, "\n");
  std::fprintf(e,
               "      -C <int>[,<int>[,<int>[,<int>]]]\n"
               "               reset match/mismatch/transistion/other Costs (penalties)\n"
               "               you can also give the 16 values of matrix (ACGT order)\n");
  std::fprintf(e, "      -G <int>,<int> reset Gap opening/extension penalties\n");
  std::fprintf(e, "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n");
  // The cast makes the argument match %ld whatever integer type the setting has; a variadic call
  // does not convert it by itself.
  std::fprintf(e, "      -X <int>  Xdrop threshold score (default %ld)\n", static_cast<long>(g_opt.xdrop));
  // Two significant digits are shown, in scientific form when the number needs it: 10 prints as
  // 10, but 150 prints as 1.5e+02.
  std::fprintf(e, "      -E <int>  E-value threshold (default %1.2g)\n", g_opt.evalue);
  // Fixed notation with two decimals, unlike the E-value above: 2.9 prints as 2.90.
  std::fprintf(e,
               "      -e <real> low complexity filter :\n"
               "                minimal allowed Entropy of trinucleotide distribution\n"
               "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
               g_opt.min_entropy);
  std::fprintf(e, "%s", kBlankLine);
  std::fprintf(e, "      -O <int> limit number of Output alignments (default %ld)\n",
               static_cast<long>(g_opt.nb_output));
  std::fprintf(e,
               "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
               "                 * use 0 to select the full first multi-fasta file\n",
               static_cast<long>(g_opt.selected_chunk));
  std::fprintf(e,
               "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
               "               valid for single sequence comparison only (default %ld bp)\n",
               static_cast<long>(g_opt.tandem));
  std::fprintf(e, "%s", kBlankLine);
  // The seed limit comes from kMaxSeeds, so this line follows the constant. The quotes in the
  // examples belong to the command, since an unquoted '#' at the start of a word begins a comment
  // in common shells.
  std::fprintf(e,
               "      -p <str> seed Pattern(s)\n"
               "                 * use '#' for match\n"
               "                 * use '@' for match or transition\n"
               "                 * use '-' or '_' for joker\n"
               "                 * use ',' for seed separator (max: %ld seeds)\n"
               "                 - example with one seed :\n"
               "                    dorv file.fas -p  \"#@#--##--#-##@#\"\n"
               "                 - example with two complementary seeds :\n"
               "                    dorv file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n",
               static_cast<long>(kMaxSeeds));
  // Writes the opening quote only; the closing one comes from the loop below.
  std::fprintf(e, "                 (default  \"");
  // Each pattern is followed by a comma, except the last, which is followed by the closing quote:
  // patterns A and B give "A,B". The quote depends on a last pattern being there, so the list must
  // hold at least one.
  for (int64_t s = 0; s < g_opt.seeds.nb; ++s)
    std::fprintf(e, "%s%c", g_opt.seeds.pattern[s].c_str(), s + 1 < g_opt.seeds.nb ? ',' : '"');
  std::fprintf(e, ")\n");
  std::fprintf(e, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
               static_cast<long>(g_opt.hit_criterion));
  std::fprintf(e, "%s", kBlankLine);
  std::fprintf(e,
               "      -t <real> Trim out over-represented seeds codes\n"
               "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
               g_opt.trim);
  // In "%ld%%" the number is followed by a literal percent sign, so a setting of 5 is shown as 5%.
  std::fprintf(e, "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n", static_cast<long>(g_opt.alpha));
  std::fprintf(e, "      -i <int> Indel rate (%%)                  (default %ld%%)\n", static_cast<long>(g_opt.indel));
  std::fprintf(e, "      -m <int> Mutation rate (%%)               (default %ld%%)\n",
               static_cast<long>(g_opt.mutation));
  std::fprintf(e, "%s", kBlankLine);
  std::fprintf(e,
               "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
               "                     alignments (default <%ld,%ld>)\n",
               static_cast<long>(g_opt.window_min), static_cast<long>(g_opt.window_max));
  // %g drops trailing zeros, so a coefficient of 16.0 is shown as 16 and 0.5 as 0.5.
  std::fprintf(e,
               "      -w <real> Window size coefficient for post-processing and grouping\n"
               "                alignments (default %g)\n"
               "                NOTE : -w 0 disables post-processing\n",
               g_opt.window_coef);
}

// Help that was asked for counts as success, hence status 0, whereas option_error shows the same
// screen with status 1. The [[noreturn]] in the header relies on dorv_exit not coming back.
void usage() {
  write_usage_screen();
  dorv_exit(0);
}

// Takes the message in three pieces so that a caller can set an option's name or value between two
// fixed texts without building a string. None of the pieces may be null; an unused one is passed
// as an empty string.
void option_error(const char* first, const char* object, const char* last) {
  std::fprintf(stderr, "** ERROR:\n  ");
  // The pieces go through "%s" because they may hold text from the command line, where a percent
  // sign must not be read as a conversion.
  std::fprintf(stderr, "%s", first);
  std::fprintf(stderr, "%s", object);
  std::fprintf(stderr, "%s", last);
  std::fprintf(stderr, "\n");
  write_usage_screen();
  dorv_exit(1);
}

}  // namespace dorv
