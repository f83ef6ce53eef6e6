// Record pool: cheap allocation of the small fixed-size records (tuples, tuple lists, alignment
// records) that the search makes and frees by the million.
//
// pool_take_bytes(slot, bytes, var, func) returns uninitialised storage for one record of the
// slot's type (allocation failure ends the run with the message naming var and func);
// pool_give_bytes(slot, p) returns it.  Each thread keeps its own free lists per slot, so any thread
// may free a record that another one made; when a thread ends, or when it holds more than four
// batches of free records, its free records (a batch of them) go to a shared reserve (the only locked
// step) that threads draw from in batches before they carve a new block.  Batches move whole, without
// a walk.  Storage is carved from blocks that live until the process ends.
//
// The common case of both calls is inline: a pop or push on the calling thread's list.  A take also
// prefetches the record two places below the one it takes, so that the take after next finds it in
// cache even when two takes follow each other closely (free records are cold: most were freed long
// before they are taken again); every free record names the one two places below it for this.
//
// Under AddressSanitizer every record is a separate heap block freed at once, so a use after free
// of a record is reported.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define DORV_POOL_DIRECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORV_POOL_DIRECT 1
#endif
#endif

namespace dorv {

// Slot numbers: one pool per record type.
inline constexpr std::size_t kPoolTuple = 0;
inline constexpr std::size_t kPoolTupleList = 1;
inline constexpr std::size_t kPoolMA = 2;
inline constexpr std::size_t kNbPools = 3;

#ifdef DORV_POOL_DIRECT

void* pool_take_bytes(std::size_t slot, std::size_t bytes, const char* var, const char* func);
void pool_give_bytes(std::size_t slot, void* p);

#else

namespace pool_detail {

// A free record.  The first record of a list in the reserve also names the next list there and
// the number of records of its own list, so that a list is moved in or out without a walk.
struct FreeNode {
  FreeNode* next;
  FreeNode* after_next;  // next->next (null at the end of the list), fixed while the record is free
  FreeNode* next_list;
  std::size_t count;
};

// A thread's free lists: the list records are taken from and given to, and up to kKeptBatches
// full lists of kBatch records set aside (a stack linked through next_list).  Trivially
// destructible, so that reaching it costs no guard; the lists a thread leaves are handed to the
// reserve by a separate object that the slow paths set up.
struct ThreadCache {
  FreeNode* head[kNbPools];
  std::size_t count[kNbPools];  // records on each current list
  FreeNode* full[kNbPools];
  std::size_t nb_full[kNbPools];
};
extern constinit thread_local ThreadCache t_cache;

// Slow paths: the list of `slot` is empty (take one record after a refill) or full (set it aside).
void* take_after_refill(std::size_t slot, std::size_t bytes, const char* var, const char* func);
void set_aside(std::size_t slot);
// Sets up the hand-over of the calling thread's lists when it ends (once per thread).
void note_thread();

inline constexpr std::size_t kBatch = 4096;     // records a thread hands to the reserve at a time
inline constexpr std::size_t kKeptBatches = 3;  // full lists a thread keeps

}  // namespace pool_detail

inline void* pool_take_bytes(std::size_t slot, std::size_t bytes, const char* var, const char* func) {
  pool_detail::ThreadCache& c = pool_detail::t_cache;
  pool_detail::FreeNode* n = c.head[slot];
  if (__builtin_expect(n == nullptr, 0)) return pool_detail::take_after_refill(slot, bytes, var, func);
  c.head[slot] = n->next;
  --c.count[slot];
  __builtin_prefetch(n->after_next, 1);
  return n;
}

inline void pool_give_bytes(std::size_t slot, void* p) {
  if (!p) return;
  pool_detail::ThreadCache& c = pool_detail::t_cache;
  pool_detail::FreeNode* n = static_cast<pool_detail::FreeNode*>(p);
  pool_detail::FreeNode* head = c.head[slot];
  if (__builtin_expect(head == nullptr, 0)) pool_detail::note_thread();
  n->next = head;
  n->after_next = head ? head->next : nullptr;
  c.head[slot] = n;
  if (__builtin_expect(++c.count[slot] == pool_detail::kBatch, 0)) pool_detail::set_aside(slot);
}

#endif

}  // namespace dorv
