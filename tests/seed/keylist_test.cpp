// Seed-key index: positions as window ends, compact form, excluded simple keys, the -t trim rule.
#include "seed/keylist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/alphabet.h"
#include "seed/seeds.h"
#include "support/letters.h"
#include "support/seed_reference.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

namespace dorv {
namespace {

// A work record reading the test settings.
inline Feature task_record() {
  Feature f{};
  f.settings = &g_settings;
  return f;
}

using dorv_test::codes;
using dorv_test::ref_excluded;
using dorv_test::ref_key;
using dorv_test::set_flags;

void use_seeds(const std::vector<std::string>& patterns, bool lowercase = false, double trim = 0.001) {
  dorv_test::reset_test_settings();
  g_settings.opt.seeds.nb = static_cast<int64_t>(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) g_settings.opt.seeds.pattern[i] = patterns[i];
  initialise_seeds(g_settings.opt.seeds);
  g_settings.opt.trim = trim;
  set_flags(lowercase);
}

std::vector<int64_t> positions_of(const KeyList& kl, uint64_t key) {
  return std::vector<int64_t>(kl.list + kl.first[key], kl.list + kl.first[key + 1]);
}

struct Built {
  KeyList kl;
  Feature f = task_record();
  Built(const std::vector<uint8_t>& t, int seed) {
    CreateKeyList(t.data(), static_cast<int64_t>(t.size()), seed, &kl, &f);
  }
  ~Built() { FreeKeyList(&kl); }
};

TEST(KeyList, EqualWindowsGiveWindowEndsInOrder) {
  use_seeds({"##-##"});  // span 5, weight 8
  //                    01234567890123456
  const auto t = codes("GTACGATTGCCGATTAG");
  // Windows at starts 3 and 10 are both CGATT.
  Built b(t, 0);
  uint64_t key = 0;
  ASSERT_TRUE(ref_key("##-##", t.data(), 3, &key));
  EXPECT_EQ(positions_of(b.kl, key), (std::vector<int64_t>{8, 15}));
  EXPECT_EQ(b.kl.first_bytes, (256 + 1) * 8);
  EXPECT_EQ(b.kl.first[256], 13);  // 17 - 5 + 1 windows, all kept
  EXPECT_EQ(b.kl.list_bytes, (13 + 1) * 8);
}

TEST(KeyList, TextOfOneWindowAndShorterText) {
  use_seeds({"#@#"});
  {
    const auto t = codes("ACG");
    Built b(t, 0);
    uint64_t key = 0;
    ASSERT_TRUE(ref_key("#@#", t.data(), 0, &key));
    EXPECT_EQ(positions_of(b.kl, key), std::vector<int64_t>{3});
    EXPECT_EQ(b.kl.first[32], 1);
  }
  {
    const auto t = codes("AC");
    Built b(t, 0);
    for (uint64_t k = 0; k <= 32; ++k) EXPECT_EQ(b.kl.first[k], 0);
    EXPECT_EQ(b.kl.list_bytes, 8);
  }
}

// Every key's list, in the text's own index and in the index of the batch of that one text, equals
// a brute-force enumeration, over spaced, transition, joker-heavy, long (beyond 32 letters),
// 32-letter and weight-0 seeds, with N, IUPAC codes and lower case, with and without -l; the text
// ends with plain letters between N's 5 to 44 letters apart.
TEST(KeyList, MatchesBruteForceOnRandomTexts) {
  const std::vector<std::vector<std::string>> seed_sets = {
      {"###-#@-##@##"}, {"@@@@-#"},       {"#", "--@--"}, {"#@#-------------------------------#@"},
      {"---"},          {"##########"},   {"#@-----------------------------#"}};
  const std::string letters = "ACGTACGTACGTACGTRYNUacgtrynuKWSMacgt";
  std::mt19937 rng(7);
  for (const auto& seeds : seed_sets) {
    for (bool lower : {false, true}) {
      use_seeds(seeds, lower, 0.0);
      const std::string& pat = g_settings.opt.seeds.pattern[0];
      std::string s;
      for (int i = 0; i < 700; ++i) s += letters[rng() % letters.size()];
      s += s.substr(100, 200);  // repeats so that keys have several positions
      for (int gap = 5; gap <= 44; ++gap) {
        s += 'N';
        for (int i = 1; i < gap; ++i) s += "ACGT"[rng() % 4];
      }
      const auto t = codes(s);
      Built b(t, 0);
      const Text in = dorv_test::text_of(t, 0, 0, 0);
      BatchKeys batch;
      build_batch_keys(&in, 1, g_settings, &batch);
      const BatchKeyList<uint32_t>& bk = batch.narrow[0];
      std::map<uint64_t, std::vector<int64_t>> ref;
      int64_t total = 0;
      for (size_t v = 0; v + pat.size() <= t.size(); ++v) {
        uint64_t key = 0;
        if (ref_key(pat, t.data(), v, &key) && !ref_excluded(pat, g_settings.opt.seeds.weight[0], t.data(), v)) {
          ref[key].push_back(static_cast<int64_t>(v + pat.size()));
          ++total;
        }
      }
      const uint64_t N = uint64_t{1} << g_settings.opt.seeds.weight[0];
      SCOPED_TRACE(pat + (lower ? " -l" : ""));
      const std::vector<int64_t> none;
      for (uint64_t k = 0; k < N; ++k) {
        const auto it = ref.find(k);
        ASSERT_EQ(positions_of(b.kl, k), it == ref.end() ? none : it->second) << "key " << k;
        if (bk.first) {
          const std::vector<int64_t> got(bk.list.get() + bk.first[k], bk.list.get() + bk.first[k + 1]);
          ASSERT_EQ(got, it == ref.end() ? none : it->second) << "batch index, key " << k;
        }
      }
      EXPECT_EQ(b.kl.first[N], total);
      if (bk.first) {
        EXPECT_EQ(bk.kept, total);
      }
      EXPECT_EQ(b.f.counts.nb_keys_removed, 0);
    }
  }
}

TEST(KeyList, SimpleWordsExcludedFromWeight12And16) {
  struct Case {
    std::string pattern;
    std::string text;
    bool excluded;
  };
  const std::vector<Case> cases = {
      {"###-#@-##@##", std::string(40, 'A'), true},  // weight 18: homopolymers
      {"###-#@-##@##", std::string(40, 'G'), true},
      {"###-#@-##@##", "ACACACACACACACACACACACACACACAC", true},  // weight >= 16: two letters
      {"###-#@-##@##", "GTTGTGGGTTTGTGTGTGGTTTGTTGTGTG", true},
      {"###-#@-##@##", "ACGACGACGACGACGACGACGACGACGACG", false},
      {"########", "CTCTCTTCTCTTTCTCCTCTCTCCCTCTCTCT", true},   // weight 16: two letters
      {"#######@", "CTCTCTTCTCTTTCTCCTCTCTCCCTCTCTCT", false},  // weight 15: kept
      {"######", std::string(40, 'T'), true},                   // weight 12: homopolymers only
      {"######", "ATATATATATATATATATATATATATATAT", false},      // two letters kept below 16
      {"#####@", std::string(40, 'C'), false},                  // weight 11: nothing excluded
      {"#######@", std::string(40, 'A'), true},                 // weight 15: homopolymers
      {"#######@", "ACACACACACACACACACACACACACACAC", false},    // two letters kept below 16
  };
  for (const auto& c : cases) {
    use_seeds({c.pattern});
    const auto t = codes(c.text);
    Built b(t, 0);
    const uint64_t N = uint64_t{1} << g_settings.opt.seeds.weight[0];
    SCOPED_TRACE(c.pattern + " " + c.text);
    if (c.excluded) {
      EXPECT_EQ(b.kl.first[N], 0);
    } else {
      EXPECT_GT(b.kl.first[N], 0);
    }
    EXPECT_EQ(b.f.counts.nb_keys_removed, 0);  // excluded keys are never counted as trimmed
  }
}

// Under '@' A and G (and C and T) read alike: a window of A/G at '@' positions and G at '#'
// positions is a word of the pair (A, G) and is excluded from weight 16 up; three letters at '#'
// positions are not.
TEST(KeyList, TransitionPositionsFollowTheLetterValue) {
  use_seeds({"@@@@########"});  // weight 20
  const auto t = codes("AGGAGGGGGGGG");
  Built b(t, 0);
  uint64_t key = 0;
  ASSERT_TRUE(ref_key("@@@@########", t.data(), 0, &key));
  EXPECT_TRUE(positions_of(b.kl, key).empty());
  EXPECT_EQ(b.kl.first[uint64_t{1} << 20], 0);
  const auto t2 = codes("AGGAACGACGAC");
  Built b2(t2, 0);
  ASSERT_TRUE(ref_key("@@@@########", t2.data(), 0, &key));
  EXPECT_EQ(positions_of(b2.kl, key), std::vector<int64_t>{12});
}

// Weight 4 (N = 16, sqrt N = 4).  Text keys: AA x9, AC x5, AG x2, CA x1, others 0.
// Classes: AA 3, AC 2, AG 1, the other 13 keys class 0.
TEST(KeyList, TrimRule) {
  std::string s;
  auto add = [&](const std::string& w, int n) {
    for (int i = 0; i < n; ++i) s += w + "N";
  };
  add("AA", 9);
  add("AC", 5);
  add("AG", 2);
  add("CA", 1);
  struct Case {
    double trim;
    std::vector<std::string> kept;
    int64_t removed;
  };
  const std::vector<Case> cases = {
      {0.0, {"AA", "AC", "AG", "CA"}, 0},
      {0.001, {"AA", "AC", "AG", "CA"}, 0},  // limit 15.996: i = 3
      {0.5, {"AC", "AG", "CA"}, 1},          // limit 14: i = 2 (cumul 15), AA (9 >= 8) goes
      {0.6, {"AG", "CA"}, 2},                // limit 13.6: i = 1 (cumul 14), counts >= 4 go
      {1.0, {"CA"}, 3},                      // limit 12: i = 0 (cumul 13), counts >= 2 go
      {1e100, {"CA"}, 3},                    // limit < 0: i = 0, every count >= 2 goes
  };
  for (const auto& c : cases) {
    use_seeds({"##"}, false, c.trim);
    const auto t = codes(s);
    Built b(t, 0);
    SCOPED_TRACE(c.trim);
    int64_t expected_total = 0;
    for (const std::string w : {"AA", "AC", "AG", "CA"}) {
      uint64_t key = 0;
      ref_key("##", codes(w).data(), 0, &key);
      const bool kept = std::find(c.kept.begin(), c.kept.end(), w) != c.kept.end();
      const int64_t n = static_cast<int64_t>(positions_of(b.kl, key).size());
      if (kept) {
        EXPECT_GT(n, 0) << w;
        expected_total += n;
      } else {
        EXPECT_EQ(n, 0) << w;
      }
    }
    EXPECT_EQ(b.kl.first[16], expected_total);
    EXPECT_EQ(b.kl.list_bytes, (expected_total + 1) * 8);
    EXPECT_EQ(b.f.counts.nb_keys_removed, c.removed);
  }
}

TEST(KeyList, TrimmedKeysAccumulateInTheFeature) {
  use_seeds({"#"}, false, 1e100);
  const auto t = codes("AACCGT");
  KeyList kl;
  Feature f = task_record();
  f.counts.nb_keys_removed = 5;
  CreateKeyList(t.data(), 6, 0, &kl, &f);
  EXPECT_EQ(f.counts.nb_keys_removed, 7);  // A and C trimmed, G and T (one each) kept
  EXPECT_EQ(kl.first[4], 2);
  FreeKeyList(&kl);
  EXPECT_EQ(kl.first, nullptr);
}

// The index of a batch of texts holds, for every text, exactly the entries of that text's own index
// (its exclusions, its -t trim and its trimmed-key count), grouped by key, then by text in batch
// order, then by ascending position, one zero entry after the last; in 32-bit and in 64-bit entries.  The texts differ in length
// (one shorter than the span, one empty) and in composition, so that the trim rule keeps
// different keys in each; several seeds, one of them longer than the key register.
TEST(KeyList, BatchIndexHoldsEachTextsOwnIndex) {
  const std::vector<std::vector<std::string>> seed_sets = {
      {"##"}, {"###-#@-##@##", "#"}, {"#@#-------------------------------#@", "@@@@-#"}, {"######", "---"}};
  std::mt19937 rng(11);
  for (const auto& seeds : seed_sets) {
    for (const double trim : {0.0, 0.6, 1e100}) {
      use_seeds(seeds, true, trim);
      std::vector<std::vector<uint8_t>> texts;
      for (const std::string letters : {"ACGTACGTRYNac", "AAAAAACGT", "ACGT", "", "GC"}) {
        std::string s;
        const int n = letters.size() == 2 ? 3 : 500 + static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) s += letters.empty() ? 'A' : letters[rng() % letters.size()];
        if (letters.empty()) s.clear();
        if (s.size() > 300) s += s.substr(30, 150);
        texts.push_back(codes(s));
      }
      std::vector<Text> in;
      for (std::size_t c = 0; c < texts.size(); ++c)
        in.push_back(dorv_test::text_of(texts[c], 0, 0, static_cast<int64_t>(c)));
      BatchKeys keys, wide;
      build_batch_keys(in.data(), static_cast<int64_t>(in.size()), g_settings, &keys);
      build_batch_keys(in.data(), static_cast<int64_t>(in.size()), g_settings, &wide, KeyBuildForm{.wide = true});
      ASSERT_FALSE(keys.wide);
      ASSERT_TRUE(wide.wide);
      ASSERT_EQ(keys.stride, 2);
      ASSERT_EQ(wide.stride, 2);
      EXPECT_EQ(wide.removed, keys.removed);
      SCOPED_TRACE(seeds[0] + " trim " + std::to_string(trim));
      std::vector<int64_t> removed(texts.size(), 0);
      for (int seed = 0; seed < static_cast<int>(seeds.size()); ++seed) {
        const BatchKeyList<uint32_t>& bk = keys.narrow[seed];
        const BatchKeyList<uint64_t>& bw = wide.broad[seed];
        if (g_settings.opt.seeds.span[seed] == 0) {
          EXPECT_EQ(bk.first, nullptr);
          EXPECT_EQ(bw.first, nullptr);
          continue;
        }
        std::vector<std::unique_ptr<Built>> own;
        for (const auto& t : texts) own.push_back(std::make_unique<Built>(t, seed));
        const uint64_t N = uint64_t{1} << g_settings.opt.seeds.weight[seed];
        int64_t total = 0;
        for (uint64_t k = 0; k < N; ++k) {
          std::vector<std::pair<int64_t, int64_t>> want, got;
          for (std::size_t c = 0; c < texts.size(); ++c)
            for (const int64_t p : positions_of(own[c]->kl, k)) want.push_back({static_cast<int64_t>(c), p});
          for (uint32_t o = bk.first[k]; o < bk.first[k + 1]; ++o) got.push_back({bk.slot(o), bk.q_end(o)});
          ASSERT_EQ(got, want) << "seed " << seed << " key " << k;
          got.clear();
          for (uint64_t o = bw.first[k]; o < bw.first[k + 1]; ++o)
            got.push_back({static_cast<int64_t>(bw.slot(o)), static_cast<int64_t>(bw.q_end(o))});
          ASSERT_EQ(got, want) << "64-bit entries, seed " << seed << " key " << k;
          total += static_cast<int64_t>(want.size());
        }
        EXPECT_EQ(bk.first[N], total);
        EXPECT_EQ(bk.kept, total);
        EXPECT_EQ(bw.kept, total);
        EXPECT_EQ(bw.q_end(total), 0u);
        EXPECT_EQ(bk.q_end(total), 0u);
        EXPECT_EQ(bk.slot(total), 0u);
        for (std::size_t c = 0; c < texts.size(); ++c) {
          removed[c] += own[c]->f.counts.nb_keys_removed;
        }
      }
      EXPECT_EQ(keys.removed, removed);
      if (trim > 1) {
        EXPECT_GT(removed[0], 0);
      }
    }
  }
}

// Long texts (enough entries for the index to be placed bucket by bucket) with repeats that the
// trim rule removes, breaking letters, and a seed too light for buckets: the index of one such text,
// and of a batch of pieces of it (each trimmed by its own counts), holds exactly the entries, in the
// order, of each text's own index, in 32-bit and 64-bit entries, with the keys' low bits placed
// inside the entries or beside them.
TEST(KeyList, LongTextsIndexMatchesTheirOwnIndex) {
  std::mt19937 rng(5);
  std::string s;
  for (int i = 0; i < 120000; ++i) s += "ACGT"[rng() % 4];
  const std::string unit = s.substr(1000, 40);
  for (int r = 0; r < 3000; ++r) s += r % 50 == 0 ? "N" + unit : unit;
  for (int i = 0; i < 30000; ++i) s += "ACGTACGN"[rng() % 8];
  const std::vector<std::vector<std::string>> batches = {
      {s}, {s.substr(0, 90000), s.substr(90000, 100000), "ACGTTGCA", s.substr(190000)}};
  for (const auto& batch : batches) {
    std::vector<std::vector<uint8_t>> texts;
    std::vector<Text> in;
    for (const std::string& piece : batch) texts.push_back(codes(piece));
    for (std::size_t c = 0; c < texts.size(); ++c)
      in.push_back(dorv_test::text_of(texts[c], 0, 0, static_cast<int64_t>(c)));
    for (const double trim : {0.6, 1e100}) {
      use_seeds({"###-#@-##@##", "###--#-#--#-###", "##"}, false, trim);
      SCOPED_TRACE(std::to_string(texts.size()) + " texts, trim " + std::to_string(trim));
      for (const KeyBuildForm form : {KeyBuildForm{}, KeyBuildForm{.wide = true}, KeyBuildForm{.side_bits = true},
                                      KeyBuildForm{.wide = true, .side_bits = true}}) {
        SCOPED_TRACE(std::string(form.wide ? "64-bit" : "32-bit") +
                     (form.side_bits ? ", low key bits beside the entries" : ", low key bits inside the entries"));
        BatchKeys keys;
        build_batch_keys(in.data(), static_cast<int64_t>(in.size()), g_settings, &keys, form);
        ASSERT_EQ(keys.stride, texts.size() == 1 ? 1 : 2);
        std::vector<int64_t> removed(texts.size(), 0);
        for (int seed = 0; seed < 3; ++seed) {
          std::vector<std::unique_ptr<Built>> own;
          for (std::size_t c = 0; c < texts.size(); ++c) {
            own.push_back(std::make_unique<Built>(texts[c], seed));
            removed[c] += own[c]->f.counts.nb_keys_removed;
          }
          const uint64_t N = uint64_t{1} << g_settings.opt.seeds.weight[seed];
          for (uint64_t k = 0; k < N; ++k) {
            std::vector<std::pair<int64_t, int64_t>> want, got;
            for (std::size_t c = 0; c < texts.size(); ++c)
              for (const int64_t p : positions_of(own[c]->kl, k)) want.push_back({static_cast<int64_t>(c), p});
            if (form.wide) {
              const BatchKeyList<uint64_t>& bw = keys.broad[seed];
              for (uint64_t o = bw.first[k]; o < bw.first[k + 1]; ++o)
                got.push_back({static_cast<int64_t>(bw.slot(o)), static_cast<int64_t>(bw.q_end(o))});
            } else {
              const BatchKeyList<uint32_t>& bk = keys.narrow[seed];
              for (uint32_t o = bk.first[k]; o < bk.first[k + 1]; ++o) got.push_back({bk.slot(o), bk.q_end(o)});
            }
            ASSERT_EQ(got, want) << "seed " << seed << " key " << k;
          }
        }
        EXPECT_EQ(keys.removed, removed);
        if (trim < 1) {
          EXPECT_GT(removed[0], 0);
        }
      }
    }
  }
}

}  // namespace
}  // namespace dorv
