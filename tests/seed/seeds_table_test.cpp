// Seed normalisation and ordering, seed-breaking flags, window keys and the diagonal shift table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/alphabet.h"
#include "seed/seeds.h"
#include "support/letters.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;

namespace {

using dorv_test::codes;

void set_seeds(const std::vector<std::string>& patterns) {
  dorv_test::reset_test_settings();
  g_settings.opt.seeds.nb = static_cast<int64_t>(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) g_settings.opt.seeds.pattern[i] = patterns[i];
  initialise_seeds(g_settings.opt.seeds);
}

TEST(Seeds, Defaults) {
  dorv_test::reset_test_settings();
  set_default_seeds(g_settings.opt.seeds);
  const Seeds& s = g_settings.opt.seeds;
  ASSERT_EQ(s.nb, 2);
  EXPECT_EQ(s.pattern[0], "###-#@-##@##");
  EXPECT_EQ(s.pattern[1], "###--#-#--#-###");
  EXPECT_EQ(s.span[0], 12);
  EXPECT_EQ(s.span[1], 15);
  EXPECT_EQ(s.weight[0], 18);
  EXPECT_EQ(s.weight[1], 18);
  EXPECT_EQ(s.min_span, 12);
}

TEST(Seeds, NormalisationTurnsEveryOtherByteIntoAJoker) {
  const struct {
    std::string given, stored;
    int64_t weight;
  } cases[] = {
      {"#@-_x#", "#@---#", 5},   {"@@@", "@@@", 3}, {"--__", "----", 0},  // weight-0 seed
      {"#\xc3\xa9#", "#--#", 4},                                          // a two-byte character is two jokers
      {"# @\t#", "#-@-#", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    set_seeds({c.given});
    EXPECT_EQ(g_settings.opt.seeds.pattern[0], c.stored);
    EXPECT_EQ(g_settings.opt.seeds.span[0], static_cast<int64_t>(c.stored.size()));
    EXPECT_EQ(g_settings.opt.seeds.weight[0], c.weight);
    EXPECT_EQ(g_settings.opt.seeds.min_span, static_cast<int64_t>(c.stored.size()));
  }
}

TEST(Seeds, OrderedBySpanWithTheExchangeProcedure) {
  const struct {
    std::vector<std::string> given, ordered;
  } cases[] = {
      {{"###-#", "##"}, {"##", "###-#"}},
      {{"###", "##", "#"}, {"#", "##", "###"}},
      // Equal spans may change their relative order: slot 2 ("#") is exchanged with slot 0 first,
      // and "#@" then stays after "@#" because equal spans are not exchanged.
      {{"#@", "@#", "#"}, {"#", "@#", "#@"}},
      {{"#-#-#", "##", "@@@@", "#"}, {"#", "##", "@@@@", "#-#-#"}},
      {{"", "#"}, {"", "#"}},  // an empty piece stays, as the shortest seed
  };
  for (const auto& c : cases) {
    set_seeds(c.given);
    ASSERT_EQ(g_settings.opt.seeds.nb, static_cast<int64_t>(c.ordered.size()));
    for (size_t i = 0; i < c.ordered.size(); ++i) {
      EXPECT_EQ(g_settings.opt.seeds.pattern[i], c.ordered[i]) << "slot " << i;
      EXPECT_EQ(g_settings.opt.seeds.span[i], static_cast<int64_t>(c.ordered[i].size()));
    }
    EXPECT_EQ(g_settings.opt.seeds.min_span, static_cast<int64_t>(c.ordered[0].size()));
  }
}

TEST(Seeds, WeightsTravelWithTheirPatterns) {
  set_seeds({"#####", "@-@", "#"});
  EXPECT_EQ(g_settings.opt.seeds.pattern[0], "#");
  EXPECT_EQ(g_settings.opt.seeds.weight[0], 2);
  EXPECT_EQ(g_settings.opt.seeds.pattern[1], "@-@");
  EXPECT_EQ(g_settings.opt.seeds.weight[1], 2);
  EXPECT_EQ(g_settings.opt.seeds.pattern[2], "#####");
  EXPECT_EQ(g_settings.opt.seeds.weight[2], 10);
}

TEST(Seeds, SeedBreakingFlags) {
  dorv_test::reset_test_settings();
  init_seed_breaking(false, g_settings.seed_breaking);
  const std::string breaking = "NKWSMVHDBnkwsmvhdb";
  for (int c = 0; c < kNbLetters; ++c) {
    const bool expected = breaking.find(kAlphabet[c]) != std::string::npos;
    EXPECT_EQ(g_settings.seed_breaking[c] != 0, expected) << kAlphabet[c];
  }
  init_seed_breaking(true, g_settings.seed_breaking);
  for (int c = 0; c < kNbLetters; ++c) {
    const bool expected = c >= 16 || breaking.find(kAlphabet[c]) != std::string::npos;
    EXPECT_EQ(g_settings.seed_breaking[c] != 0, expected) << kAlphabet[c];
  }
}

struct KeyCase {
  const char* seed;
  const char* window;
  bool lowercase_masked;
  bool has_key;
  uint64_t key;
};

TEST(Seeds, KeyOfAWindow) {
  const KeyCase cases[] = {
      {"#@", "AC", false, true, 0 * 2 + 1},
      {"#@", "AT", false, true, 1},
      {"#@", "GC", false, true, 2 * 2 + 1},
      {"#@", "CA", false, true, 1 * 2 + 0},
      {"#@", "GU", false, true, 5},  // U reads as T
      {"#@", "RY", false, true, 1},  // R reads as A, Y as C
      {"#@", "gc", false, true, 5},  // lower case gives the upper-case key
      {"#@", "gc", true, false, 0},  // ... unless masked
      {"#@", "gC", true, false, 0},
      {"#-#", "ANT", false, false, 0},  // a breaking letter under a joker still breaks
      {"##", "AK", false, false, 0},
      {"###", "TGC", false, true, 3 * 16 + 2 * 4 + 1},
      {"@@@@", "AGCT", false, true, 0b0011},
      {"#-@#", "TAGG", false, true, 3 * 8 + 0 * 4 + 2},
      {"--", "AC", false, true, 0},  // weight-0 seed: key 0
      {"---", "ANA", false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seed) + " " + c.window);
    set_seeds({c.seed});
    init_seed_breaking(c.lowercase_masked, g_settings.seed_breaking);
    const std::vector<uint8_t> t = codes(c.window);
    uint64_t key = 12345;
    ASSERT_EQ(window_key(g_settings.opt.seeds, g_settings.seed_breaking, 0, t.data(), 0, &key), c.has_key);
    if (c.has_key) {
      EXPECT_EQ(key, c.key);
    }
  }
}

TEST(Seeds, KeysOfTheDefaultSeedsAlongAText) {
  dorv_test::reset_test_settings();
  set_default_seeds(g_settings.opt.seeds);
  init_seed_breaking(false, g_settings.seed_breaking);
  const std::vector<uint8_t> t = codes("ACGTACGTACGTACGTNACGTACGTACGTACGT");
  // Every window of seed 0 that avoids the N at 16 has a key of 18 bits; windows over it have none.
  for (int64_t v = 0; v + 12 <= static_cast<int64_t>(t.size()); ++v) {
    uint64_t key = 0;
    const bool covers_n = v <= 16 && 16 < v + 12;
    ASSERT_EQ(window_key(g_settings.opt.seeds, g_settings.seed_breaking, 0, t.data(), v, &key), !covers_n) << v;
    if (!covers_n) {
      EXPECT_LT(key, uint64_t{1} << 18);
    }
  }
  // Windows four letters apart are equal, so are their keys.
  uint64_t k0 = 0, k4 = 0;
  ASSERT_TRUE(window_key(g_settings.opt.seeds, g_settings.seed_breaking, 0, t.data(), 0, &k0));
  ASSERT_TRUE(window_key(g_settings.opt.seeds, g_settings.seed_breaking, 0, t.data(), 4, &k4));
  EXPECT_EQ(k0, k4);
  // ACGTACGTACGT under "###-#@-##@##": # A, # C, # G, - T, # A, @ C, - G, # T, # A, @ C, # G, # T
  // -> 00 01 10 . 00 1 . 11 00 1 10 11, the first position in the highest bits.
  uint64_t key = 0;
  ASSERT_TRUE(window_key(g_settings.opt.seeds, g_settings.seed_breaking, 0, t.data(), 0, &key));
  EXPECT_EQ(key, 0b00'01'10'00'1'11'00'1'10'11u);
  // Seed 1 "###--#-#--#-###" over the text after the N: A C G . . C . T . . G . A C G
  ASSERT_TRUE(window_key(g_settings.opt.seeds, g_settings.seed_breaking, 1, t.data(), 17, &key));
  EXPECT_EQ(key, 0b00'01'10'01'11'10'00'01'10u);
}

TEST(Seeds, DiagonalShifts) {
  const struct {
    int64_t delta;
    std::vector<int64_t> shifts;
  } cases[] = {
      {2, {0, -1, 1, -2, 2}},
      {0, {0}},
      {6, {0, -1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -6, 6}},
      {-1, {0}},  // a negative delta keeps one zero entry
  };
  for (const auto& c : cases) EXPECT_EQ(make_delta_shift(c.delta), c.shifts) << c.delta;
}

}  // namespace
