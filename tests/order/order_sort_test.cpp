// Radix sorts (plain and by groups) and the per-strand sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ma_list.h"
#include "order/merge.h"
#include "order/radix_sort.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;
using order_test::Pool;

namespace {

// A work record reading the test settings.
inline Feature task_record() {
  Feature f{};
  // sort_strand_MA takes no settings argument, so the record has to point to them. It points to
  // the shared object, so options set by set_sort are seen.
  f.settings = &g_settings;
  return f;
}

// Bit 30, the highest of the 31 key bits that take part in the order, handed to the radix sorts as
// their starting bit.
constexpr int64_t kTop = int64_t{1} << 30;

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dorv_test::reset_test_settings();
    // Criterion 4 subtracts from these sizes: a forward record ending at 900 gets key 1000 - 900 =
    // 100.
    g_settings.query_chunk_sizes = {1000, 1000};
    g_settings.subject_nbchunks = 3;
  }
  void TearDown() override { dorv_test::reset_test_settings(); }
  // The last decimal digit is the criterion and the rest the group, so 70 means group 7, criterion
  // 0.
  void set_sort(int64_t value) {
    g_settings.opt.sort_value = value;
    g_settings.opt.sort_criterion = value % 10;
    g_settings.opt.sort_group = value / 10;
  }
};

// Links the pool in index order, sorts, checks the list end and returns the order.
std::vector<int> sorted(Pool& p, void (*sort)(const Settings&, MA**, MA**, int64_t)) {
  std::vector<int> ids(p.pool.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i);
  MA* last = nullptr;
  MA* first = p.link(ids, &last);
  sort(g_settings, &first, &last, kTop);
  std::vector<int> out = p.order(first);
  // A sort that relinks nodes can lose some; the count catches that even where a caller compares
  // less.
  EXPECT_EQ(out.size(), p.pool.size());
  // An empty order has no last element to compare with.
  if (!out.empty()) {
    EXPECT_EQ(last, p.at(out.back()));
    EXPECT_EQ(last->next, nullptr);
  }
  return out;
}

TEST_F(SortTest, RadixSortIsStableOnLow31BitsLargerFirst) {
  set_sort(0);
  // A fixed seed makes every run use the same lists, so a failing round can be repeated.
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = rng() % 200 + 1;
    Pool p(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Mixes four kinds of score in one list, so ties, ordinary, negative and oversized keys meet
      // each other in the same sort.
      switch (rng() % 4) {
        case 0:
          p.at(i)->score = static_cast<int64_t>(rng() % 8);
          break;  // many ties
        case 1:
          p.at(i)->score = static_cast<int64_t>(rng() % 100000);
          break;
        case 2:
          // Masked to 31 bits, a small negative score becomes a large key: -1 turns into
          // 2147483647 and goes ahead of ordinary scores.
          p.at(i)->score = -static_cast<int64_t>(rng() % 5000);
          break;  // negative keys
        default:
          // Shifting by 20 leaves up to 44 bits, so bits above bit 30 are often set and must not
          // affect the order.
          p.at(i)->score = static_cast<int64_t>(rng() >> 20);
          break;  // beyond 31 bits
      }
    }
    std::vector<int> expect(n);
    for (std::size_t i = 0; i < n; ++i) expect[i] = static_cast<int>(i);
    // The reference order: a stable sort of indices on the masked score, larger first. Equal keys
    // keep index order, which is the order in which sorted() links the pool.
    std::stable_sort(expect.begin(), expect.end(),
                     [&](int a, int b) { return (p.at(a)->score & 0x7fffffff) > (p.at(b)->score & 0x7fffffff); });
    ASSERT_EQ(sorted(p, radix_sort_MA), expect) << "round " << round;
  }
}

TEST_F(SortTest, RadixSortExamples) {
  struct Case {
    const char* name;
    int64_t sort;
    std::vector<MA> records;
    std::vector<int> expected;
  };
  // Sets the fields that criteria 0, 4 and 5 read. chunk1 stays at its initial value, and both
  // configured query chunks have size 1000.
  auto r = [](int64_t score, int64_t left1, int64_t right1, int64_t left2, int8_t reverse) {
    MA x{};
    x.score = score;
    x.left1 = left1;
    x.right1 = right1;
    x.left2 = left2;
    x.right2 = left2 + 10;
    x.reverse = reverse;
    return x;
  };
  // In the second-file case the keys are 2147483647 minus 300, 20 and 150, so record 1 with the
  // smallest start leads. In the negative case, -1 counts as 2147483647 and beats 1000 and 1.
  const std::vector<Case> cases = {
      {"score, ties keep input order",
       0,
       {r(5, 0, 1, 0, 0), r(9, 0, 1, 0, 0), r(5, 0, 1, 0, 1), r(7, 0, 1, 0, 0)},
       {1, 3, 0, 2}},
      {"increasing second-file start", 5, {r(1, 0, 1, 300, 0), r(1, 0, 1, 20, 1), r(1, 0, 1, 150, 0)}, {1, 2, 0}},
      // forward ending at 900 of 1000 -> key 100; reverse with left1 50 -> key 50
      {"first-file end", 4, {r(1, 50, 60, 0, 1), r(1, 800, 900, 0, 0)}, {1, 0}},
      {"negative key orders by its low 31 bits",
       0,
       {r(1, 0, 1, 0, 0), r(-1, 0, 1, 0, 0), r(1000, 0, 1, 0, 0)},
       {1, 2, 0}},
  };
  for (const auto& c : cases) {
    set_sort(c.sort);
    Pool p(c.records.size());
    // Replaces the records with a vector of the same size; sorted() then sets the links itself.
    p.pool = c.records;
    EXPECT_EQ(sorted(p, radix_sort_MA), c.expected) << c.name;
  }
}

TEST_F(SortTest, GroupSortMovesBlocksByTheirFirstKey) {
  set_sort(70);  // criterion 0, group key chunk2
  struct Rec {
    int64_t chunk2, score;
  };
  struct Case {
    const char* name;
    std::vector<Rec> records;
    std::vector<int> expected;
  };
  // Neighbours with the same chunk2 form a block that moves as a whole under its first record's
  // key. In the first case the blocks carry 5 and 7, so the second goes ahead although the first
  // contains a 9. In the second case the block carries 1, not 100, and falls behind 50. A single
  // block stays as it is, even with scores 1, 3, 2.
  const std::vector<Case> cases = {
      {"two blocks swap", {{0, 5}, {0, 9}, {1, 7}, {1, 1}}, {2, 3, 0, 1}},
      {"inner order of a block is kept", {{2, 1}, {2, 100}, {0, 50}}, {2, 0, 1}},
      // {P}{Q}{R}: at bit 2, P and R (same chunk2) land next to each other and become one group
      // keyed by P, which then stays behind nothing: P, R, Q (a one-shot block sort would give R, P, Q).
      {"groups re-form at every level", {{1, 2}, {2, 0}, {1, 3}}, {0, 2, 1}},
      {"single block", {{1, 1}, {1, 3}, {1, 2}}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    Pool p(c.records.size());
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      p.at(i)->chunk2 = c.records[i].chunk2;
      p.at(i)->score = c.records[i].score;
    }
    EXPECT_EQ(sorted(p, radix_sort_MA_groups), c.expected) << c.name;
  }
}

TEST_F(SortTest, StrandSortByRunsOfSubjectChunk) {
  struct Rec {
    int64_t chunk2, score;
  };
  // Three runs of subject chunk: records 0-1 (chunk 1), 2-3 (chunk 0) and 4-5 (chunk 1 again). The
  // two runs of chunk 1 are not joined. With 20 and above each run is ordered within its own
  // place, giving 1, 0, then 3, 2, then 5, 4; below 20 the scores 8, 5, 4, 3, 2, 1 decide across
  // runs.
  const std::vector<Rec> recs = {{1, 3}, {1, 5}, {0, 1}, {0, 4}, {1, 2}, {1, 8}};
  const struct {
    int64_t sort;
    std::vector<int> expected;
  } cases[] = {
      {0, {5, 1, 3, 0, 4, 2}},  // below 20: one sort of the whole list
      {19, {5, 1, 3, 0, 4, 2}},
      {20, {1, 0, 3, 2, 5, 4}},  // maximal runs of equal chunk2 sorted in place
      {70, {1, 0, 3, 2, 5, 4}},
  };
  for (const auto& c : cases) {
    set_sort(c.sort);
    Pool p(recs.size());
    for (std::size_t i = 0; i < recs.size(); ++i) {
      p.at(i)->chunk2 = recs[i].chunk2;
      p.at(i)->score = recs[i].score;
    }
    Feature f = task_record();
    // Both ends are set before the sort, which has to update them: with sort 0 the head moves from
    // record 0 to 5 and the tail from 5 to 2.
    f.ma_first = p.link({0, 1, 2, 3, 4, 5}, &f.ma_last);
    sort_strand_MA(&f);
    EXPECT_EQ(p.order(f.ma_first), c.expected) << "-s " << c.sort;
    EXPECT_EQ(f.ma_last, p.at(c.expected.back()));
    EXPECT_EQ(f.ma_last->next, nullptr);
  }
}

}  // namespace
