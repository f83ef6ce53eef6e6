// Alignment queues, ranked link tables (with mirrored eviction and the purge of freed elements),
// diagonal entries and the tree clean-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "group/avl_tree.h"
#include "group/diag_entries.h"
#include "group/link_neighbours.h"
#include "group/ma_queue.h"
#include "group/ma_table.h"
#include "group/node_pool.h"
#include "group/regroup.h"
#include "group_world.h"

using namespace dorv;

namespace {

// A diagonal-entry element with its two tables, for an alignment that nobody reads.
struct Elem {
  MA ma{};
  list_MA* e;
  Elem() {
    e = new_list_MA(&ma, nullptr);
    e->customer = table_MA_new("c", "t");
    e->producer = table_MA_new("p", "t");
  }
  ~Elem() { element_free(e); }
};

std::vector<int64_t> values(const table_MA* t) { return std::vector<int64_t>(t->values, t->values + t->count); }
std::vector<list_MA*> elements(const table_MA* t) { return std::vector<list_MA*>(t->elements, t->elements + t->count); }

std::string warning(const char* text) { return std::string("* Warning : \"") + text + "\" \n"; }

}  // namespace

TEST(MaQueue, PushKeepsRight2OrderAndInsertionOrderOfEqualValues) {
  MA m[4]{};
  const int64_t right2[4] = {5, 3, 5, 1};
  ma_queue_t q{nullptr, nullptr};
  list_MA* pushed[4];
  for (int i = 0; i < 4; ++i) {
    m[i].right2 = right2[i];
    pushed[i] = queue_push_and_sort_MA(&q, &m[i], reinterpret_cast<list_MA*>(0x100 + i));
    EXPECT_EQ(pushed[i]->link, reinterpret_cast<list_MA*>(0x100 + i));
    EXPECT_EQ(pushed[i]->customer, nullptr);
  }
  std::vector<MA*> order;
  for (list_MA* e = q.first; e; e = e->next) order.push_back(e->ma);
  EXPECT_EQ(order, (std::vector<MA*>{&m[3], &m[1], &m[0], &m[2]}));
  std::vector<MA*> backwards;
  for (list_MA* e = q.last; e; e = e->prev) backwards.push_back(e->ma);
  EXPECT_EQ(backwards, (std::vector<MA*>{&m[2], &m[0], &m[1], &m[3]}));

  testing::internal::CaptureStderr();
  list_MA* x = queue_extract_MA(&q, &m[0]);
  EXPECT_EQ(x, pushed[0]);
  element_free(x);
  MA absent{};
  EXPECT_EQ(queue_extract_MA(&q, &absent), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("queue_extract_MA() : missing MA in the queue"));
  order.clear();
  while (list_MA* e = queue_pop_MA(&q)) {
    order.push_back(e->ma);
    element_free(e);
  }
  EXPECT_EQ(order, (std::vector<MA*>{&m[3], &m[1], &m[2]}));
  EXPECT_EQ(q.first, nullptr);
  EXPECT_EQ(q.last, nullptr);
  EXPECT_EQ(queue_pop_MA(&q), nullptr);
}

// The window queue keeps a position index; a random mix of pushes (many equal right2), pops and
// extractions anywhere must leave it in exactly the order of the plain queue, through the index's
// growth and the compaction of popped slots.
TEST(MaQueue, IndexedQueueKeepsThePlainQueueOrder) {
  std::mt19937_64 rng(11);
  std::vector<MA> m(6000);
  ma_queue_t plain{nullptr, nullptr};
  ma_queue_t indexed{nullptr, nullptr};
  queue_reset_indexed(&indexed);
  std::vector<MA*> live;
  const auto order_of = [](const ma_queue_t& q) {
    std::vector<MA*> v;
    for (list_MA* e = q.first; e; e = e->next) v.push_back(e->ma);
    return v;
  };
  const auto backwards_of = [](const ma_queue_t& q) {
    std::vector<MA*> v;
    for (list_MA* e = q.last; e; e = e->prev) v.push_back(e->ma);
    return v;
  };
  for (int round = 0; round < 2; ++round) {
    std::size_t next = 0;
    for (int step = 0; step < 20000; ++step) {
      const uint64_t r = rng() % 10;
      if (r < 6 && next < m.size()) {
        MA* x = &m[next++];
        x->right2 = static_cast<int64_t>(step / 4 + rng() % 300);  // later records end later, roughly
        queue_push_and_sort_MA(&plain, x, nullptr);
        queue_push_and_sort_MA(&indexed, x, nullptr);
        live.push_back(x);
      } else if (r < 9) {
        list_MA* a = queue_pop_MA(&plain);
        list_MA* b = queue_pop_MA(&indexed);
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a) {
          ASSERT_EQ(a->ma, b->ma);
          element_free(a);
          element_free(b);
        }
      } else if (!plain.first) {
        continue;
      } else {
        // Extract an element from anywhere (usually near the front, as in real runs).
        std::vector<MA*> now = order_of(plain);
        MA* x = now[rng() % 3 == 0 ? rng() % now.size() : 0];
        list_MA* a = queue_extract_MA(&plain, x);
        list_MA* b = queue_extract_MA(&indexed, x);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        element_free(a);
        element_free(b);
      }
      if (step % 97 == 0) {
        ASSERT_EQ(order_of(indexed), order_of(plain)) << "step " << step;
        ASSERT_EQ(backwards_of(indexed), backwards_of(plain)) << "step " << step;
      }
    }
    ASSERT_EQ(order_of(indexed), order_of(plain));
    // Empty both; the index is reused (and kept) for the next round.
    while (list_MA* e = queue_pop_MA(&plain)) element_free(e);
    while (list_MA* e = queue_pop_MA(&indexed)) element_free(e);
    EXPECT_EQ(indexed.first, nullptr);
    EXPECT_EQ(indexed.head, indexed.end);
    EXPECT_GT(indexed.cap, 1024);  // it grew past its first size
    queue_reset_indexed(&indexed);
  }
  std::free(indexed.order);
}

TEST(MaTable, InsertAndDeleteFollowTheRankingRules) {
  struct Case {
    const char* what;
    std::vector<int64_t> before;
    char op;  // 'i' insert, 'd' delete the element of slot `slot`
    int64_t value;
    int slot;
    int accepted;
    std::vector<int64_t> after;
    std::vector<int> order;  // indices into before (4 = the new element) of the resulting slots
  };
  const Case cases[] = {
      {"full table refuses the weakest value", {9, 7, 7, 2}, 'i', 2, 0, 0, {9, 7, 7, 2}, {0, 1, 2, 3}},
      {"full table evicts slot 3", {9, 7, 7, 2}, 'i', 3, 0, 1, {9, 7, 7, 3}, {0, 1, 2, 4}},
      {"full table, new best", {9, 7, 7, 2}, 'i', 10, 0, 1, {10, 9, 7, 7}, {4, 0, 1, 2}},
      {"insert moves before smaller values", {9, 7, 7}, 'i', 8, 0, 1, {9, 8, 7, 7}, {0, 4, 1, 2}},
      {"equal value goes after", {9, 7}, 'i', 7, 0, 1, {9, 7, 7}, {0, 1, 4}},
      {"empty table", {}, 'i', -5, 0, 1, {-5}, {4}},
      {"delete slot 1", {9, 8, 7, 7}, 'd', 0, 1, 1, {9, 7, 7}, {0, 2, 3}},
      {"delete last slot", {9, 8, 7, 7}, 'd', 0, 3, 1, {9, 8, 7}, {0, 1, 2}},
      {"delete only slot", {4}, 'd', 0, 0, 1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Elem owner, fresh;
    Elem held[4];
    for (size_t i = 0; i < c.before.size(); ++i) {
      ASSERT_EQ(table_MA_insert(owner.e->producer, held[i].e, c.before[i], owner.e), 1);
      ASSERT_EQ(table_MA_insert(held[i].e->customer, owner.e, c.before[i], held[i].e), 1);
    }
    testing::internal::CaptureStderr();
    if (c.op == 'i')
      EXPECT_EQ(table_MA_insert(owner.e->producer, fresh.e, c.value, owner.e), c.accepted);
    else
      table_MA_delete(owner.e->producer, held[c.slot].e);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(values(owner.e->producer), c.after);
    std::vector<list_MA*> expected;
    for (int i : c.order) expected.push_back(i == 4 ? fresh.e : held[i].e);
    EXPECT_EQ(elements(owner.e->producer), expected);
    for (int64_t i = owner.e->producer->count; i < 4; ++i) {
      EXPECT_EQ(owner.e->producer->elements[i], nullptr);
      EXPECT_EQ(owner.e->producer->values[i], 0);
    }
    // The eviction is mirrored: the evicted element no longer names the owner as a customer.
    if (c.op == 'i' && c.before.size() == 4 && c.accepted) {
      EXPECT_EQ(held[3].e->customer->count, 0);
      EXPECT_EQ(held[0].e->customer->count, 1);
    }
  }
}

TEST(MaTable, MirroredEvictionOnACustomerTableAndItsWarnings) {
  Elem owner, fresh, other;
  Elem held[4];
  for (int i = 0; i < 4; ++i) {
    table_MA_insert(owner.e->customer, held[i].e, 10 - i, owner.e);
    table_MA_insert(held[i].e->producer, owner.e, 10 - i, held[i].e);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(table_MA_insert(owner.e->customer, fresh.e, 20, owner.e), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(held[3].e->producer->count, 0);  // owner left the evicted element's producer table
  EXPECT_EQ(elements(owner.e->customer), (std::vector<list_MA*>{fresh.e, held[0].e, held[1].e, held[2].e}));

  // A table that is neither of the owner's: the eviction cannot be mirrored.
  testing::internal::CaptureStderr();
  EXPECT_EQ(table_MA_insert(owner.e->customer, other.e, 30, held[0].e), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("table_MA_insert() : missing l in concurrent list"));
  EXPECT_EQ(values(owner.e->customer), (std::vector<int64_t>{30, 20, 10, 9}));

  // Deleting an element that is not there leaves the table as it is.
  testing::internal::CaptureStderr();
  table_MA_delete(owner.e->customer, held[3].e);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("table_MA_delete() element not found"));
  EXPECT_EQ(values(owner.e->customer), (std::vector<int64_t>{30, 20, 10, 9}));
  // A released table (null) is left alone silently.
  testing::internal::CaptureStderr();
  table_MA_delete(nullptr, held[3].e);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MaTable, FreedElementsLeaveEveryTableAndFreedTablesAreForgotten) {
  Elem a, b, c;
  list_MA* x = new_list_MA(nullptr, nullptr);
  table_MA_insert(a.e->customer, x, 9, a.e);
  table_MA_insert(a.e->customer, b.e, 8, a.e);
  table_MA_insert(a.e->customer, x, 5, a.e);  // held twice (one-sided links can do that)
  table_MA_insert(b.e->producer, x, 3, b.e);
  table_MA_insert(c.e->producer, x, 1, c.e);
  EXPECT_EQ(x->nrefs, 4);
  table_MA_free(c.e->producer);  // a table released while it still holds x
  c.e->producer = nullptr;
  EXPECT_EQ(x->nrefs, 3);
  testing::internal::CaptureStderr();
  element_free(x);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(values(a.e->customer), (std::vector<int64_t>{8}));
  EXPECT_EQ(elements(a.e->customer), (std::vector<list_MA*>{b.e}));
  EXPECT_EQ(b.e->producer->count, 0);
  EXPECT_EQ(b.e->nrefs, 1);
}

TEST(MaTable, AnElementHeldByManyTablesIsPurgedFromAllOfThem) {
  std::vector<Elem> owners(12);
  list_MA* x = new_list_MA(nullptr, nullptr);
  for (Elem& o : owners) {
    table_MA_insert(o.e->customer, x, 5, o.e);
    table_MA_insert(o.e->producer, x, 5, o.e);
  }
  EXPECT_EQ(x->nrefs, 24);
  for (size_t i = 0; i < owners.size(); i += 3) {  // some tables go first
    table_MA_free(owners[i].e->customer);
    owners[i].e->customer = nullptr;
  }
  EXPECT_EQ(x->nrefs, 20);
  element_free(x);
  for (const Elem& o : owners) {
    if (o.e->customer) {
      EXPECT_EQ(o.e->customer->count, 0);
    }
    EXPECT_EQ(o.e->producer->count, 0);
  }
}

TEST(DiagEntries, NewDataLinksTheEntryNextToItsNeighbour) {
  MA m{};
  m.right1 = 7;
  m.right2 = 10;  // key -3
  struct Case {
    int64_t neighbour_key;
    bool has_next;
  };
  for (const Case c : {Case{5, false}, Case{-8, true}, Case{-8, false}}) {
    diag_entry neighbour{c.neighbour_key, nullptr, nullptr, nullptr, nullptr};
    diag_entry after{9, nullptr, nullptr, nullptr, nullptr};
    if (c.has_next) {
      neighbour.next = &after;
      after.prev = &neighbour;
    }
    diag_entry entry{};
    list_MA q{};
    q.ma = &m;
    list_MA* e = new_data(&entry, &neighbour, &q);
    EXPECT_EQ(entry.key, -3);
    EXPECT_EQ(entry.first, e);
    EXPECT_EQ(entry.last, e);
    EXPECT_EQ(e->link, &q);
    EXPECT_EQ(e->ma, &m);
    ASSERT_NE(e->customer, nullptr);
    ASSERT_NE(e->producer, nullptr);
    EXPECT_EQ(e->customer->count, 0);
    EXPECT_EQ(e->producer->count, 0);
    if (c.neighbour_key > -3) {
      EXPECT_EQ(entry.next, &neighbour);
      EXPECT_EQ(entry.prev, nullptr);
      EXPECT_EQ(neighbour.prev, &entry);
    } else {
      EXPECT_EQ(entry.prev, &neighbour);
      EXPECT_EQ(neighbour.next, &entry);
      EXPECT_EQ(entry.next, c.has_next ? &after : nullptr);
      if (c.has_next) {
        EXPECT_EQ(after.prev, &entry);
      }
    }
    entry_unlink(&entry);
    EXPECT_EQ(entry.prev, nullptr);
    EXPECT_EQ(entry.next, nullptr);
    EXPECT_EQ(neighbour.next, c.has_next ? &after : nullptr);
    EXPECT_EQ(after.prev, c.has_next ? &neighbour : nullptr);
    element_free(e);
  }
}

TEST(DiagEntries, TreeDeleteDropsEmptiedEntriesFromTreeAndNeighbourList) {
  group_test::GroupWorld w;
  // Three alignments, two of them ending on diagonal -100, one on -50.
  MA* a = w.add({{0, 100, 50}}, 100);
  MA* b = w.add({{300, 400, 50}}, 100);
  MA* c = w.add({{200, 250, 50}}, 100);
  list_MA* ea = enter_window(a, &w.f);
  list_MA* eb = enter_window(b, &w.f);
  list_MA* ec = enter_window(c, &w.f);
  diag_entry* d100 = avl_find(&w.group.diag_tree, -100);
  diag_entry* d50 = avl_find(&w.group.diag_tree, -50);
  ASSERT_NE(d100, nullptr);
  ASSERT_NE(d50, nullptr);
  EXPECT_EQ(d100->first, ea);
  EXPECT_EQ(d100->last, eb);
  EXPECT_EQ(d100->next, d50);
  EXPECT_EQ(d50->prev, d100);
  EXPECT_EQ(d50->first, ec);

  testing::internal::CaptureStderr();
  list_MA* got = tree_q_delete(&w.group.diag_tree, b);
  EXPECT_EQ(got, eb);
  EXPECT_EQ(avl_find(&w.group.diag_tree, -100), d100);  // still holds a
  EXPECT_EQ(d100->first, ea);
  EXPECT_EQ(d100->last, ea);
  got = tree_q_delete(&w.group.diag_tree, c);
  EXPECT_EQ(got, ec);
  EXPECT_EQ(avl_find(&w.group.diag_tree, -50), nullptr);
  EXPECT_EQ(d100->next, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  element_free(eb);
  element_free(ec);

  testing::internal::CaptureStderr();
  EXPECT_EQ(tree_q_delete(&w.group.diag_tree, c), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), warning("tree_q_delete() searched element not found : data empty"));
  clear_tree(&w.f);
  EXPECT_EQ(w.group.diag_tree.root, nullptr);
  EXPECT_EQ(w.group.ma_queue.first, nullptr);
}

TEST(DiagEntries, ClearTreeFreesLinkedElementsSilently) {
  group_test::GroupWorld w;
  std::vector<MA*> mas;
  for (int i = 0; i < 40; ++i) mas.push_back(w.add({{i * 60, i * 60 + (i % 5), 50}}, 200));
  testing::internal::CaptureStderr();
  for (MA* m : mas) link_MA_neighbours(enter_window(m, &w.f), &w.f);
  EXPECT_GT(w.f.counts.nb_grouping_tests, 0);
  clear_tree(&w.f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(w.group.diag_tree.root, nullptr);
  EXPECT_EQ(w.group.ma_queue.first, nullptr);
  EXPECT_EQ(w.group.ma_queue.last, nullptr);
}

// The last tuples of a segment of records found at once: chains of many lengths (groups of records
// are followed together, so lengths differ inside a group and the segment is longer than one group)
// and a record without tuples.
TEST(DiagEntries, ChainTailsOfASegmentAreThoseOfEachChain) {
  group_test::GroupWorld w;
  std::vector<MA*> block;
  for (int i = 0; i < 37; ++i) {
    std::vector<group_test::Seg> runs;
    const int n = 1 + (i * 7) % 11;
    for (int k = 0; k < n; ++k) runs.push_back({i * 1000 + k * 30, i * 1000 + k * 30 + 2, 20});
    block.push_back(w.add(runs, 100));
  }
  Tuple* const saved = block[5]->tuples;  // put back before the world frees the records
  block[5]->tuples = nullptr;
  std::vector<ChainTail> tails(block.size());
  chain_tails_of(block.data(), block.size(), tails.data());
  for (std::size_t i = 0; i < block.size(); ++i) {
    const Tuple* t = block[i]->tuples;
    while (t && t->next) t = t->next;
    EXPECT_EQ(tails[i].last, t) << "record " << i;
    EXPECT_EQ(tails[i].last, last_tuple_of(block[i])) << "record " << i;
    EXPECT_EQ(tails[i].qe, t ? t->end - t->diag : 0) << "record " << i;
    EXPECT_EQ(tails[i].se, t ? t->end : 0) << "record " << i;
  }
  EXPECT_EQ(tails[5].last, nullptr);
  block[5]->tuples = saved;
}

// Recycled records: a record given back is the next one taken (last given, first taken), each kind
// has its own list, and a recycled record is still a block of the allocator's (std::free takes it).
TEST(NodePool, GivenRecordsAreTakenBackByKind) {
  NodePool<table_MA> tables;
  NodePool<list_MA> elements;
  std::vector<table_MA*> t;
  for (int i = 0; i < 5; ++i) t.push_back(tables.take("t", "test"));
  list_MA* e = elements.take("e", "test");
  for (table_MA* p : t) tables.give(p);
  elements.give(e);
  tables.give(nullptr);
  for (int i = 4; i >= 0; --i) EXPECT_EQ(tables.take("t", "test"), t[static_cast<std::size_t>(i)]);
  EXPECT_EQ(elements.take("e", "test"), e);
  for (table_MA* p : t) std::free(p);
  std::free(e);
}
