#include "seed/keylist.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/messages.h"
#include "common/settings.h"
#include "seed/seed_key.h"

namespace dorv {

namespace {

constexpr int64_t kNoPosition = -1;
constexpr int64_t kExcluded = -2;
constexpr const char* kFunc = "CreateKeyList";

int64_t* alloc_cells(uint64_t cells, const char* var) {
  return static_cast<int64_t*>(xmalloc(static_cast<std::size_t>(cells) * sizeof(int64_t), var, kFunc));
}

// Marks excluded the keys of every window whose kept pattern positions hold only the letters
// a and b (two-bit values), in every combination.  care[] lists the kept pattern characters.
void exclude_pair_words(const std::vector<char>& care, size_t k, uint64_t key, uint8_t a, uint8_t b, int64_t* first) {
  if (k == care.size()) {
    first[key] = kExcluded;
    return;
  }
  if (care[k] == '#') {
    exclude_pair_words(care, k + 1, (key << 2) | a, a, b, first);
    if (b != a) exclude_pair_words(care, k + 1, (key << 2) | b, a, b, first);
  } else {
    const uint8_t la = a & 1, lb = b & 1;
    exclude_pair_words(care, k + 1, (key << 1) | la, a, b, first);
    if (lb != la) exclude_pair_words(care, k + 1, (key << 1) | lb, a, b, first);
  }
}

}  // namespace

int CreateKeyList(const uint8_t* text, int64_t length, int seed, KeyList* out, Feature* feature) {
  const Settings& S = *feature->settings;
  const KeyPlan plan = make_key_plan(S.opt.seeds, seed);
  const int64_t w = plan.weight;
  const uint64_t N = uint64_t{1} << w;

  // 1. Work arrays.
  int64_t* bucklet = static_cast<int64_t*>(xcalloc(N, sizeof(int64_t), "bucklet", kFunc));
  int64_t* first = alloc_cells(N + 1, "first");
  for (uint64_t k = 0; k <= N; ++k) first[k] = kNoPosition;
  int64_t* count = static_cast<int64_t*>(xcalloc(N, sizeof(int64_t), "count", kFunc));
  const int64_t link_cells = length >= 0 ? length + 1 : 1;
  int64_t* link = alloc_cells(static_cast<uint64_t>(link_cells), "list");
  for (int64_t p = 0; p < link_cells; ++p) link[p] = kNoPosition;

  // 2. Keys of homopolymer windows (weight >= 12) and of two-letter windows (weight >= 16).
  std::vector<char> care;
  for (int64_t k = 0; k < plan.span; ++k)
    if (plan.pattern[k] == '#' || plan.pattern[k] == '@') care.push_back(plan.pattern[k]);
  if (w >= 12)
    for (uint8_t a = 0; a < 4; ++a) exclude_pair_words(care, 0, 0, a, a, first);
  if (w >= 16)
    for (uint8_t a = 0; a < 4; ++a)
      for (uint8_t b = a + 1; b < 4; ++b) exclude_pair_words(care, 0, 0, a, b, first);

  // 3. One pass over the windows; a position is the window end.
  int64_t kept = 0;
  const int64_t span = plan.span;
  if (span > 0 && length >= span) {
    BreakCursor brk(text, length, S.seed_breaking);
    uint64_t reg = plan.packed ? load_register(text, length, 0) : 0;
    for (int64_t v = 0; v <= length - span; ++v) {
      if (v > 0 && plan.packed) reg = advance_register(reg, text, length, v - 1);
      if (brk.at(v) < v + span) continue;
      const uint64_t key = plan.packed ? key_from_register(plan, reg) : key_of_window_slow(plan, text, v);
      const int64_t head = first[key];
      if (head == kExcluded) continue;
      const int64_t p = v + span;
      if (head == kNoPosition)
        first[key] = p;
      else
        link[bucklet[key]] = p;
      bucklet[key] = p;
      ++count[key];
      ++kept;
    }
  }

  // 4.
  std::free(bucklet);

  // 5. Count classes: class of a count c >= 2 is the number of its highest set bit.
  int64_t hist[64] = {};
  for (uint64_t k = 0; k < N; ++k) {
    const int64_t c = count[k];
    const int cls = c <= 1 ? 0 : 63 - __builtin_clzll(static_cast<unsigned long long>(c));
    ++hist[cls];
  }

  // 6. Trim threshold: the lowest class above which fewer than (t + 1e-32) * sqrt(N) keys lie.
  const double nd = static_cast<double>(N);
  const double limit = (1.0 - (S.opt.trim + 1e-32) / std::sqrt(nd)) * nd;
  int trim_class = -1;
  int64_t cumul = 0;
  for (int i = 0; i < 64; ++i) {
    cumul += hist[i];
    if (static_cast<double>(cumul) > limit) {
      trim_class = i;
      break;
    }
  }

  // 7. Absent and excluded keys get no position; keys of the classes above the threshold go.
  for (uint64_t k = 0; k < N; ++k) {
    if (first[k] < 0) {
      first[k] = kNoPosition;
      continue;
    }
    if (trim_class >= 0 && trim_class < 62 && count[k] >= (int64_t{1} << (trim_class + 1))) {
      first[k] = kNoPosition;
      kept -= count[k];
      ++feature->counts.nb_keys_removed;
    }
  }

  // 8. Compact form: positions grouped by key, ascending within a key.
  std::free(count);
  int64_t* list = alloc_cells(static_cast<uint64_t>(kept + 1), "listcompress");
  int64_t o = 0;
  for (uint64_t k = 0; k < N; ++k) {
    int64_t p = first[k];
    first[k] = o;
    while (p != kNoPosition) {
      list[o++] = p;
      p = link[p];
    }
  }
  first[N] = o;
  list[o] = 0;

  // 9.
  std::free(link);
  out->first = first;
  out->first_bytes = static_cast<int64_t>((N + 1) * sizeof(int64_t));
  out->list = list;
  out->list_bytes = (kept + 1) * static_cast<int64_t>(sizeof(int64_t));
  return 0;
}

void FreeKeyList(KeyList* kl) {
  std::free(kl->first);
  std::free(kl->list);
  kl->first = nullptr;
  kl->list = nullptr;
  kl->first_bytes = 0;
  kl->list_bytes = 0;
}

}  // namespace dorv
