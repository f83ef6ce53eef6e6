// PSL block lists: the four kinds on hand-built records (including the corners where a block has
// size 0), and block consistency over random records.
#include "output/psl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>

#include "align/trace_cache.h"
#include "align/trace_fixture.h"
#include "align/trace_stats.h"
#include "align/trace_walk.h"

namespace trace_test {
namespace {

class Psl : public TraceWorld {
 protected:
  // blockCount, blockSizes, qStarts, tStarts as written.
  std::vector<std::string> columns(const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, const MA& x) {
    std::vector<std::string> r;
    for (int kind : {dorv::kPslBlockCount, dorv::kPslBlockSizes, dorv::kPslQStarts, dorv::kPslTStarts}) {
      out.clear();
      dorv::alignment_SG_PSL_MA(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, kind);
      r.push_back(out);
    }
    return r;
  }
  using Cols = std::vector<std::string>;
};

TEST_F(Psl, HandBuiltRecords) {
  struct Case {
    const char* name;
    const char* query;
    const char* subject;
    int64_t l1, l2, r1, r2;
    std::vector<TuplePlace> tuples;
    std::vector<std::string> want;  // blockCount, blockSizes, qStarts, tStarts
  };
  const std::vector<Case> cases = {
      {"one tuple", "TTACGTACGT", "ACGTACGT", 2, 0, 10, 8, {{2, 0, 8}}, {"1", "8,", "2,", "0,"}},
      {"adjacent tuples", "ACGTACGT", "ACGTACGT", 0, 0, 8, 8, {{0, 0, 3}, {3, 3, 5}}, {"1", "8,", "0,", "0,"}},
      {"subject gap between tuples",
       "ACGTACGTA",
       "ACGTGGGACGTA",
       0,
       0,
       9,
       12,
       {{0, 0, 4}, {4, 7, 5}},
       {"2", "4,5,", "0,4,", "0,7,"}},
      // Left stretch ACGTTACG / ACGTACG: the query gap (position 4) is the opening column of its run;
      // the block after it starts right after it.
      {"left stretch with a query gap",
       "ACGTTACGCC",
       "ACGTACGCC",
       0,
       0,
       10,
       9,
       {{8, 7, 2}},
       {"2", "4,5,", "0,5,", "0,4,"}},
      // The record ends with a gap run: the last block has size 0 and repeats the previous starts.
      {"record ending with a gap", "ACGTACGTAC", "ACGTACGT", 0, 0, 10, 8, {{0, 0, 4}}, {"2", "8,0,", "0,0,", "0,0,"}},
      // A tuple of size 0 after a gap run starts a block of its own, ended by the next gap.
      {"empty tuple between two gaps",
       "ACGTTTACGTA",
       "ACGTGGGACGTA",
       0,
       0,
       11,
       12,
       {{0, 0, 4}, {4, 7, 0}, {6, 7, 5}},
       {"3", "4,0,5,", "0,4,6,", "0,7,7,"}},
      // The left stretch is skipped (its subject side is empty): the block still starts at left1.
      {"left stretch skipped", "AAACGT", "ACGT", 0, 0, 6, 4, {{2, 0, 4}}, {"1", "4,", "0,", "0,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MA x = record(c.l1, c.l2, c.r1, c.r2, c.tuples);
    EXPECT_EQ(columns(codes(c.query), codes(c.subject), x), c.want);
    out.clear();
    auto q = codes(c.query), s = codes(c.subject);
    dorv::alignment_SG_PSL_columns(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x);
    EXPECT_EQ(out, c.want[0] + "\t" + c.want[1] + "\t" + c.want[2] + "\t" + c.want[3]);
  }
}

std::vector<int64_t> parse_list(const std::string& s) {
  std::vector<int64_t> v;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(std::stoll(item));
  return v;
}

// Random records: blockCount equals the length of every list, every list ends with a comma,
// blocks increase without overlapping, their sizes add up with the insert counts to the interval
// lengths, and a record ending in a pair has its last block ending at its end.
TEST_F(Psl, RandomRecordsGiveConsistentBlocks) {
  std::mt19937_64 rng(5);
  dorv::FilterWork f{};
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 300; ++iter) {
    auto subject = random_text(rng, 300);
    auto query = mutate(rng, subject, 15, 8);
    std::vector<TuplePlace> ts;
    int64_t qpos = 10, spos = 10 + static_cast<int64_t>(rng() % 4);
    while (qpos + 40 < static_cast<int64_t>(query.size()) && spos + 40 < 300 && ts.size() < 6) {
      int64_t size = 1 + static_cast<int64_t>(rng() % 12);
      ts.push_back({qpos, spos, size});
      qpos += size + static_cast<int64_t>(rng() % 15);
      spos += size + static_cast<int64_t>(rng() % 15);
    }
    const int64_t back = static_cast<int64_t>(rng() % 6);
    MA x = record(ts[0].qs - back, ts[0].ss - back, ts.back().qs + ts.back().size + back,
                  ts.back().ss + ts.back().size + back, ts);
    const std::unique_ptr<MA, void (*)(MA*)> release_trace(&x, dorv::trace_cache_free);
    dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(query), stext(subject, query), &x, f,
                                dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
    Cols cols = columns(query, subject, x);
    SCOPED_TRACE(testing::Message() << "iter " << iter << " " << cols[0] << " " << cols[1] << " " << cols[2]);
    const int64_t count = std::stoll(cols[0]);
    for (int k = 1; k < 4; ++k) ASSERT_EQ(cols[k].back(), ',');
    auto sizes = parse_list(cols[1]), qst = parse_list(cols[2]), tst = parse_list(cols[3]);
    ASSERT_EQ(static_cast<int64_t>(sizes.size()), count);
    ASSERT_EQ(qst.size(), sizes.size());
    ASSERT_EQ(tst.size(), sizes.size());
    ASSERT_EQ(count, 1 + x.q_num_insert + x.t_num_insert);
    int64_t sum = 0;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      sum += sizes[k];
      if (k > 0) {
        ASSERT_GE(qst[k], qst[k - 1] + sizes[k - 1]);
        ASSERT_GE(tst[k], tst[k - 1] + sizes[k - 1]);
        ASSERT_GT(qst[k] + tst[k], qst[k - 1] + tst[k - 1] + 2 * sizes[k - 1]);
      }
    }
    // One trace for the four columns writes what the four traces write.
    out.clear();
    dorv::alignment_SG_PSL_columns(dorv_test::g_settings.scoring, qtext(query), stext(subject, query), &x);
    ASSERT_EQ(out, cols[0] + "\t" + cols[1] + "\t" + cols[2] + "\t" + cols[3]);
    ASSERT_EQ(sum + x.q_base_insert, x.right1 - x.left1);
    ASSERT_EQ(sum + x.t_base_insert, x.right2 - x.left2);
    Collect c;
    dorv::trace_walk(dorv_test::g_settings.scoring, qtext(query), stext(subject, query), &x, test_names(), c);
    if (c.cols.back().op <= 2) {
      ASSERT_EQ(qst.back() + sizes.back(), x.right1);
      ASSERT_EQ(tst.back() + sizes.back(), x.right2);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace trace_test
