#include "group/ma_queue.h"

#include "common/messages.h"

namespace dorv {

list_MA* new_list_MA(MA* ma, list_MA* link) {
  list_MA* e =
      static_cast<list_MA*>(xmalloc(sizeof(list_MA), "new_list_MA", "\"queue_push_and_sort_MA\""));
  *e = list_MA{};
  e->ma = ma;
  e->link = link;
  return e;
}

list_MA* queue_push_and_sort_MA(ma_queue_t* queue, MA* ma, list_MA* link) {
  list_MA* e = new_list_MA(ma, link);
  list_MA* after = queue->last;
  while (after && after->ma->right2 > ma->right2) after = after->prev;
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
