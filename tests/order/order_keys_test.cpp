// Criterion and group keys of the sort modes.
#include <gtest/gtest.h>

#include "order/keys.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;

namespace {

// One row of the criterion table. The record is stored by value, so a row keeps the fields its
// lambda set and no row can disturb another.
struct KeyCase {
  const char* name;
  int64_t criterion;
  MA record;
  int64_t expected;
};

// Start from a value-initialized record, so a case names just the fields its key depends on.
MA rec() { return MA{}; }

class KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dorv_test::reset_test_settings();
    // Sizes of query chunks 0 and 1. The forward first-file key counts back from them: 1000 - 900
    // = 100 in chunk 0 and 37 - 30 = 7 in chunk 1.
    g_settings.query_chunk_sizes = {1000, 37};
    // Multiplier in the group 8 key; see GroupKeys.
    g_settings.subject_nbchunks = 5;
  }
  void TearDown() override { dorv_test::reset_test_settings(); }
};

TEST_F(KeysTest, CriterionKeys) {
  std::vector<KeyCase> cases;
  // Fill is a generic parameter because every lambda has its own type. It edits a fresh record,
  // which is then copied into the row.
  auto add = [&](const char* name, int64_t c, auto fill, int64_t expected) {
    MA x = rec();
    fill(x);
    cases.push_back({name, c, x, expected});
  };
  add(
      "score", 0, [](MA& x) { x.score = 123; }, 123);
  add(
      "negative score", 0, [](MA& x) { x.score = -7; }, -7);
  // 1000 * 0.7f is 699.99998... in double but rounds to 700 in float.
  add(
      "entropy product in float", 1, [](MA& x) { x.entropy = 0.7f; }, 700);
  // 1000 * 2.9996 is 2999.6, and the fraction is dropped, not rounded up to 3000.
  add(
      "entropy truncates", 1, [](MA& x) { x.entropy = 2.9996f; }, 2999);
  add(
      "mutual information", 2, [](MA& x) { x.mutual_information = -1.5f; }, -1500);
  // 1000 * -0.0019 is -1.9; rounding down would give -2 instead of -1.
  add(
      "mutual information truncates toward zero", 2, [](MA& x) { x.mutual_information = -0.0019f; }, -1);
  // 10 * 0.7f is 6.9999999 in double, 7 in float.
  add(
      "score times entropy in float", 3,
      [](MA& x) {
        x.score = 10;
        x.entropy = 0.7f;
      },
      7);
  add(
      "score times entropy", 3,
      [](MA& x) {
        x.score = 250;
        x.entropy = 2.5f;
      },
      625);
  add(
      "first-file end, forward", 4,
      [](MA& x) {
        x.reverse = 0;
        x.chunk1 = 0;
        x.left1 = 100;
        x.right1 = 900;
      },
      100);
  add(
      "first-file end, other chunk", 4,
      [](MA& x) {
        x.reverse = 0;
        x.chunk1 = 1;
        x.right1 = 30;
      },
      7);
  add(
      "first-file left, reverse", 4,
      [](MA& x) {
        // A reverse record takes left1 as its key and needs no chunk size.
        x.reverse = 1;
        x.chunk1 = 0;
        x.left1 = 50;
        x.right1 = 60;
      },
      50);
  add(
      "second-file start", 5,
      [](MA& x) {
        // The key is 2147483647 - left2, here 2147483647 - 10. Since the sorts put larger keys
        // first, smaller starts come out first.
        x.left2 = 10;
        x.right2 = 90;
      },
      2147483637);
  // 1000 * (3 + 2 + 5) / (0 - 100 - 3) = -97.08 -> -97
  add(
      "alignment identity", 6,
      [](MA& x) {
        // The truncated quotient is added to 1000: 1000 - 97 = 903. Rounding down would give 902.
        x.transitions = 3;
        x.transversions = 2;
        x.gaps = 5;
        x.left2 = 0;
        x.right2 = 100;
        x.q_base_insert = 3;
      },
      903);
  // -1000 * (3 + 2 + 3) / 99 = -80.8 -> -80 (toward zero)
  add(
      "first-file identity", 7,
      [](MA& x) {
        // The span is right1 - left1 = 99, and 1000 - 80 = 920.
        x.transitions = 3;
        x.transversions = 2;
        x.q_base_insert = 3;
        x.left1 = 1;
        x.right1 = 100;
      },
      920);
  add(
      "first-file identity, no difference", 7,
      [](MA& x) {
        // With no differences counted, nothing is taken off and the key is the full 1000.
        x.left1 = 5;
        x.right1 = 25;
      },
      1000);
  // 1000 * (3 + 2 + 4) / (0 - 101) = -89.1 -> -89
  add(
      "second-file identity", 8,
      [](MA& x) {
        x.transitions = 3;
        x.transversions = 2;
        x.t_base_insert = 4;
        x.left2 = 0;
        x.right2 = 101;
      },
      911);
  for (const auto& c : cases) {
    // criterion_key picks its formula from the settings, so the criterion must be set before each
    // call.
    g_settings.opt.sort_criterion = c.criterion;
    EXPECT_EQ(criterion_key(g_settings, &c.record), c.expected) << c.name;
  }
}

// chunk1 and chunk2 get different values so that the result tells which one was used: groups 4 and
// 6 give chunk1, 5 and 7 give chunk2. Group 8 joins both as chunk2 * subject_nbchunks + chunk1,
// here 2 * 5 + 3 = 13.
TEST_F(KeysTest, GroupKeys) {
  MA x = rec();
  x.chunk1 = 3;
  x.chunk2 = 2;
  const struct {
    int64_t group;
    int64_t expected;
  } cases[] = {{4, 3}, {5, 2}, {6, 3}, {7, 2}, {8, 2 * 5 + 3}};
  for (const auto& c : cases) {
    g_settings.opt.sort_group = c.group;
    EXPECT_EQ(group_key(g_settings, &x), c.expected) << "group " << c.group;
  }
}

}  // namespace
