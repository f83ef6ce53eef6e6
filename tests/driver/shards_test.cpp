// The split of a run into shard tasks: every query chunk x searched strand x subject chunk falls in
// exactly one task, the tasks come in run order, the split and the assignment depend on the
// inputs, the options and N but not on the threads, and the greedy assignment keeps every shard
// within one task of the average.
#include "driver/shards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/inputs.h"
#include "common/settings.h"

namespace {

using dorv::Inputs;
using dorv::PartialTask;
using dorv::SequenceData;
using dorv::Settings;

void set_chunks(SequenceData& s, const std::vector<int64_t>& sizes) {
  s.nbchunks = static_cast<int64_t>(sizes.size());
  s.chunksize = sizes;
  s.chunkstart.clear();
  int64_t at = 0;
  for (int64_t n : sizes) {
    s.chunkstart.push_back(at);
    at += n;
  }
  s.size = at;
}

double work(const Inputs& in, const PartialTask& t) { return dorv::shard_task_work(in, t); }

TEST(ShardTasks, CoverTheRunOnceInRunOrderAndBalanceTheShards) {
  struct Case {
    std::string name;
    std::vector<int64_t> query, subject;
    int64_t reverse;
  };
  const std::vector<Case> cases = {
      {"one long query chunk and short ones against many records", {1000000, 5000, 5000, 5000, 5000, 5000, 5000},
       {300000, 200000, 100000, 90000, 80000, 50000, 20000, 10000, 5000}, 2},
      {"many query chunks against one record", std::vector<int64_t>(40, 25000), {4600000}, 0},
      {"records of equal size, reverse strand only", std::vector<int64_t>(6, 10000), std::vector<int64_t>(12, 10000), 1},
  };
  for (const Case& c : cases) {
    Inputs in;
    in.nb_files = 2;
    set_chunks(in.seq1, c.query);
    set_chunks(in.seq2, c.subject);
    Settings S;
    S.opt.reverse = c.reverse;
    for (int64_t n : {1, 2, 3, 7, 16}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(n) + " shards");
      S.threads = 1;
      const std::vector<PartialTask> tasks = dorv::plan_shard_tasks(S, in, 0, in.seq1.nbchunks, n);
      S.threads = 64;
      EXPECT_EQ(dorv::plan_shard_tasks(S, in, 0, in.seq1.nbchunks, n), tasks);
      // Run order, each subject chunk once per query chunk and strand.
      std::vector<int64_t> expect_next(static_cast<std::size_t>(in.seq1.nbchunks * 2), 0);
      int64_t previous = -1;
      std::vector<double> load(static_cast<std::size_t>(n), 0);
      double largest = 0, total = 0;
      for (const PartialTask& t : tasks) {
        EXPECT_TRUE(c.reverse == 2 || t.strand == c.reverse);
        const int64_t key = t.chunk * 2 + t.strand;
        EXPECT_GE(key, previous);
        previous = key;
        EXPECT_EQ(t.first, expect_next[static_cast<std::size_t>(key)]);
        EXPECT_GT(t.end, t.first);
        expect_next[static_cast<std::size_t>(key)] = t.end;
        ASSERT_GE(t.shard, 1);
        ASSERT_LE(t.shard, n);
        load[static_cast<std::size_t>(t.shard - 1)] += work(in, t);
        largest = std::max(largest, work(in, t));
        total += work(in, t);
      }
      for (int64_t k = 0; k < in.seq1.nbchunks * 2; ++k) {
        if (c.reverse == 2 || k % 2 == c.reverse) {
          EXPECT_EQ(expect_next[static_cast<std::size_t>(k)], in.seq2.nbchunks);
        }
      }
      if (n == 1) {
        EXPECT_EQ(tasks.size(), static_cast<std::size_t>(in.seq1.nbchunks * (c.reverse == 2 ? 2 : 1)));
      }
      for (double l : load) EXPECT_LE(l, total / static_cast<double>(n) + largest);
    }
  }
}

}  // namespace
