// Merging the two strands of a chunk and merging chunk lists into the run's result list.
#include <gtest/gtest.h>

#include "ma_list.h"
#include "order/merge.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;
using order_test::Pool;

namespace {

// The fields the merges are tested on, in the order of the braces in the case tables: {0, 2, 9} is
// query chunk 0, subject chunk 2, score 9.
struct Rec {
  int64_t chunk1, chunk2, score;
};

// Cases describe lists as indices into a pool of records. A test fills the pool, links some
// indices into lists, merges them and reads the result back as indices, so an expected order such
// as {0, 2, 1, 3} also shows which of two equal records came first.
class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override { dorv_test::reset_test_settings(); }
  void TearDown() override { dorv_test::reset_test_settings(); }
  ResultList result_;  // the run's result list (records owned by the test's pool)
  // Splits a sort value into its two parts: 70 is group 7 with criterion 0, and 19 is group 1 with
  // criterion 9. The three options must agree, so tests set them through here.
  void set_sort(int64_t value) {
    g_settings.opt.sort_value = value;
    g_settings.opt.sort_criterion = value % 10;
    g_settings.opt.sort_group = value / 10;
  }
  // Sets three fields of the records and leaves their links alone. The pool must hold at least
  // recs.size() records.
  static void fill(Pool& p, const std::vector<Rec>& recs) {
    for (std::size_t i = 0; i < recs.size(); ++i) {
      p.at(i)->chunk1 = recs[i].chunk1;
      p.at(i)->chunk2 = recs[i].chunk2;
      p.at(i)->score = recs[i].score;
    }
  }
  // Links the pool's records `forward` and `reverse` as the two strands' lists and merges them;
  // returns the merged list's first and last record.
  static std::pair<MA*, MA*> merge_strands(Pool& p, const std::vector<int>& forward, const std::vector<int>& reverse,
                                           bool* one_group = nullptr) {
    // These work records just carry the two lists into the merge. They may die on return because
    // the nodes belong to the pool, which the caller must keep alive while it uses the returned
    // pointers.
    Feature fw{}, rv{};
    fw.ma_first = p.link(forward, &fw.ma_last);
    rv.ma_first = p.link(reverse, &rv.ma_last);
    MA* first = nullptr;
    MA* last = nullptr;
    // one_group may be null, for callers that do not ask whether the records form a single group.
    merge_strands_MA(g_settings, &fw, &rv, &first, &last, one_group);
    return {first, last};
  }
};

TEST_F(MergeTest, MergeStrands) {
  struct Case {
    const char* name;
    int64_t sort;
    std::vector<Rec> recs;
    std::vector<int> forward, reverse, expected;
  };
  // In the first case the strands hold scores 9, 5 and 5, 2. Record 0 leads with 9, then reverse
  // record 2 goes before forward record 1 on the tie at 5, and record 3 ends the list. The last
  // two cases mark the border at 20: with 20 the lower subject chunk goes first, while with 19 the
  // chunk is ignored and record 0 stays in front.
  const std::vector<Case> cases = {
      {"by key, equal keys reverse first",
       0,
       {{0, 0, 9}, {0, 0, 5}, {0, 0, 5}, {0, 0, 2}},
       {0, 1},
       {2, 3},
       {0, 2, 1, 3}},
      {"by key, reverse runs out first", 0, {{0, 0, 3}, {0, 0, 1}, {0, 0, 8}}, {0, 1}, {2}, {2, 0, 1}},
      {"forward only", 0, {{0, 0, 3}, {0, 0, 1}}, {0, 1}, {}, {0, 1}},
      {"reverse only", 70, {{0, 0, 3}, {0, 0, 1}}, {}, {0, 1}, {0, 1}},
      // chunk2 first, then key; equal both: reverse first
      {"by subject chunk then key",
       70,
       {{0, 0, 1}, {0, 2, 9}, {0, 0, 5}, {0, 1, 1}, {0, 2, 9}},
       {0, 1},
       {2, 3, 4},
       {2, 0, 3, 4, 1}},
      {"-s 20 is by subject chunk", 20, {{0, 1, 1}, {0, 0, 1}}, {0}, {1}, {1, 0}},
      {"-s 19 is by key", 19, {{0, 1, 1}, {0, 0, 0}}, {0}, {1}, {0, 1}},
  };
  for (const auto& c : cases) {
    set_sort(c.sort);
    Pool p(c.recs.size());
    fill(p, c.recs);
    const auto [first, last] = merge_strands(p, c.forward, c.reverse);
    EXPECT_EQ(p.order(first), c.expected) << c.name;
    // Stop here on a null tail, since the checks below read through it.
    ASSERT_NE(last, nullptr) << c.name;
    EXPECT_EQ(last, p.at(c.expected.back())) << c.name;
    // The tail may come from either strand, so its link must be null whichever list ran out last.
    EXPECT_EQ(last->next, nullptr) << c.name;
  }
  Feature fw{}, rv{};
  // Start from non-null junk, so the checks pass just when the merge itself writes null to both
  // outputs for two empty strands.
  MA* first = reinterpret_cast<MA*>(1);
  MA* last = reinterpret_cast<MA*>(1);
  merge_strands_MA(g_settings, &fw, &rv, &first, &last);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(last, nullptr);
}

// The merge also tells whether all merged records share a group key (the group sort then has
// nothing to do): a differing record in the merged part, in the tail left by either strand, in a
// lone strand, or none; group 8 keys on both chunks, groups below 4 on nothing.
TEST_F(MergeTest, MergeStrandsTellsWhetherTheRecordsAreOneGroup) {
  struct Case {
    const char* name;
    int64_t sort;
    std::vector<Rec> recs;
    std::vector<int> forward, reverse;
    bool one_group;
  };
  // The tail cases are built so that the odd record is left over when the other strand is used up.
  // In the forward one, records 0, 1 and 3 share subject chunk 0 and are merged first; record 2 of
  // chunk 1 remains alone, so looking at the merged part is not enough.
  const std::vector<Case> cases = {
      {"one subject chunk", 70, {{0, 0, 5}, {0, 0, 3}, {0, 0, 4}, {0, 0, 1}}, {0, 1}, {2, 3}, true},
      {"differs in the merged part", 70, {{0, 0, 5}, {0, 1, 3}, {0, 0, 4}, {0, 1, 1}}, {0, 1}, {2, 3}, false},
      {"differs in the forward tail", 70, {{0, 0, 5}, {0, 0, 9}, {0, 1, 9}, {0, 0, 1}}, {0, 1, 2}, {3}, false},
      {"differs in the reverse tail", 70, {{0, 0, 1}, {0, 0, 9}, {0, 0, 8}, {0, 1, 7}}, {0}, {1, 2, 3}, false},
      {"lone strand, one group", 70, {{0, 3, 1}, {0, 3, 2}}, {}, {0, 1}, true},
      {"lone strand, two groups", 70, {{0, 3, 1}, {0, 4, 2}}, {0, 1}, {}, false},
      {"group 8 keys on the query chunk too", 80, {{0, 0, 5}, {1, 0, 3}}, {0}, {1}, false},
      {"group 5 keys on the subject chunk only", 50, {{0, 2, 5}, {1, 2, 3}}, {0}, {1}, true},
  };
  for (const auto& c : cases) {
    set_sort(c.sort);
    Pool p(c.recs.size());
    fill(p, c.recs);
    // Preset to the opposite of the expected answer, so a merge that leaves the flag unwritten
    // fails.
    bool one_group = !c.one_group;
    const auto [first, last] = merge_strands(p, c.forward, c.reverse, &one_group);
    EXPECT_EQ(one_group, c.one_group) << c.name;
    // Counts the records to show that working out the flag drops none of them.
    EXPECT_EQ(p.order(first).size(), c.recs.size()) << c.name;
    ASSERT_NE(last, nullptr) << c.name;
    EXPECT_EQ(last->next, nullptr) << c.name;
  }
  Feature fw{}, rv{};
  MA* first = nullptr;
  MA* last = nullptr;
  // Two empty strands count as one group, and the flag must change from false to show it.
  bool one_group = false;
  merge_strands_MA(g_settings, &fw, &rv, &first, &last, &one_group);
  EXPECT_TRUE(one_group);
}

TEST_F(MergeTest, MergeIntoResultList) {
  struct Case {
    const char* name;
    int64_t sort;
    std::vector<Rec> recs;
    std::vector<int> global, chunk, expected;
  };
  // Most groups place the whole chunk list by its query chunk, whatever the scores: with 40, chunk
  // 2 lands between chunks 0 and 3. Groups 0, 2 and 5 interleave record by record. In the case
  // with sort 20, record 2 (score 3) precedes record 0 (score 1) in subject chunk 0, and global
  // record 1 precedes record 3 on their tie in chunk 2. Ties thus favour the list already there,
  // as they favour the reverse strand in the strand merge.
  const std::vector<Case> cases = {
      {"first chunk becomes the list", 70, {{0, 0, 1}, {0, 0, 2}}, {}, {0, 1}, {0, 1}},
      {"empty chunk changes nothing", 0, {{0, 0, 1}}, {0}, {}, {0}},
      {"query-chunk order: append", 70, {{0, 0, 1}, {1, 0, 9}}, {0}, {1}, {0, 1}},
      {"query-chunk order: in front", 10, {{2, 0, 1}, {2, 0, 1}, {0, 0, 9}, {1, 0, 9}}, {0, 1}, {2, 3}, {2, 3, 0, 1}},
      {"query-chunk order: inserted", 40, {{0, 0, 1}, {3, 0, 1}, {2, 0, 9}}, {0, 1}, {2}, {0, 2, 1}},
      {"query-chunk order for groups 1 3 4 6 7 8", 80, {{4, 0, 1}, {5, 0, 0}}, {0}, {1}, {0, 1}},
      // score merge: ties keep the global record first
      {"score: ties global first", 0, {{0, 0, 10}, {0, 0, 5}, {1, 0, 7}, {1, 0, 5}}, {0, 1}, {2, 3}, {0, 2, 1, 3}},
      {"score: chunk list runs out first", 0, {{0, 0, 10}, {0, 0, 1}, {1, 0, 7}}, {0, 1}, {2}, {0, 2, 1}},
      {"score: global runs out first", 0, {{0, 0, 3}, {1, 0, 7}, {1, 0, 1}}, {0}, {1, 2}, {1, 0, 2}},
      {"subject chunk then key",
       20,
       {{0, 0, 1}, {0, 2, 5}, {1, 0, 3}, {1, 2, 5}, {1, 3, 0}},
       {0, 1},
       {2, 3, 4},
       {2, 0, 1, 3, 4}},
      {"group 5 is by subject chunk", 50, {{0, 1, 9}, {1, 0, 1}}, {0}, {1}, {1, 0}},
  };
  for (const auto& c : cases) {
    set_sort(c.sort);
    Pool p(c.recs.size());
    fill(p, c.recs);
    // Each case replaces both ends of the result list, because the previous pool and its records
    // are gone.
    result_.first = p.link(c.global, &result_.last);
    MA* last = nullptr;
    MA* first = p.link(c.chunk, &last);
    MergeSort_MALists(g_settings, result_, first, last);
    EXPECT_EQ(p.order(result_.first), c.expected) << c.name;
    ASSERT_NE(result_.last, nullptr) << c.name;
    // The tail must move when the chunk list ends up last and stay when it does not; later merges
    // append there.
    EXPECT_EQ(result_.last, p.at(c.expected.back())) << c.name;
    EXPECT_EQ(result_.last->next, nullptr) << c.name;
  }
}

TEST_F(MergeTest, StraySuccessorIsReportedAndLinkedAnyway) {
  set_sort(70);
  Pool p(4);
  // The global list holds query chunks 0 and 2, so the list of chunk 1 has to be inserted between
  // them, which is where its last record's link gets rewritten.
  fill(p, {{0, 0, 1}, {2, 0, 1}, {1, 0, 1}, {1, 0, 1}});
  result_.first = p.link({0, 1}, &result_.last);
  MA* last = nullptr;
  MA* first = p.link({2}, &last);
  last->next = p.at(3);  // a chunk list that does not end at its last record
  // Capture just around the merge, so that err holds its warning and nothing else.
  testing::internal::CaptureStderr();
  MergeSort_MALists(g_settings, result_, first, last);
  const std::string err = testing::internal::GetCapturedStderr();
  // The inner quotes are printed with a backslash before them, and a space precedes the newline;
  // the text is compared exactly.
  EXPECT_EQ(err, "* Warning : \"MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted\" \n");
  // Record 3 is cut off: the link from record 2 is overwritten to point to record 1.
  EXPECT_EQ(p.order(result_.first), (std::vector<int>{0, 2, 1}));
}

}  // namespace
