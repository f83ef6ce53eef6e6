// Alignment queues: (first, last) pairs of doubly linked list_MA elements in non-decreasing right2
// order of their alignments.
//
//   new_list_MA(ma, link)                   a fresh element (no tables, no refs), checked allocation.
//   queue_push_and_sort_MA(q, ma, link)     inserts a new element after the last one whose right2
//                                           is <= ma's (equal right2 keep insertion order); returns it.
//   queue_extract_MA(q, ma)                 unlinks the first element (from the front) holding ma;
//                                           null and a warning when absent.
//   queue_unlink(q, e)                      unlinks a known element of q.
//   queue_pop_MA(q)                         unlinks the first element, null for an empty queue.
//   queue_reset_indexed(q)                  empties q (dropping, not freeing, its elements) and
//                                           turns its position index on; the index buffer is
//                                           kept for the next use.
// Unlinked elements keep their tables; the caller frees them.  An indexed queue keeps each element's
// right2 in its index: an alignment's right2 must not change while it is queued (the regrouping
// takes an alignment out of the window before a join moves its end, and queues it again after).
#pragma once
#include "common/records.h"
#include "group/group_types.h"

namespace dorv {

list_MA* new_list_MA(MA* ma, list_MA* link);
list_MA* queue_push_and_sort_MA(ma_queue_t* queue, MA* ma, list_MA* link);
list_MA* queue_extract_MA(ma_queue_t* queue, MA* ma);
void queue_unlink(ma_queue_t* queue, list_MA* e);
list_MA* queue_pop_MA(ma_queue_t* queue);
void queue_reset_indexed(ma_queue_t* queue);

}  // namespace dorv
