// Recycling of the regrouping's small records (queue and diagonal-entry elements, link tables, tree
// nodes).  Every window pass makes and frees one element, two tables and often a tree node per
// alignment, in waves far longer than the general allocator's per-thread cache of blocks of one
// size, so most of them went through its slow paths.  A freed record now goes on a free list of
// its kind, kept per thread, and the next one made on that thread takes it back.
//
//   T* p = node_take<T>(var, func);   // a recycled record, or xmalloc(sizeof(T), var, func): the
//                                     // same message and exit when memory is short; contents undefined
//   node_give(p);                     // p (null: nothing) to the calling thread's list
//
// Every record is a block of its own from the allocator, so one may also be given back with
// std::free.  A list keeps at most kNodePoolKeep records (beyond that they are freed at once); the
// regrouping empties its thread's lists when it ends (node_pools_release in regroup.cpp), and a
// thread's lists are emptied when it ends.  Under AddressSanitizer a listed record's bytes after its link are
// poisoned, so a use after node_give is still reported.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/messages.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DORV_NODE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define DORV_NODE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define DORV_NODE_POISON(p, n) ((void)(p), (void)(n))
#define DORV_NODE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace dorv {

inline constexpr std::size_t kNodePoolKeep = std::size_t{1} << 12;

template <class T>
class NodePool {
  static_assert(sizeof(T) >= sizeof(void*), "a listed record holds the link to the next one");

 public:
  NodePool() = default;
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;
  ~NodePool() { release(); }

  // Frees every listed record.
  void release() {
    while (head_) std::free(pop());
  }

  T* take(const char* var, const char* func) {
    if (head_) return static_cast<T*>(pop());
    return static_cast<T*>(xmalloc(sizeof(T), var, func));
  }

  void give(T* p) {
    if (!p) return;
    if (count_ >= kNodePoolKeep) {
      std::free(p);
      return;
    }
    void* next = head_;
    std::memcpy(static_cast<void*>(p), &next, sizeof next);
    DORV_NODE_POISON(reinterpret_cast<char*>(p) + sizeof(void*), sizeof(T) - sizeof(void*));
    head_ = p;
    ++count_;
  }

 private:
  void* pop() {
    void* p = head_;
    void* next;
    std::memcpy(&next, p, sizeof next);
    DORV_NODE_UNPOISON(static_cast<char*>(p) + sizeof(void*), sizeof(T) - sizeof(void*));
    head_ = next;
    --count_;
    return p;
  }

  void* head_ = nullptr;
  std::size_t count_ = 0;
};

template <class T>
NodePool<T>& node_pool() {
  thread_local NodePool<T> pool;
  return pool;
}

template <class T>
T* node_take(const char* var, const char* func) {
  return node_pool<T>().take(var, func);
}

template <class T>
void node_give(T* p) {
  node_pool<T>().give(p);
}

}  // namespace dorv
