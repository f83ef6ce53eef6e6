#include "hits/record_pool.h"

#include <cstdlib>
#include <mutex>

#include "common/messages.h"

namespace dorv {

#ifdef DORV_POOL_DIRECT

void* pool_take_bytes(std::size_t, std::size_t bytes, const char* var, const char* func) {
  return xmalloc(bytes, var, func);
}

void pool_give_bytes(std::size_t, void* p) { std::free(p); }

#else

namespace pool_detail {

constinit thread_local ThreadCache t_cache{};

namespace {

constexpr std::size_t kBlockRecords = 4096;  // records carved from one new block

// Lists of free records handed over by threads, per pool.
struct Reserve {
  std::mutex lock;
  FreeNode* lists = nullptr;
};
Reserve g_reserve[kNbPools];

void reserve_push(std::size_t slot, FreeNode* head, std::size_t count) {
  head->count = count;
  std::lock_guard<std::mutex> g(g_reserve[slot].lock);
  head->next_list = g_reserve[slot].lists;
  g_reserve[slot].lists = head;
}

// Hands the thread's lists to the reserve when the thread ends.
struct ThreadExit {
  ~ThreadExit() {
    for (std::size_t slot = 0; slot < kNbPools; ++slot) {
      if (t_cache.head[slot]) reserve_push(slot, t_cache.head[slot], t_cache.count[slot]);
      t_cache.head[slot] = nullptr;
      t_cache.count[slot] = 0;
      while (FreeNode* h = t_cache.full[slot]) {
        t_cache.full[slot] = h->next_list;
        reserve_push(slot, h, kBatch);
      }
      t_cache.nb_full[slot] = 0;
    }
  }
};

std::size_t round_up(std::size_t bytes) {
  std::size_t a = alignof(std::max_align_t);
  if (bytes < sizeof(FreeNode)) bytes = sizeof(FreeNode);
  return (bytes + a - 1) / a * a;
}

// Refills the calling thread's list for `slot`: a list it set aside, a list from the reserve, else a
// new block.
void refill(std::size_t slot, std::size_t bytes, const char* var, const char* func) {
  if (FreeNode* h = t_cache.full[slot]) {
    t_cache.full[slot] = h->next_list;
    --t_cache.nb_full[slot];
    t_cache.head[slot] = h;
    t_cache.count[slot] = kBatch;
    return;
  }
  {
    std::lock_guard<std::mutex> g(g_reserve[slot].lock);
    FreeNode* h = g_reserve[slot].lists;
    if (h) {
      g_reserve[slot].lists = h->next_list;
      t_cache.head[slot] = h;
      t_cache.count[slot] = h->count;
      return;
    }
  }
  std::size_t step = round_up(bytes);
  char* block = static_cast<char*>(std::malloc(step * kBlockRecords));
  if (!block) alloc_error(var, func);
  FreeNode* h = nullptr;
  for (std::size_t i = kBlockRecords; i-- > 0;) {
    FreeNode* n = reinterpret_cast<FreeNode*>(block + i * step);
    n->after_next = h ? h->next : nullptr;
    n->next = h;
    h = n;
  }
  t_cache.head[slot] = h;
  t_cache.count[slot] = kBlockRecords;
}

}  // namespace

void note_thread() { thread_local ThreadExit on_exit; }

void* take_after_refill(std::size_t slot, std::size_t bytes, const char* var, const char* func) {
  note_thread();
  refill(slot, bytes, var, func);
  FreeNode* n = t_cache.head[slot];
  t_cache.head[slot] = n->next;
  --t_cache.count[slot];
  return n;
}

// The calling thread's current list is full: it is set aside whole, and past kKeptBatches lists set
// aside one goes to the reserve, so that a thread that frees what others make (a chain builder frees
// the scan's tuples) does not hoard them.
void set_aside(std::size_t slot) {
  FreeNode* h = t_cache.head[slot];
  t_cache.head[slot] = nullptr;
  t_cache.count[slot] = 0;
  if (t_cache.nb_full[slot] == kKeptBatches) {
    reserve_push(slot, h, kBatch);
    return;
  }
  h->next_list = t_cache.full[slot];
  t_cache.full[slot] = h;
  ++t_cache.nb_full[slot];
}

}  // namespace pool_detail

#endif

}  // namespace dorv
