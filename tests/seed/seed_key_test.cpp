// The seed-breaking search: BreakCursor::at gives the first flagged letter at or after a start, for
// flag sets that leave no, some or all of the low codes unflagged (the eight-letter reads), over
// texts mixing every code, long plain stretches and flagged letters at the ends.
#include "seed/seed_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dorv {
namespace {

TEST(BreakCursor, FindsTheNextFlaggedLetterFromEveryStart) {
  struct Case {
    std::string name;
    std::vector<int> flagged;
  };
  std::vector<int> upper_breaking = {6, 8, 9, 10, 11, 12, 13, 14, 15, 22, 24, 25, 26, 27, 28, 29, 30, 31};
  std::vector<int> with_lower = upper_breaking;
  for (int c = 16; c < 32; ++c) with_lower.push_back(c);
  const std::vector<Case> cases = {
      {"default letters", upper_breaking},
      {"lower case breaks too", with_lower},
      {"code 0 flagged", {0, 6}},
      {"only code 1 flagged", {1}},
      {"only the last code flagged", {31}},
      {"nothing flagged", {}},
      {"everything flagged", [] {
         std::vector<int> all;
         for (int c = 0; c < 32; ++c) all.push_back(c);
         return all;
       }()},
  };
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> texts;
  for (const int rare : {0, 1, 40}) {
    std::vector<uint8_t> t;
    for (int i = 0; i < 700; ++i) {
      const bool odd = rare > 0 && static_cast<int>(rng() % static_cast<unsigned>(rare)) == 0;
      t.push_back(static_cast<uint8_t>(odd ? rng() % 32 : rng() % 4));
    }
    texts.push_back(t);
  }
  texts.push_back({6, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 6});  // flagged at both ends
  texts.push_back({});
  for (const auto& c : cases) {
    uint8_t flags[32] = {};
    for (const int code : c.flagged) flags[code] = 1;
    for (const auto& t : texts) {
      const int64_t n = static_cast<int64_t>(t.size());
      SCOPED_TRACE(c.name + ", text of " + std::to_string(n));
      for (const int step : {1, 7, 64}) {
        BreakCursor brk(t.data(), n, flags);
        for (int64_t v = 0; v <= n; v += step) {
          int64_t want = v;
          while (want < n && !flags[t[static_cast<std::size_t>(want)]]) ++want;
          ASSERT_EQ(brk.at(v), want) << "start " << v << ", step " << step;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dorv
