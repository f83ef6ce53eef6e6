// The trace cache: a record walked once with recording and then walked again from its cache gives
// the same columns as tracing it afresh; a walk over other texts ignores the cache.
#include "align/trace_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "align/trace_fixture.h"
#include "align/trace_walk.h"

namespace trace_test {
namespace {

class Cache : public TraceWorld {
 protected:
  // Walks x with recording and attaches the cache; returns the columns of that walk.
  std::vector<Column> record_walk(const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, MA& x) {
    Collect c;
    dorv::trace_cache_begin();
    dorv::trace_walk_recording(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, test_names(), c);
    dorv::trace_cache_free(&x);
    x.trace = dorv::trace_cache_finish(qtext(q), stext(s, q));
    return c.cols;
  }
  std::vector<Column> walk(const std::vector<uint8_t>& q, const std::vector<uint8_t>& s, const MA& x) {
    return walk(qtext(q), stext(s, q), x);
  }
  std::vector<Column> walk(const dorv::Text& q, const dorv::Text& s, const MA& x) {
    Collect c;
    dorv::trace_walk(dorv_test::g_settings.scoring, q, s, &x, test_names(), c);
    return c.cols;
  }
};

// Records with every kind of stretch, among them gap runs longer than one stored run (32 columns).
TEST_F(Cache, ReplayGivesTheTracedColumns) {
  //                              0         1         2         3         4         5
  auto q = codes("ACGTACGTTACGTACGGATTACAGATTACAGGCATGCATGCATCCAGTAGGACCATTAGACAGGATTACAGA");
  auto s = codes("ACGTACGTACGTACGGATTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTACAGATTACAGGCATGCATGC");
  struct Case {
    const char* name;
    int64_t l1, l2, r1, r2;
    std::vector<TuplePlace> tuples;
  };
  const Case cases[] = {
      {"single tuple", 2, 2, 8, 8, {{2, 2, 6}}},
      {"left, between, right", 0, 0, 15, 14, {{2, 2, 4}, {9, 8, 4}}},
      {"long subject gap between tuples", 10, 10, 30, 70, {{10, 10, 6}, {20, 60, 6}}},
      {"adjacent tuples on one diagonal", 0, 0, 12, 12, {{0, 0, 6}, {6, 6, 6}}},
      // The walk does not go on where the columns before ended: the cache says where it goes on.
      {"overlapping tuples", 2, 2, 14, 14, {{2, 2, 6}, {5, 5, 6}, {11, 11, 3}}},
      {"tuple without letters", 0, 0, 16, 15, {{2, 2, 4}, {8, 7, 0}, {10, 9, 4}}},
      {"left end on one side only", 2, 0, 12, 12, {{2, 2, 6}}},
      {"tuple of 70 letters", 0, 0, 71, 71, {{0, 0, 70}}},
  };
  for (const Case& c : cases) {
    MA x = record(c.l1, c.l2, c.r1, c.r2, c.tuples);
    const std::vector<Column> fresh = walk(q, s, x);
    EXPECT_EQ(record_walk(q, s, x), fresh) << c.name;
    ASSERT_NE(x.trace, nullptr) << c.name;
    EXPECT_EQ(walk(q, s, x), fresh) << c.name;
    dorv::trace_cache_free(&x);
  }
}

TEST_F(Cache, RandomRecordsReplayExactly) {
  std::mt19937_64 rng(11);
  for (int iter = 0; iter < 300; ++iter) {
    auto s = random_text(rng, 400);
    auto q = mutate(rng, s, 15, 8);
    std::vector<TuplePlace> ts;
    int64_t qpos = 20, spos = 20 + static_cast<int64_t>(rng() % 5);
    while (qpos + 40 < static_cast<int64_t>(q.size()) && spos + 40 < static_cast<int64_t>(s.size()) && ts.size() < 8) {
      const int64_t size = 3 + static_cast<int64_t>(rng() % 10);
      ts.push_back({qpos, spos, size});
      qpos += size + static_cast<int64_t>(rng() % 40);
      spos += size + static_cast<int64_t>(rng() % 40);
    }
    const TuplePlace& last = ts.back();
    MA x = record(ts[0].qs - 5, ts[0].ss - 4, last.qs + last.size + 6, last.ss + last.size + 5, ts);
    const std::vector<Column> fresh = walk(q, s, x);
    EXPECT_EQ(record_walk(q, s, x), fresh) << "iter " << iter;
    ASSERT_EQ(walk(q, s, x), fresh) << "iter " << iter;
    dorv::trace_cache_free(&x);
  }
}

// A consumer that takes runs of aligned pairs at once (to which a run is the same as a tuple) gets,
// fresh and from the cache, the columns the one-column consumer gets, pairs (tuples' letters and
// ops 1 and 2) as runs whose letters follow one another; so does one that lets the walk join its
// runs while it traces.
struct CollectRuns : Collect {
  int64_t runs = 0;
  void pair_run(int64_t a, int64_t b, int64_t length) {
    ++runs;
    for (int64_t k = 0; k < length; ++k) cols.push_back({1, a + k, b + k, dorv::kTraceBetween});
  }
  void tuple(int64_t qs, int64_t ss, int64_t size) { pair_run(qs, ss, size); }
};
struct CollectJoinedRuns : CollectRuns {
  static constexpr bool kJoinRuns = true;
};
static_assert(dorv::TracePairRuns<CollectRuns>);
static_assert(!dorv::TracePairRuns<Collect>);
static_assert(!dorv::TraceJoinsRuns<CollectRuns>);
static_assert(dorv::TraceJoinsRuns<CollectJoinedRuns>);

TEST_F(Cache, PairRunsGiveThePairColumns) {
  std::mt19937_64 rng(29);
  int64_t runs = 0;
  for (int iter = 0; iter < 200; ++iter) {
    auto s = random_text(rng, 300);
    auto q = mutate(rng, s, 12, 6);
    std::vector<TuplePlace> ts;
    int64_t qpos = 15, spos = 15 + static_cast<int64_t>(rng() % 4);
    while (qpos + 40 < static_cast<int64_t>(q.size()) && spos + 40 < static_cast<int64_t>(s.size()) && ts.size() < 6) {
      const int64_t size = 3 + static_cast<int64_t>(rng() % 8);
      ts.push_back({qpos, spos, size});
      qpos += size + static_cast<int64_t>(rng() % 60);
      spos += size + static_cast<int64_t>(rng() % 60);
    }
    const TuplePlace& last = ts.back();
    MA x = record(ts[0].qs - 6, ts[0].ss - 5, last.qs + last.size + 7, last.ss + last.size + 6, ts);
    std::vector<Column> want = walk(q, s, x);
    for (Column& c : want)
      if (c.op <= 2) c = {1, c.a, c.b, dorv::kTraceBetween};
    CollectRuns fresh;
    dorv::trace_walk(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, test_names(), fresh);
    EXPECT_EQ(fresh.cols, want) << "iter " << iter;
    CollectJoinedRuns joined;
    dorv::trace_walk(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, test_names(), joined);
    EXPECT_EQ(joined.cols, want) << "iter " << iter;
    EXPECT_LT(joined.runs, fresh.runs) << "iter " << iter;  // a tuple and the pairs after it: one run
    record_walk(q, s, x);
    CollectRuns cached;
    dorv::trace_walk(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, test_names(), cached);
    EXPECT_EQ(cached.cols, want) << "iter " << iter;
    runs += cached.runs;
    dorv::trace_cache_free(&x);
  }
  EXPECT_GT(runs, 0);
}

// A cache made over other texts (here another chunk of the query store) is not used: the walk
// traces the texts it is given.
TEST_F(Cache, OtherTextsAreTracedAfresh) {
  auto q = codes("ACGTACGTTACGTACGGATTACAGATTACA");
  auto s = codes("ACGTACGTACGTACGGATTACAGATTACA");
  auto q2 = codes("ACGTACGTAAAAACGGATTACAGATTACA");
  MA x = record(0, 0, 15, 14, {{2, 2, 4}, {9, 8, 4}});
  record_walk(q, s, x);
  MA plain = x;
  plain.trace = nullptr;
  const dorv::Text other = dorv_test::text_of(q2, 0, 0, 1);
  EXPECT_EQ(walk(other, stext(s, q2), x), walk(other, stext(s, q2), plain));
  EXPECT_EQ(dorv::trace_cache_stream(&x, other, stext(s, q2)), nullptr);
  EXPECT_NE(dorv::trace_cache_stream(&x, qtext(q), stext(s, q)), nullptr);
  dorv::trace_cache_free(&x);
  EXPECT_EQ(x.trace, nullptr);
}

}  // namespace
}  // namespace trace_test
