// The same input and options give the same result bytes on every run, whatever the timing of the
// two strand workers: runs made one after the other and runs made at the same time (competing for
// the processors, so the workers interleave differently) must all agree byte for byte.  Real data:
// a 40 kb slice of human chromosome 22 (many repeats on both strands) and the two mitochondria.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_dorv.h"

extern char** environ;

namespace {

using dorv_test::data;
using dorv_test::read_file;
using dorv_test::run_dorv;
using dorv_test::RunResult;

// Starts `count` runs of dorv with `args` at once, waits for all of them, and returns their
// standard outputs and exit statuses.
std::vector<RunResult> run_concurrently(const std::vector<std::string>& args, int count) {
  struct Child {
    pid_t pid = 0;
    std::string out_path;
  };
  std::vector<Child> children(count);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(DORV_BINARY));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (Child& c : children) {
    char tmpl[] = "/tmp/dorv-det-XXXXXX";
    const int fd = mkstemp(tmpl);
    c.out_path = tmpl;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&c.pid, DORV_BINARY, &fa, nullptr, argv.data(), environ) != 0) c.pid = 0;
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
  }
  std::vector<RunResult> results(count);
  for (int i = 0; i < count; ++i) {
    int st = 0;
    if (children[i].pid > 0 && waitpid(children[i].pid, &st, 0) == children[i].pid)
      results[i].status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    results[i].out = read_file(children[i].out_path);
    unlink(children[i].out_path.c_str());
  }
  return results;
}

struct Setting {
  std::string name;
  std::vector<std::string> args;
};

std::vector<Setting> settings() {
  const std::string chr = data("determinism_chr22_slice.fa");
  const std::string human = data("humanMito.fa");
  const std::string mouse = data("mouseMito.fa");
  return {
      {"self comparison, full records", {"-d", "1", chr}},
      {"self comparison, one-hit criterion, PSL", {"-d", "5", "-c", "1", chr}},
      {"self comparison, sorted by positions, no grouping", {"-d", "3", "-s", "45", "-w", "0", chr}},
      {"two files, full records", {"-d", "1", human, mouse}},
      {"two files, blast-like, chunk blocks", {"-d", "2", "-s", "81", human, mouse}},
  };
}

TEST(Determinism, RepeatedRunsGiveTheSameBytes) {
  for (const Setting& s : settings()) {
    const RunResult first = run_dorv(s.args);
    ASSERT_EQ(first.status, 0) << s.name << "\n" << first.err;
    // Both strands contribute, so both workers ran and raced (seen in the light tabular form).
    std::vector<std::string> light = s.args;
    light.insert(light.end() - (s.args.back() == data("mouseMito.fa") ? 2 : 1), {"-d", "3"});
    const RunResult strands = run_dorv(light);
    EXPECT_NE(strands.out.find("\tf\t"), std::string::npos) << s.name;
    EXPECT_NE(strands.out.find("\tr\t"), std::string::npos) << s.name;
    ASSERT_GT(first.out.size(), 1000u) << s.name;
    for (int i = 0; i < 3; ++i) {
      const RunResult again = run_dorv(s.args);
      EXPECT_EQ(again.status, 0) << s.name;
      EXPECT_TRUE(again.out == first.out) << s.name << ": run " << i + 2 << " differs";
    }
    for (const RunResult& r : run_concurrently(s.args, 6)) {
      EXPECT_EQ(r.status, 0) << s.name;
      EXPECT_TRUE(r.out == first.out) << s.name << ": a concurrent run differs";
    }
  }
}

// One strand alone gives the same records as that strand's share of the two-strand run: a worker
// does not depend on the other one.
TEST(Determinism, EachStrandIsIndependentOfTheOther) {
  const std::string chr = data("determinism_chr22_slice.fa");
  auto lines_of = [](const std::string& out, const std::string& strand) {
    std::vector<std::string> lines;
    std::size_t at = out.find('\n') + 1;  // after the header line
    while (at < out.size()) {
      const std::size_t e = out.find('\n', at);
      const std::string line = out.substr(at, e - at);
      if (line.find("\t" + strand + "\t") != std::string::npos) lines.push_back(line);
      at = e + 1;
    }
    return lines;
  };
  // Sorted by positions on the second file, then on the first: a total order in which each
  // strand's records keep their relative order in the merged list.
  const RunResult both = run_dorv({"-d", "3", "-s", "4", chr});
  const RunResult fwd = run_dorv({"-d", "3", "-s", "4", "-r", "0", chr});
  const RunResult rev = run_dorv({"-d", "3", "-s", "4", "-r", "1", chr});
  ASSERT_EQ(both.status, 0);
  ASSERT_EQ(fwd.status, 0);
  ASSERT_EQ(rev.status, 0);
  const auto f = lines_of(fwd.out, "f"), r = lines_of(rev.out, "r");
  ASSERT_FALSE(f.empty());
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(lines_of(both.out, "f"), f);
  EXPECT_EQ(lines_of(both.out, "r"), r);
}

}  // namespace
