#include "seed/keylist.h"

#include <algorithm>
#include <bit>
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

// Calls mark(key) for the key of every window whose kept pattern positions hold only the letters
// a and b (two-bit values), in every combination.  care[] lists the kept pattern characters.
template <class Mark>
void exclude_pair_words(const std::vector<char>& care, size_t k, uint64_t key, uint8_t a, uint8_t b, Mark& mark) {
  if (k == care.size()) {
    mark(key);
    return;
  }
  if (care[k] == '#') {
    exclude_pair_words(care, k + 1, (key << 2) | a, a, b, mark);
    if (b != a) exclude_pair_words(care, k + 1, (key << 2) | b, a, b, mark);
  } else {
    const uint8_t la = a & 1, lb = b & 1;
    exclude_pair_words(care, k + 1, (key << 1) | la, a, b, mark);
    if (lb != la) exclude_pair_words(care, k + 1, (key << 1) | lb, a, b, mark);
  }
}

// The kept pattern characters of a plan.
std::vector<char> kept_characters(const KeyPlan& plan) {
  std::vector<char> care;
  for (int64_t k = 0; k < plan.span; ++k)
    if (plan.pattern[k] == '#' || plan.pattern[k] == '@') care.push_back(plan.pattern[k]);
  return care;
}

// Calls mark(key) for every key the simple words of a plan exclude.
template <class Mark>
void mark_excluded(const KeyPlan& plan, Mark&& mark) {
  const std::vector<char> care = kept_characters(plan);
  if (plan.weight >= 12)
    for (uint8_t a = 0; a < 4; ++a) exclude_pair_words(care, 0, 0, a, a, mark);
  if (plan.weight >= 16)
    for (uint8_t a = 0; a < 4; ++a)
      for (uint8_t b = a + 1; b < 4; ++b) exclude_pair_words(care, 0, 0, a, b, mark);
}

// The key of a register through one table per byte of it: part[i][x] holds the key bits that the
// kept bits of byte i (register bits 63 - 8i .. 56 - 8i) give when that byte is x.  The register
// rule takes disjoint bit runs to disjoint key bits, so the key of a register is the OR of its
// bytes' parts, exactly.  Seeds of span <= 16 need the top four bytes, longer ones all eight.
struct ByteKeys {
  const KeyPlan& plan;
  int bytes = 0;  // 4 or 8; 0: letter by letter
  std::unique_ptr<uint64_t[]> part;

  explicit ByteKeys(const KeyPlan& p) : plan(p) {
    if (!plan.packed) return;
    bytes = plan.span <= 16 ? 4 : 8;
    part.reset(new uint64_t[static_cast<std::size_t>(bytes) * 256]);
    for (int i = 0; i < bytes; ++i)
      for (uint64_t x = 0; x < 256; ++x) part[static_cast<std::size_t>(i * 256) + x] = key_from_register(plan, x << (56 - 8 * i));
  }

  template <int B>
  static uint64_t key(const uint64_t* __restrict part, uint64_t reg) {
    uint64_t k = 0;
#pragma GCC unroll 8
    for (int i = 0; i < B; ++i) k |= part[i * 256 + ((reg >> (56 - 8 * i)) & 255)];
    return k;
  }
};

// The windows of one text that have a key, in ascending order, in blocks of at most kBlock: the
// caller can prefetch the cells of one block's keys while it works on the block before.
class WindowBlocks {
 public:
  static constexpr int kBlock = 32;

  WindowBlocks(const ByteKeys& keys, const Text& t, const uint8_t* breaking)
      : plan_(keys.plan), keys_(keys), text_(t.data), length_(t.length), brk_(t.data, t.length, breaking) {
    last_ = plan_.span > 0 && length_ >= plan_.span ? length_ - plan_.span : -1;
    if (plan_.packed && last_ >= 0) reg_ = load_register(text_, length_, 0);
  }

  // Fills key[] and end[] with the next windows and returns how many; 0 once the text is done.
  int next(uint64_t* key, int64_t* end) {
    if (keys_.bytes == 4) return next_packed<4>(key, end);
    if (keys_.bytes == 8) return next_packed<8>(key, end);
    const int64_t span = plan_.span;
    int m = 0;
    for (; m < kBlock && v_ <= last_; ++v_)
      if (brk_.at(v_) >= v_ + span) {
        key[m] = key_of_window_slow(plan_, text_, v_);
        end[m++] = v_ + span;
      }
    return m;
  }

 private:
  // The windows between two seed-breaking letters come as runs: only the first window of a run
  // looks for the next breaking letter, and inside a run the register takes its next letter without
  // a test for the end of the text while that letter lies at least 32 letters before it.
  template <int B>
  int next_packed(uint64_t* key, int64_t* end) {
    const int64_t span = plan_.span;
    const uint64_t* const part = keys_.part.get();
    const int64_t last = last_;
    const uint8_t* const text = text_;
    const int64_t length = length_;
    BreakCursor brk = brk_;
    int m = 0;
    int64_t v = v_;
    uint64_t reg = reg_;
    while (m < kBlock && v <= last) {
      const int64_t flagged = brk.at(v);
      if (flagged < v + span) {
        // Every window from v to the flagged letter holds it: the next run starts after it.
        const int64_t resume = std::min(flagged + 1, last + 1);
        if (resume - v >= 32) {
          reg = load_register(text, length, resume);
        } else {
          for (; v < resume; ++v) reg = advance_register(reg, text, length, v);
        }
        v = resume;
        continue;
      }
      const int64_t stop = std::min({last, flagged - span, v + (kBlock - m) - 1}) + 1;
      const int64_t plain = std::min(stop, length - 32);  // windows whose next letter is in the text
      for (; v < plain; ++v) {
        key[m] = ByteKeys::key<B>(part, reg);
        end[m++] = v + span;
        reg = (reg << 2) | kTwoBit[text[v + 32]];
      }
      for (; v < stop; ++v) {
        key[m] = ByteKeys::key<B>(part, reg);
        end[m++] = v + span;
        reg = advance_register(reg, text, length, v);
      }
    }
    brk_ = brk;
    v_ = v;
    reg_ = reg;
    return m;
  }

  const KeyPlan& plan_;
  const ByteKeys& keys_;
  const uint8_t* text_;
  int64_t length_;
  BreakCursor brk_;
  int64_t last_ = -1;  // last window start
  int64_t v_ = 0;      // next window start
  uint64_t reg_ = 0;   // register of the window starting at v_ (packed seeds)
};

// Calls fetch(key) for the windows of one block, then visit(key, window end) for those of the block
// before, so that the cells visit() touches are on their way when it runs: every window that has
// a key, in ascending order.
template <class Fetch, class Visit>
void for_each_window(const ByteKeys& keys, const Text& t, const uint8_t* breaking, Fetch&& fetch, Visit&& visit) {
  constexpr int B = WindowBlocks::kBlock;
  WindowBlocks blocks(keys, t, breaking);
  uint64_t key[2][B];
  int64_t end[2][B];
  int cur = 0;
  int m = blocks.next(key[0], end[0]);
  for (int i = 0; i < m; ++i) fetch(key[0][i]);
  while (m > 0) {
    const int nm = blocks.next(key[cur ^ 1], end[cur ^ 1]);
    for (int i = 0; i < nm; ++i) fetch(key[cur ^ 1][i]);
    for (int i = 0; i < m; ++i) visit(key[cur][i], end[cur][i]);
    cur ^= 1;
    m = nm;
  }
}

template <class Visit>
void for_each_window(const ByteKeys& keys, const Text& t, const uint8_t* breaking, Visit&& visit) {
  for_each_window(keys, t, breaking, [](uint64_t) {}, visit);
}

template <class P>
inline void prefetch_cell(P* cells, uint64_t key) {
  __builtin_prefetch(cells + key, 1, 3);
}

// Keys a placement passes over, one bit per key (small enough to stay in the nearest cache).
struct SkipBits {
  std::vector<uint64_t> word;
  explicit SkipBits(uint64_t keys) : word((keys + 63) / 64, 0) {}
  bool has(uint64_t key) const { return (word[key >> 6] >> (key & 63)) & 1; }
  void set(uint64_t key) { word[key >> 6] |= uint64_t{1} << (key & 63); }
  void clear(uint64_t key) { word[key >> 6] &= ~(uint64_t{1} << (key & 63)); }
};

// Placement of the kept windows by key: entry cursor[key]++ of L for every window in text order,
// then position order, entries of Stride words (the window end, then with two words the text's
// number).  cursor[k] starts at the offset of key k and ends at the offset of key k + 1.  `skip`
// holds the excluded keys; the keys trimmed for a text are added to it while it is placed.
template <int Stride, class P>
void place_directly(const ByteKeys& keys, const Text* texts, int64_t n, const uint8_t* breaking,
                    const std::vector<std::vector<uint64_t>>& trimmed, SkipBits& skip, P* cursor, P* L) {
  for (int64_t c = 0; c < n; ++c) {
    const std::vector<uint64_t>& gone = trimmed[static_cast<std::size_t>(c)];
    for (const uint64_t key : gone) skip.set(key);
    for_each_window(
        keys, texts[c], breaking, [cursor](uint64_t key) { prefetch_cell(cursor, key); },
        [&](uint64_t key, int64_t end) {
          if (skip.has(key)) return;
          P* e = L + static_cast<int64_t>(cursor[key]++) * Stride;
          e[0] = static_cast<P>(end);
          if constexpr (Stride == 2) e[1] = static_cast<P>(c);
        });
    for (const uint64_t key : gone) skip.clear(key);
  }
}

// The same placement in two rounds, so that writes do not land all over a list far larger than
// the caches: the windows first go, in order, to the range of their key's bucket (the keys sharing
// the top `bits` bits, a range of consecutive keys), with the key's other bits; then each bucket,
// small enough to stay in cache, is placed by key from a copy.  Both rounds keep the window order,
// so every key's entries end in text order, then ascending position, as above.  The other bits of
// the key ride in the entry's last word (the window end in entries of one word, the text's number
// in entries of two), as (word << low bits) | low, when both fit in it (`packed`), otherwise in a
// side array of 16-bit words.  L holds cursor[N - 1] entries at the end.
constexpr int kBucketBits = 8;             // buckets of the side-array form, and the fewest of the packed one
constexpr int kMostPackedBucketBits = 12;  // more buckets than this write to too many places at once
constexpr int64_t kBucketedFrom = int64_t{1} << 16;  // entries; fewer fit in cache anyway

struct Buckets {
  int bits = 0;  // 0: placed directly
  bool packed = false;
};

// How the entries of a seed of `weight` bits are placed, `kept` entries of P whose last word is at
// most `largest_word`.
template <class P>
Buckets buckets_for(int64_t weight, int64_t largest_word, int64_t kept, bool side_bits) {
  if (kept < kBucketedFrom || weight <= kBucketBits) return {};
  const int64_t free_bits =
      static_cast<int64_t>(8 * sizeof(P)) - std::bit_width(static_cast<uint64_t>(std::max<int64_t>(largest_word, 0)));
  const int64_t bits = std::max<int64_t>(kBucketBits, weight - free_bits);
  if (!side_bits && bits <= kMostPackedBucketBits) return {static_cast<int>(bits), true};
  if (weight <= kBucketBits + 16) return {kBucketBits, false};
  return {};
}

template <int Stride, bool Packed, class P>
void place_by_buckets(const ByteKeys& keys, const Text* texts, int64_t n, const uint8_t* breaking,
                      const std::vector<std::vector<uint64_t>>& trimmed, SkipBits& skip, int64_t kept, int bits,
                      P* cursor, P* L) {
  const int64_t shift = keys.plan.weight - bits;
  const uint64_t low_mask = (uint64_t{1} << shift) - 1;
  const uint64_t nb = uint64_t{1} << bits;
  std::vector<P> bound(nb + 1);  // bucket b holds entries bound[b] .. bound[b + 1] - 1
  std::vector<P> fill(nb);
  int64_t largest = 0;
  for (uint64_t b = 0; b < nb; ++b) bound[b] = fill[b] = cursor[b << shift];
  bound[nb] = static_cast<P>(kept);
  for (uint64_t b = 0; b < nb; ++b) largest = std::max(largest, static_cast<int64_t>(bound[b + 1] - bound[b]));
  P* const to = fill.data();
  std::unique_ptr<uint16_t[]> low(Packed ? nullptr : new uint16_t[static_cast<std::size_t>(kept)]);
  for (int64_t c = 0; c < n; ++c) {
    const std::vector<uint64_t>& gone = trimmed[static_cast<std::size_t>(c)];
    for (const uint64_t key : gone) skip.set(key);
    for_each_window(keys, texts[c], breaking, [&](uint64_t key, int64_t end) {
      if (skip.has(key)) return;
      const P i = to[key >> shift]++;
      P* const e = L + static_cast<int64_t>(i) * Stride;
      const uint64_t last = Stride == 1 ? static_cast<uint64_t>(end) : static_cast<uint64_t>(c);
      if constexpr (Stride == 2) e[0] = static_cast<P>(end);
      if constexpr (Packed) {
        e[Stride - 1] = static_cast<P>((last << shift) | (key & low_mask));
      } else {
        e[Stride - 1] = static_cast<P>(last);
        low[i] = static_cast<uint16_t>(key & low_mask);
      }
    });
    for (const uint64_t key : gone) skip.clear(key);
  }
  std::unique_ptr<P[]> copy(new P[static_cast<std::size_t>(largest * Stride)]);
  std::unique_ptr<uint16_t[]> copy_low(Packed ? nullptr : new uint16_t[static_cast<std::size_t>(largest)]);
  for (uint64_t b = 0; b < nb; ++b) {
    const int64_t lo = static_cast<int64_t>(bound[b]);
    const int64_t size = static_cast<int64_t>(bound[b + 1]) - lo;
    std::copy(L + lo * Stride, L + (lo + size) * Stride, copy.get());
    if constexpr (!Packed) std::copy(low.get() + lo, low.get() + lo + size, copy_low.get());
    P* const bucket_cursor = cursor + (b << shift);
    for (int64_t i = 0; i < size; ++i) {
      const P* const e = copy.get() + i * Stride;
      const P last = e[Stride - 1];
      P* const d = L + static_cast<int64_t>(bucket_cursor[Packed ? last & low_mask : copy_low[i]]++) * Stride;
      if constexpr (Stride == 2) d[0] = e[0];
      d[Stride - 1] = Packed ? static_cast<P>(last >> shift) : last;
    }
  }
}

// Places the kept windows of the texts by key, in buckets where `form` says so, otherwise directly.
template <int Stride, class P>
void place(const ByteKeys& keys, const Text* texts, int64_t n, const uint8_t* breaking,
           const std::vector<std::vector<uint64_t>>& trimmed, SkipBits& skip, int64_t kept, Buckets form, P* cursor,
           P* L) {
  if (form.bits == 0)
    place_directly<Stride>(keys, texts, n, breaking, trimmed, skip, cursor, L);
  else if (form.packed)
    place_by_buckets<Stride, true>(keys, texts, n, breaking, trimmed, skip, kept, form.bits, cursor, L);
  else
    place_by_buckets<Stride, false>(keys, texts, n, breaking, trimmed, skip, kept, form.bits, cursor, L);
}

// Count classes of a key count histogram: the class of a count c >= 2 is its highest set bit;
// absent keys and keys seen once are class 0.
inline int count_class(uint64_t c) {
  return 63 - __builtin_clzll(static_cast<unsigned long long>(c | 1));
}

// The count classes of count[0 .. N - 1] added to hist, four keys to a step in four histograms so
// that consecutive keys of one class do not wait on each other's increments.
template <class P>
void add_count_classes(const P* count, uint64_t N, int64_t (&hist)[64]) {
  int64_t part[4][64] = {};
  uint64_t k = 0;
  for (; k + 4 <= N; k += 4)
    for (int j = 0; j < 4; ++j) ++part[j][count_class(count[k + j])];
  for (; k < N; ++k) ++part[0][count_class(count[k])];
  for (int i = 0; i < 64; ++i) hist[i] += part[0][i] + part[1][i] + part[2][i] + part[3][i];
}

// The lowest count the -t rule trims for this histogram, 0 when it trims none: also when no count
// of the histogram lies above the trimmed class.
uint64_t trimmed_from(const int64_t (&hist)[64], uint64_t N, double trim) {
  const int trim_class = trim_class_of(hist, N, trim);
  if (trim_class < 0 || trim_class >= 62) return 0;
  for (int i = trim_class + 1; i < 64; ++i)
    if (hist[i] > 0) return uint64_t{1} << (trim_class + 1);
  return 0;
}

// Offsets from the kept counts per key (count[0 .. N - 1]), shifted one key up: count[k + 1]
// becomes the offset of key k, count[0] 0, so that count + 1 runs as the write cursor of every key
// and leaves count[k] the offset of key k once every entry is placed.  Returns the total.
template <class P>
int64_t shifted_offsets(P* count, uint64_t N) {
  P run = 0;      // sum of the counts of the keys before k - 1
  P pending = 0;  // count of key k - 1
  for (uint64_t k = 0; k <= N; ++k) {
    const P c = k < N ? count[k] : 0;
    count[k] = run;
    run += pending;
    pending = c;
  }
  return static_cast<int64_t>(run);
}

// One seed over one text: count every window in the offset table itself, drop the excluded and
// the trimmed keys' counts, then place.
template <class P>
void build_one_seed_single(const KeyPlan& plan, const Text& text, const Settings& S, BatchKeyList<P>* out,
                           int64_t* removed, bool side_bits) {
  const uint64_t N = uint64_t{1} << plan.weight;
  // The table counts first, so a key space too large to hold fails under the counts' name.
  std::unique_ptr<P[], FreeDeleter> first(static_cast<P*>(xcalloc(N + 1, sizeof(P), "bucklet", kFunc)));
  P* cnt = first.get();
  const ByteKeys keys(plan);
  for_each_window(
      keys, text, S.seed_breaking, [cnt](uint64_t key) { prefetch_cell(cnt, key); },
      [cnt](uint64_t key, int64_t) { ++cnt[key]; });
  SkipBits skip(N);
  mark_excluded(plan, [&](uint64_t key) {
    cnt[key] = 0;
    skip.set(key);
  });
  int64_t hist[64] = {};
  add_count_classes(cnt, N, hist);
  const uint64_t at_least = trimmed_from(hist, N, S.opt.trim);
  if (at_least > 0)
    for (uint64_t k = 0; k < N; ++k)
      if (cnt[k] >= at_least) {
        cnt[k] = 0;
        skip.set(k);
        ++removed[0];
      }
  const int64_t kept = shifted_offsets(cnt, N);
  std::unique_ptr<P[], FreeDeleter> list(
      static_cast<P*>(xmalloc_table(static_cast<std::size_t>(kept + 1) * sizeof(P), "listcompress", kFunc)));
  P* L = list.get();
  P* cursor = cnt + 1;
  const std::vector<std::vector<uint64_t>> none(1);
  place<1>(keys, &text, 1, S.seed_breaking, none, skip, kept, buckets_for<P>(plan.weight, text.length, kept, side_bits),
           cursor, L);
  L[kept] = 0;
  out->first = std::move(first);
  out->list = std::move(list);
  out->kept = kept;
  out->stride = 1;
}

// One seed over the texts of a batch: per text, count its keys, find its trim class as
// CreateKeyList does, and keep the keys below it; then place every kept window by key.
template <class P>
void build_one_seed(const KeyPlan& plan, const Text* texts, int64_t n, const Settings& S, BatchKeyList<P>* out,
                    int64_t* removed, bool side_bits) {
  if (n == 1) return build_one_seed_single(plan, texts[0], S, out, removed, side_bits);
  constexpr P kOut = static_cast<P>(-1);  // excluded key
  const uint64_t N = uint64_t{1} << plan.weight;
  std::unique_ptr<P[], FreeDeleter> count(static_cast<P*>(xcalloc(N, sizeof(P), "bucklet", kFunc)));
  std::unique_ptr<P[], FreeDeleter> first(static_cast<P*>(xcalloc(N + 1, sizeof(P), "first", kFunc)));
  P* cnt = count.get();
  P* total = first.get();
  mark_excluded(plan, [cnt](uint64_t key) { cnt[key] = kOut; });
  const ByteKeys keys(plan);

  std::vector<uint64_t> distinct;
  std::vector<std::vector<uint64_t>> trimmed(static_cast<std::size_t>(n));
  for (int64_t c = 0; c < n; ++c) {
    distinct.clear();
    for_each_window(
        keys, texts[c], S.seed_breaking, [cnt](uint64_t key) { prefetch_cell(cnt, key); },
        [&](uint64_t key, int64_t) {
          const P k = cnt[key];
          if (k == kOut) return;
          if (k == 0) distinct.push_back(key);
          cnt[key] = k + 1;
        });
    int64_t hist[64] = {};
    int64_t repeated = 0;
    for (const uint64_t key : distinct) {
      const uint64_t k = cnt[key];
      if (k >= 2) {
        ++hist[count_class(k)];
        ++repeated;
      }
    }
    hist[0] += static_cast<int64_t>(N) - repeated;
    const uint64_t at_least = trimmed_from(hist, N, S.opt.trim);
    for (const uint64_t key : distinct) {
      const uint64_t k = cnt[key];
      if (at_least > 0 && k >= at_least) {
        trimmed[static_cast<std::size_t>(c)].push_back(key);
        ++removed[c];
      } else {
        total[key] += static_cast<P>(k);
      }
      cnt[key] = 0;
    }
  }

  const int64_t kept = shifted_offsets(total, N);
  std::unique_ptr<P[], FreeDeleter> list(
      static_cast<P*>(xmalloc_table(static_cast<std::size_t>(kept + 1) * 2 * sizeof(P), "listcompress", kFunc)));
  P* L = list.get();
  SkipBits skip(N);
  for (uint64_t k = 0; k < N; ++k)
    if (cnt[k] == kOut) skip.set(k);
  count.reset();
  place<2>(keys, texts, n, S.seed_breaking, trimmed, skip, kept, buckets_for<P>(plan.weight, n - 1, kept, side_bits),
           total + 1, L);
  L[2 * kept] = L[2 * kept + 1] = 0;
  out->first = std::move(first);
  out->list = std::move(list);
  out->kept = kept;
  out->stride = 2;
}

}  // namespace

bool batch_keys_wide(const Text* texts, int64_t n) {
  constexpr int64_t kNarrow = int64_t{1} << 31;
  int64_t sum = 0;
  for (int64_t c = 0; c < n; ++c) sum += texts[c].length > 0 ? texts[c].length : 0;
  return n >= kNarrow || sum >= kNarrow;
}

void build_batch_keys(const Text* texts, int64_t n, const Settings& S, BatchKeys* out, KeyBuildForm form) try {
  const Seeds& seeds = S.opt.seeds;
  out->nb = static_cast<int>(seeds.nb);
  out->wide = form.wide || batch_keys_wide(texts, n);
  out->stride = n == 1 ? 1 : 2;
  out->removed.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < out->nb; ++i) {
    out->plan[i] = make_key_plan(seeds, i);
    out->narrow[i] = BatchKeyList<uint32_t>();
    out->broad[i] = BatchKeyList<uint64_t>();
    if (out->plan[i].span <= 0) continue;
    if (out->wide)
      build_one_seed(out->plan[i], texts, n, S, &out->broad[i], out->removed.data(), form.side_bits);
    else
      build_one_seed(out->plan[i], texts, n, S, &out->narrow[i], out->removed.data(), form.side_bits);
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
  mark_excluded(plan, [first](uint64_t key) { first[key] = kExcluded; });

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
