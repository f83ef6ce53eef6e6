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

// The counts of one record, column by column as the rules give them (the reference for the test below).
struct Counted {
  int64_t tables[3][64] = {};
  int64_t pairs[64][64] = {};
  int64_t mutations[3] = {}, mutations2[3] = {};
  int64_t transitions = 0, transversions = 0, gaps = 0, q_base = 0, t_base = 0, q_num = 0, t_num = 0;
  bool operator==(const Counted&) const = default;
};

Counted count_columns(const std::vector<Column>& cols, const std::vector<uint8_t>& q, const std::vector<uint8_t>& s) {
  Counted c;
  uint32_t qk = dorv::kInvalidKey, sk = dorv::kInvalidKey, mk = dorv::kInvalidKey;
  for (const Column& col : cols) {
    if (col.op <= 2) {
      const uint8_t x = q[static_cast<std::size_t>(col.a)], y = s[static_cast<std::size_t>(col.b)];
      const uint8_t bx = dorv::base_of(x), by = dorv::base_of(y);
      if (bx == by) {
        mk = dorv::trinuc_key_push(mk, x);
        if (mk < 64) ++c.tables[2][mk];
      } else {
        ++c.mutations[col.a % 3];
        ++c.mutations2[col.b % 3];
        mk = dorv::kInvalidKey;
        ++((bx ^ by) == 2 ? c.transitions : c.transversions);
      }
      qk = dorv::trinuc_key_push(qk, x);
      if (qk < 64) ++c.tables[0][qk];
      sk = dorv::trinuc_key_push(sk, y);
      if (sk < 64) ++c.tables[1][sk];
      if (qk >= 1 && qk < 64 && sk >= 1 && sk < 64) ++c.pairs[qk][sk];
    } else {
      mk = dorv::kInvalidKey;
      ++c.gaps;
      const bool query_letter = col.op == 3 || col.op == 5;
      ++(query_letter ? c.q_base : c.t_base);
      if (col.op == 3) ++c.q_num;
      if (col.op == 4) ++c.t_num;
    }
  }
  return c;
}

Counted counted_by(const MA& x, const dorv::FilterWork& f) {
  Counted c;
  std::memcpy(c.tables, f.trinuc_counts, sizeof c.tables);
  std::memcpy(c.pairs, f.pair_counts, sizeof c.pairs);
  for (int k = 0; k < 3; ++k) {
    c.mutations[k] = x.mutations[k];
    c.mutations2[k] = x.mutations2[k];
  }
  c.transitions = x.transitions;
  c.transversions = x.transversions;
  c.gaps = x.gaps;
  c.q_base = x.q_base_insert;
  c.t_base = x.t_base_insert;
  c.q_num = x.q_num_insert;
  c.t_num = x.t_num_insert;
  return c;
}

// Texts of every kind of letter: lower case, U for T, R and N for A, runs of a short repeat unit
// (long identical stretches whose keys repeat) between random stretches.
std::vector<uint8_t> mixed_text(std::mt19937_64& rng, int64_t n) {
  std::vector<uint8_t> t;
  while (static_cast<int64_t>(t.size()) < n) {
    const int64_t len = 1 + static_cast<int64_t>(rng() % 90);
    if (rng() % 2) {
      std::vector<uint8_t> unit(1 + rng() % 3);
      for (auto& u : unit) u = static_cast<uint8_t>(rng() % 4);
      for (int64_t k = 0; k < len; ++k) t.push_back(unit[static_cast<std::size_t>(k) % unit.size()]);
    } else {
      for (int64_t k = 0; k < len; ++k) t.push_back(static_cast<uint8_t>(rng() % 4));
    }
  }
  t.resize(static_cast<std::size_t>(n));
  return t;
}

void decorate(std::mt19937_64& rng, std::vector<uint8_t>& t) {
  for (auto& c : t) {
    const int r = static_cast<int>(rng() % 100);
    if (c == 3 && r < 4) c = dorv::kCodeU;
    if (c == 0 && r < 3) c = r < 1 ? 4 : dorv::kCodeN;  // R or N
    if (rng() % 100 < 8) c = static_cast<uint8_t>(c + 16);
  }
}

// Runs of aligned pairs are counted a block at a time: over random records of long and short tuples
// (from the first letters of the texts on, across 64-letter blocks, with identical stretches and
// mismatches of every class), every counter and every table is the one the rules give column by
// column, with and without the pair table, whether the texts may be read past the run or not.
TEST_F(Stats, CountsByRunsAreThoseOfOneColumnAtATime) {
  std::mt19937_64 rng(2024);
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 400; ++iter) {
    auto subject = mixed_text(rng, 700);
    auto query = mutate(rng, subject, static_cast<int>(rng() % 25), static_cast<int>(rng() % 6));
    decorate(rng, subject);
    decorate(rng, query);
    std::vector<TuplePlace> ts;
    int64_t qpos = static_cast<int64_t>(rng() % 3), spos = static_cast<int64_t>(rng() % 3);
    const int64_t qn = static_cast<int64_t>(query.size()), sn = static_cast<int64_t>(subject.size());
    while (ts.size() < 8) {
      const int64_t size = 1 + static_cast<int64_t>(rng() % (rng() % 2 ? 8 : 160));
      if (qpos + size + 8 > qn || spos + size + 8 > sn) break;
      ts.push_back({qpos, spos, size});
      qpos += size + static_cast<int64_t>(rng() % 6);
      spos += size + static_cast<int64_t>(rng() % 6);
    }
    if (ts.empty()) continue;
    const TuplePlace& last = ts.back();
    MA x = record(ts[0].qs, ts[0].ss, last.qs + last.size + static_cast<int64_t>(rng() % 5),
                  last.ss + last.size + static_cast<int64_t>(rng() % 5), ts);
    const bool readable = iter % 2 == 0;  // texts whose extent lets the vector loads run past a run
    const dorv::Text qt = readable ? dorv_test::text_of(query, 0) : qtext(query);
    const dorv::Text st = readable ? dorv_test::text_of(subject, 1) : stext(subject, query);
    Collect cols;
    dorv::trace_walk(dorv_test::g_settings.scoring, qt, st, &x, test_names(), cols);
    Counted want = count_columns(cols.cols, query, subject);
    for (const bool pairs : {true, false}) {
      SCOPED_TRACE(testing::Message() << "record " << iter << (pairs ? " with" : " without") << " pairs");
      auto w = std::make_unique<dorv::FilterWork>();
      MA y = x;
      dorv::alignment_SG_stats_MA(dorv_test::g_settings.scoring, qt, st, &y, *w, false, pairs);
      if (!pairs) std::memset(want.pairs, 0, sizeof want.pairs);
      ASSERT_TRUE(counted_by(y, *w) == want);
      int64_t total = 0;
      for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
          total += want.pairs[a][b];
          ASSERT_EQ((w->pair_touched[a] >> b) & 1, static_cast<uint64_t>(want.pairs[a][b] != 0));
        }
      ASSERT_EQ(w->pair_total, total);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace trace_test
