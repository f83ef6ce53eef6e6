// The statistics consumer: letter classes, codon-position counts, gap counters and the three
// trinucleotide keys, on hand-built records; then consistency of the counters over random records.
#include "align/trace_stats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "align/trace_fixture.h"
#include "align/trace_walk.h"
#include "common/feature.h"

namespace trace_test {
namespace {

class Stats : public TraceWorld {
 protected:
  void SetUp() override {
    TraceWorld::SetUp();
    f = std::make_unique<dorv::FilterWork>();
  }
  int64_t table_sum(int t) const {
    int64_t n = 0;
    for (int k = 0; k < 64; ++k) n += f->trinuc_counts[t][k];
    return n;
  }
  int64_t pair_sum() const {
    int64_t n = 0;
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b < 64; ++b) n += f->pair_counts[a][b];
    return n;
  }
  std::unique_ptr<dorv::FilterWork> f;
};

TEST_F(Stats, LetterClasses) {
  struct Case {
    char x, y;
    int64_t transitions, transversions;
  } cases[] = {
      {'A', 'G', 1, 0}, {'C', 'T', 1, 0}, {'U', 'C', 1, 0}, {'g', 'a', 1, 0}, {'N', 'R', 1, 0}, {'A', 'C', 0, 1},
      {'N', 'A', 0, 1}, {'T', 'G', 0, 1}, {'a', 'A', 0, 0}, {'U', 'T', 0, 0}, {'u', 't', 0, 0}, {'c', 'C', 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " against " << c.y);
    auto q = codes(std::string(1, c.x)), s = codes(std::string(1, c.y));
    MA x = record(0, 0, 1, 1, {{0, 0, 1}});
    dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, *f,
                                dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
    dorv::trace_cache_free(&x);  // the counters are checked, not the kept columns
    EXPECT_EQ(x.transitions, c.transitions);
    EXPECT_EQ(x.transversions, c.transversions);
    EXPECT_EQ(x.mutations[0], c.transitions + c.transversions);
    EXPECT_EQ(x.gaps, 0);
  }
}

// Mismatches are counted by query position mod 3 and by subject position mod 3, positions being
// chunk-relative in the texts traced.
TEST_F(Stats, CodonPositionCounts) {
  auto q = codes("CCCAAAAAAAAA");
  auto s = codes("GGGGGGGTCAATAAAA");
  // query [3, 12) against subject [7, 16); mismatches at query 3, 4, 7 / subject 7, 8, 11.
  MA x = record(3, 7, 12, 16, {{3, 7, 9}});
  dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, *f,
                              dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
  dorv::trace_cache_free(&x);  // the counters are checked, not the kept columns
  EXPECT_EQ(std::vector<int64_t>(x.mutations, x.mutations + 3), (std::vector<int64_t>{1, 2, 0}));
  EXPECT_EQ(std::vector<int64_t>(x.mutations2, x.mutations2 + 3), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(x.transitions, 0);
  EXPECT_EQ(x.transversions, 3);
}

// Two tuples around three subject letters: one subject-side opening and two extensions.  The gap
// invalidates the match key but leaves the query and subject keys running.
TEST_F(Stats, SubjectGapBetweenTuples) {
  auto q = codes("ACGTACGTA");
  auto s = codes("ACGTGGGACGTA");
  MA x = record(0, 0, 9, 12, {{0, 0, 4}, {4, 7, 5}});
  dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, *f,
                              dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
  dorv::trace_cache_free(&x);  // the counters are checked, not the kept columns
  EXPECT_EQ(x.gaps, 3);
  EXPECT_EQ(x.t_base_insert, 3);
  EXPECT_EQ(x.t_num_insert, 1);
  EXPECT_EQ(x.q_base_insert, 0);
  EXPECT_EQ(x.q_num_insert, 0);
  EXPECT_EQ(x.transitions + x.transversions, 0);
  EXPECT_EQ(table_sum(2), 2 + 3);                         // ACG CGT | ACG CGT GTA
  EXPECT_EQ(table_sum(0), 7);                             // nine query letters in one run of pairs
  EXPECT_EQ(table_sum(1), 7);                             // the subject letters against the gap do not enter the key
  EXPECT_EQ(f->trinuc_counts[2][16 * 0 + 4 * 1 + 2], 2);  // ACG once per tuple
  EXPECT_EQ(f->trinuc_counts[0][16 * 3 + 4 * 0 + 1], 1);  // TAC across the gap
}

TEST_F(Stats, RightStretchQueryGap) {
  auto q = codes("ACGTACGTAC");
  auto s = codes("ACGTACGT");
  // tuple [0,4) then a right extension of query ACGTAC against subject ACGT.
  MA x = record(0, 0, 10, 8, {{0, 0, 4}});
  dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, *f,
                              dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
  dorv::trace_cache_free(&x);  // the counters are checked, not the kept columns
  EXPECT_EQ(x.gaps, 2);
  EXPECT_EQ(x.q_base_insert, 2);
  EXPECT_EQ(x.q_num_insert, 1);
  EXPECT_EQ(x.t_base_insert, 0);
}

TEST_F(Stats, MatchKeyIsValidAgainOnTheThirdIdenticalPair) {
  auto q = codes("AAAAAAAAA"), s = codes("AAATAAAAG");
  MA x = record(0, 0, 9, 9, {{0, 0, 9}});
  dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, *f,
                              dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
  dorv::trace_cache_free(&x);  // the counters are checked, not the kept columns
  // Identical runs AAA (pairs 0-2) and AAAA (pairs 4-7): counts at pairs 2, 6 and 7.
  EXPECT_EQ(f->trinuc_counts[2][0], 3);
  EXPECT_EQ(table_sum(2), 3);
  EXPECT_EQ(table_sum(0), 7);
  EXPECT_EQ(f->trinuc_counts[1][16 * 0 + 4 * 0 + 2], 1);  // subject AAG
}

TEST_F(Stats, PairTableSkipsAAA) {
  auto q = codes("AAACG"), s = codes("AAACC");
  MA x = record(0, 0, 5, 5, {{0, 0, 5}});
  dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, *f,
                              dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
  dorv::trace_cache_free(&x);  // the counters are checked, not the kept columns
  EXPECT_EQ(pair_sum(), 2);
  EXPECT_EQ(f->pair_counts[1][1], 1);    // AAC / AAC
  EXPECT_EQ(f->pair_counts[6][5], 1);    // ACG / ACC
  EXPECT_EQ(f->trinuc_counts[0][0], 1);  // AAA still counted in the query table
}

// The segment routines carry the keys given by the caller.
TEST_F(Stats, SegmentRoutinesCarryTheKeys) {
  auto q = codes("ACGTT"), s = codes("ACGT");
  MA x{};
  uint32_t qk = dorv::kInvalidKey, sk = dorv::kInvalidKey, mk = dorv::kInvalidKey;
  dorv::alignment_ungapped_stats(qtext(q), 0, stext(s, q), 0, 2, &qk, &sk, &mk, &x, *f);
  EXPECT_GE(mk, 64u);
  dorv::alignment_ungapped_stats(qtext(q), 2, stext(s, q), 2, 1, &qk, &sk, &mk, &x, *f);
  EXPECT_EQ(mk, 16u * 0 + 4 * 1 + 2);
  dorv::alignment_SG_stats_Border_noflush(dorv_test::g_settings.scoring, qtext(q), 3, 1, stext(s, q), 3, 0, &qk, &sk,
                                          &mk, &x, *f);
  EXPECT_EQ(mk, dorv::kInvalidKey);
  EXPECT_EQ(qk, 16u * 0 + 4 * 1 + 2);  // still ACG: the query letter against the gap is not pushed
  EXPECT_EQ(x.gaps, 1);
}

// Over random records: the counters agree with the interval lengths, and the query and subject
// keys are valid from the third pair of the record on.
TEST_F(Stats, RandomRecordsHaveConsistentCounters) {
  std::mt19937_64 rng(99);
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 300; ++iter) {
    auto subject = random_text(rng, 300);
    auto query = mutate(rng, subject, 15, 8);
    std::vector<TuplePlace> ts;
    int64_t qpos = 10, spos = 10 + static_cast<int64_t>(rng() % 4);
    while (qpos + 40 < static_cast<int64_t>(query.size()) && spos + 40 < 300 && ts.size() < 6) {
      int64_t size = static_cast<int64_t>(rng() % 12);
      ts.push_back({qpos, spos, size});
      qpos += size + static_cast<int64_t>(rng() % 15);
      spos += size + static_cast<int64_t>(rng() % 15);
    }
    const int64_t back = static_cast<int64_t>(rng() % 6);
    MA x = record(ts[0].qs - back, ts[0].ss - back, ts.back().qs + ts.back().size + back,
                  ts.back().ss + ts.back().size + back, ts);
    for (auto& t : f->trinuc_counts) std::fill(std::begin(t), std::end(t), 0);
    dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qtext(query), stext(subject, query), &x, *f,
                                dorv::trace_cache_wanted(dorv_test::g_settings.opt.display));
    dorv::trace_cache_free(&x);  // the counters are checked, not the kept columns
    Collect c;
    dorv::trace_walk(dorv_test::g_settings.scoring, qtext(query), stext(subject, query), &x, test_names(), c);
    int64_t pairs = 0, mismatches = 0;
    for (const Column& col : c.cols)
      if (col.op <= 2) {
        ++pairs;
        mismatches += dorv::base_of(query[col.a]) != dorv::base_of(subject[col.b]);
      }
    SCOPED_TRACE(iter);
    ASSERT_EQ(x.gaps, x.q_base_insert + x.t_base_insert);
    ASSERT_EQ(pairs + x.q_base_insert, x.right1 - x.left1);
    ASSERT_EQ(pairs + x.t_base_insert, x.right2 - x.left2);
    ASSERT_EQ(x.transitions + x.transversions, mismatches);
    ASSERT_EQ(x.mutations[0] + x.mutations[1] + x.mutations[2], mismatches);
    ASSERT_EQ(x.mutations2[0] + x.mutations2[1] + x.mutations2[2], mismatches);
    ASSERT_LE(x.q_num_insert, x.q_base_insert);
    ASSERT_LE(x.t_num_insert, x.t_base_insert);
    ASSERT_EQ(table_sum(0), std::max<int64_t>(0, pairs - 2));
    ASSERT_EQ(table_sum(1), std::max<int64_t>(0, pairs - 2));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace trace_test
