// The segment walk: which segments of a record are traced, in which order, and the property that
// the columns of a record consume exactly its query and subject intervals.
#include "align/trace_walk.h"

#include <gtest/gtest.h>

#include <random>

#include "align/trace_fixture.h"

namespace trace_test {
namespace {

class Walk : public TraceWorld {};

TEST_F(Walk, SingleTupleCoveringTheRecordGivesOnlyItsLetters) {
  auto q = codes("ACGTACGTAC"), s = codes("TTACGTACGTAC");
  MA x = record(2, 4, 8, 10, {{2, 4, 6}});
  Collect c;
  dorv::trace_walk(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, test_names(), c);
  std::vector<Column> want;
  for (int64_t k = 0; k < 6; ++k) want.push_back({0, 2 + k, 4 + k, dorv::kTraceBetween});
  EXPECT_EQ(c.cols, want);
}

// Segments in text order: left stretch, tuple, stretch between, tuple, right stretch.  The left and
// right stretches are traced only when both of their sides are non-empty.
TEST_F(Walk, SegmentsComeInTextOrder) {
  //                    0123456789012345
  auto q = codes("ACGTACGTTACGTACG");
  auto s = codes("ACGTACGTACGTACG");
  // tuples: query [2,6) on subject [2,6), query [9,13) on subject [8,12); stretch between: query
  // [6,9) = GTT against subject [6,8) = GT.
  MA x = record(0, 0, 15, 14, {{2, 2, 4}, {9, 8, 4}});
  Collect c;
  dorv::trace_walk(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &x, test_names(), c);
  ASSERT_EQ(c.cols.size(), 2u + 4 + 3 + 4 + 2);
  EXPECT_EQ(c.cols[0], (Column{1, 0, 0, dorv::kTraceLeft}));
  EXPECT_EQ(c.cols[1], (Column{1, 1, 1, dorv::kTraceLeft}));
  EXPECT_EQ(c.cols[2], (Column{0, 2, 2, dorv::kTraceBetween}));
  EXPECT_EQ(c.cols[6].variant, dorv::kTraceBetween);
  EXPECT_EQ(c.cols[6].a, 6);
  EXPECT_EQ(c.cols[9], (Column{0, 9, 8, dorv::kTraceBetween}));
  EXPECT_EQ(c.cols[13], (Column{1, 13, 12, dorv::kTraceRight}));
  EXPECT_EQ(c.cols[14], (Column{1, 14, 13, dorv::kTraceRight}));
  int gaps = 0;
  for (int k = 6; k < 9; ++k) gaps += c.cols[k].op >= 3;
  EXPECT_EQ(gaps, 1);

  // One side of the left stretch empty: skipped, and so is a right stretch with an empty side.
  MA y = record(0, 2, 15, 12, {{2, 2, 4}, {9, 8, 4}});
  Collect d;
  dorv::trace_walk(dorv_test::g_settings.scoring, qtext(q), stext(s, q), &y, test_names(), d);
  ASSERT_EQ(d.cols.size(), 4u + 3 + 4);
  EXPECT_EQ(d.cols.front().a, 2);
  EXPECT_EQ(d.cols.back().a, 12);
}

// Random records built from a known alignment: the trace's columns consume exactly
// [left1, right1) on the query and [left2, right2) on the subject, in order.
TEST_F(Walk, RandomRecordsConsumeExactlyTheirIntervals) {
  std::mt19937_64 rng(7);
  testing::internal::CaptureStderr();
  for (int iter = 0; iter < 500; ++iter) {
    auto subject = random_text(rng, 400);
    auto query = mutate(rng, subject, 15, 8);
    // Tuples: matching runs of the (mutated) copy found by a simple diagonal scan of equal letters.
    std::vector<TuplePlace> ts;
    int64_t qpos = 20 + static_cast<int64_t>(rng() % 10), spos = qpos + static_cast<int64_t>(rng() % 5);
    const int64_t l1 = qpos - static_cast<int64_t>(rng() % 8), l2 = spos - (qpos - l1);
    while (qpos + 30 < static_cast<int64_t>(query.size()) && spos + 30 < static_cast<int64_t>(subject.size()) &&
           ts.size() < 8) {
      int64_t size = 3 + static_cast<int64_t>(rng() % 10);
      ts.push_back({qpos, spos, size});
      qpos += size + static_cast<int64_t>(rng() % 12);
      spos += size + static_cast<int64_t>(rng() % 12);
    }
    const TuplePlace& last = ts.back();
    const int64_t extra = static_cast<int64_t>(rng() % 10);
    const int64_t r1 = last.qs + last.size + extra;
    const int64_t r2 = last.ss + last.size + std::max<int64_t>(0, extra + static_cast<int64_t>(rng() % 7) - 3);
    MA x = record(l1, l2, r1, r2, ts);
    if (r1 == last.qs + last.size || r2 == last.ss + last.size) {  // an extension moves both ends or none
      x.right1 = last.qs + last.size;
      x.right2 = last.ss + last.size;
    }
    Collect c;
    dorv::trace_walk(dorv_test::g_settings.scoring, qtext(query), stext(subject, query), &x, test_names(), c);
    int64_t a = x.left1, b = x.left2;
    for (const Column& col : c.cols) {
      const bool uses_q = col.op <= 2 || col.op == 3 || col.op == 5;
      const bool uses_s = col.op <= 2 || col.op == 4 || col.op == 6;
      if (uses_q) {
        ASSERT_EQ(col.a, a) << "iter " << iter;
        ++a;
      }
      if (uses_s) {
        ASSERT_EQ(col.b, b) << "iter " << iter;
        ++b;
      }
    }
    ASSERT_EQ(a, x.right1) << "iter " << iter;
    ASSERT_EQ(b, x.right2) << "iter " << iter;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace trace_test
