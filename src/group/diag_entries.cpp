/*
 * Keeps the alignments of the grouping window filed by diagonal. Each diagonal has an entry in an
 * AVL tree, holding a queue of elements, and the entries are also linked to each other in key
 * order. An element of the tree is a twin of one in the window queue, reached through its link
 * field. new_data fills an entry that the tree has just made, tree_q_delete takes one alignment
 * out and drops the entry once it is empty, and clear_tree empties both structures together.
 */
#include "group/diag_entries.h"

#include <algorithm>
#include <cstdlib>

#include "common/messages.h"
#include "group/node_pool.h"
#include "group/avl_tree.h"
#include "group/ma_queue.h"
#include "group/ma_table.h"

namespace dorv {

// Returns null for an alignment without tuples. The cost grows with the length of the chain, which
// is why callers that know the last tuple can pass it on instead.
Tuple* last_tuple_of(const MA* ma) {
  Tuple* t = ma->tuples;
  while (t && t->next) t = t->next;
  return t;
}

// A tuple's diag is its subject position minus its query position, so the query end is derived:
// end 500 on diagonal 120 gives qe 380 and se 500.
ChainTail chain_tail(Tuple* last) {
  return last ? ChainTail{last, last->end - last->diag, last->end} : ChainTail{nullptr, 0, 0};
}

void chain_tails_of(MA* const* records, std::size_t n, ChainTail* tails) {
  // For now each tail holds the first tuple of its chain; the ends stay zero until the chain has
  // been followed.
  for (std::size_t k = 0; k < n; ++k) tails[k] = ChainTail{records[k]->tuples, 0, 0};
  // The chains of a group are followed in lock-step, so that the loads of their tuples (scattered
  // in memory) are under way together instead of one after the other; the ends of the last tuple
  // are read while it is at hand.
  constexpr std::size_t kGroup = 32;
  // With 70 records the groups are 0-31, 32-63 and 64-69.
  for (std::size_t from = 0; from < n; from += kGroup) {
    const std::size_t to = std::min(n, from + kGroup);
    // Each pass moves every unfinished chain on by one tuple, and the group is done after a pass
    // in which none moved. Chains without tuples stay null.
    for (bool moved = true; moved;) {
      moved = false;
      for (std::size_t k = from; k < to; ++k) {
        Tuple* t = tails[k].last;
        if (t && t->next) {
          tails[k].last = t->next;
          moved = true;
        }
      }
    }
    for (std::size_t k = from; k < to; ++k) tails[k] = chain_tail(tails[k].last);
  }
}

// e->ma must be set already. The alignment's ends and score are copied into the element, so a
// later change to the alignment does not reach these copies.
void add_tables(list_MA* e, const ChainTail& tail, const char* customer_var, const char* producer_var,
                const char* func) {
  e->customer = table_MA_new(customer_var, func);
  e->producer = table_MA_new(producer_var, func);
  e->last_tuple = tail.last;
  e->right1 = e->ma->right1;
  e->right2 = e->ma->right2;
  e->score = e->ma->score;
  e->last_qe = tail.qe;
  e->last_se = tail.se;
}

void add_tables(list_MA* e, Tuple* last, const char* customer_var, const char* producer_var, const char* func) {
  add_tables(e, chain_tail(last), customer_var, producer_var, func);
}

void add_tables(list_MA* e, const char* customer_var, const char* producer_var, const char* func) {
  add_tables(e, last_tuple_of(e->ma), customer_var, producer_var, func);
}

list_MA* new_data(diag_entry* entry, diag_entry* neighbour, list_MA* q) {
  return new_data(entry, neighbour, q, last_tuple_of(q->ma));
}

list_MA* new_data(diag_entry* entry, diag_entry* neighbour, list_MA* q, Tuple* last) {
  return new_data(entry, neighbour, q, chain_tail(last));
}

// The neighbour must be the nearest entry found before this key was added: the largest smaller key
// or, failing that, the smallest greater one. Between 10 and 30, a new key 20 gets neighbour 10
// and goes in after it.
list_MA* new_data(diag_entry* entry, diag_entry* neighbour, list_MA* q, const ChainTail& tail) {
  list_MA* first = node_take<list_MA>("first", "\"new_data()\"");
  *first = list_MA{};
  first->ma = q->ma;
  first->link = q;
  entry->key = q->ma->right1 - q->ma->right2;
  entry->prev = nullptr;
  entry->next = nullptr;
  entry->first = first;
  entry->last = first;
  add_tables(first, tail, "first->customer", "first->producer", "\"new_data()\"");
  if (neighbour) {
    if (entry->key < neighbour->key) {
      // A greater neighbour means that no smaller key exists, so it heads the list and has no
      // predecessor to relink: key 5 before 10 and 30 becomes the new head.
      entry->next = neighbour;
      neighbour->prev = entry;
    } else {
      entry->prev = neighbour;
      entry->next = neighbour->next;
      if (neighbour->next) neighbour->next->prev = entry;
      neighbour->next = entry;
    }
  }
  return first;
}

void entry_unlink(diag_entry* entry) {
  if (entry->prev) entry->prev->next = entry->next;
  if (entry->next) entry->next->prev = entry->prev;
  entry->prev = nullptr;
  entry->next = nullptr;
}

// The key is computed again from the alignment, so right1 - right2 must still be what it was when
// the element was filed.
list_MA* tree_q_delete(avl_tree* tree, MA* ma) {
  diag_entry* entry = avl_find(tree, ma->right1 - ma->right2);
  if (!entry) {
    warn("tree_q_delete() searched element not found : data empty");
    return nullptr;
  }
  // The queue functions work on a first/last pair, so the entry's ends are copied out and written
  // back.
  ma_queue_t queue{entry->first, entry->last};
  list_MA* e = queue_extract_MA(&queue, ma);
  entry->first = queue.first;
  entry->last = queue.last;
  if (!entry->first) {
    // Unlinking comes first because avl_delete clears the node that holds the entry. It removes
    // the node located by the avl_find above, so no other search of this tree may come between.
    entry_unlink(entry);
    avl_delete(tree);
  }
  return e;
}

void element_free(list_MA* e) {
  element_forget(e);
  table_MA_free(e->customer);
  table_MA_free(e->producer);
  node_give(e);
}

// Each turn takes the alignment at the head of the root entry and removes its elements from the
// window queue and from the tree, until the tree has no root.
void clear_tree(Feature* f) {
  avl_tree* tree = &f->group->diag_tree;
  while (tree->root) {
    diag_entry* root = &tree->root->payload;
    list_MA* head = root->first;
    if (head) {
      MA* x = head->ma;
      list_MA* q = queue_extract_MA(&f->group->ma_queue, x);
      if (q)
        element_free(q);
      else
        warn("clear_tree() : missing prod_and_cust in Q ");
      list_MA* e = tree_q_delete(tree, x);
      if (e) {
        element_free(e);
        continue;
      }
      warn("clear_tree() : missing prod_and_cust in T ");
    }
    // The root did not lose its element through the tree: take it out of the root entry directly
    // (and the entry out of the tree once it is empty) so that the loop ends.
    root = &tree->root->payload;
    if (root->first && root->first == head) {
      ma_queue_t queue{root->first, root->last};
      queue_unlink(&queue, head);
      root->first = queue.first;
      root->last = queue.last;
      element_free(head);
    }
    if (!root->first) {
      entry_unlink(root);
      // The search is needed even though the entry is known, because it records the path that
      // avl_delete follows.
      if (avl_find(tree, root->key)) avl_delete(tree);
    }
  }
  // Window-queue elements whose alignment had no entry left.
  while (list_MA* q = queue_pop_MA(&f->group->ma_queue)) element_free(q);
}

}  // namespace dorv
