#include "group/ma_queue.h"

#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "group/node_pool.h"

namespace dorv {

list_MA* new_list_MA(MA* ma, list_MA* link) {
  list_MA* e = node_take<list_MA>("new_list_MA", "\"queue_push_and_sort_MA\"");
  *e = list_MA{};
  e->ma = ma;
  e->link = link;
  return e;
}

namespace {

// The last element whose right2 is <= x (null when there is none), found in the index: the same
// element the walk back from the tail stops at, since the queue is in non-decreasing right2 order.
// Leaves in *pos the index slot the new element takes.
list_MA* indexed_place(ma_queue_t* q, int64_t x, int64_t* pos) {
  // Alignments mostly enter in increasing right2 order: the place is then the end.
  if (q->end > q->head && q->order[q->end - 1].right2 <= x) {
    *pos = q->end;
    return q->order[q->end - 1].element;
  }
  int64_t lo = q->head, hi = q->end;  // first slot whose right2 > x lies in [lo, hi]
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (q->order[mid].right2 <= x)
      lo = mid + 1;
    else
      hi = mid;
  }
  *pos = lo;
  return lo > q->head ? q->order[lo - 1].element : nullptr;
}

void index_insert(ma_queue_t* q, int64_t pos, list_MA* e, int64_t right2) {
  if (q->end == q->cap) {
    if (q->cap > 0 && q->head >= q->cap / 2) {  // half or more freed at the front by pops: slide the rest down
      const int64_t live = q->end - q->head;
      std::memmove(q->order, q->order + q->head, static_cast<std::size_t>(live) * sizeof(queue_slot));
      pos -= q->head;
      q->head = 0;
      q->end = live;
    } else {
      const int64_t cap = q->cap ? 2 * q->cap : 1024;
      auto* grown = static_cast<queue_slot*>(std::realloc(q->order, static_cast<std::size_t>(cap) * sizeof(queue_slot)));
      if (!grown) alloc_error("new_list_MA", "\"queue_push_and_sort_MA\"");
      q->order = grown;
      q->cap = cap;
    }
  }
  std::memmove(q->order + pos + 1, q->order + pos, static_cast<std::size_t>(q->end - pos) * sizeof(queue_slot));
  q->order[pos] = queue_slot{right2, e};
  ++q->end;
}

void index_remove(ma_queue_t* q, list_MA* e) {
  if (q->head < q->end && q->order[q->head].element == e) {  // the usual case: the front element
    ++q->head;
  } else {
    int64_t i = q->head;
    while (i < q->end && q->order[i].element != e) ++i;
    if (i == q->end) return;
    std::memmove(q->order + i, q->order + i + 1, static_cast<std::size_t>(q->end - i - 1) * sizeof(queue_slot));
    --q->end;
  }
  if (q->head == q->end) q->head = q->end = 0;
}

}  // namespace

void queue_reset_indexed(ma_queue_t* queue) {
  queue->first = nullptr;
  queue->last = nullptr;
  queue->indexed = true;
  queue->head = 0;
  queue->end = 0;
}

list_MA* queue_push_and_sort_MA(ma_queue_t* queue, MA* ma, list_MA* link) {
  list_MA* e = new_list_MA(ma, link);
  list_MA* after;
  if (queue->indexed) {
    int64_t pos = 0;
    after = indexed_place(queue, ma->right2, &pos);
    index_insert(queue, pos, e, ma->right2);
  } else {
    after = queue->last;
    while (after && after->ma->right2 > ma->right2) after = after->prev;
  }
  if (after) {
    e->prev = after;
    e->next = after->next;
    if (after->next)
      after->next->prev = e;
    else
      queue->last = e;
    after->next = e;
  } else {
    e->next = queue->first;
    if (queue->first)
      queue->first->prev = e;
    else
      queue->last = e;
    queue->first = e;
  }
  return e;
}

void queue_unlink(ma_queue_t* queue, list_MA* e) {
  if (queue->indexed) index_remove(queue, e);
  if (e->prev)
    e->prev->next = e->next;
  else
    queue->first = e->next;
  if (e->next)
    e->next->prev = e->prev;
  else
    queue->last = e->prev;
  e->next = nullptr;
  e->prev = nullptr;
}

list_MA* queue_extract_MA(ma_queue_t* queue, MA* ma) {
  for (list_MA* e = queue->first; e; e = e->next) {
    if (e->ma == ma) {
      queue_unlink(queue, e);
      return e;
    }
  }
  warn("queue_extract_MA() : missing MA in the queue");
  return nullptr;
}

list_MA* queue_pop_MA(ma_queue_t* queue) {
  list_MA* e = queue->first;
  if (e) queue_unlink(queue, e);
  return e;
}

}  // namespace dorv
