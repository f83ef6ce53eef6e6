// The option parser and its value readers.  Settings are applied in command-line order; a later
// option overrides an earlier one.
#include "driver/options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/alphabet.h"
#include "common/messages.h"
#include "common/result_stream.h"
#include "driver/presets.h"
#include "driver/run_state.h"
#include "seed/seeds.h"

namespace dorv {

namespace {

// Largest weight whose key space (2^weight cells of 8 bytes) can still be represented.
constexpr int64_t kMaxSeedWeight = 59;

// |v| and -|v| without overflow on INT64_MIN (clamped to the representable bound).
int64_t abs_clamped(int64_t v) { return v == INT64_MIN ? INT64_MAX : (v < 0 ? -v : v); }
// Zero and negative input, INT64_MIN included, come back unchanged. A positive value can always be
// negated, since -INT64_MAX is representable.
int64_t neg_abs(int64_t v) { return v == INT64_MIN ? INT64_MIN : (v < 0 ? v : -v); }

// Leaves *index on the value, so the option loop resumes after it. The value is taken whatever it
// starts with: after -G, the text -16,-4 is read as costs, not as another option. With argc 3 and
// the option at index 2, 2 + 1 >= 3 ends the run with the message.
const char* next_argument(int argc, char** argv, int* index, const char* option, const char* last) {
  if (*index + 1 >= argc) option_error("\"", option, last);
  ++*index;
  return argv[*index];
}

const char* value_argument(int argc, char** argv, int* index) {
  // argv[*index] is evaluated before the index moves, so the error message names the option and
  // not its value.
  return next_argument(argc, argv, index, argv[*index], "\" found without argument");
}

bool in_range(double v, double lo, double hi) { return v >= lo && v <= hi; }  // false for NaN

void read_int_pair(const char* option, const char* arg, int64_t lo, int64_t hi, int64_t* a, int64_t* b) {
  long x = 0, y = 0;
  if (std::sscanf(arg, "%ld,%ld", &x, &y) != 2) option_error("\"", option, "\" is not followed by an <int>,<int>");
  // One range serves both numbers, and the targets are written only once both have passed.
  if (x < lo || x > hi || y < lo || y > hi) option_error("\"", option, "\" is followed by integers  outside the range");
  *a = x;
  *b = y;
}

// Takes 1 to 4 costs in the order match, transversion, transition, other, or 16 matrix cells.
// Shorter lists are completed from the costs given, then the score matrix is rebuilt, because it
// holds its own copy of the costs.
void read_costs(const char* option, const char* arg) {
  int64_t values[16] = {};
  int64_t* costs[4] = {&g_opt.cost_match, &g_opt.cost_transversion, &g_opt.cost_transition, &g_opt.cost_other};
  int count = 0;
  const char* p = arg;
  for (;;) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would otherwise reject
    // a good number.
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE) option_error("\"", option, "\" is not followed by a list of integers");
    // The count is not known yet, so the first four numbers go to the cost fields even when the
    // list turns out to be a 16-cell matrix.
    if (count < 4) *costs[count] = v;
    values[count] = v;
    ++count;
    if (*end != ',') break;
    // Reached only when a comma follows the 16th value. Stopping here keeps a 17th number from
    // being written past the end of values.
    if (count == 16) option_error(" -\"", option, "\" has too many arguments");
    p = end + 1;
  }
  // Matrix cells keep the signs they were typed with; the sign conversions below apply to the
  // short form only.
  if (count == 16) {
    fill_matrix_from_16(values);
    g_opt.matrix_from_16 = true;
    return;
  }
  if (count > 4) option_error(" -\"", option, "\" has an incorrect number of arguments");
  if (g_opt.cost_match < 0) {
    warn("match costs are converted into positive value");
    g_opt.cost_match = abs_clamped(g_opt.cost_match);
  }
  // One positive cost triggers the warning, but neg_abs leaves costs that are already negative
  // alone: 1,3,-2,3 becomes 1,-3,-2,-3.
  if (g_opt.cost_transversion > 0 || g_opt.cost_transition > 0 || g_opt.cost_other > 0) {
    warn("mismatch costs (transition/transversion/other) are converted into negative values");
    g_opt.cost_transversion = neg_abs(g_opt.cost_transversion);
    g_opt.cost_transition = neg_abs(g_opt.cost_transition);
    g_opt.cost_other = neg_abs(g_opt.cost_other);
  }
  g_opt.matrix_from_16 = false;
  switch (count) {
    case 1:
      // The match cost is non-negative by now, so the negation cannot overflow. A single value 5
      // gives match 5 and -5 for every mismatch.
      g_opt.cost_transversion = g_opt.cost_transition = g_opt.cost_other = -g_opt.cost_match;
      break;
    case 2:
      g_opt.cost_transition = g_opt.cost_other = g_opt.cost_transversion;
      break;
    case 3:
      // The third value sets the transition alone, and other follows the transversion: 2,-3,-1
      // gives 2,-3,-1,-3.
      g_opt.cost_other = g_opt.cost_transversion;
      break;
    default:
      break;
  }
  fill_matrix_from_costs();
}

// Replaces the whole seed set, so a second -p discards the seeds of the first instead of adding to
// them.
void read_patterns(const char* option, const char* arg) {
  if (!std::strchr(arg, '#') && !std::strchr(arg, '@'))
    option_error(" pattern \"", arg, "\"  doesn't have any \"#\" or \"@\" symbol");
  clear_seeds(g_opt.seeds);
  Seeds& sd = g_opt.seeds;
  const char* p = arg;
  for (;;) {
    const char* comma = std::strchr(p, ',');
    // The last pattern has no comma after it and runs to the end of the string. For ##-#,### the
    // lengths are 4 and then 3.
    const size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    sd.pattern[sd.nb].assign(p, n);
    ++sd.nb;
    if (!comma) break;
    // Tested only when another pattern follows, so a list of exactly kMaxSeeds is accepted and
    // pattern is never indexed at kMaxSeeds.
    if (sd.nb == kMaxSeeds) option_error(" pattern \"", option, "\" has too many seeds");
    p = comma + 1;
  }
  // Has to come before the loop below, which reads the weight of each seed.
  initialise_seeds(sd);
  g_opt.pattern_arg = arg;
  for (int64_t s = 0; s < sd.nb; ++s)
    if (sd.weight[s] > kMaxSeedWeight)
      option_error(" pattern \"", arg, "\" has a seed too heavy to index (more than 59 bits of weight)");
}

// K/N with 1 <= K <= N <= 65536, nothing before, between or after.
void read_shard(const char* option, const char* arg) {
  long k = 0, n = 0;
  int used = 0;
  // %n stores how many characters were read and does not count as a conversion. For 3/8 used is 3
  // and arg[3] is the terminator; for 3/8x it is the x, which is refused. The digit test turns
  // away a leading blank or sign, which %ld would accept. If fewer than two numbers match, the
  // test on arg[used] is not evaluated.
  if (std::sscanf(arg, "%ld/%ld%n", &k, &n, &used) != 2 || arg[used] != '\0' || !(arg[0] >= '0' && arg[0] <= '9'))
    option_error("\"", option, "\" is not followed by an <int>/<int>");
  if (n < 1 || n > 65536 || k < 1 || k > n)
    option_error("\"", option, "\" is followed by integers outside the range");
  g_opt.shard = k;
  g_opt.shard_count = n;
}

bool is(const char* arg, const char* short_form, const char* long_form) {
  return std::strcmp(arg, short_form) == 0 || std::strcmp(arg, long_form) == 0;
}

}  // namespace

// Both bounds are inclusive. The value is returned only if it passes, since option_error ends the
// run.
int64_t read_integer(const char* option, const char* arg, int64_t lo, int64_t hi) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(arg, &end, 10);
  if (end == arg || errno == ERANGE)
    option_error("\"", option, "\" is not followed by an integer or by an integer outside the range");
  if (v < lo || v > hi) option_error("\"", option, "\" is followed by an integer outside the range");
  return v;
}

double read_real(const char* option, const char* arg, double lo, double hi) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(arg, &end);
  // Besides text that is no number, this refuses overflow and results too small for a normal
  // double. The subnormal test covers C libraries that do not set ERANGE on underflow.
  if (end == arg || errno == ERANGE || std::fpclassify(v) == FP_SUBNORMAL)
    option_error("\"", option, "\" is not followed by a double");
  // strtod accepts the words nan and inf. NaN fails both comparisons in in_range, and infinity
  // exceeds any finite upper bound.
  if (!in_range(v, lo, hi)) option_error("\"", option, "\" is followed by a double outside the range");
  return v;
}

void fill_matrix_from_costs() {
  int64_t** m = g_run.matrix.get();
  // All 32 x 32 cells are written, so nothing of an earlier matrix remains.
  for (int x = 0; x < 32; ++x) {
    const int bx = base_of(static_cast<uint8_t>(x));
    for (int y = 0; y < 32; ++y) {
      const int by = base_of(static_cast<uint8_t>(y));
      int64_t score;
      if (bx > 5 || by > 5) {
        score = g_opt.cost_other;
      } else if (bx == by) {
        // The order of the tests matters: equal codes also have equal parity and would otherwise
        // score as transitions. Codes 0 and 2 are both even and give a transition, while 0 and 1
        // differ in parity and give a transversion.
        score = g_opt.cost_match;
      } else if ((bx & 1) == (by & 1)) {
        score = g_opt.cost_transition;
      } else {
        score = g_opt.cost_transversion;
      }
      m[x][y] = score;
      const int64_t a = abs_clamped(score);
      // maxabs only grows. A later option with smaller costs does not lower it, so it bounds the
      // scores of every matrix filled so far.
      if (a > g_run.maxabs) g_run.maxabs = a;
    }
  }
}

void fill_matrix_from_16(const int64_t values[16]) {
  int64_t** m = g_run.matrix.get();
  for (int x = 0; x < 32; ++x) {
    const int bx = base_of(static_cast<uint8_t>(x));
    for (int y = 0; y < 32; ++y) {
      const int by = base_of(static_cast<uint8_t>(y));
      int64_t score;
      if (bx <= 5 && by <= 5) {
        // The modulo folds codes 4 and 5 onto rows or columns 0 and 1. For bx = 4 and by = 3 the
        // cell is values[0 * 4 + 3], the last of the first row.
        score = values[(bx % 4) * 4 + by % 4];
        const int64_t a = abs_clamped(score);
        if (a > g_run.maxabs) g_run.maxabs = a;
      } else {
        // Depends on the scores seen so far, including those of earlier matrices, so changing the
        // loop order can change these cells.
        score = -g_run.maxabs;
      }
      m[x][y] = score;
    }
  }
}

void parse_option(int argc, char** argv, int* index) {
  const char* opt = argv[*index];
  if (is(opt, "-h", "--help")) {
    usage();
  } else if (is(opt, "-v", "--version")) {
    std::fprintf(stderr, "version %s\n", kDorvVersion);
    dorv_exit(0);
  } else if (is(opt, "-d", "--display")) {
    g_opt.display = read_integer(opt, value_argument(argc, argv, index), 0, 5);
  } else if (is(opt, "-r", "--reverse")) {
    g_opt.reverse = read_integer(opt, value_argument(argc, argv, index), 0, 2);
  } else if (is(opt, "-l", "--lowercase")) {
    g_opt.lowercase = true;
  } else if (is(opt, "-s", "--sort")) {
    // Two settings packed in one number: 42 gives criterion 2 and group 4. The range alone would
    // let 9, 19 and so on up to 89 through, hence the extra test for a last digit of 9.
    const int64_t v = read_integer(opt, value_argument(argc, argv, index), 0, 89);
    g_opt.sort_value = v;
    g_opt.sort_criterion = v % 10;
    g_opt.sort_group = v / 10;
    if (g_opt.sort_criterion == 9) option_error("\"", opt, "\" is followed by integers outside the range");
  } else if (is(opt, "-o", "--output")) {
    const char* name = next_argument(argc, argv, index, opt, "\" found without filename");
    // Checked while parsing, so a bad output name ends the run before any sequence work.
    if (!result_stream_check(name)) option_error("Can't create file \"", name, "\"");
    g_opt.output_set = true;
    g_opt.output_name = name;
  } else if (is(opt, "-T", "--Tandems")) {
    g_opt.tandem = read_integer(opt, value_argument(argc, argv, index), 0, 2147483647);
  } else if (is(opt, "-O", "--nbO")) {
    g_opt.nb_output = read_integer(opt, value_argument(argc, argv, index), 1, 2147483647);
  } else if (is(opt, "-S", "--nbs")) {
    g_opt.selected_chunk = read_integer(opt, value_argument(argc, argv, index), 0, 2147483647);
  } else if (is(opt, "-M", "--Matrix")) {
    // The range 0 to 4 matches the five entries of kPresets and is what keeps the index valid.
    const int64_t v = read_integer(opt, value_argument(argc, argv, index), 0, 4);
    const ScoringPreset& p = kPresets[v];
    g_opt.preset = v;
    g_opt.cost_match = p.match;
    g_opt.cost_transversion = p.transversion;
    g_opt.cost_transition = p.transition;
    g_opt.cost_other = p.other;
    // A preset also carries gap costs, so it overrides an earlier -G as well as an earlier -C; to
    // adjust a preset, those options must come after it.
    g_opt.gap_open = p.gap_open;
    g_opt.gap_ext = p.gap_ext;
    g_opt.matrix_from_16 = false;
    fill_matrix_from_costs();
  } else if (is(opt, "-C", "--Costs")) {
    read_costs(opt, value_argument(argc, argv, index));
  } else if (is(opt, "-G", "--Gaps")) {
    read_int_pair(opt, value_argument(argc, argv, index), -100000, 100000, &g_opt.gap_open, &g_opt.gap_ext);
    // Values that are already negative stay as they are: 16,-4 becomes -16,-4.
    if (g_opt.gap_open > 0 || g_opt.gap_ext > 0) {
      warn("gaps costs are converted into negative values");
      g_opt.gap_open = neg_abs(g_opt.gap_open);
      g_opt.gap_ext = neg_abs(g_opt.gap_ext);
    }
  } else if (is(opt, "-X", "--Xdrop")) {
    g_opt.xdrop = read_integer(opt, value_argument(argc, argv, index), 0, 100);
  } else if (is(opt, "-E", "--Expectation")) {
    g_opt.evalue = read_real(opt, value_argument(argc, argv, index), 1e-100, 1e10);
  } else if (is(opt, "-L", "--Lambda")) {
    const char* arg = value_argument(argc, argv, index);
    double lambda = 0, k = 0;
    if (std::sscanf(arg, "%lf,%lf", &lambda, &k) != 2)
      option_error("\"", opt, "\" is not followed by an <real>,<real>");
    // Both numbers are checked before either is stored, so lambda and K are replaced together.
    if (!in_range(lambda, 1e-9, 1e9) || !in_range(k, 1e-9, 1e9))
      option_error("\"", opt, "\" is followed by integers outside the range");
    g_opt.lambda = lambda;
    g_opt.K = k;
  } else if (is(opt, "-W", "--Windows")) {
    read_int_pair(opt, value_argument(argc, argv, index), 0, 2147483647, &g_opt.window_min, &g_opt.window_max);
  } else if (is(opt, "-w", "--window")) {
    g_opt.window_coef = read_real(opt, value_argument(argc, argv, index), 0, 1e16);
  } else if (is(opt, "-p", "--pattern")) {
    read_patterns(opt, next_argument(argc, argv, index, opt, "\" found without motif"));
  } else if (is(opt, "-c", "--hitcriterion")) {
    g_opt.hit_criterion = read_integer(opt, value_argument(argc, argv, index), 1, 2);
  } else if (is(opt, "-e", "--entropy")) {
    g_opt.min_entropy = read_real(opt, value_argument(argc, argv, index), 0, 6);
  } else if (is(opt, "-t", "--trim")) {
    g_opt.trim = read_real(opt, value_argument(argc, argv, index), 0, 1e100);
  } else if (is(opt, "-m", "--mutations")) {
    g_opt.mutation = read_integer(opt, value_argument(argc, argv, index), 0, 99);
  } else if (is(opt, "-a", "--alpha")) {
    g_opt.alpha = read_integer(opt, value_argument(argc, argv, index), 1, 99);
  } else if (is(opt, "-i", "--indels")) {
    g_opt.indel = read_integer(opt, value_argument(argc, argv, index), 0, 100);
  } else if (std::strcmp(opt, "--threads") == 0) {
    // This option and the three after it have a long form only, hence strcmp instead of is().
    g_opt.threads = read_integer(opt, value_argument(argc, argv, index), 1, 1024);
  } else if (std::strcmp(opt, "--shard") == 0) {
    read_shard(opt, value_argument(argc, argv, index));
  } else if (std::strcmp(opt, "--partial") == 0) {
    g_opt.partial_name = next_argument(argc, argv, index, opt, "\" found without filename");
  } else if (std::strcmp(opt, "--merge") == 0) {
    // Repeated uses add up, each appending one name in command-line order, where a repeated
    // --partial keeps the last.
    g_opt.merge_names.push_back(next_argument(argc, argv, index, opt, "\" found without filename"));
  } else {
    option_error("\"", opt, "\" is not a valid argument");
  }
}

}  // namespace dorv
