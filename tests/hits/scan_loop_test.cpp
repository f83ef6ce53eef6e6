// The three scanning loops end to end with the real alignment builder: every seed hit that the
// loop filters admit is processed (checked against a brute-force enumeration), keys broken by
// flagged letters, the tandem and reverse filters, clean tables between subject chunks (list and
// full-refill paths), progress-mark budgets, and the state a loop leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/messages.h"
#include "hits/records_ops.h"
#include "hits/scan_engine.h"
#include "hits/scan_progress.h"
#include "scan_support.h"
#include "seed/keylist.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

namespace dorv {
namespace {

using dorv_scan_test::codes;
using dorv_scan_test::query_of;
using dorv_scan_test::ref_excluded;
using dorv_scan_test::ref_key;
using dorv_scan_test::setup_run;
using dorv_scan_test::subject_inputs;

struct LoopFeature {
  Feature f{};
  LoopFeature() {
    f.settings = &g_settings;
    f.buffer01 = static_cast<int64_t*>(xcalloc(kBuffer01Cells, sizeof(int64_t), "buffer01", "test"));
    f.buffer01_cells = kBuffer01Cells;
    f.MAcount = static_cast<int64_t*>(xcalloc(64, sizeof(int64_t), "MAcount", "test"));
    f.min_score = 40;
    f.nb_marks = 0;
  }
  ~LoopFeature() {
    while (f.ma_first) {
      MA* next = f.ma_first->next;
      FreeMA(f.ma_first);
      f.ma_first = next;
    }
    std::free(f.buffer01);
    std::free(f.MAcount);
  }
};

std::vector<uint8_t> revcomp(const std::vector<uint8_t>& t) {
  std::vector<uint8_t> r(t.rbegin(), t.rend());
  for (auto& c : r) c = kComplement[c];
  return r;
}

// Seed hits the loop must process: subject windows against query windows of equal key (simple
// words excluded), with the occurrence filter of the loop (q_end ascending, so a filter that
// fails ends the walk exactly as it excludes).
enum class Filter { kAll, kReverse, kTandem };
int64_t brute_hits(const std::vector<uint8_t>& q, const uint8_t* s, int64_t Ls, Filter filter, int64_t T) {
  const Seeds& sd = g_settings.opt.seeds;
  const int64_t Lq = static_cast<int64_t>(q.size());
  int64_t n = 0;
  for (int i = 0; i < sd.nb; ++i) {
    const std::string& p = sd.pattern[i];
    const int64_t w = sd.span[i];
    if (w == 0) continue;
    std::vector<std::pair<uint64_t, int64_t>> qk;
    for (int64_t v = 0; v + w <= Lq; ++v) {
      uint64_t k = 0;
      if (ref_key(p, q.data(), v, &k) && !ref_excluded(p, sd.weight[i], q.data(), v)) qk.push_back({k, v + w});
    }
    for (int64_t s0 = 0; s0 + w <= Ls; ++s0) {
      uint64_t k = 0;
      if (!ref_key(p, s, s0, &k)) continue;
      const int64_t s_end = s0 + w;
      for (const auto& [key, q_end] : qk) {
        if (key != k) continue;
        if (filter == Filter::kReverse && !(q_end < Lq - s_end)) continue;
        if (filter == Filter::kTandem && !(q_end < s_end - T)) continue;
        ++n;
      }
    }
  }
  return n;
}

// A random sequence with a repeat, an inverted repeat, N runs, IUPAC codes and lower case.
std::string test_sequence(unsigned seed, int n) {
  std::mt19937 rng(seed);
  const std::string acgt = "ACGT";
  std::string s;
  for (int i = 0; i < n; ++i) s += acgt[rng() % 4];
  s += s.substr(50, 120);  // direct repeat
  std::string inv = s.substr(200, 100);
  for (auto& c : inv) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  s += std::string(inv.rbegin(), inv.rend());  // inverted repeat
  s += s.substr(10, 60);
  for (int i = 0; i < 12; ++i) s[rng() % s.size()] = "NRYKWnrya"[rng() % 9];
  for (int i = 0; i < 40; ++i) s[rng() % s.size()] = static_cast<char>(std::tolower(s[rng() % s.size()]));
  return s;
}

// A loop hands every chain to the builder and releases its list head and tables on return.
void expect_clean_end(const Feature& f) {
  EXPECT_EQ(f.tl_first, nullptr);
  EXPECT_EQ(f.tl_last, nullptr);
  EXPECT_EQ(f.last_tuple_ptr_with_diag, nullptr);
  EXPECT_EQ(f.counts.nb_align_tested, f.counts.nb_chains_built);  // every chain reached the builder once
}

struct SeedCase {
  std::vector<std::string> seeds;
  bool lowercase;
  int64_t criterion;
};

const std::vector<SeedCase> kSeedCases = {
    {{"###-#@-##@##", "###--#-#--#-###"}, false, 2},
    {{"###-#@-##@##", "###--#-#--#-###"}, true, 2},
    {{"###-#@-##@##", "###--#-#--#-###"}, false, 1},
    {{"#@#@##", "", "#######-------------------------------#"}, false, 2},  // empty and long seeds
    {{"##@##@##"}, true, 1},
};

TEST(ScanLoops, SingleHitsOfAllThreeLoopsMatchBruteForce) {
  for (size_t ci = 0; ci < kSeedCases.size(); ++ci) {
    const SeedCase& sc = kSeedCases[ci];
    setup_run(sc.seeds, 40, 3, sc.lowercase);
    g_settings.opt.hit_criterion = sc.criterion;
    const auto text = codes(test_sequence(11 + static_cast<unsigned>(ci), 500));
    const auto other = codes(test_sequence(11 + static_cast<unsigned>(ci), 300).substr(40));
    const int64_t L = static_cast<int64_t>(text.size());
    SCOPED_TRACE(ci);
    {  // query against a second text of two chunks (the second one shorter than most spans)
      std::vector<uint8_t> second = other;
      second.insert(second.end(), text.begin(), text.begin() + 9);
      const int64_t sizes[2] = {static_cast<int64_t>(other.size()), 9};
      const int64_t starts[2] = {0, static_cast<int64_t>(other.size())};
      LoopFeature lf;
      Assemble(query_of(text.data(), L),
               subject_inputs(second.data(), static_cast<int64_t>(second.size()), 2, sizes, starts), &lf.f);
      const int64_t expected = brute_hits(text, second.data(), sizes[0], Filter::kAll, 0) +
                               brute_hits(text, second.data() + starts[1], sizes[1], Filter::kAll, 0);
      EXPECT_EQ(lf.f.counts.nb_single_hits, expected);
      EXPECT_GT(expected, 0);
      EXPECT_EQ(lf.f.diag_offset, L);
      EXPECT_EQ(lf.f.subject_chunk, 2);
      expect_clean_end(lf.f);
    }
    {
      const auto rev = revcomp(text);
      LoopFeature lf;
      AssembleSelfReverse(query_of(rev.data(), L, 1), query_of(text.data(), L), &lf.f);
      const int64_t expected = brute_hits(rev, text.data(), L, Filter::kReverse, 0);
      EXPECT_EQ(lf.f.counts.nb_single_hits, expected);
      EXPECT_GT(expected, 0);
      EXPECT_EQ(lf.f.diag_offset, L);
      expect_clean_end(lf.f);
    }
    for (int64_t T : {16, 0, 119, 120}) {
      g_settings.opt.tandem = T;
      LoopFeature lf;
      AssembleSelf(query_of(text.data(), L), &lf.f);
      const int64_t expected = brute_hits(text, text.data(), L, Filter::kTandem, T);
      EXPECT_EQ(lf.f.counts.nb_single_hits, expected) << "T " << T;
      EXPECT_GT(expected, 0);
      EXPECT_EQ(lf.f.diag_offset, 0);
      expect_clean_end(lf.f);
    }
  }
}

// The direct repeat at distance 450 of test_sequence shows the tandem bound on one diagonal.
TEST(ScanLoops, TandemDistanceExcludesDiagonalsUpToT) {
  setup_run({"###-#@-##@##", "###--#-#--#-###"}, 40, 3);
  std::mt19937 rng(5);
  std::string x;
  for (int i = 0; i < 80; ++i) x += "ACGT"[rng() % 4];
  const auto text = codes(x + x);  // the copy lies on diagonal 80 only
  int64_t hits[3] = {};
  const int64_t Ts[3] = {0, 79, 80};
  for (int k = 0; k < 3; ++k) {
    g_settings.opt.tandem = Ts[k];
    LoopFeature lf;
    AssembleSelf(query_of(text.data(), static_cast<int64_t>(text.size())), &lf.f);
    hits[k] = lf.f.counts.nb_single_hits;
    EXPECT_EQ(hits[k], brute_hits(text, text.data(), 160, Filter::kTandem, Ts[k]));
  }
  EXPECT_GT(hits[1], 0);
  EXPECT_EQ(hits[2], 0);  // every hit of the copy has d = 80 <= T
  EXPECT_GE(hits[0], hits[1]);
}

// A stretch X + revcomp(X) is its own reverse complement: the reverse loop sees its words at
// q_end = Lq - s_end (the boundary, excluded) and an inverted repeat on both sides of the middle
// (one copy of each symmetric pair kept).
TEST(ScanLoops, ReverseFilterKeepsOneOfEachSymmetricPair) {
  setup_run({"###-#@-##@##", "###--#-#--#-###"}, 40, 3);
  std::mt19937 rng(21);
  auto rnd = [&](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "ACGT"[rng() % 4];
    return r;
  };
  auto rc = [](const std::string& x) {
    std::string r(x.rbegin(), x.rend());
    for (auto& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
  };
  const std::string x = rnd(20), y = rnd(25);
  const std::string texts[2] = {rnd(30) + x + rc(x) + rnd(30), rnd(10) + y + rnd(40) + rc(y) + rnd(7)};
  for (int k = 0; k < 2; ++k) {
    const auto text = codes(texts[k]);
    const int64_t L = static_cast<int64_t>(text.size());
    const auto rev = revcomp(text);
    LoopFeature lf;
    AssembleSelfReverse(query_of(rev.data(), L, 1), query_of(text.data(), L), &lf.f);
    const int64_t kept = brute_hits(rev, text.data(), L, Filter::kReverse, 0);
    const int64_t all = brute_hits(rev, text.data(), L, Filter::kAll, 0);
    EXPECT_EQ(lf.f.counts.nb_single_hits, kept);
    EXPECT_GT(kept, 0);
    // Every hit off the boundary has a mirrored copy; only the palindrome has boundary hits.
    if (k == 0)
      EXPECT_GT(all, 2 * kept);
    else
      EXPECT_EQ(all, 2 * kept);
  }
}

// A flagged letter anywhere in the span, the joker position included, suppresses the seed.
TEST(ScanLoops, FlaggedLetterInsideTheSpanBreaksTheKey) {
  struct Case {
    char at_joker;
    bool lowercase;
    int64_t hits;
  };
  const std::vector<Case> cases = {{'G', false, 1}, {'N', false, 0}, {'K', false, 0},
                                   {'a', false, 1}, {'a', true, 0},  {'R', false, 1}};
  const std::string word = "ACTGTGCATGCA";  // seed 0 joker at offset 3
  for (const auto& c : cases) {
    setup_run({"###-#@-##@##"}, 40, 3, c.lowercase);
    std::string sw = word;
    sw[3] = c.at_joker;
    const auto q = codes(word);
    const auto s = codes(sw);
    const int64_t size = 12, start = 0;
    LoopFeature lf;
    Assemble(query_of(q.data(), 12), subject_inputs(s.data(), 12, 1, &size, &start), &lf.f);
    EXPECT_EQ(lf.f.counts.nb_single_hits, c.hits) << c.at_joker << c.lowercase;
  }
}

// Two identical subject chunks give exactly twice the counts of one: nothing recorded in the
// first chunk leaks into the second, through the used-diagonal list or, past 65535 recorded
// hits, through the full refill.
TEST(ScanLoops, EachSubjectChunkStartsFromCleanTables) {
  struct Case {
    std::string seed;
    int64_t length;
  };
  const std::vector<Case> cases = {{"###-#@-##@##", 3000}, {"#", 600}};  // ~100 vs ~90000 records
  for (const auto& c : cases) {
    for (int64_t crit : {1, 2}) {
      setup_run({c.seed}, 40, 3);
      g_settings.opt.hit_criterion = crit;
      std::mt19937 rng(3);
      std::string x;
      for (int64_t i = 0; i < c.length; ++i) x += "ACGT"[rng() % 4];
      const auto q = codes(x);
      std::string y = x.substr(0, static_cast<size_t>(c.length / 2));
      for (int i = 0; i < 60; ++i) y[rng() % y.size()] = 'A';
      const auto chunk = codes(y);
      std::vector<uint8_t> two = chunk;
      two.insert(two.end(), chunk.begin(), chunk.end());
      const int64_t n = static_cast<int64_t>(chunk.size());
      const int64_t sizes[2] = {n, n}, starts[2] = {0, n};
      LoopFeature one, both;
      Assemble(query_of(q.data(), c.length), subject_inputs(chunk.data(), n, 1, sizes, starts), &one.f);
      Assemble(query_of(q.data(), c.length), subject_inputs(two.data(), 2 * n, 2, sizes, starts), &both.f);
      SCOPED_TRACE(c.seed + " c" + std::to_string(crit));
      EXPECT_GT(one.f.counts.nb_chains_built, 0);
      EXPECT_EQ(both.f.counts.nb_single_hits, 2 * one.f.counts.nb_single_hits);
      EXPECT_EQ(both.f.counts.nb_chains_built, 2 * one.f.counts.nb_chains_built);
      EXPECT_EQ(both.f.counts.nb_single_hit_tests, 2 * one.f.counts.nb_single_hit_tests);
      EXPECT_EQ(both.f.counts.nb_single_hit_exts, 2 * one.f.counts.nb_single_hit_exts);
      EXPECT_EQ(both.f.counts.nb_align_detected, 2 * one.f.counts.nb_align_detected);
      expect_clean_end(both.f);
    }
  }
}

// What a scan leaves in a record that shows its hits, chains and builds: the counters, the -O
// histogram and the alignments with their tuples.
std::string scan_outcome(const Feature& f) {
  std::string out;
  auto add = [&](const char* name, int64_t v) { out += std::string(name) + "=" + std::to_string(v) + " "; };
  add("hits", f.counts.nb_single_hits);
  add("tests", f.counts.nb_single_hit_tests);
  add("exts", f.counts.nb_single_hit_exts);
  add("chains", f.counts.nb_chains_built);
  add("tested", f.counts.nb_align_tested);
  add("detected", f.counts.nb_align_detected);
  add("removed", f.counts.nb_keys_removed);
  add("threshold", f.min_score);
  add("marks", f.nb_marks);
  out += "\nhistogram";
  for (int k = 0; k < 64; ++k)
    if (f.MAcount[k]) out += " " + std::to_string(k) + ":" + std::to_string(f.MAcount[k]);
  for (const MA* m = f.ma_first; m; m = m->next) {
    out += "\nMA " + std::to_string(m->left1) + "," + std::to_string(m->right1) + " " + std::to_string(m->left2) +
           "," + std::to_string(m->right2) + " score " + std::to_string(m->score) + " chunks " +
           std::to_string(m->chunk1) + "/" + std::to_string(m->chunk2) + " tuples";
    for (const Tuple* t = m->tuples; t; t = t->next)
      out += " " + std::to_string(t->end) + ":" + std::to_string(t->diag) + ":" + std::to_string(t->size);
  }
  return out;
}

// One walk of the subject for several query chunks gives every chunk exactly the scan of it alone:
// the same hits, chains, alignments, -O counts, raised threshold, trimmed keys and progress marks,
// whatever the other chunks of the batch hold (their own thresholds, a chunk shorter than the spans,
// a chunk whose repeated word is trimmed, subject chunks of both sizes).
TEST(ScanLoops, BatchOfQueryChunksGivesEachChunkItsOwnScan) {
  struct Case {
    int64_t criterion;
    double trim;
    int64_t output_limit;
  };
  const Case cases[] = {{2, 0.0, 1000000}, {1, 0.0, 1000000}, {2, 0.5, 1000000}, {2, 0.0, 2}};
  for (const Case& c : cases) {
    setup_run({"###-#@-##@##", "###--#-#--#-###", "##@##@##"}, 40, 3);
    g_settings.opt.hit_criterion = c.criterion;
    g_settings.opt.trim = c.trim;
    g_settings.opt.nb_output = c.output_limit;
    g_settings.dots = {3, 5, 0, 4};
    std::vector<std::vector<uint8_t>> queries = {codes(test_sequence(21, 900)), codes(test_sequence(22, 400)),
                                                 codes("ACGTACG"), codes(test_sequence(23, 600))};
    std::string repeated;
    for (int i = 0; i < 40; ++i) repeated += "GATTACAGATCCATGC";
    const auto rep = codes(repeated);
    queries[3].insert(queries[3].begin() + 100, rep.begin(), rep.end());
    const int64_t thresholds[4] = {40, 60, 40, 35};
    std::vector<uint8_t> subject = codes(test_sequence(21, 700).substr(30));
    const int64_t first_size = static_cast<int64_t>(subject.size());
    for (const auto& q : {queries[1], queries[3]}) subject.insert(subject.end(), q.begin() + 20, q.begin() + 300);
    subject.insert(subject.end(), rep.begin(), rep.end());
    const int64_t sizes[2] = {first_size, static_cast<int64_t>(subject.size()) - first_size};
    const int64_t starts[2] = {0, first_size};
    const Inputs in = subject_inputs(subject.data(), static_cast<int64_t>(subject.size()), 2, sizes, starts);
    SCOPED_TRACE("criterion " + std::to_string(c.criterion) + " trim " + std::to_string(c.trim) + " -O " +
                 std::to_string(c.output_limit));

    std::vector<std::string> alone;
    for (std::size_t k = 0; k < queries.size(); ++k) {
      LoopFeature lf;
      lf.f.min_score = thresholds[k];
      lf.f.query_chunk = static_cast<int64_t>(k);
      const Text q = dorv_test::text_of(queries[k].data(), static_cast<int64_t>(queries[k].size()), 0, 0,
                                        static_cast<int64_t>(k));
      Assemble(q, in, &lf.f);
      alone.push_back(scan_outcome(lf.f));
    }
    for (int64_t first : {0, 1, 2}) {  // the whole subject, its second chunk only, the whole with 64-bit keys
      std::vector<LoopFeature> lfs(queries.size());
      std::vector<Feature*> fs;
      std::vector<Text> texts;
      for (std::size_t k = 0; k < queries.size(); ++k) {
        Feature& f = lfs[k].f;
        f.min_score = thresholds[k];
        f.query_chunk = static_cast<int64_t>(k);
        f.text = dorv_test::text_of(queries[k].data(), static_cast<int64_t>(queries[k].size()), 0, 0,
                                    static_cast<int64_t>(k));
        fs.push_back(&f);
        texts.push_back(f.text);
      }
      BatchKeys keys;
      build_batch_keys(texts.data(), static_cast<int64_t>(texts.size()), g_settings, &keys, first == 2);
      std::vector<std::string> sinks(queries.size());
      std::vector<std::string*> sink_ptrs;
      for (auto& sk : sinks) sink_ptrs.push_back(&sk);
      AssembleBatch(keys, fs.data(), sink_ptrs.data(), static_cast<int64_t>(fs.size()), in, first == 1 ? 1 : 0, 2);
      set_message_sink(nullptr);
      for (std::size_t k = 0; k < queries.size(); ++k) {
        lfs[k].f.counts.nb_keys_removed += keys.removed[k];
        expect_clean_end(lfs[k].f);
        if (first != 1) {
          EXPECT_EQ(scan_outcome(lfs[k].f), alone[k]) << "chunk " << k << (first == 2 ? ", 64-bit keys" : "");
        } else {  // against the second subject chunk alone
          LoopFeature lf;
          lf.f.min_score = thresholds[k];
          lf.f.query_chunk = static_cast<int64_t>(k);
          AssembleRange(texts[k], in, 1, 2, &lf.f);
          EXPECT_EQ(scan_outcome(lfs[k].f), scan_outcome(lf.f)) << "chunk " << k << ", second subject chunk";
        }
      }
      if (first == 0) {
        EXPECT_NE(alone[0].find("\nMA "), std::string::npos);
        if (c.trim > 0) {
          EXPECT_EQ(alone[3].find("removed=0 "), std::string::npos) << alone[3];
        }
        int raised = 0;
        for (std::size_t k = 0; k < queries.size(); ++k)
          raised += alone[k].find("threshold=" + std::to_string(thresholds[k]) + " ") == std::string::npos;
        EXPECT_EQ(raised > 0, c.output_limit < 10);
      }
    }
  }
}

TEST(ScanProgress, BudgetsAndNeverMoreMarks) {
  const std::vector<int64_t> dots = {5, 7, 9};
  struct Case {
    int64_t selected, reverse, query_chunk, done, total;
    size_t marks;
  };
  const std::vector<Case> cases = {
      {1, 2, 0, 100, 100, 40}, {1, 0, 0, 100, 100, 80}, {2, 1, 1, 100, 100, 80},
      {0, 2, 1, 100, 100, 7},  {0, 2, 2, 300, 100, 9},  // done past total: still the budget
      {1, 0, 0, 50, 100, 40},  {1, 0, 0, 49, 100, 40},  {1, 0, 0, 0, 100, 0},
  };
  for (const auto& c : cases) {
    dorv_test::reset_test_settings();
    g_settings.opt.selected_chunk = c.selected;
    g_settings.opt.reverse = c.reverse;
    g_settings.dots = dots;
    Feature f{};
    f.settings = &g_settings;
    f.query_chunk = c.query_chunk;
    testing::internal::CaptureStderr();
    ShowProgress(c.done, c.total, &f);
    ShowProgress(c.done, c.total, &f);  // a repeated call adds nothing
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(c.marks, '.')) << c.selected << " " << c.done;
    EXPECT_EQ(f.nb_marks, static_cast<int64_t>(c.marks));
  }
}

// Marks through a loop: flushes at 0, 16384, 32768 and the end; the marks reach the budget.
// A subject chunk shorter than every span still gets its marks and its final flush.
TEST(ScanProgress, LoopsPrintTheirBudget) {
  setup_run({"###-#@-##@##", "###--#-#--#-###"}, 40, 3);
  g_settings.opt.selected_chunk = 1;
  g_settings.opt.reverse = 0;
  std::mt19937 rng(9);
  std::string x;
  for (int i = 0; i < 40000; ++i) x += "ACGT"[rng() % 4];
  const auto text = codes(x);
  {
    LoopFeature lf;
    testing::internal::CaptureStderr();
    AssembleSelf(query_of(text.data(), 40000), &lf.f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(80, '.'));
  }
  {
    g_settings.opt.reverse = 2;
    LoopFeature lf;
    const int64_t sizes[2] = {5, 3}, starts[2] = {0, 5};
    testing::internal::CaptureStderr();
    Assemble(query_of(text.data(), 1000), subject_inputs(text.data(), 8, 2, sizes, starts, true), &lf.f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(40, '.'));
    EXPECT_EQ(lf.f.counts.nb_single_hits, 0);
    EXPECT_EQ(lf.f.subject_chunk, 2);
    expect_clean_end(lf.f);
  }
}

}  // namespace
}  // namespace dorv
