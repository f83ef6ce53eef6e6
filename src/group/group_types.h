// Records of the regrouping workspace: alignment queues (list_MA), ranked link tables (table_MA),
// diagonal entries (the payload of the AVL tree nodes) and the non-recursive AVL tree itself, whose
// walks keep their path in fixed stacks inside the tree record.
//
// An alignment queue is a (first, last) pair of list_MA elements, doubly linked, in non-decreasing
// right2 order (optionally mirrored by an array of its elements, see ma_queue_t).  A table_MA
// holds up to 4 links in non-increasing value order (slot 0 = best).
// A diagonal entry is keyed by right1 - right2 of the alignments it lists; entries are also linked
// in increasing key order through prev/next.
//
// Bookkeeping of a diagonal-entry element: last_tuple caches the last tuple of its alignment's chain
// (the chain does not change while the element lives), and refs_small / refs list every table slot
// that holds the element (one reference per occupied slot, so a table appears as often as it holds it).  The
// table operations keep refs exact; when the element is freed, refs names the tables to purge.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace dorv {

struct MA;
struct table_MA;
struct Tuple;

struct list_MA {
  MA* ma;
  list_MA* next;
  list_MA* prev;
  list_MA* link;       // diagonal-entry element: the same alignment's element in the window queue
  table_MA* customer;  // diagonal-entry elements only
  table_MA* producer;
  Tuple* last_tuple;        // diagonal-entry elements only
  // Diagonal-entry elements only, what the linker reads of the alignment and of its last tuple,
  // kept beside the links: the alignment's end and score do not change while its element is in the
  // tree (a join takes it out first), nor does its chain.
  int64_t right1, right2, score;
  int64_t last_qe, last_se;  // query and subject end of last_tuple (0 without one)
  table_MA* refs_small[8];  // tables holding this element, one per slot, while they fit here
  table_MA** refs;          // the same on the heap once more than 8 (null before)
  int32_t nrefs;
  int32_t refs_cap;  // capacity of refs
};

struct table_MA {
  int64_t count;
  int64_t values[4];
  list_MA* elements[4];
};

// A slot of a queue's position index: an element and its alignment's right2 (which does not change
// while the element is queued), side by side so that a search reads only the index.
struct queue_slot {
  int64_t right2;
  list_MA* element;
};

struct ma_queue_t {
  list_MA* first;
  list_MA* last;
  // Optional position index of a long-lived queue (the window queue): when `indexed` is set, the
  // slots order[head .. end) hold the queue's elements in list order, so that an insertion finds
  // its place by binary search instead of a walk.  Queues built on the fly leave it off (zero).
  bool indexed = false;
  queue_slot* order = nullptr;
  int64_t head = 0;
  int64_t end = 0;
  int64_t cap = 0;
};

struct diag_entry {
  int64_t key;
  list_MA* first;
  list_MA* last;
  diag_entry* prev;
  diag_entry* next;
};

struct avl_node {
  int8_t balance;
  avl_node* left;
  avl_node* right;
  diag_entry payload;
};

// The last tuple of an alignment's chain (null without tuples) and its query and subject ends (0
// without it), read together while the chain is walked so that the element made later for the
// alignment need not touch the tuple again.
struct ChainTail {
  Tuple* last;
  int64_t qe, se;
};

struct avl_tree {
  avl_node* root;
  int64_t depth;
  avl_node* path[256];
  uint8_t dirs[256];
  avl_node* current;
};

// The regrouping work space of one task: the window queue, the diagonal tree and the current
// window size and left edge (owned by the driver, reused from task to task on the same worker).
struct GroupWork {
  GroupWork() = default;
  GroupWork(const GroupWork&) = delete;
  GroupWork& operator=(const GroupWork&) = delete;
  ~GroupWork() { std::free(ma_queue.order); }  // the window queue's position index
  ma_queue_t ma_queue;
  avl_tree diag_tree;
  int32_t window_size;
  int32_t window_left;
  std::vector<ChainTail> last_tuples;  // main_regroup: the chain tails of a segment of the block
  std::vector<MA*> block;              // main_regroup: the records of the block, in list order
};

}  // namespace dorv
