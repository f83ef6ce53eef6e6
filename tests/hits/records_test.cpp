// Tuples, tuple lists and alignment records: detaching runs, the diagonal conversion, the tail
// rule of FreeTupleList, the tuple dump, and records freed by another thread (and reused by the
// thread that made them while the freeing one lives on).
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "build_support.h"

namespace build_test {
namespace {

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_for_tests(); }
};

std::vector<int64_t> ends_of(const Tuple* t) {
  std::vector<int64_t> v;
  for (; t; t = t->next) v.push_back(t->end);
  return v;
}

TEST_F(RecordsTest, CreateMADetachesTheRunAndConvertsDiagonals) {
  struct Case {
    int first, last;  // indices of the run among tuples 0..3
    std::vector<int64_t> chain_after, ma_ends;
  } cases[] = {
      {0, 3, {}, {10, 20, 30, 40}},
      {1, 2, {10, 40}, {20, 30}},
      {0, 0, {20, 30, 40}, {10}},
      {3, 3, {10, 20, 30}, {40}},
  };
  for (const auto& c : cases) {
    FeatureBox box(/*diag_offset=*/100);
    box.f.reverse = 1;
    box.f.query_chunk = 4;
    box.f.subject_chunk = 7;
    TupleList* chain = box.add_chain({{10, 95, 5}, {20, 100, 5}, {30, 101, 5}, {40, 130, 5}});
    std::vector<Tuple*> t;
    for (Tuple* x = chain->first; x; x = x->next) t.push_back(x);
    Tuple* before = c.first > 0 ? t[c.first - 1] : nullptr;
    MA* ma = CreateMA(1, 2, 3, 4, chain, before, t[c.first], t[c.last], 77, &box.f);
    EXPECT_EQ(ends_of(chain->first), c.chain_after);
    EXPECT_EQ(ends_of(ma->tuples), c.ma_ends);
    const int64_t chain_diags[] = {95, 100, 101, 130};
    for (int i = c.first; i <= c.last; ++i) EXPECT_EQ(t[i]->diag, chain_diags[i] - 100);
    EXPECT_EQ(ma->left1, 1);
    EXPECT_EQ(ma->left2, 2);
    EXPECT_EQ(ma->right1, 3);
    EXPECT_EQ(ma->right2, 4);
    EXPECT_EQ(ma->score, 77);
    EXPECT_EQ(ma->reverse, 1);
    EXPECT_EQ(ma->chunk1, 4);
    EXPECT_EQ(ma->chunk2, 7);
    EXPECT_EQ(ma->next, nullptr);
    EXPECT_EQ(box.f.ma_first, ma);
    EXPECT_EQ(box.f.counts.nb_align_detected, 1);
  }
}

TEST_F(RecordsTest, MARecordsAppendAtTheTail) {
  FeatureBox box(0);
  TupleList* chain = box.add_chain({{10, 0, 5}, {20, 0, 5}});
  MA* m1 = CreateMA(0, 0, 0, 0, chain, chain->first, chain->first->next, chain->first->next, 1, &box.f);
  MA* m2 = CreateMA(0, 0, 0, 0, chain, nullptr, chain->first, chain->first, 2, &box.f);
  EXPECT_EQ(box.f.ma_first, m1);
  EXPECT_EQ(m1->next, m2);
  EXPECT_EQ(box.f.ma_last, m2);
  EXPECT_EQ(box.f.counts.nb_align_detected, 2);
  EXPECT_EQ(chain->first, nullptr);
}

TEST_F(RecordsTest, FreeTuplesRelinksTheNeighbours) {
  FeatureBox box(0);
  TupleList* chain = box.add_chain({{10, 0, 5}, {20, 0, 5}, {30, 0, 5}, {40, 0, 5}});
  Tuple* t0 = chain->first;
  FreeTuples(chain, t0, t0->next, t0->next->next);
  EXPECT_EQ(ends_of(chain->first), (std::vector<int64_t>{10, 40}));
  FreeTuples(chain, nullptr, chain->first, chain->first);
  EXPECT_EQ(ends_of(chain->first), (std::vector<int64_t>{40}));
}

TEST_F(RecordsTest, FreeTupleListMovesTheTailBackAndAdvances) {
  FeatureBox box(0);
  TupleList* a = box.add_chain({{10, 0, 5}});
  TupleList* b = box.add_chain({{20, 0, 5}, {21, 0, 1}});
  TupleList* head = box.f.tl_first;
  // Freeing the last element moves the tail to the previous one.
  TupleList* cur = b;
  FreeTupleList(&cur, a, &box.f.tl_last);
  EXPECT_EQ(cur, nullptr);
  EXPECT_EQ(box.f.tl_last, a);
  EXPECT_EQ(a->next, nullptr);
  // Freeing a middle element keeps the tail and advances to the successor.
  TupleList* c = box.add_chain({{30, 0, 5}});
  cur = a;
  FreeTupleList(&cur, head, &box.f.tl_last);
  EXPECT_EQ(cur, c);
  EXPECT_EQ(head->next, c);
  EXPECT_EQ(box.f.tl_last, c);
}

TEST_F(RecordsTest, DisplayTupleWritesOneLineToStandardError) {
  Tuple* t = CreateTuple(1234, 56, 78);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  DisplayTuple(t);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "\t tuple : [(     1100,     1178),(     1156,     1234)] \t diag :        56 \t size :        78 \n");
  Tuple* neg = CreateTuple(5, -3, 2);
  testing::internal::CaptureStderr();
  DisplayTuple(neg);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\t tuple : [(        6,        8),(        3,        5)] \t diag :        -3 \t size :         2 \n");
  TupleList tl{nullptr, t};
  t->next = neg;
  FreeTuples(&tl, nullptr, t, neg);
}

TEST_F(RecordsTest, RecordsMadeInOneThreadMayBeFreedInAnother) {
  // Workers make MA records and tuples; other threads free them.  Each record is handed over once.
  std::vector<MA*> made;
  std::thread maker([&] {
    FeatureBox box(10);
    for (int i = 0; i < 20000; ++i) {
      TupleList* chain = box.add_chain({{i + 10, 10, 5}, {i + 20, 11, 5}});
      CreateMA(i, i, i + 1, i + 1, chain, nullptr, chain->first, chain->first->next, i, &box.f);
    }
    for (MA* m = box.f.ma_first; m; m = m->next) made.push_back(m);
    box.f.ma_first = box.f.ma_last = nullptr;
  });
  maker.join();
  ASSERT_EQ(made.size(), 20000u);
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i]->score, static_cast<int64_t>(i));
    EXPECT_EQ(made[i]->tuples->diag, 0);
    EXPECT_EQ(made[i]->tuples->next->diag, 1);
  }
  std::thread freer([&] {
    for (MA* m : made) FreeMA(m);
  });
  freer.join();
  // Records released by an ended thread are reused by later ones without corruption.
  std::thread again([] {
    std::vector<Tuple*> ts;
    for (int i = 0; i < 50000; ++i) ts.push_back(CreateTuple(i, i, i));
    for (int i = 0; i < 50000; ++i) ASSERT_EQ(ts[i]->end, i);
    for (Tuple* t : ts) {
      TupleList tl{nullptr, t};
      FreeTuples(&tl, nullptr, t, t);
    }
  });
  again.join();
}

// A thread that frees what another one makes (a chain builder frees the scan's tuples) does not
// keep the records while it lives: most of them reach the maker again.
TEST_F(RecordsTest, RecordsFreedByALivingThreadAreReusedByTheMaker) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "each record is a heap block of its own under AddressSanitizer";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "each record is a heap block of its own under AddressSanitizer";
#endif
#endif
  constexpr int kRecords = 40000;
  std::vector<Tuple*> first, second;
  std::mutex lock;
  std::condition_variable changed;
  int stage = 0;  // 1: made, 2: freed, 3: done
  std::thread freer([&] {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return stage == 1; });
    for (Tuple* t : first) {
      TupleList tl{nullptr, t};
      FreeTuples(&tl, nullptr, t, t);
    }
    stage = 2;
    changed.notify_all();
    changed.wait(hold, [&] { return stage == 3; });  // alive until the maker has made its second set
  });
  std::thread maker([&] {
    for (int i = 0; i < kRecords; ++i) first.push_back(CreateTuple(i, 0, 1));
    std::unique_lock<std::mutex> hold(lock);
    stage = 1;
    changed.notify_all();
    changed.wait(hold, [&] { return stage == 2; });
    for (int i = 0; i < kRecords; ++i) second.push_back(CreateTuple(i, 1, 1));
    stage = 3;
    changed.notify_all();
  });
  maker.join();
  freer.join();
  const std::set<Tuple*> freed(first.begin(), first.end());
  int reused = 0;
  for (Tuple* t : second) reused += freed.count(t) ? 1 : 0;
  EXPECT_GT(reused, kRecords / 2);
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(second[i]->end, i);
  for (Tuple* t : second) {
    TupleList tl{nullptr, t};
    FreeTuples(&tl, nullptr, t, t);
  }
}

}  // namespace
}  // namespace build_test
