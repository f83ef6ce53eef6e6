// Diagonal entries of the grouping tree: each AVL payload lists the alignments whose right-end
// diagonal (right1 - right2) is its key, and the entries are chained in increasing key order.
//
//   new_data(entry, neighbour, q)   fills an entry just made by avl_probe with its first element (for
//                                   q's alignment, link = q, both tables allocated) and links it next
//                                   to neighbour (the result of avl_find_nearest for the same key,
//                                   taken before the probe); returns the element.
//   add_tables(e, func)             allocates and clears e's customer and producer tables.
//   last_tuple_of(ma)               the last tuple of ma's chain (null without tuples): the element's
//                                   last_tuple, which both of the calls above fill in; their forms
//                                   with `last` take it from the caller instead (the chain's last
//                                   tuple as it is at the call).
//   chain_tails_of(records, n, tails)  tails[i] = the chain tail (last_tuple_of and its ends) of
//                                   records[i], i < n; the forms of add_tables, new_data and
//                                   enter_window with a ChainTail take one of these.
//   entry_unlink(entry)             takes the entry out of the key-ordered chain.
//   tree_q_delete(tree, ma)         takes ma's element out of its entry and returns it (null with a
//                                   warning when absent); drops an emptied entry from the tree.
//   element_free(e)                 purges e from every table still holding it, releases its tables
//                                   and frees it.
//   clear_tree(f)                   empties the Feature's tree and window queue, freeing everything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/feature.h"
#include "group/group_types.h"

namespace dorv {

list_MA* new_data(diag_entry* entry, diag_entry* neighbour, list_MA* q);
list_MA* new_data(diag_entry* entry, diag_entry* neighbour, list_MA* q, Tuple* last);
list_MA* new_data(diag_entry* entry, diag_entry* neighbour, list_MA* q, const ChainTail& tail);
void add_tables(list_MA* e, const char* customer_var, const char* producer_var, const char* func);
void add_tables(list_MA* e, Tuple* last, const char* customer_var, const char* producer_var, const char* func);
void add_tables(list_MA* e, const ChainTail& tail, const char* customer_var, const char* producer_var, const char* func);
Tuple* last_tuple_of(const MA* ma);
ChainTail chain_tail(Tuple* last);
void chain_tails_of(MA* const* records, std::size_t n, ChainTail* tails);
void entry_unlink(diag_entry* entry);
list_MA* tree_q_delete(avl_tree* tree, MA* ma);
void element_free(list_MA* e);
void clear_tree(Feature* f);

}  // namespace dorv
