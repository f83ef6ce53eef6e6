// End-to-end tests of the result stream: -o files, their replacement, failed runs that must leave
// earlier files alone, modes, special files and write errors.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::read_file;
using dorv_test::run_dorv;
using dorv_test::run_program;
using dorv_test::RunResult;
using dorv_test::ScratchDir;
using dorv_test::temp_dir;
using dorv_test::write_file;

// lstat looks at the name itself, so a symbolic link counts as present even if its target is gone.
// A failure of lstat reads as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The names come in the order readdir gives them, which is not sorted; the callers compare with a
// one-name list, so order does not matter there. A directory that cannot be opened gives an empty
// list, which fails those comparisons.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// The pair used for complete runs: it yields alignments in the BLAST-like tabular format.
std::vector<std::string> run_args() { return {"-d", "2", data("report_q.fa"), data("report_s.fa")}; }

// The run happens at the first call and its output is kept for the later ones in the same process.
// Its status is not looked at here: ReferenceRunHasResults checks that the same arguments succeed
// and print something, without which two empty texts would compare equal.
const std::string& reference_output() {
  static const std::string out = run_dorv(run_args()).out;
  return out;
}

std::vector<std::string> with(std::vector<std::string> front, std::vector<std::string> back) {
  front.insert(front.end(), back.begin(), back.end());
  return front;
}

TEST(OutputFile, ReferenceRunHasResults) {
  const RunResult r = run_dorv(run_args());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(r.out.empty());
}

TEST(OutputFile, CompleteRunWritesTheFileAndNothingToStandardOutput) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string target = dir + "/res.txt";
  const RunResult r = run_dorv(with({"-o", target}, run_args()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(target), reference_output());
  // Listing the whole directory finds a leftover under whatever name it was given.
  EXPECT_EQ(entries(dir), std::vector<std::string>{"res.txt"});  // no temporary file left
  // A new file gets 0666 minus the umask.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the old mask is put back at once. The child has
  // already finished, under the mask it inherited.
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // With a umask of 022 the expected mode is 0666 & ~022 = 0644.
  EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
}

TEST(OutputFile, ExistingFileIsReplacedKeepingItsMode) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string target = dir + "/res.txt";
  write_file(target, "old content that is longer than nothing\n");
  // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
  // falls back to the default mode is noticed.
  chmod(target.c_str(), 0640);
  const RunResult r = run_dorv(with({"--output", target}, run_args()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(target), reference_output());
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, FailedRunsLeaveExistingFilesAndCreateNone) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string kept = dir + "/kept.txt";
  const std::string fresh = dir + "/fresh.txt";
  const std::string old = "results of an earlier run\n";
  const std::vector<std::vector<std::string>> failing = {
      {"-o", kept, "no-such-input.fa"},             // unreadable input
      {"-o", kept, "-d", "9", data("cli_one.fa")},  // a later bad option
      {"-o", kept, "-S", "7", data("cli_two.fa")},  // chunk error after reading
      {"-o", kept, data("cli_tiny.fa")},            // query chunk too small
      {"-o", fresh, "no-such-input.fa"},
      {"-o", fresh, "-S", "1", data("cli_tiny.fa")},
      {"-o", kept, "-o", fresh, "-x"},
  };
  for (const auto& args : failing) {
    // The file is written afresh before each run, so damage done by one case cannot show up as a
    // failure of the next.
    write_file(kept, old);
    const RunResult r = run_dorv(args);
    EXPECT_EQ(r.status, 1) << args[args.size() - 1];
    EXPECT_EQ(read_file(kept), old) << args[args.size() - 1];
    EXPECT_FALSE(exists(fresh)) << args[args.size() - 1];
    std::vector<std::string> left = entries(dir);
    // This also catches temporary files, whose names the test does not know.
    EXPECT_EQ(left, std::vector<std::string>{"kept.txt"}) << args[args.size() - 1];
  }
  // The help and version screens are not runs either.
  for (const char* screen : {"-h", "-v"}) {
    // The -o option stands before the screen option, so it has already been given when the screen
    // is asked for.
    const RunResult r = run_dorv({"-o", fresh, screen});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists(fresh)) << screen;
  }
}

TEST(OutputFile, LaterOutputOptionReplacesEarlierOne) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string first_new = dir + "/first_new.txt";
  const std::string first_old = dir + "/first_old.txt";
  const std::string second = dir + "/second.txt";
  write_file(first_old, "keep me\n");
  // The two names given up cover both cases: first_new did not exist and must not be left behind,
  // first_old did and must keep its text.
  const RunResult r = run_dorv(with({"-o", first_new, "-o", first_old, "-o", second}, run_args()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists(first_new));
  EXPECT_EQ(read_file(first_old), "keep me\n");
  EXPECT_EQ(read_file(second), reference_output());
}

// The target does not exist beforehand. A run that cleaned up after the first -o without noticing
// that the second names the same file could lose the results.
TEST(OutputFile, SameFileNamedTwiceReceivesTheResults) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string target = dir + "/twice.txt";
  const RunResult r = run_dorv(with({"-o", target, "-o", target}, run_args()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(target), reference_output());
}

TEST(OutputFile, SymbolicLinkKeepsPointingAtItsTarget) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string real = dir + "/real.txt";
  const std::string link = dir + "/link.txt";
  write_file(real, "before\n");
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  const RunResult r = run_dorv(with({"-o", link}, run_args()));
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st {};
  // stat would follow the link and describe real.txt; lstat tells whether link.txt is still a link
  // or was replaced by a regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(real), reference_output());
}

TEST(OutputFile, DevStdoutAndPipesAreWrittenDirectly) {
  const RunResult r = run_dorv(with({"-o", "/dev/stdout"}, run_args()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, reference_output());

  // Through a pipe and through a named pipe read by another process.
  std::string cmd = "\"$0\" -o /dev/stdout \"$@\" | cat";
  // With sh -c, the argument after the command string becomes $0 and the following ones $1
  // onwards, so the binary is "$0" and the run's arguments are "$@".
  std::vector<std::string> args = {"-c", cmd, DORV_BINARY};
  for (const auto& a : run_args()) args.push_back(a);
  const RunResult piped = run_program("/bin/sh", args);
  // A pipeline's status is that of its last command, here cat; it is the comparison of the output
  // that speaks for dorv.
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, reference_output());

  const ScratchDir scratch;
  const std::string fifo = scratch.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader starts first and in the background, because opening a named pipe for writing blocks
  // until someone reads it. st saves dorv's status before wait overwrites $?, and wait lets cat
  // pass on everything before the shell ends.
  std::string fifo_cmd = "cat \"$1\" & \"$0\" -o \"$1\" \"$2\" \"$3\" \"$4\" \"$5\"; st=$?; wait; exit $st";
  const auto ra = run_args();
  // The fifo is $1 and the four elements of run_args() are $2 to $5; a change in their number must
  // be made in fifo_cmd as well.
  const RunResult named = run_program("/bin/sh", {"-c", fifo_cmd, DORV_BINARY, fifo, ra[0], ra[1], ra[2], ra[3]});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, reference_output());
}

TEST(OutputFile, WriteErrorsEndWithStatusOne) {
  // On Linux, writes to /dev/full fail with ENOSPC, which gives the "No space left on device" text
  // below.
  const RunResult full = run_dorv(with({"-o", "/dev/full"}, run_args()));
  EXPECT_EQ(full.status, 1);
  const std::string msg = "* Error : cannot write the results to \"/dev/full\": No space left on device\n";
  EXPECT_NE(full.err.find(msg), std::string::npos) << full.err;
  // The report is not written after a failed output.
  EXPECT_EQ(full.err.find("* Parameters"), std::string::npos);

  // exec puts dorv in the shell's place, so the status seen is dorv's own. Without -o there is no
  // path to name, and the message says "standard output".
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > /dev/full", DORV_BINARY};
  for (const auto& a : run_args()) args.push_back(a);
  const RunResult out = run_program("/bin/sh", args);
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.err.find("* Error : cannot write the results to \"standard output\": No space left on device\n"),
            std::string::npos)
      << out.err;
}

TEST(OutputFile, InterruptedRunRemovesTheFileItCreated) {
  // The input is a named pipe nobody writes to: dorv waits on it after the -o check created the file.
  for (int sig : {SIGTERM, SIGINT}) {
    const ScratchDir scratch;
    const std::string& dir = scratch.path;
    const std::string input = dir + "/input.fifo";
    const std::string target = dir + "/new.txt";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    std::vector<std::string> args = {DORV_BINARY, "-o", target, input};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until posix_spawn has
    // returned. The list ends with a null pointer, as argv must.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // A test runner started in the background may pass SIGINT on as ignored (and dorv keeps an
    // ignored signal ignored): give the child the default dispositions and an empty mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // The signal set and the mask stored in attr take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, DORV_BINARY, &fa, &attr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Waits up to 2000 x 5 ms = 10 s for the file. A signal sent before it exists would prove
    // nothing about its removal.
    for (int i = 0; i < 2000 && !exists(target); ++i) usleep(5000);
    EXPECT_TRUE(exists(target));
    kill(pid, sig);
    // Bounded wait: a process that survives the signal fails the test instead of hanging it.
    int st = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended.
    // The limit is 3000 x 10 ms = 30 s.
    for (int i = 0; i < 3000 && (done = waitpid(pid, &st, WNOHANG)) == 0; ++i) usleep(10000);
    if (done == 0) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it also reaps the child before the next
      // signal is tried.
      waitpid(pid, &st, 0);
      ADD_FAILURE() << "dorv survived signal " << sig;
      continue;
    }
    // The process must end by the signal itself: an ordinary exit after the cleanup, whatever its
    // status, fails here.
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig;
    EXPECT_FALSE(exists(target)) << sig;
  }
}

}  // namespace
