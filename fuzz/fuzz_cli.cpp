// Fuzz target: the command line, parsed in-process.
//
// The input is split at NUL bytes into an argument vector (at most 48 arguments).  The walk is the
// driver's: arguments beginning with '-' go to parse_option, others count as file names (not
// opened).  A valid command line then goes through the settings-derived start-up steps (seed
// breaking flags, rho, delta, diagonal shifts).  Exits (usage, errors, -h, -v) come back as
// HarnessExit.  The argument of -o / --output is replaced by a name inside a private directory,
// chosen by its first byte, so the harness never writes outside it.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/table.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/run_state.h"
#include "harness.h"
#include "seed/seeds.h"
#include "stats/seedstats.h"

namespace {

const std::string& work_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/dorv-fuzz-cli-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    return std::string(d);
  }();
  return dir;
}

std::string output_name(const std::string& arg) {
  const unsigned char c = arg.empty() ? 0 : static_cast<unsigned char>(arg[0]);
  switch (c % 4) {
    case 0:
      return work_dir() + "/out.txt";
    case 1:
      return work_dir() + "/missing/out.txt";
    case 2:
      return "";
    default:
      return "/dev/null";
  }
}

// Rates for which the first seed is expected only after millions of positions make rho, and the
// random walk behind delta, take minutes to compute: a valid but slow start-up that is not fuzzed.
bool quick_statistics() {
  using namespace dorv;
  const double p = 1.0 - static_cast<double>(g_opt.mutation) / 100;
  const double pk = std::pow(p, static_cast<double>(g_opt.seeds.weight[0] / 2));
  const double alpha = static_cast<double>(g_opt.alpha) / 100;
  return pk >= 1.0 - alpha || -std::log(alpha) / ((1.0 - p) * pk) < 1e6;
}

void derive_settings() {
  using namespace dorv;
  uint8_t seed_breaking[32];
  init_seed_breaking(g_opt.lowercase, seed_breaking);
  if (!quick_statistics()) return;
  const SeedStatistics st = derive_statistics(g_opt);
  if (st.rho < 0 || st.delta < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dorv;
  dorv_fuzz::install_throwing_exit();
  if (size > 4096) return 0;
  std::vector<std::string> args{"dorv"};
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  if (!cur.empty()) args.push_back(cur);
  if (args.size() > 48) return 0;
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "-o" || args[i] == "--output") args[i + 1] = output_name(args[i + 1]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  set_default_seeds(g_opt.seeds);
  g_run.matrix.reset(int_directtable(32, 32));
  fill_matrix_from_costs();
  try {
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] == '-')
        parse_option(argc, argv.data(), &i);
      else
        ++g_run.inputs.nb_files;
    }
    if (g_run.inputs.nb_files >= 1 && g_run.inputs.nb_files <= 2) derive_settings();
  } catch (const dorv_fuzz::HarnessExit& e) {
    if (e.status != 0 && e.status != 1) std::abort();
  }
  dorv_fuzz::release_run_state();
  return 0;
}
