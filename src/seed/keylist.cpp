#include "seed/keylist.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/messages.h"
#include "common/settings.h"
#include "seed/seed_key.h"

namespace dorv {

namespace {

constexpr int64_t kNoPosition = -1;
constexpr int64_t kExcluded = -2;
constexpr const char* kFunc = "CreateKeyList";

// The trim class of a key count histogram over N keys (class 0: absent keys and keys seen once,
// class i >= 1: counts whose highest set bit is i): the lowest class at which the keys counted so far
// pass (1 - (t + 1e-32) / sqrt(N)) * N, so that fewer than (t + 1e-32) * sqrt(N) keys lie above it;
// -1 when none does.  Keys of the classes above it are trimmed.
int trim_class_of(const int64_t (&hist)[64], uint64_t N, double trim) {
  const double nd = static_cast<double>(N);
  const double limit = (1.0 - (trim + 1e-32) / std::sqrt(nd)) * nd;
  int64_t cumul = 0;
  for (int i = 0; i < 64; ++i) {
    cumul += hist[i];
    if (static_cast<double>(cumul) > limit) return i;
  }
  return -1;
}

int64_t* alloc_cells(uint64_t cells, const char* var) {
  return static_cast<int64_t*>(xmalloc(static_cast<std::size_t>(cells) * sizeof(int64_t), var, kFunc));
}

// Marks excluded the keys of every window whose kept pattern positions hold only the letters
// a and b (two-bit values), in every combination.  care[] lists the kept pattern characters.
template <class Cell>
void exclude_pair_words(const std::vector<char>& care, size_t k, uint64_t key, uint8_t a, uint8_t b, Cell* first,
                        Cell mark = static_cast<Cell>(kExcluded)) {
  if (k == care.size()) {
    first[key] = mark;
    return;
  }
  if (care[k] == '#') {
    exclude_pair_words(care, k + 1, (key << 2) | a, a, b, first, mark);
    if (b != a) exclude_pair_words(care, k + 1, (key << 2) | b, a, b, first, mark);
  } else {
    const uint8_t la = a & 1, lb = b & 1;
    exclude_pair_words(care, k + 1, (key << 1) | la, a, b, first, mark);
    if (lb != la) exclude_pair_words(care, k + 1, (key << 1) | lb, a, b, first, mark);
  }
}

// The kept pattern characters of a plan, and the keys its simple words exclude marked in cells.
std::vector<char> kept_characters(const KeyPlan& plan) {
  std::vector<char> care;
  for (int64_t k = 0; k < plan.span; ++k)
    if (plan.pattern[k] == '#' || plan.pattern[k] == '@') care.push_back(plan.pattern[k]);
  return care;
}

template <class Cell>
void mark_excluded(const KeyPlan& plan, Cell* cells, Cell mark) {
  const std::vector<char> care = kept_characters(plan);
  if (plan.weight >= 12)
    for (uint8_t a = 0; a < 4; ++a) exclude_pair_words(care, 0, 0, a, a, cells, mark);
  if (plan.weight >= 16)
    for (uint8_t a = 0; a < 4; ++a)
      for (uint8_t b = a + 1; b < 4; ++b) exclude_pair_words(care, 0, 0, a, b, cells, mark);
}

// Calls visit(key, window end) for every window of the text that has a key, in ascending order.
template <class Visit>
void for_each_window(const KeyPlan& plan, const Text& t, const uint8_t* breaking, Visit&& visit) {
  const int64_t span = plan.span;
  const int64_t length = t.length;
  if (span <= 0 || length < span) return;
  BreakCursor brk(t.data, length, breaking);
  uint64_t reg = plan.packed ? load_register(t.data, length, 0) : 0;
  for (int64_t v = 0; v <= length - span; ++v) {
    if (v > 0 && plan.packed) reg = advance_register(reg, t.data, length, v - 1);
    if (brk.at(v) < v + span) continue;
    visit(plan.packed ? key_from_register(plan, reg) : key_of_window_slow(plan, t.data, v), v + span);
  }
}

// Keys a placement passes over, one bit per key (small enough to stay in the nearest cache).
struct SkipBits {
  std::vector<uint64_t> word;
  explicit SkipBits(uint64_t keys) : word((keys + 63) / 64, 0) {}
  bool has(uint64_t key) const { return (word[key >> 6] >> (key & 63)) & 1; }
  void set(uint64_t key) { word[key >> 6] |= uint64_t{1} << (key & 63); }
  void clear(uint64_t key) { word[key >> 6] &= ~(uint64_t{1} << (key & 63)); }
};

// Placement of the kept windows by key: L[cursor[key]++] for every window in text order, then
// position order.  cursor[k] starts at the offset of key k and ends at the offset of key k + 1.
// `skip` holds the excluded keys; the keys trimmed for a text are added to it while it is placed.
template <class P>
void place_directly(const KeyPlan& plan, const Text* texts, int64_t n, const uint8_t* breaking,
                    const std::vector<std::vector<uint64_t>>& trimmed, SkipBits& skip, P* cursor, KeyEntry<P>* L) {
  for (int64_t c = 0; c < n; ++c) {
    const std::vector<uint64_t>& gone = trimmed[static_cast<std::size_t>(c)];
    for (const uint64_t key : gone) skip.set(key);
    for_each_window(plan, texts[c], breaking, [&](uint64_t key, int64_t end) {
      if (skip.has(key)) return;
      L[cursor[key]++] = KeyEntry<P>{static_cast<P>(end), static_cast<P>(c)};
    });
    for (const uint64_t key : gone) skip.clear(key);
  }
}

// The same placement for one text in two rounds, so that writes do not land all over a list far
// larger than the caches: the windows first go, in order, to the range of their key's bucket (the
// keys sharing the top kBucketBits bits, a range of consecutive keys), with the key held in the
// slot field; then each bucket, small enough to stay in cache, is placed by key from a copy.
// Both rounds keep the window order, so every key's entries end in ascending position as above.
constexpr int64_t kBucketBits = 8;
constexpr int64_t kBucketedFrom = int64_t{1} << 16;  // entries; fewer fit in cache anyway

template <class P>
void place_by_buckets(const KeyPlan& plan, const Text& text, const uint8_t* breaking,
                      const std::vector<uint64_t>& gone, SkipBits& skip, P* cursor, KeyEntry<P>* L) {
  const int64_t shift = plan.weight - kBucketBits;
  constexpr uint64_t kBuckets = uint64_t{1} << kBucketBits;
  P fill[kBuckets];
  for (uint64_t b = 0; b < kBuckets; ++b) fill[b] = cursor[b << shift];
  for (const uint64_t key : gone) skip.set(key);
  for_each_window(plan, text, breaking, [&](uint64_t key, int64_t end) {
    if (skip.has(key)) return;
    L[fill[key >> shift]++] = KeyEntry<P>{static_cast<P>(end), static_cast<P>(key)};
  });
  for (const uint64_t key : gone) skip.clear(key);
  std::vector<KeyEntry<P>> copy;
  for (uint64_t b = 0; b < kBuckets; ++b) {
    const int64_t lo = static_cast<int64_t>(cursor[b << shift]);
    const int64_t hi = static_cast<int64_t>(cursor[(b + 1) << shift]);  // the last bucket ends at cursor[N]
    copy.assign(L + lo, L + hi);
    for (const KeyEntry<P>& e : copy) L[cursor[e.slot]++] = KeyEntry<P>{e.q_end, 0};
  }
}

// One seed over the texts of a batch: per text, count its keys, find its trim class as
// CreateKeyList does, and keep the keys below it; then place every kept window by key.
template <class P>
void build_one_seed(const KeyPlan& plan, const Text* texts, int64_t n, const Settings& S, BatchKeyList<P>* out,
                    int64_t* removed) {
  constexpr P kOut = static_cast<P>(-1);      // excluded key
  const uint64_t N = uint64_t{1} << plan.weight;
  std::unique_ptr<P[], FreeDeleter> count(static_cast<P*>(xcalloc(N, sizeof(P), "bucklet", kFunc)));
  std::unique_ptr<P[], FreeDeleter> first(static_cast<P*>(xcalloc(N + 1, sizeof(P), "first", kFunc)));
  mark_excluded(plan, count.get(), kOut);
  P* cnt = count.get();
  P* total = first.get();

  std::vector<uint64_t> distinct;
  std::vector<std::vector<uint64_t>> trimmed(static_cast<std::size_t>(n));
  int64_t kept = 0;
  for (int64_t c = 0; c < n; ++c) {
    distinct.clear();
    for_each_window(plan, texts[c], S.seed_breaking, [&](uint64_t key, int64_t) {
      const P k = cnt[key];
      if (k == kOut) return;
      if (k == 0) distinct.push_back(key);
      cnt[key] = k + 1;
    });
    // Count classes over every key: the class of a count c >= 2 is its highest set bit; absent keys and keys
    // seen once are class 0.
    int64_t hist[64] = {};
    int64_t repeated = 0;
    for (const uint64_t key : distinct) {
      const uint64_t k = cnt[key];
      if (k >= 2) {
        ++hist[63 - __builtin_clzll(static_cast<unsigned long long>(k))];
        ++repeated;
      }
    }
    hist[0] += static_cast<int64_t>(N) - repeated;
    const int trim_class = trim_class_of(hist, N, S.opt.trim);
    const bool trims = trim_class >= 0 && trim_class < 62;
    const uint64_t at_least = trims ? uint64_t{1} << (trim_class + 1) : 0;
    for (const uint64_t key : distinct) {
      const uint64_t k = cnt[key];
      if (trims && k >= at_least) {
        trimmed[static_cast<std::size_t>(c)].push_back(key);
        ++removed[c];
      } else {
        total[key] += static_cast<P>(k);
        kept += static_cast<int64_t>(k);
      }
      cnt[key] = 0;
    }
  }

  // Offsets: first[k] runs as the write cursor of key k, then moves up one key.
  P o = 0;
  for (uint64_t k = 0; k < N; ++k) {
    const P c = total[k];
    total[k] = o;
    o += c;
  }
  total[N] = o;
  std::unique_ptr<KeyEntry<P>[], FreeDeleter> list(static_cast<KeyEntry<P>*>(
      xmalloc_table(static_cast<std::size_t>(kept + 1) * sizeof(KeyEntry<P>), "listcompress", kFunc)));
  KeyEntry<P>* L = list.get();
  SkipBits skip(N);
  for (uint64_t k = 0; k < N; ++k)
    if (cnt[k] == kOut) skip.set(k);
  if (n == 1 && kept >= kBucketedFrom && plan.weight > kBucketBits && plan.weight <= 8 * int64_t{sizeof(P)}) {
    place_by_buckets(plan, texts[0], S.seed_breaking, trimmed[0], skip, total, L);
  } else {
    place_directly(plan, texts, n, S.seed_breaking, trimmed, skip, total, L);
  }
  for (uint64_t k = N; k > 0; --k) total[k] = total[k - 1];
  total[0] = 0;
  L[kept] = KeyEntry<P>{0, 0};
  out->first = std::move(first);
  out->list = std::move(list);
  out->kept = kept;
}

}  // namespace

bool batch_keys_wide(const Text* texts, int64_t n) {
  constexpr int64_t kNarrow = int64_t{1} << 31;
  int64_t sum = 0;
  for (int64_t c = 0; c < n; ++c) sum += texts[c].length > 0 ? texts[c].length : 0;
  return n >= kNarrow || sum >= kNarrow;
}

void build_batch_keys(const Text* texts, int64_t n, const Settings& S, BatchKeys* out, bool force_wide) try {
  const Seeds& seeds = S.opt.seeds;
  out->nb = static_cast<int>(seeds.nb);
  out->wide = force_wide || batch_keys_wide(texts, n);
  out->removed.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < out->nb; ++i) {
    out->plan[i] = make_key_plan(seeds, i);
    out->narrow[i] = BatchKeyList<uint32_t>();
    out->broad[i] = BatchKeyList<uint64_t>();
    if (out->plan[i].span <= 0) continue;
    if (out->wide)
      build_one_seed(out->plan[i], texts, n, S, &out->broad[i], out->removed.data());
    else
      build_one_seed(out->plan[i], texts, n, S, &out->narrow[i], out->removed.data());
  }
} catch (const std::bad_alloc&) {
  alloc_error("list", kFunc);  // the work lists of the build (keys seen, keys trimmed)
}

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
  mark_excluded(plan, first, kExcluded);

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
  const int trim_class = trim_class_of(hist, N, S.opt.trim);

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
