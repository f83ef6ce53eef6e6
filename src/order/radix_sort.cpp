// Most-significant-bit-first radix sorts of alignment lists, one bit per level, larger keys first.
// Both relink the nodes and keep equal keys in their input order.  For a power-of-two top bit the
// plain sort is carried out as the stable sort by the key's low bits that the levels amount to
// (one key computation per alignment, a temporary array of key and node); the group variant
// partitions level by level in place.  The group variant moves runs of consecutive alignments with equal
// group key as units, keyed by their first alignment; runs re-form at every level, so two runs
// with equal group keys that land next to each other become one.
#include "order/radix_sort.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "hits/records_ops.h"
#include "order/keys.h"

namespace dorv {

namespace {

struct Sublist {
  MA* first = nullptr;
  MA* last = nullptr;
  int64_t count = 0;
};

void append(Sublist& s, MA* from, MA* to, int64_t n) {
  if (s.last)
    s.last->next = from;
  else
    s.first = from;
  s.last = to;
  s.count += n;
}

// A followed by B, written to (*first, *last).
void join(const Sublist& a, const Sublist& b, MA** first, MA** last) {
  if (a.first && b.first) {
    a.last->next = b.first;
    *first = a.first;
    *last = b.last;
  } else if (a.first) {
    *first = a.first;
    *last = a.last;
  } else {
    *first = b.first;
    *last = b.last;
  }
}

bool power_of_two(int64_t bit) { return bit > 0 && (bit & (bit - 1)) == 0 && bit < (int64_t{1} << 62); }

}  // namespace

void radix_sort_MA(const Settings& S, MA** first, MA** last, int64_t bit) {
  if (!*first) return;
  if (power_of_two(bit)) {
    // One stable bit per level from `bit` down to 1, ones first, is a stable sort by the key's
    // bits bit .. 0 in decreasing order: each key is computed once and the list relinked.
    // One walk of the list (its records are scattered: each step waits for the record), then the
    // relinking from the array, with the records asked for ahead.
    const uint64_t mask = (static_cast<uint64_t>(bit) << 1) - 1;
    std::vector<std::pair<uint64_t, MA*>> items;
    for (MA* x = *first; x; x = (x == *last) ? nullptr : x->next)
      items.emplace_back(static_cast<uint64_t>(criterion_key(S, x)) & mask, x);
    std::stable_sort(
        items.begin(), items.end(),
        [](const std::pair<uint64_t, MA*>& u, const std::pair<uint64_t, MA*>& v) { return u.first > v.first; });
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
      if (i + kAhead < items.size()) prefetch_line(items[i + kAhead].second);
      items[i].second->next = items[i + 1].second;
    }
    items.back().second->next = nullptr;
    *first = items.front().second;
    *last = items.back().second;
    return;
  }
  Sublist a, b;
  MA* x = *first;
  MA* const end = *last;
  while (x) {
    MA* next = (x == end) ? nullptr : x->next;
    if (criterion_key(S, x) & bit)
      append(a, x, x, 1);
    else
      append(b, x, x, 1);
    x = next;
  }
  if (b.first) {
    b.last->next = nullptr;
    if (bit > 1 && b.count > 1) radix_sort_MA(S, &b.first, &b.last, bit / 2);
  }
  if (a.first) {
    a.last->next = nullptr;
    if (bit > 1 && a.count > 1) radix_sort_MA(S, &a.first, &a.last, bit / 2);
  }
  join(a, b, first, last);
}

void radix_sort_MA_groups(const Settings& S, MA** first, MA** last, int64_t bit) {
  if (!*first) return;
  Sublist a, b;
  MA* x = *first;
  MA* const end = *last;
  while (x) {
    // The group: x and the alignments right after it with the same group key.
    const int64_t g = group_key(S, x);
    MA* group_last = x;
    int64_t n = 1;
    while (group_last != end && group_last->next && group_key(S, group_last->next) == g) {
      group_last = group_last->next;
      ++n;
    }
    MA* next = (group_last == end) ? nullptr : group_last->next;
    if (x == *first && !next) {
      // One group: it re-forms unchanged at every level, so the order stays as it is.
      group_last->next = nullptr;
      *last = group_last;
      return;
    }
    if (criterion_key(S, x) & bit)
      append(a, x, group_last, n);
    else
      append(b, x, group_last, n);
    x = next;
  }
  if (b.first) {
    b.last->next = nullptr;
    if (bit > 1 && b.count > 1) radix_sort_MA_groups(S, &b.first, &b.last, bit / 2);
  }
  if (a.first) {
    a.last->next = nullptr;
    if (bit > 1 && a.count > 1) radix_sort_MA_groups(S, &a.first, &a.last, bit / 2);
  }
  join(a, b, first, last);
}

}  // namespace dorv
