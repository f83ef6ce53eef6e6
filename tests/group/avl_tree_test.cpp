// The diagonal tree: shape and balance after rotations, the nearest-key rule, and random insert /
// delete sequences checked against std::set.
#include "group/avl_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "group_world.h"

using namespace dorv;
using group_test::ExitCalled;

namespace {

// Height of the subtree; checks every balance factor against the real heights and the key order.
int check_subtree(const avl_node* n, const int64_t* lo, const int64_t* hi, std::vector<int64_t>* keys) {
  if (!n) return 0;
  const int64_t k = n->payload.key;
  // A null bound means that side is open. The comparisons are strict, so a key stored twice fails
  // the check as well as one out of order.
  if (lo) {
    EXPECT_GT(k, *lo);
  }
  if (hi) {
    EXPECT_LT(k, *hi);
  }
  const int hl = check_subtree(n->left, lo, &k, keys);
  // Pushing the key between the two recursive calls lists the keys in ascending order.
  keys->push_back(k);
  const int hr = check_subtree(n->right, &k, hi, keys);
  // Balance is right height minus left height: a node with a single right leaf must hold 1 - 0 =
  // 1.
  EXPECT_EQ(n->balance, hr - hl) << "at key " << k;
  EXPECT_LE(std::abs(hr - hl), 1) << "at key " << k;
  return 1 + (hl > hr ? hl : hr);
}

std::vector<int64_t> check_tree(const avl_tree& t) {
  std::vector<int64_t> keys;
  check_subtree(t.root, nullptr, nullptr, &keys);
  return keys;
}

diag_entry* insert(avl_tree* t, int64_t key) {
  diag_entry* e = avl_probe(t, key);
  // The helpers here look nodes up by key, so the key is written as soon as the entry exists; for
  // a key already present this stores the same value.
  e->key = key;
  return e;
}

// avl_delete takes no key: it removes the node the preceding avl_find stopped at, so the two calls
// must stay together. An absent key returns false without deleting.
bool erase(avl_tree* t, int64_t key) {
  if (!avl_find(t, key)) return false;
  avl_delete(t);
  return true;
}

void clear(avl_tree* t) {
  while (t->root) erase(t, t->root->payload.key);
}

}  // namespace

TEST(AvlTree, InsertionRotationsGiveRootTwoAndZeroBalances) {
  // One order for each rotation case: single left, single right, left-right double and right-left
  // double.
  const std::vector<std::vector<int64_t>> orders = {{1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {1, 3, 2}};
  for (const auto& order : orders) {
    avl_tree t{};
    for (int64_t k : order) insert(&t, k);
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.root->payload.key, 2);
    EXPECT_EQ(t.root->balance, 0);
    ASSERT_NE(t.root->left, nullptr);
    ASSERT_NE(t.root->right, nullptr);
    EXPECT_EQ(t.root->left->payload.key, 1);
    EXPECT_EQ(t.root->right->payload.key, 3);
    EXPECT_EQ(t.root->left->balance, 0);
    EXPECT_EQ(t.root->right->balance, 0);
    clear(&t);
  }
}

TEST(AvlTree, NewNodeHasNoListAndProbeOfExistingKeyChangesNothing) {
  avl_tree t{};
  for (int64_t k : {10, 5, 20, 15}) insert(&t, k);
  diag_entry* e = avl_probe(&t, 15);
  EXPECT_EQ(e->key, 15);
  // The made-up address is only compared, and it is reset to null before clear deletes the node.
  e->first = reinterpret_cast<list_MA*>(0x10);  // marks the payload
  diag_entry* again = avl_probe(&t, 15);
  EXPECT_EQ(again, e);
  EXPECT_EQ(again->first, reinterpret_cast<list_MA*>(0x10));
  EXPECT_EQ(check_tree(t), (std::vector<int64_t>{5, 10, 15, 20}));
  e->first = nullptr;
  diag_entry* fresh = avl_probe(&t, 7);
  EXPECT_EQ(fresh->first, nullptr);
  EXPECT_EQ(fresh->last, nullptr);
  fresh->key = 7;
  clear(&t);
}

TEST(AvlTree, FindNearestPrefersTheLargestSmallerKey) {
  avl_tree t{};
  EXPECT_EQ(avl_find_nearest(&t, 4), nullptr);
  for (int64_t k : {-5, 3, 10}) insert(&t, k);
  struct Case {
    int64_t key, expected;
  };
  // Nearest does not mean closest: 9 gives 3 although 10 is only one away. With no smaller or
  // equal key, as for -7, the smallest key -5 is returned.
  const Case cases[] = {{3, 3}, {4, 3}, {11, 10}, {-7, -5}, {-5, -5}, {9, 3}, {10, 10}, {-4, -5}, {2, -5}};
  for (const Case& c : cases) {
    diag_entry* e = avl_find_nearest(&t, c.key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, c.expected) << "key " << c.key;
  }
  clear(&t);
}

TEST(AvlTree, FindReturnsNullForAbsentKeysAndDeleteOfTwoChildNodeKeepsOrder) {
  avl_tree t{};
  // No rotation happens here, so 30 has children 20 and 40, with 35 and 45 below 40, and its
  // removal has to pull up a node from deeper down.
  for (int64_t k : {50, 30, 70, 20, 40, 60, 80, 35, 45}) insert(&t, k);
  EXPECT_EQ(avl_find(&t, 33), nullptr);
  diag_entry* e = avl_find(&t, 30);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->key, 30);
  avl_delete(&t);
  // The deletion uses up the found position, so another one needs a new avl_find.
  EXPECT_EQ(t.current, nullptr);
  EXPECT_EQ(check_tree(t), (std::vector<int64_t>{20, 35, 40, 45, 50, 60, 70, 80}));
  // The payloads of the other nodes did not move.
  diag_entry* d40 = avl_find(&t, 40);
  ASSERT_TRUE(erase(&t, 50));
  EXPECT_EQ(avl_find(&t, 40), d40);
  EXPECT_EQ(check_tree(t), (std::vector<int64_t>{20, 35, 40, 45, 60, 70, 80}));
  clear(&t);
}

TEST(AvlTree, RandomInsertAndDeleteMatchAnOrderedSet) {
  for (uint32_t seed : {1u, 7u, 42u, 2024u}) {
    std::mt19937 rng(seed);
    avl_tree t{};
    std::set<int64_t> ref;
    // Address of the entry last created for each key, at index key + 1000: -1000 goes to 0 and
    // 1000 to 2000.
    std::vector<diag_entry*> addr(2001, nullptr);
    for (int step = 0; step < 6000; ++step) {
      // The cast comes before the subtraction because rng() is unsigned and would wrap below zero.
      const int64_t key = static_cast<int64_t>(rng() % 2001) - 1000;
      if (rng() % 3 != 0) {
        // Every other insertion also asks for the nearest entry, as the tree was before it.
        const bool with_nearest = step % 2 == 0;
        diag_entry* expected = ref.empty() ? nullptr : avl_find_nearest(&t, key);
        if (expected) {
          // upper_bound is the first key above, so its predecessor is the largest key not above.
          // With {-5, 3, 10}, key 4 lands on 10 and steps back to 3; key -7 lands on the first
          // element, which is then the answer itself.
          auto it = ref.upper_bound(key);
          EXPECT_EQ(expected->key, it != ref.begin() ? *std::prev(it) : *ref.begin());
        }
        // A non-null start value proves that the probe stores null itself when the tree is empty.
        diag_entry sentinel{};
        diag_entry* n = &sentinel;  // overwritten
        diag_entry* e = with_nearest ? avl_probe_nearest(&t, key, &n) : avl_probe(&t, key);
        if (with_nearest) {
          EXPECT_EQ(n, expected);
        }
        if (ref.count(key)) {
          EXPECT_EQ(e, addr[key + 1000]);
        } else {
          e->key = key;
          addr[key + 1000] = e;
          ref.insert(key);
        }
      } else {
        // Both containers are changed in this one comparison, and they must agree on whether the
        // key was there.
        EXPECT_EQ(erase(&t, key), ref.erase(key) == 1);
      }
      if (step % 97 == 0) {
        const std::vector<int64_t> keys = check_tree(t);
        EXPECT_EQ(keys, std::vector<int64_t>(ref.begin(), ref.end()));
        // The range -1050 to 1050 reaches past the stored keys on both sides, so the cases without
        // a smaller key also occur.
        const int64_t probe_key = static_cast<int64_t>(rng() % 2101) - 1050;
        diag_entry* n = avl_find_nearest(&t, probe_key);
        auto it = ref.upper_bound(probe_key);
        if (ref.empty()) {
          EXPECT_EQ(n, nullptr);
        } else if (it != ref.begin()) {
          ASSERT_NE(n, nullptr);
          EXPECT_EQ(n->key, *std::prev(it));
        } else {
          ASSERT_NE(n, nullptr);
          EXPECT_EQ(n->key, *ref.begin());
        }
      }
    }
    EXPECT_EQ(check_tree(t), std::vector<int64_t>(ref.begin(), ref.end()));
    for (int64_t key : ref) EXPECT_EQ(avl_find(&t, key), addr[key + 1000]);  // payloads never move
    clear(&t);
    EXPECT_EQ(t.root, nullptr);
  }
}

TEST(AvlTree, SortedInsertionsStayShallow) {
  avl_tree t{};
  for (int64_t k = 0; k < 100000; ++k) insert(&t, k);
  std::vector<int64_t> keys;
  const int height = check_subtree(t.root, nullptr, nullptr, &keys);
  EXPECT_EQ(keys.size(), 100000u);
  // An AVL tree is at most about 1.44 log2(n) high, just under 24 for 100000 keys; without
  // rebalancing, ascending insertions would give a chain 100000 deep.
  EXPECT_LE(height, 25);
  for (int64_t k = 0; k < 100000; k += 2) ASSERT_TRUE(erase(&t, k));
  // check_subtree appends, so the keys of the first walk have to go.
  keys.clear();
  check_subtree(t.root, nullptr, nullptr, &keys);
  EXPECT_EQ(keys.size(), 50000u);
  clear(&t);
}

// A hand-made degenerate chain (all balances 0) longer than the path stacks: both walks refuse it
// with their own message and exit status 1.
TEST(AvlTree, OverlongWalksEndTheRunWithTheHeightErrors) {
  std::vector<avl_node*> nodes;
  avl_tree t{};
  // Points at the child pointer to fill next, so the root and the later right links are handled
  // alike.
  avl_node** link = &t.root;
  for (int64_t k = 0; k < 300; ++k) {
    avl_node* n = new_avl_node();
    n->payload.key = k;
    *link = n;
    link = &n->right;
    nodes.push_back(n);
  }
  struct Case {
    bool probe;
    const char* message;
  };
  const Case cases[] = {
      {true, "* Error : \"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\" \n"},
      {false, "* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\" \n"},
  };
  // Throwing from the handler brings control back to the test instead of ending the process; the
  // handler is global, hence the reset after the loop.
  set_exit_handler(group_test::throwing_exit);
  for (const Case& c : cases) {
    // Stays -1 if the walk returns normally, which fails the status check.
    int status = -1;
    testing::internal::CaptureStderr();
    try {
      if (c.probe)
        avl_probe(&t, 1000);
      else
        avl_find(&t, 1000);
    } catch (const ExitCalled& e) {
      status = e.status;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(status, 1);
  }
  set_exit_handler(nullptr);
  // A walk of 255 nodes is still allowed.
  avl_tree shorter{};
  // Nodes 45 to 299 make 255, sharing the tail of the long chain.
  shorter.root = nodes[45];
  EXPECT_EQ(avl_find(&shorter, 299)->key, 299);
  // Freed from the vector, once each, because both trees share these nodes and the chain is too
  // long for clear to search.
  for (avl_node* n : nodes) std::free(n);
}
