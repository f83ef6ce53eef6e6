// Shards and their merge through the real binary: N shards (run at once, in any order, each with
// its own --threads) merged in any order give the standard output of the run in one process byte
// for byte, in every format; the merge's report is the run's report with a line telling it is a
// merge; every partial results file that does not belong is refused with its message, exit 1.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::read_file;
using dorv_test::run_dorv;
using dorv_test::RunResult;
using dorv_test::ScratchDir;
using dorv_test::write_file;

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs shards 1..n of a run at once (started from the last; shard k with 1, 2 or 8 threads, 8 being
// more than a shard has tasks, so its tasks are cut into ranges of subject chunks) into dir/p.K and
// returns the --merge arguments, the files named in a rotated order.
std::vector<std::string> run_shards(const ScratchDir& dir, int n, const std::vector<std::string>& run) {
  std::vector<RunResult> results(static_cast<std::size_t>(n));
  std::vector<std::thread> threads;
  for (int k = n; k >= 1; --k)
    threads.emplace_back([&, k] {
      results[static_cast<std::size_t>(k - 1)] =
          run_dorv(with({"--threads", std::to_string(k % 3 == 0 ? 8 : k % 3), "--shard", std::to_string(k) + "/" + std::to_string(n),
                         "--partial", dir.file("p." + std::to_string(k))},
                        run));
    });
  for (std::thread& t : threads) t.join();
  std::vector<std::string> merge;
  for (int i = 0; i < n; ++i) {
    const int k = (i + n / 2) % n + 1;
    EXPECT_EQ(results[static_cast<std::size_t>(k - 1)].status, 0) << results[static_cast<std::size_t>(k - 1)].err;
    EXPECT_EQ(results[static_cast<std::size_t>(k - 1)].out, "");
    merge.insert(merge.end(), {"--merge", dir.file("p." + std::to_string(k))});
  }
  return merge;
}

struct ShardedRun {
  std::string name;
  std::vector<std::string> args;  // options and files, without -d
};

TEST(Shards, MergedShardsGiveTheOneProcessRunInEveryFormat) {
  const std::string ce_like = data("shards_ce_like.fa"), pieces = data("threads_pieces.fa");
  const std::vector<ShardedRun> runs = {
      {"ce-like self comparison (one long record and six short ones)", {ce_like}},
      {"multi-record pair", {ce_like, pieces}},
      {"multi-record pair, one-hit criterion, sorted by chunks", {"-c", "1", "-s", "13", pieces, ce_like}},
      {"one chunk selected, reverse strand", {"-S", "1", "-r", "1", ce_like, pieces}},
      {"single-record pair", {data("humanMito.fa"), data("mouseMito.fa")}},
      {"single-record self comparison", {data("humanMito.fa")}},
  };
  for (const ShardedRun& run : runs) {
    std::string one_process[6];
    for (int d = 0; d <= 5; ++d) {
      const RunResult r = run_dorv(with({"-d", std::to_string(d)}, run.args));
      ASSERT_EQ(r.status, 0) << run.name << r.err;
      one_process[d] = r.out;
    }
    ASSERT_FALSE(one_process[2].empty()) << run.name;
    for (int n : {1, 2, 3, 7}) {
      SCOPED_TRACE(run.name + ", " + std::to_string(n) + " shard(s)");
      const ScratchDir dir;
      const std::vector<std::string> merge = run_shards(dir, n, run.args);
      for (int d = 0; d <= 5; ++d) {
        const RunResult m = run_dorv(with(with({"-d", std::to_string(d)}, merge), run.args));
        EXPECT_EQ(m.status, 0) << m.err;
        EXPECT_TRUE(m.out == one_process[d]) << "format -d " << d << " differs";
      }
    }
  }
}

// Standard error without the time lines and the progress marks (the merge prints none: its
// report opens with the empty line that closes the line of marks of a run in one process).
std::string without_times(const std::string& err) {
  std::istringstream in(err);
  std::string line, out;
  while (std::getline(in, line)) {
    if (dorv_test::is_time_line(line)) continue;
    const std::size_t dots = line.find_first_not_of('.');
    out += (dots == std::string::npos ? "" : line.substr(dots)) + "\n";
  }
  return out;
}

TEST(Shards, MergeReportIsTheRunReportWithItsMergeLine) {
  const std::vector<std::string> run = {"-d", "3", data("shards_ce_like.fa"), data("threads_pieces.fa")};
  const RunResult one = run_dorv(run);
  ASSERT_EQ(one.status, 0);
  const ScratchDir dir;
  const RunResult m = run_dorv(with(run_shards(dir, 3, {data("shards_ce_like.fa"), data("threads_pieces.fa")}), run));
  ASSERT_EQ(m.status, 0) << m.err;
  std::string expected = without_times(one.err);
  const std::string after = "  tolerance  = 5%\n";
  ASSERT_NE(expected.find(after), std::string::npos);
  expected.insert(expected.find(after) + after.size(), "  merged from 3 shard(s)\n");
  EXPECT_EQ(without_times(m.err), expected);
}

// The -O rule raises a threshold in the middle of this run: the shards, each counting from zero,
// cannot give its result, and the merge names the -O value that avoids the raise.
TEST(Shards, MergeRefusesARunWhoseThresholdTheOutputLimitRaises) {
  const std::string pieces = data("threads_pieces.fa");
  const ScratchDir dir;
  const RunResult m = run_dorv(with(run_shards(dir, 3, {"-O", "160", pieces}), {"-O", "160", pieces}));
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.out, "");
  const std::string message =
      "* Error : with -O 160 the score threshold would have been raised in query chunk 3 (forward strand), which "
      "shards cannot reproduce: run the shards again with -O 1078 or more\n";
  ASSERT_GE(m.err.size(), message.size());
  EXPECT_EQ(m.err.substr(m.err.size() - message.size()), message);
  // The value named is enough, and the merge then gives the run in one process.
  const ScratchDir again;
  const RunResult ok = run_dorv(with(with({"-d", "2"}, run_shards(again, 3, {"-O", "1078", pieces})), {"-O", "1078", pieces}));
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, run_dorv({"-d", "2", "-O", "1078", pieces}).out);
  // One task whose threshold the rule raises in its own scan (the run's first and only one): the
  // shard cuts it into ranges for its 8 threads, finds that they cannot give its result and runs it
  // in one piece, counting from zero as the run in one process does.
  const std::vector<std::string> one_task = {"-S", "1", "-r", "0", "-O", "2", data("shards_ce_like.fa"), pieces};
  const ScratchDir single;
  ASSERT_EQ(run_dorv(with({"--threads", "8", "--shard", "1/1", "--partial", single.file("p")}, one_task)).status, 0);
  const RunResult raised = run_dorv(with({"-d", "2", "--merge", single.file("p")}, one_task));
  EXPECT_EQ(raised.status, 0) << raised.err;
  EXPECT_EQ(raised.out, run_dorv(with({"-d", "2"}, one_task)).out);
  EXPECT_NE(raised.out, run_dorv({"-d", "2", "-S", "1", "-r", "0", data("shards_ce_like.fa"), pieces}).out);
  // Below it, the merge refuses again.
  const ScratchDir below;
  EXPECT_EQ(run_dorv(with(run_shards(below, 3, {"-O", "1077", pieces}), {"-O", "1077", pieces})).status, 1);
}

// A copy of a partial file with its header line `from` replaced by `to` and its trailer's checksum
// made again (a sound file from another dorv).
std::string rewritten(const std::string& bytes, const std::string& from, const std::string& to) {
  std::string s = bytes.substr(0, bytes.size() - 13);
  const std::size_t at = s.find(from);
  if (at == std::string::npos) return "<no " + from + ">";
  s.replace(at, from.size(), to);
  char trailer[16];
  std::snprintf(trailer, sizeof trailer, "end %08lx\n",
                crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  return s + trailer;
}

TEST(Shards, MergeRefusesPartialFilesThatDoNotBelong) {
  const std::string ce_like = data("shards_ce_like.fa"), pieces = data("threads_pieces.fa");
  const ScratchDir dir;
  auto p = [&](const std::string& name) { return dir.file(name); };
  const std::vector<std::string> three = run_shards(dir, 3, {ce_like});  // p.1 p.2 p.3
  auto shard = [&](const std::vector<std::string>& args, const std::string& file) {
    ASSERT_EQ(run_dorv(with({"--partial", p(file)}, args)).status, 0);
  };
  shard({"--shard", "1/2", ce_like}, "two.1");
  shard({"--shard", "2/3", ce_like}, "again.2");
  shard({"--shard", "1/3", "-E", "1", ce_like}, "evalue.1");
  shard({"--shard", "1/3", pieces}, "other.1");
  shard({"--shard", "1/3", ce_like, pieces}, "pair.1");
  const std::string p2 = read_file(p("p.2"));
  write_file(p("cut.2"), p2.substr(0, p2.size() / 2));
  std::string damaged = p2;
  damaged[damaged.size() / 2] ^= 0x20;
  write_file(p("damaged.2"), damaged);
  write_file(p("version.2"), rewritten(p2, "\nversion 1.14\n", "\nversion 0.99\n"));
  write_file(p("format.2"), rewritten(p2, "\nformat 1\n", "\nformat 2\n"));
  write_file(p("shard.2"), rewritten(p2, "\nshard 2/3\n", "\nshard 4/3\n"));
  write_file(p("tasks.2"), rewritten(p2, "\ntask 0 0 ", "\ntask 0 5 "));

  const std::string warnings =
      "* Warning : \"substitution matrix was modified due to sequences composition bias\" \n"
      "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be "
      "slow !!\" \n";
  const std::string q = "\"" + dir.path + "/";
  struct Refusal {
    std::vector<std::string> files;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {{"p.1", "p.3"}, "shard 2/3 is missing (no --merge file holds it)"},
      {{"p.1", "p.2", "p.3", "p.2"}, "partial results files " + q + "p.2\" and " + q + "p.2\" are both shard 2/3"},
      {{"p.1", "p.2", "again.2", "p.3"},
       "partial results files " + q + "p.2\" and " + q + "again.2\" are both shard 2/3"},
      {{"p.1", "two.1"}, "partial results files " + q + "p.1\" and " + q + "two.1\" come from runs of 3 and 2 shards"},
      {{"evalue.1", "p.2", "p.3"},
       "partial results file " + q + "evalue.1\" was made with other options (-E 1 there, 10 here)"},
      {{"p.1", "other.1"}, "partial results file " + q + "other.1\" was made from another first file (\"" + pieces +
                               "\", 36674 bytes, crc32 7d76465b there, \"" + ce_like +
                               "\", 48093 bytes, crc32 " + "CRC" + " here)"},
      {{"pair.1"}, "partial results file " + q + "pair.1\" was made from 2 input file(s), this run has 1"},
      {{"p.1", "cut.2", "p.3"}, "partial results file " + q + "cut.2\" is cut short"},
      {{"damaged.2"}, "partial results file " + q + "damaged.2\" is damaged (its checksum does not match its contents)"},
      {{"version.2"}, "partial results file " + q + "version.2\" was written by dorv version 0.99, this is version 1.14"},
      {{"format.2"}, "partial results file " + q + "format.2\" is in format 2, this dorv reads format 1"},
      {{"shard.2"}, "partial results file " + q + "shard.2\" is damaged (its shard number)"},
      {{"p.1", "tasks.2"}, "partial results file " + q + "tasks.2\" lists other tasks than this run divides into"},
      {{"missing"}, "cannot read partial results file " + q + "missing\": No such file or directory"},
  };
  // The first file's checksum, as the merge describes it.
  const std::string ce_bytes = read_file(ce_like);
  char ce_crc[16];
  std::snprintf(ce_crc, sizeof ce_crc, "%08lx",
                crc32(0, reinterpret_cast<const Bytef*>(ce_bytes.data()), static_cast<uInt>(ce_bytes.size())));
  for (const Refusal& r : refusals) {
    std::vector<std::string> args;
    for (const std::string& f : r.files) args.insert(args.end(), {"--merge", p(f)});
    args.push_back(ce_like);
    std::string message = r.message;
    if (message.find("CRC") != std::string::npos) message.replace(message.find("CRC"), 3, ce_crc);
    const RunResult m = run_dorv(args);
    EXPECT_EQ(m.status, 1) << message;
    EXPECT_EQ(m.out, "");
    EXPECT_EQ(m.err, warnings + "* Error : " + message + "\n");
  }
  // A file that is not a partial results file at all.
  const RunResult m = run_dorv({"--merge", ce_like, ce_like});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, warnings + "* Error : \"" + ce_like + "\" is not a dorv partial results file\n");
}

// A shard that does not complete leaves no partial file behind, and an existing one as it was.
TEST(Shards, AShardThatFailsLeavesNoPartialFile) {
  const ScratchDir dir;
  dorv_test::write_file(dir.file("kept"), "kept\n");
  for (const std::string name : {"new", "kept"}) {
    const RunResult r = run_dorv({"--shard", "1/2", "--partial", dir.file(name), data("cli_tiny.fa")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is too small to be indexed"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("new")));
  EXPECT_EQ(read_file(dir.file("kept")), "kept\n");
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);  // no temporary file either
}

TEST(Shards, OptionErrors) {
  const std::string usage = read_file(data("cli_usage_default.txt"));
  const std::string fa = data("shards_ce_like.fa");
  const ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--shard", "1/2", fa}, "\"--shard\" is given without \"--partial\" (the file that receives the shard's results)"},
      {{"--partial", dir.file("p"), fa}, "\"--partial\" is given without \"--shard\""},
      {{"--shard", "1/2", "--partial", dir.file("p"), "--merge", dir.file("q"), fa},
       "\"--merge\" cannot be given with \"--shard\""},
      {{"--shard", "3/2", "--partial", dir.file("p"), fa}, "\"--shard\" is followed by integers outside the range"},
      {{"--shard", "0/2", "--partial", dir.file("p"), fa}, "\"--shard\" is followed by integers outside the range"},
      {{"--shard", "1/65537", "--partial", dir.file("p"), fa}, "\"--shard\" is followed by integers outside the range"},
      {{"--shard", "2", "--partial", dir.file("p"), fa}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard", "1/2x", "--partial", dir.file("p"), fa}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard", "-1/2", "--partial", dir.file("p"), fa}, "\"--shard\" is not followed by an <int>/<int>"},
      {{"--shard"}, "\"--shard\" found without argument"},
      {{fa, "--partial"}, "\"--partial\" found without filename"},
      {{fa, "--merge"}, "\"--merge\" found without filename"},
      {{"--shard", "1/2", "--partial", dir.file("no/such/dir"), fa},
       "Can't create file \"" + dir.file("no/such/dir") + "\""},
  };
  for (const Case& c : cases) {
    const RunResult r = run_dorv(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "** ERROR:\n  " + c.message + "\n" + usage) << c.message;
  }
}

}  // namespace
