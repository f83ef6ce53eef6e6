// The filter after regrouping: trinucleotide entropy, mutual information, score threshold and the
// minimal-entropy rule, on records made with the record constructors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "align/trace_stats.h"
#include "common/alphabet.h"
#include "common/table.h"
#include "hits/records_ops.h"
#include "order/filter.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;
using dorv_test::text_of;

using namespace dorv;

namespace {

TEST(TrinucEntropy, Values) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int64_t>> cells;
    double expected;
  };
  std::vector<std::pair<int, int64_t>> all64;
  for (int i = 0; i < 64; ++i) all64.push_back({i, 5});
  const std::vector<Case> cases = {
      {"empty table", {}, 0.0},
      {"one trinucleotide", {{17, 40}}, 0.0},
      {"two equal", {{0, 3}, {63, 3}}, 1.0},
      {"four equal", {{1, 2}, {2, 2}, {3, 2}, {4, 2}}, 2.0},
      {"all 64 equal", all64, 6.0},
      {"one to three", {{5, 1}, {6, 3}}, 0.8112781244591328},
  };
  for (const auto& c : cases) {
    int64_t n[64] = {};
    for (auto [i, v] : c.cells) n[i] = v;
    EXPECT_NEAR(trinuc_entropy(n), c.expected, 1e-12) << c.name;
  }
}

class MutualInformation : public ::testing::Test {
 protected:
  void SetUp() override {
    dorv_test::reset_test_settings();
    g_settings.trinuc_pairs.assign(64 * 64, 0.25);
  }
  void TearDown() override { dorv_test::reset_test_settings(); }
  int64_t n_[64][64] = {};
};

TEST_F(MutualInformation, EmptyTableIsZero) { EXPECT_EQ(trinuc_mutual_information(g_settings, n_), 0.0); }

TEST_F(MutualInformation, DiagonalFromCountsOffDiagonalFromPairTable) {
  n_[0][0] = 1;  // d = 1/2 (count share)
  n_[0][1] = 1;  // d = W[0][1] = 1/4, whatever the count
  // (0.5 ln 0.5 + 0.25 ln 0.25) / ln 2 = -0.5 - 0.5
  EXPECT_NEAR(trinuc_mutual_information(g_settings, n_), -1.0, 1e-12);
  n_[0][1] = 7;  // off-diagonal counts only weigh in the total
  EXPECT_NEAR(trinuc_mutual_information(g_settings, n_),
              (0.125 * std::log(0.125) + 0.25 * std::log(0.25)) / std::log(2.0), 1e-12);
}

TEST_F(MutualInformation, AbsentTrinucleotideContributesNothing) {
  n_[3][3] = 2;
  n_[3][9] = 2;
  g_settings.trinuc_pairs[3 * 64 + 9] = 0.0;  // trinucleotide absent from a file's composition
  const double v = trinuc_mutual_information(g_settings, n_);
  EXPECT_FALSE(std::isnan(v));
  EXPECT_NEAR(v, 0.5 * std::log(0.5) / std::log(2.0), 1e-12);
  // The run's w ln w table gives the same double, with the absent pair first, between, or alone.
  g_settings.trinuc_pair_terms = mutual_information_terms(g_settings.trinuc_pairs);
  EXPECT_EQ(trinuc_mutual_information(g_settings, n_), v);
  n_[3][3] = 0;
  n_[2][7] = 3;
  n_[5][1] = 1;
  g_settings.trinuc_pair_terms.clear();
  const double off_only = trinuc_mutual_information(g_settings, n_);
  g_settings.trinuc_pair_terms = mutual_information_terms(g_settings.trinuc_pairs);
  EXPECT_EQ(trinuc_mutual_information(g_settings, n_), off_only);
  n_[2][7] = n_[5][1] = 0;
  EXPECT_EQ(trinuc_mutual_information(g_settings, n_), 0.0);
}

// A strand work record and single-tuple records over a small text.
class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dorv_test::reset_test_settings();
    g_settings.trinuc_pairs.assign(64 * 64, 1.0 / 4096);
    g_settings.opt.min_entropy = 0.0;
    g_settings.opt.sort_criterion = 2;  // the sort reads the mutual information: the filter computes it
    f_ = Feature{};
    f_.settings = &g_settings;
    f_.filter = &work_;
    f_.min_score = 100;
    // 40 letters ACGTACGT...: every aligned trinucleotide is one of ACG, CGT, GTA, TAC.
    for (int i = 0; i < 40; ++i) {
      query_.push_back(static_cast<uint8_t>(i % 4));
      subject_.push_back(static_cast<uint8_t>(i % 4));
    }
  }
  void TearDown() override { dorv_test::reset_test_settings(); }
  // An exact-match record of one tuple: query [q, q + n), subject [s, s + n).
  MA* make(int64_t q, int64_t s, int64_t n, int64_t score) {
    TupleList* chain = CreateTupleList();
    Tuple* t = CreateTuple(s + n, s - q, n);
    t->next = nullptr;
    chain->first = t;
    chain->next = nullptr;
    head_.next = chain;
    MA* x = CreateMA(q, s, q + n, s + n, chain, nullptr, t, t, score, &f_);
    TupleList* tail = chain;
    FreeTupleList(&chain, &head_, &tail);  // the emptied chain
    return x;
  }
  // Inputs whose one subject chunk is subject_ (the query text is f_.text).
  Inputs inputs() {
    f_.text = text_of(query_, 0);
    Inputs in;
    in.nb_files = 2;
    in.seq2.data = subject_.data();
    in.seq2.size = static_cast<int64_t>(subject_.size());
    in.seq2.nbchunks = 1;
    in.seq2.chunksize = {in.seq2.size};
    in.seq2.chunkstart = {0};
    return in;
  }
  FilterWork work_{};
  TupleList head_{};  // list head the chains hang from while their record is made
  Feature f_{};
  std::vector<uint8_t> query_, subject_;
};

TEST_F(FilterTest, ScoreThreshold) {
  MA* at = make(0, 0, 38, 100);
  MA* above = make(0, 0, 38, 101);
  EXPECT_TRUE(filter_MA(&f_, at, text_of(query_, 0), text_of(subject_, 1)));
  EXPECT_FALSE(filter_MA(&f_, above, text_of(query_, 0), text_of(subject_, 1)));
  f_.ma_first = f_.ma_last = nullptr;
  FreeMA(at);
  FreeMA(above);
}

TEST_F(FilterTest, StatisticsEntropyAndMutualInformation) {
  MA* x = make(0, 0, 38, 500);
  x->transitions = 77;  // stale counters are cleared before the trace
  x->gaps = 5;
  for (int k = 0; k < 64; ++k) work_.trinuc_counts[1][k] = 1000;
  EXPECT_FALSE(filter_MA(&f_, x, text_of(query_, 0), text_of(subject_, 1)));
  EXPECT_EQ(x->transitions, 0);
  EXPECT_EQ(x->transversions, 0);
  EXPECT_EQ(x->gaps, 0);
  // 36 trinucleotides per table, four kinds, 9 each: 2 bits; the pair table is diagonal.
  EXPECT_NEAR(x->entropy, 2.0f, 1e-6);
  EXPECT_NEAR(x->mutual_information, -2.0f, 1e-6);
  f_.ma_first = f_.ma_last = nullptr;
  FreeMA(x);
}

// Only a run whose output depends on the mutual information (its sort, or the partial results files
// of a shard, which carry it) gets the value; any other run leaves the pair table alone and the
// records at 0, and its other statistics are those of the run that computes it.
TEST_F(FilterTest, MutualInformationOnlyWhenTheRunReadsIt) {
  const struct {
    int64_t criterion, shard_count;
    const char* partial;
    bool read;
  } cases[] = {{2, 0, "", true}, {0, 0, "", false}, {1, 0, "", false}, {3, 0, "", false},
               {0, 2, "part.1", true}, {0, 0, "part.1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.criterion << " " << c.shard_count << " " << c.partial);
    g_settings.opt.sort_criterion = c.criterion;
    g_settings.opt.shard_count = c.shard_count;
    g_settings.opt.partial_name = c.partial;
    EXPECT_EQ(mutual_information_read(g_settings.opt), c.read);
    FilterWork fresh{};
    Feature g{};
    g.settings = &g_settings;
    g.filter = &fresh;
    g.min_score = 100;
    MA* x = make(0, 0, 38, 500);
    EXPECT_FALSE(filter_MA(&g, x, text_of(query_, 0), text_of(subject_, 1)));
    EXPECT_NEAR(x->entropy, 2.0f, 1e-6);
    EXPECT_EQ(x->mutual_information != 0.0f, c.read);
    EXPECT_EQ(fresh.pair_total != 0, c.read);
    f_.ma_first = f_.ma_last = nullptr;
    FreeMA(x);
  }
}

// The filter reuses the Feature's pair table from record to record: a record filtered after
// another one gets the values it gets on a fresh table, and the w ln w table made once per run
// gives the same value as computing each term.
TEST_F(FilterTest, SuccessiveRecordsAndTheTermTableGiveTheSameValues) {
  auto fresh_values = [&](int64_t q, int64_t s) {
    FilterWork fresh{};
    Feature g{};
    g.settings = &g_settings;
    g.filter = &fresh;
    g.min_score = 100;
    MA* x = make(q, s, 38, 500);
    EXPECT_FALSE(filter_MA(&g, x, text_of(query_, 0), text_of(subject_, 1)));
    const std::pair<float, float> v{x->entropy, x->mutual_information};
    f_.ma_first = f_.ma_last = nullptr;
    FreeMA(x);
    return v;
  };
  const auto plain = fresh_values(0, 0);
  const auto shifted = fresh_values(0, 1);  // off-diagonal pair cells
  EXPECT_NE(plain.second, shifted.second);

  MA* a = make(0, 1, 38, 500);
  MA* b = make(0, 0, 38, 500);
  EXPECT_FALSE(filter_MA(&f_, a, text_of(query_, 0), text_of(subject_, 1)));
  EXPECT_FALSE(filter_MA(&f_, b, text_of(query_, 0), text_of(subject_, 1)));
  EXPECT_EQ(a->mutual_information, shifted.second);
  EXPECT_EQ(b->entropy, plain.first);
  EXPECT_EQ(b->mutual_information, plain.second);
  // With the task's scratch the cells of the record before are cleared from its list; a record
  // filtered without it in between leaves the list stale, and the walk over the marks takes over.
  FilterPool pool;
  const struct {
    bool with_pool;
    MA* x;
    std::pair<float, float> expected;
  } steps[] = {{true, a, shifted}, {true, b, plain}, {true, a, shifted}, {false, b, plain},
               {true, a, shifted}, {true, a, shifted}, {false, a, shifted}, {true, b, plain},
               {true, b, plain},   {false, b, plain},   {true, b, plain},    {true, b, plain}};
  for (const auto& st : steps) {
    f_.filter_pool = st.with_pool ? &pool : nullptr;
    EXPECT_FALSE(filter_MA(&f_, st.x, text_of(query_, 0), text_of(subject_, 1)));
    EXPECT_EQ(st.x->entropy, st.expected.first);
    EXPECT_EQ(st.x->mutual_information, st.expected.second);
  }
  f_.filter_pool = nullptr;

  g_settings.trinuc_pair_terms = mutual_information_terms(g_settings.trinuc_pairs);
  EXPECT_FALSE(filter_MA(&f_, a, text_of(query_, 0), text_of(subject_, 1)));
  EXPECT_EQ(a->mutual_information, shifted.second);
  EXPECT_EQ(static_cast<float>(trinuc_mutual_information(g_settings, work_.pair_counts)), shifted.second);
  g_settings.trinuc_pair_terms.clear();
  f_.ma_first = f_.ma_last = nullptr;
  FreeMA(a);
  FreeMA(b);
}

// The values the filter stores are those of the tables it counted: the least of the three
// entropies and the mutual information, computed again from the tables alone, bit for bit; also
// when the terms come from the task's cache, filled by the records before (later rounds).
TEST_F(FilterTest, StoredValuesAreThoseOfTheCountedTables) {
  g_settings.trinuc_pairs[2 * 64 + 11] = 0.0;
  g_settings.trinuc_pair_terms = mutual_information_terms(g_settings.trinuc_pairs);
  const struct { int64_t q, s, n; } cases[] = {{0, 0, 38}, {0, 1, 38}, {1, 3, 36}, {2, 0, 30}, {0, 2, 5}};
  FilterPool pool;
  for (int round = 0; round < 3; ++round) {
    f_.filter_pool = round == 0 ? nullptr : &pool;
    for (const auto& c : cases) {
      MA* x = make(c.q, c.s, c.n, 500);
      EXPECT_FALSE(filter_MA(&f_, x, text_of(query_, 0), text_of(subject_, 1)));
      const double e = std::min({trinuc_entropy(work_.trinuc_counts[0]), trinuc_entropy(work_.trinuc_counts[1]),
                                 trinuc_entropy(work_.trinuc_counts[2])});
      EXPECT_EQ(x->entropy, static_cast<float>(e)) << c.q << " " << c.s;
      EXPECT_EQ(x->mutual_information, static_cast<float>(trinuc_mutual_information(g_settings, work_.pair_counts)))
          << c.q << " " << c.s;
      f_.ma_first = f_.ma_last = nullptr;
      FreeMA(x);
    }
  }
  f_.filter_pool = nullptr;
  g_settings.trinuc_pair_terms.clear();
}

TEST_F(FilterTest, MinimalEntropy) {
  struct Case {
    const char* name;
    int64_t size;
    double min_entropy;
    bool dropped;
  };
  const Case cases[] = {
      {"entropy 2 against 1.99", 38, 1.99, false},
      {"entropy 2 against 2.01", 38, 2.01, true},
      {"no trinucleotide: entropy 0 against 0.1", 2, 0.1, true},
      {"no trinucleotide: entropy 0 against 0", 2, 0.0, false},
  };
  for (const auto& c : cases) {
    g_settings.opt.min_entropy = c.min_entropy;
    MA* x = make(0, 0, c.size, 500);
    EXPECT_EQ(filter_MA(&f_, x, text_of(query_, 0), text_of(subject_, 1)), c.dropped) << c.name;
    f_.ma_first = f_.ma_last = nullptr;
    FreeMA(x);
  }
}

TEST_F(FilterTest, ListKeepsSurvivorsInOrder) {
  const std::vector<int64_t> scores = {100, 300, 50, 200, 100};
  std::vector<MA*> made;
  for (int64_t s : scores) made.push_back(make(0, 0, 38, s));
  ASSERT_EQ(f_.ma_first, made[0]);
  filter_MA_list(&f_, inputs());
  ASSERT_EQ(f_.ma_first, made[1]);
  EXPECT_EQ(made[1]->next, made[3]);
  EXPECT_EQ(f_.ma_last, made[3]);
  EXPECT_EQ(made[3]->next, nullptr);

  f_.min_score = 1000;  // nothing survives
  filter_MA_list(&f_, inputs());
  EXPECT_EQ(f_.ma_first, nullptr);
  EXPECT_EQ(f_.ma_last, nullptr);
}

// With several stage threads the records are traced in parallel: the same survivors in the same
// order, with the same statistics, as the one-thread pass, whatever the number of threads.
TEST_F(FilterTest, SeveralThreadsKeepTheOneThreadResult) {
  struct Survivor {
    std::size_t index;
    float entropy, mutual_information;
    int64_t mismatches, mutations0;
    bool operator==(const Survivor&) const = default;
  };
  g_settings.opt.min_entropy = 0.5;
  FilterPool pool;
  f_.filter_pool = &pool;
  auto run = [&](int64_t threads) {
    g_settings.filter_threads = threads;
    std::vector<MA*> made;
    for (int i = 0; i < 301; ++i) {
      const int64_t size = i % 7 == 0 ? 2 : 10 + i % 25;  // size 2: no trinucleotide, entropy 0
      const int64_t score = i % 5 == 0 ? 100 : 150 + i;   // 100: at the threshold
      made.push_back(make(i % 3, (i / 3) % 4, size, score));
    }
    filter_MA_list(&f_, inputs());
    std::vector<Survivor> kept;
    for (MA* x = f_.ma_first; x; x = x->next) {
      const std::size_t index = static_cast<std::size_t>(std::find(made.begin(), made.end(), x) - made.begin());
      kept.push_back(
          Survivor{index, x->entropy, x->mutual_information, x->transitions + x->transversions, x->mutations[0]});
      if (!x->next) {
        EXPECT_EQ(f_.ma_last, x);
      }
    }
    for (MA* x = f_.ma_first; x;) {
      MA* next = x->next;
      FreeMA(x);
      x = next;
    }
    f_.ma_first = f_.ma_last = nullptr;
    return kept;
  };
  const std::vector<Survivor> one = run(1);
  ASSERT_GT(one.size(), 40u);  // dropped: at the threshold, no trinucleotide, mismatches only
  ASSERT_LT(one.size(), 301u);
  for (int64_t threads : {2, 3, 8}) EXPECT_TRUE(run(threads) == one) << threads << " threads";
  g_settings.filter_threads = 1;
}

}  // namespace
