// Non-recursive AVL tree of diagonal entries, keyed by a signed 64-bit diagonal (the entry's first
// word).  Every walk starts at the root and keeps its path in the fixed stacks of the tree record;
// avl_delete removes the node that the last successful avl_find located.
//
//   avl_probe(t, key)        payload with that key, created (list head/tail null, rest left to the
//                            caller) when absent.
//   avl_find_nearest(t, key) payload with that key, else the largest smaller key, else the smallest
//                            greater key; null for an empty tree.
//   avl_probe_nearest(t, key, &n)  avl_probe(t, key) in the same walk as n = avl_find_nearest(t, key)
//                            taken before it (n is the entry itself when the key was there).
//   avl_find(t, key)         payload with that key or null; records path and node for avl_delete
//                            (after a failed search avl_delete does nothing).
//   avl_delete(t)            removes and frees the node of the last successful avl_find.
//
// A walk goes left at a node whose key is greater than the searched key, right otherwise.  Payload
// addresses stay fixed while their node is in the tree.  An over-long walk ends the run with the
// tree height errors.  A tree is reset by zeroing its record once it is empty.
#pragma once
#include <cstdint>

#include "group/group_types.h"

namespace dorv {

avl_node* new_avl_node();
diag_entry* avl_probe(avl_tree* tree, int64_t key);
diag_entry* avl_find_nearest(avl_tree* tree, int64_t key);
diag_entry* avl_probe_nearest(avl_tree* tree, int64_t key, diag_entry** nearest);
diag_entry* avl_find(avl_tree* tree, int64_t key);
void avl_delete(avl_tree* tree);

}  // namespace dorv
