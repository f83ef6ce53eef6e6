// Small helpers for the ordering tests: alignment records held in a vector, linked in order, and
// the order of a linked list read back as record indices.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "common/records.h"

namespace order_test {

// Records are addressed by their index in `pool`; `link` chains the given indices in order.
struct Pool {
  std::vector<dorv::MA> pool;
  explicit Pool(std::size_t n) : pool(n) {
    for (auto& x : pool) x = dorv::MA{};
  }
  dorv::MA* at(std::size_t i) { return &pool[i]; }
  // Links the records in the order given; returns first, writes last.
  dorv::MA* link(const std::vector<int>& order, dorv::MA** last) {
    dorv::MA* first = nullptr;
    dorv::MA* prev = nullptr;
    for (int i : order) {
      dorv::MA* x = &pool[i];
      x->next = nullptr;
      if (prev)
        prev->next = x;
      else
        first = x;
      prev = x;
    }
    *last = prev;
    return first;
  }
  // The indices along the list from first; stops after `limit` steps (loop guard).
  std::vector<int> order(const dorv::MA* first, std::size_t limit = 100000) const {
    std::vector<int> out;
    for (const dorv::MA* x = first; x && out.size() < limit; x = x->next)
      out.push_back(static_cast<int>(x - pool.data()));
    return out;
  }
};

}  // namespace order_test
