// Hand-over of chains to the builder: the age test, the stop at the fifth live chain, the newest
// chain kept by a periodic flush, the final flush, and the clearing of the scanner's diagonal
// entries that name tuples of a handed-over chain (stale entries would be followed after free).
#include <gtest/gtest.h>

#include "build_support.h"
#include "hits/build.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

namespace build_test {
namespace {

class FlushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_for_tests();
    text = codes(random_dna(2000, 77));
  }
  std::vector<uint8_t> text;
  static constexpr int64_t kD = 2000;
  // A one-tuple chain whose tuple ends at `end` (10 letters on the main line).
  static std::vector<std::vector<int64_t>> at(int64_t end) { return {{end, kD, 10}}; }
  std::vector<int64_t> remaining_ends(const FeatureBox& box) {
    std::vector<int64_t> v;
    for (TupleList* tl = box.f.tl_first->next; tl; tl = tl->next) v.push_back(tl->first ? tl->first->end : -1);
    return v;
  }
  void flush(FeatureBox& box, bool final) {
    flush_tuple_lists(dorv_test::text_of(text.data(), 2000), dorv_test::text_of(text.data(), 2000), final, &box.f);
  }
};

TEST_F(FlushTest, PeriodicFlushHandsOverOnlyChainsThatCanNoLongerGrow) {
  // Scan position 1000, W = 142: chains with every tuple ending before 858 are handed over.
  struct Case {
    std::vector<int64_t> ends;  // one chain each, the last one is the newest
    std::vector<int64_t> kept;
    int64_t tested;
  } cases[] = {
      {{800, 900, 700, 100}, {900, 100}, 2},                                          // the newest is never handed over
      {{857, 858, 100}, {858, 100}, 1},                                               // end >= p - W is alive
      {{900, 901, 902, 903, 904, 100, 100}, {900, 901, 902, 903, 904, 100, 100}, 0},  // fifth alive
      {{900, 901, 902, 903, 100, 904, 100}, {900, 901, 902, 903, 904, 100}, 1},
      {{100}, {100}, 0},
  };
  for (const auto& c : cases) {
    FeatureBox box(kD, 1000000);
    for (int64_t e : c.ends) box.add_chain(at(e));
    box.f.scan_pos = 1000;
    TupleList* tail = box.f.tl_last;
    flush(box, false);
    EXPECT_EQ(remaining_ends(box), c.kept);
    EXPECT_EQ(box.f.counts.nb_align_tested, c.tested);
    EXPECT_EQ(box.f.tl_last, tail);
  }
}

TEST_F(FlushTest, FinalFlushHandsOverEveryChain) {
  FeatureBox box(kD, 1000000);
  for (int64_t e : {900, 100, 1000, 1500}) box.add_chain(at(e));
  box.f.scan_pos = 1000;
  flush(box, true);
  EXPECT_EQ(box.f.counts.nb_align_tested, 4);
  EXPECT_EQ(box.f.tl_first->next, nullptr);
  EXPECT_EQ(box.f.tl_last, box.f.tl_first);
  // An element without tuples is skipped and not counted.
  box.add_chain(at(10));
  box.add_chain({});
  box.add_chain(at(20));
  flush(box, true);
  EXPECT_EQ(box.f.counts.nb_align_tested, 6);
  EXPECT_EQ(remaining_ends(box), (std::vector<int64_t>{-1}));
}

TEST_F(FlushTest, HandOverClearsTheDiagonalEntriesNamingTheChain) {
  // The scanner's table of 1024 slots; diagonals beyond the mask share slots.
  std::vector<Tuple*> table(1024, nullptr);
  FeatureBox box(kD, 1000000);
  box.f.last_tuple_ptr_with_diag = table.data();
  box.f.diag_slots = DiagSlots::power_of_two(1024);
  // Old chain: tuples on diagonals 2000 and 2003 (slots 976 and 979).
  TupleList* old_chain = box.add_chain({{300, 2000, 10}, {340, 2003, 10}});
  // Live chain: a tuple on diagonal 2003 too, created later; and one on 2005.
  TupleList* live = box.add_chain({{950, 2003, 10}, {990, 2005, 10}});
  box.add_chain(at(995));  // newest
  Tuple* old_a = old_chain->first;
  Tuple* live_a = live->first;
  Tuple* live_b = live->first->next;
  table[2000 & 1023] = old_a;
  table[2005 & 1023] = live_b;
  table[2003 & 1023] = live_a;  // the slot of the old chain's second tuple names the live chain
  box.f.scan_pos = 1000;
  flush(box, false);
  EXPECT_EQ(box.f.counts.nb_align_tested, 1);
  EXPECT_EQ(table[2000 & 1023], nullptr);
  EXPECT_EQ(table[2003 & 1023], live_a);
  EXPECT_EQ(table[2005 & 1023], live_b);
  // What the scanner does with an entry: follow it.  Under AddressSanitizer a stale entry would
  // be reported here as a use after free.
  int64_t sum = 0;
  for (Tuple* t : table)
    if (t) sum += t->end;
  EXPECT_EQ(sum, 950 + 990);
  // Final flush clears the rest.
  flush(box, true);
  for (Tuple* t : table) EXPECT_EQ(t, nullptr);
}

TEST_F(FlushTest, EntryOfATupleTakenIntoAnAlignmentIsClearedToo) {
  // A chain that becomes an MA: its tuples live on inside the record, but the scanner must not
  // append to them any more.
  std::vector<Tuple*> table(4096, nullptr);
  FeatureBox box(kD, 0);
  g_settings.opt.min_entropy = 0;
  box.f.last_tuple_ptr_with_diag = table.data();
  box.f.diag_slots = DiagSlots::power_of_two(4096);
  TupleList* chain = box.add_chain({{540, kD, 40}});
  table[kD & 4095] = chain->first;
  box.f.scan_pos = 1000;
  flush(box, true);
  ASSERT_EQ(box.nb_ma(), 1);
  EXPECT_EQ(table[kD & 4095], nullptr);
}

TEST_F(FlushTest, ReadyChainsAreBuiltInListOrderAmongLiveOnes) {
  // Twenty ready chains, more than are held back at a time while their entries load, with live
  // chains between them: alignments come out in list order and the live chains stay in place.
  std::vector<Tuple*> table(4096, nullptr);
  FeatureBox box(kD, 0);
  g_settings.opt.min_entropy = 0;
  box.f.last_tuple_ptr_with_diag = table.data();
  box.f.diag_slots = DiagSlots::power_of_two(4096);
  std::vector<int64_t> ready, live;
  for (int i = 0; i < 20; ++i) {
    ready.push_back(100 + 35 * i);
    Tuple* t = box.add_chain({{ready.back(), kD, 30}})->first;
    if (i == 13) table[kD & 4095] = t;  // the diagonal's entry names a chain taken late
    if (i % 6 == 5) {
      live.push_back(900 + i);
      box.add_chain(at(live.back()));
    }
  }
  box.add_chain(at(999));  // newest
  live.push_back(999);
  box.f.scan_pos = 1000;
  flush(box, false);
  EXPECT_EQ(box.f.counts.nb_align_tested, 20);
  EXPECT_EQ(remaining_ends(box), live);
  std::vector<int64_t> built;
  for (MA* m = box.f.ma_first; m; m = m->next) built.push_back(m->tuples->end);
  EXPECT_EQ(built, ready);
  for (Tuple* t : table) EXPECT_EQ(t, nullptr);
}

}  // namespace
}  // namespace build_test
