// The three scanning loops over one engine: index the query per seed, walk the subject with one
// key per seed and position, hand every occurrence to seed_hit<K>, flush chains every 16384
// positions and at the end of each subject text.
#include "hits/scan_engine.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/settings.h"
#include "hits/build.h"
#include "hits/records_ops.h"
#include "hits/scan_engine.h"
#include "hits/scan_hit.h"
#include "hits/scan_progress.h"
#include "seed/keylist.h"
#include "seed/seed_key.h"

namespace dorv {

int64_t diag_mask_for(int64_t Lq, int64_t rho, int64_t delta) {
  const int64_t need = Lq + 16388 + rho + delta;
  int64_t mask = 1;
  while (mask <= need) mask = mask * 2 + 1;
  return mask;
}

DiagSlots diag_slots_for(int64_t Lq, int64_t rho, int64_t delta, int64_t longest_subject) {
  const int64_t need = Lq + 16388 + rho + delta;
  // the largest index of a scan: a diagonal's neighbourhood below s_start + Lq + delta, both
  // texts and both windows well below 2^32 for the remainder by multiplication
  if (need >= 0 && longest_subject >= 0 && need + longest_subject + 64 < (int64_t{1} << 32))
    return DiagSlots::modular(static_cast<uint64_t>((need + 16) & ~int64_t{15}));
  return DiagSlots::power_of_two(static_cast<uint64_t>(diag_mask_for(Lq, rho, delta)) + 1);
}

void alloc_diag_tables(DiagTables* t, DiagSlots slots, bool with_used, Feature* f, bool narrow) {
  const std::size_t cells = static_cast<std::size_t>(slots.cells);
  t->slots = slots;
  const std::size_t padded = cells + 2 * static_cast<std::size_t>(kCellPadding);
  if (narrow && slots.magic != 0) {
    int32_t* all =
        static_cast<int32_t*>(xmalloc_table(padded * sizeof(int32_t), "last_tuple_pos_with_diag", "errmessage"));
    for (std::size_t k = 0; k < padded; ++k) all[k] = -1;
    t->pos32 = all + kCellPadding;
  } else {
    int64_t* all =
        static_cast<int64_t*>(xmalloc_table(padded * sizeof(int64_t), "last_tuple_pos_with_diag", "errmessage"));
    for (std::size_t k = 0; k < padded; ++k) all[k] = -1;
    t->pos = all + kCellPadding;
  }
  t->ptr = static_cast<Tuple**>(xcalloc_table(cells, sizeof(Tuple*), "last_tuple_ptr_with_diag", "errmessage"));
  f->last_tuple_ptr_with_diag = t->ptr;
  f->diag_slots = slots;
  if (with_used)
    t->used =
        static_cast<int64_t*>(xcalloc(kUsedDiagCapacity, sizeof(int64_t), "last_chunk_diag_used", "\"Assemble\""));
  t->nb_used = 0;
}

void reset_diag_tables(DiagTables* t) {
  if (t->nb_used < kUsedDiagCapacity) {
    for (int64_t k = 0; k < t->nb_used; ++k) {
      const int64_t slot = t->slots.of(t->used[k]);
      if (t->pos32)
        t->pos32[slot] = -1;
      else
        t->pos[slot] = -1;
      t->ptr[slot] = nullptr;
    }
  } else {
    for (int64_t k = 0; k < static_cast<int64_t>(t->slots.cells); ++k) {
      if (t->pos32)
        t->pos32[k] = -1;
      else
        t->pos[k] = -1;
      t->ptr[k] = nullptr;
    }
  }
  t->nb_used = 0;
}

void free_diag_tables(DiagTables* t, Feature* f) {
  f->last_tuple_ptr_with_diag = nullptr;
  f->diag_slots = DiagSlots();
  std::free(t->pos ? t->pos - kCellPadding : nullptr);
  std::free(t->pos32 ? t->pos32 - kCellPadding : nullptr);
  std::free(t->ptr);
  std::free(t->used);
  *t = DiagTables();
}

void init_hit_scan(HitScan* h, Feature* f, const Text& query) {
  const Settings& S = *f->settings;
  h->f = f;
  h->qtext = query;
  h->query = query.data;
  h->Lq = query.length;
  h->rho = S.rho;
  h->delta = S.scoring.delta;
  h->shift = S.delta_shift.data();
  h->min_span = S.opt.seeds.min_span;
  h->hit_criterion = S.opt.hit_criterion;
  h->xdrop = S.opt.xdrop;
  h->tandem = S.opt.tandem;
  h->matrix = S.scoring.matrix;
  h->reach_vector = false;
  if (h->delta >= 0 && 2 * h->delta + 1 <= 16) {
    for (int64_t j = 0; j < 16; ++j)
      h->reach_up_cells[j] = static_cast<int32_t>(j <= 2 * h->delta ? std::max<int64_t>(0, j - h->delta)
                                                                    : int64_t{1} << 30);
    h->reach_vector = true;
    h->reach_cells = std::max<int64_t>(2 * h->delta + 1, 4);
  }
}

void set_subject(HitScan* h, const Text& subject) {
  h->stext = subject;
  h->subject = subject.data;
  h->Ls = subject.length;
}

template <class Cell>
void process_seed_hit_cells(ScanKind kind, HitScan& h, int64_t q_end, int64_t s_start, int64_t span) {
  switch (kind) {
    case ScanKind::kSecond:
      seed_hit<ScanKind::kSecond, Cell>(h, q_end, s_start, span);
      break;
    case ScanKind::kSelfReverse:
      seed_hit<ScanKind::kSelfReverse, Cell>(h, q_end, s_start, span);
      break;
    case ScanKind::kSelf:
      seed_hit<ScanKind::kSelf, Cell>(h, q_end, s_start, span);
      break;
  }
}

void process_seed_hit(ScanKind kind, HitScan& h, int64_t q_end, int64_t s_start, int64_t span) {
  if (h.tab.pos32)
    process_seed_hit_cells<int32_t>(kind, h, q_end, s_start, span);
  else
    process_seed_hit_cells<int64_t>(kind, h, q_end, s_start, span);
}

namespace {

// Prefetch distances, in subject positions: the offsets of a key are fetched kHeadsAhead positions
// before it is read, its first occurrences kListAhead positions before.  A hit's diagonal cells are
// fetched when it enters the queue of hits waiting to be processed, kHitsQueued hits ahead.
constexpr int kHeadsAhead = 8;
constexpr int kListAhead = 4;
constexpr int kListLinesAhead = 4;  // lines of one key's occurrences fetched ahead, at most
constexpr int64_t kHitsQueued = 24;
constexpr int64_t kQueueSize = 32;  // a power of two above kHitsQueued
constexpr int64_t kKeyRing = 16;  // a power of two above kHeadsAhead

void add_cpu(Feature* f, int64_t* total) {
  const int64_t now = cpu_clock_us();
  *total += now - f->cpu_stamp;
  f->cpu_stamp = now;
}

// What the scan loop reads of one chunk's diagonal tables when it prefetches for a later hit.
template <class Cell>
struct SlotView {
  const Cell* pos;
  Tuple* const* ptr;
  DiagSlots slots;
  int64_t doff;
};

// One occurrence found by the walk and not yet handed to seed_hit, with the slot of its diagonal.
struct QueuedHit {
  int64_t q_end;
  int64_t s_start;
  int64_t diag_slot;
  int32_t span;
  int32_t slot;
};

// Scans the subject set in every scan (one per query chunk of the batch) from 0 to its end, and
// ends with the progress marks and the final flush of each chunk in batch order.  Every chunk sees
// its own hits in the order a scan of it alone makes: by position, then seed, then query position.
// The walk runs ahead of the hits: occurrences go through a short first-in first-out queue, so the
// memory their diagonal cells live in is requested a few dozen hits before they are processed; the
// queue is emptied before every flush, so a flush sees exactly the hits of the positions before it.
// The walk's CPU time is counted in the first chunk's record, each flush in its own chunk's.
template <ScanKind K, class Cell, class P, int Stride>
void scan_text(HitScan* scans, int64_t n, const BatchKeys& qi, const BatchKeyList<P>* lists,
               std::string* const* sinks, int64_t progress_offset, int64_t progress_total) {
  const uint8_t* subject = scans[0].subject;
  const int64_t Ls = scans[0].Ls;
  const int64_t tandem = scans[0].tandem;
  const int64_t Lq0 = scans[0].Lq;
  Feature* f0 = scans[0].f;
  BreakCursor brk(subject, Ls, f0->settings->seed_breaking);
  uint64_t reg = load_register(subject, Ls, 0);  // the window kHeadsAhead positions ahead, once filled
  std::vector<SlotView<Cell>> view(static_cast<std::size_t>(n));
  for (int64_t k = 0; k < n; ++k)
    view[k] = SlotView<Cell>{cells_of<Cell>(scans[k].tab), scans[k].tab.ptr, scans[k].tab.slots,
                             K == ScanKind::kSelf ? 0 : scans[k].Lq};
  const SlotView<Cell>* views = view.data();
  const int64_t delta = scans[0].delta > 0 ? scans[0].delta : 0;
  // The last cell a hit's reach test reads, from its diagonal: d + delta, or the last of the
  // cells from d - delta that the one-look test of 32-bit cells loads.
  const int64_t reach_last =
      sizeof(Cell) == 4 && scans[0].reach_vector ? scans[0].reach_cells - 1 - delta : delta;
  const int64_t pre = std::min(delta, kCellPadding), post = std::min(reach_last, kCellPadding - 1);
  const int nb = qi.nb;
  QueuedHit queue[kQueueSize];
  int64_t head = 0, tail = 0;
  auto process_one = [&]() __attribute__((always_inline)) {
    const QueuedHit& q = queue[head & (kQueueSize - 1)];
    ++head;
    seed_hit_at<K, Cell>(scans[q.slot], q.q_end, q.s_start, q.span, q.diag_slot);
  };
  int64_t stamp = cpu_clock_us();
  // Marks, CPU time and a flush of every chunk at position s (the last one when `final`), after
  // the hits still queued.
  auto flush_all = [&](int64_t s, bool final) {
    while (head < tail) process_one();
    const int64_t now = cpu_clock_us();
    f0->counts.cpu_chain += now - stamp;
    for (int64_t k = 0; k < n; ++k) {
      Feature* f = scans[k].f;
      f->scan_pos = s;
      ShowProgress(s + progress_offset, progress_total, f);
      if (sinks) set_message_sink(sinks[k]);
      f->cpu_stamp = cpu_clock_us();
      flush_tuple_lists(scans[k].qtext, scans[k].stext, final, f);
      add_cpu(f, &f->counts.cpu_align);
    }
    stamp = cpu_clock_us();
  };
  // Keys of the windows at s .. s + kHeadsAhead, computed once each, kHeadsAhead positions before
  // their window is scanned (from the register of that window; exact for every packed seed).
  uint64_t keys[kKeyRing][kMaxSeeds] = {};
  auto key_ahead = [&](int64_t v) {
    for (int i = 0; i < nb; ++i)
      if (qi.plan[i].packed) keys[v & (kKeyRing - 1)][i] = key_from_register(qi.plan[i], reg);
  };
  for (int64_t v = 0; v < kHeadsAhead; ++v) {
    if (v > 0) reg = advance_register(reg, subject, Ls, v - 1);
    key_ahead(v);
  }
  int64_t s_start = 0;
  for (; s_start < Ls; ++s_start) {
    // The look-ups of later positions are started now (only hints).
    const int64_t v = s_start + kHeadsAhead;
    reg = advance_register(reg, subject, Ls, v - 1);
    key_ahead(v);
    for (int i = 0; i < nb; ++i) {
      const KeyPlan& plan = qi.plan[i];
      if (plan.span <= 0 || !plan.packed) continue;
      const P* first = lists[i].first.get();
      __builtin_prefetch(first + keys[v & (kKeyRing - 1)][i]);
      // Every line of the occurrences of the key kListAhead positions ahead (a few at most).
      const uint64_t ahead = keys[(s_start + kListAhead) & (kKeyRing - 1)][i];
      const char* lb = reinterpret_cast<const char*>(lists[i].list.get() + static_cast<int64_t>(first[ahead]) * Stride);
      const char* le =
          reinterpret_cast<const char*>(lists[i].list.get() + static_cast<int64_t>(first[ahead + 1]) * Stride);
      if (le > lb + kListLinesAhead * 64) le = lb + kListLinesAhead * 64;
      __builtin_prefetch(lb);
      for (const char* l = lb + 64 - (reinterpret_cast<uintptr_t>(lb) & 63); l < le; l += 64) __builtin_prefetch(l);
    }
    const int64_t next_break = brk.at(s_start);
    for (int i = 0; i < nb; ++i) {
      const KeyPlan& plan = qi.plan[i];
      const int64_t span = plan.span;
      if (span == 0 || s_start > Ls - span) continue;
      if (next_break < s_start + span) continue;
      const uint64_t key =
          plan.packed ? keys[s_start & (kKeyRing - 1)][i] : key_of_window_slow(plan, subject, s_start);
      const P* first = lists[i].first.get();
      const int64_t b = static_cast<int64_t>(first[key]);
      const int64_t e = static_cast<int64_t>(first[key + 1]);
      if (b == e) continue;
      const int64_t s_end = s_start + span;
      const P* list = lists[i].list.get();
      for (int64_t o = b; o < e; ++o) {
        const int64_t q_end = static_cast<int64_t>(list[o * Stride]);
        if constexpr (K == ScanKind::kSelfReverse) {
          if (!(q_end < Lq0 - s_end)) break;
        } else if constexpr (K == ScanKind::kSelf) {
          if (!(q_end < s_end - tandem)) break;
        }
        const int32_t slot = Stride == 2 ? static_cast<int32_t>(list[2 * o + 1]) : 0;
        const SlotView<Cell>& v = views[slot];
        const int64_t d = s_end - q_end + v.doff;
        const int64_t sd = slot_of<K, Cell>(v.slots, d);
        // the first and the last cell of the neighbourhood (at the table's ends, a padding cell
        // next to the slot instead of the one across the wrap)
        __builtin_prefetch(v.pos + sd - pre, 1);
        __builtin_prefetch(v.pos + sd + post, 1);
        // (32-bit cells leave the tuple entry of a waiting hit untouched)
        if constexpr (sizeof(Cell) == 8) __builtin_prefetch(v.ptr + sd, 1);
        queue[tail & (kQueueSize - 1)] = QueuedHit{q_end, s_start, sd, static_cast<int32_t>(span), slot};
        if (++tail - head > kHitsQueued) process_one();
      }
    }
    if ((s_start & (kFlushPeriod - 1)) == 0) flush_all(s_start, false);
  }
  flush_all(s_start, true);
}

template <ScanKind K, class Cell, class P>
void scan_text(HitScan* scans, int64_t n, const BatchKeys& qi, const BatchKeyList<P>* lists,
               std::string* const* sinks, int64_t progress_offset, int64_t progress_total) {
  // (only a query against a second text scans a batch of several query texts)
  if constexpr (K == ScanKind::kSecond) {
    if (qi.stride == 2) return scan_text<K, Cell, P, 2>(scans, n, qi, lists, sinks, progress_offset, progress_total);
  }
  scan_text<K, Cell, P, 1>(scans, n, qi, lists, sinks, progress_offset, progress_total);
}

template <ScanKind K>
void scan_text(HitScan* scans, int64_t n, const BatchKeys& qi, std::string* const* sinks, int64_t progress_offset,
               int64_t progress_total) {
  const bool narrow = scans[0].tab.pos32 != nullptr;
  if (qi.wide) {
    if (narrow)
      scan_text<K, int32_t>(scans, n, qi, qi.broad, sinks, progress_offset, progress_total);
    else
      scan_text<K, int64_t>(scans, n, qi, qi.broad, sinks, progress_offset, progress_total);
  } else {
    if (narrow)
      scan_text<K, int32_t>(scans, n, qi, qi.narrow, sinks, progress_offset, progress_total);
    else
      scan_text<K, int64_t>(scans, n, qi, qi.narrow, sinks, progress_offset, progress_total);
  }
}

// Set-up of one chunk's scan: head of the chain list, offset, slots, tables.
void setup(HitScan& h, Feature* f, const Text& query, int64_t offset, bool with_used, int64_t longest_subject) {
  init_hit_scan(&h, f, query);
  TupleList* head = CreateTupleList("tl");
  f->tl_first = head;
  f->tl_last = head;
  f->diag_offset = offset;
  alloc_diag_tables(&h.tab, diag_slots_for(query.length, h.rho, h.delta, longest_subject), with_used, f,
                    narrow_cells_fit(longest_subject));
}

// After the final flush the chain list holds only its empty head, which goes with the tables.
void teardown(HitScan& h, Feature* f) {
  free_diag_tables(&h.tab, f);
  TupleList anchor{f->tl_first, nullptr};
  TupleList* head = f->tl_first;
  TupleList* tail = f->tl_last;
  while (head) FreeTupleList(&head, &anchor, &tail);
  f->tl_first = nullptr;
  f->tl_last = nullptr;
}

// The index of one query text, its build time and trimmed keys counted in the chunk's record.
void index_one(BatchKeys* qi, const Text& query, Feature* f) {
  f->cpu_stamp = cpu_clock_us();
  build_batch_keys(&query, 1, *f->settings, qi);
  f->counts.nb_keys_removed += qi->removed[0];
}

// The scans of query texts[k] (record fs[k]) over the subject chunks first .. end - 1.
int scan_batch(const BatchKeys& qi, Feature* const* fs, const Text* texts, std::string* const* sinks, int64_t n,
               const Inputs& in, int64_t first, int64_t end) {
  std::vector<HitScan> scans(static_cast<std::size_t>(n));
  int64_t longest = 0;
  for (int64_t c = first; c < end; ++c) longest = std::max(longest, in.seq2.chunksize[c]);
  for (int64_t k = 0; k < n; ++k) {
    Feature* f = fs[k];
    f->cpu_stamp = cpu_clock_us();
    setup(scans[k], f, texts[k], texts[k].length, true, longest);
    f->subject_chunk = first;
    add_cpu(f, &f->counts.cpu_preproc);
  }
  const SequenceData& s2 = in.seq2;
  for (int64_t c = first; c < end; ++c) {
    const Text subject = in.subject_text(c);
    for (int64_t k = 0; k < n; ++k) {
      reset_diag_tables(&scans[k].tab);
      set_subject(&scans[k], subject);
    }
    scan_text<ScanKind::kSecond>(scans.data(), n, qi, sinks, s2.chunkstart[c], s2.size);
    for (int64_t k = 0; k < n; ++k) ++fs[k]->subject_chunk;
  }
  for (int64_t k = 0; k < n; ++k) {
    teardown(scans[k], fs[k]);
    fs[k]->cpu_stamp = cpu_clock_us();
  }
  return 0;
}

}  // namespace

int Assemble(const Text& query, const Inputs& in, Feature* f) {
  return AssembleRange(query, in, 0, in.seq2.nbchunks, f);
}

int AssembleRange(const Text& query, const Inputs& in, int64_t first, int64_t end, Feature* f) {
  BatchKeys qi;
  index_one(&qi, query, f);
  add_cpu(f, &f->counts.cpu_preproc);
  Feature* fs[1] = {f};
  return scan_batch(qi, fs, &query, nullptr, 1, in, first, end);
}

int AssembleBatch(const BatchKeys& qi, Feature* const* fs, std::string* const* sinks, int64_t n, const Inputs& in,
                  int64_t first, int64_t end) {
  std::vector<Text> texts(static_cast<std::size_t>(n));
  for (int64_t k = 0; k < n; ++k) texts[k] = fs[k]->text;
  return scan_batch(qi, fs, texts.data(), sinks, n, in, first, end);
}

int AssembleSelfReverse(const Text& query_rev, const Text& forward_chunk, Feature* f) {
  HitScan h;
  BatchKeys qi;
  index_one(&qi, query_rev, f);
  setup(h, f, query_rev, query_rev.length, false, forward_chunk.length);
  add_cpu(f, &f->counts.cpu_preproc);
  set_subject(&h, forward_chunk);
  scan_text<ScanKind::kSelfReverse>(&h, 1, qi, nullptr, 0, query_rev.length);
  teardown(h, f);
  return 0;
}

int AssembleSelf(const Text& text, Feature* f) {
  HitScan h;
  BatchKeys qi;
  index_one(&qi, text, f);
  setup(h, f, text, 0, false, text.length);
  add_cpu(f, &f->counts.cpu_preproc);
  set_subject(&h, text);
  scan_text<ScanKind::kSelf>(&h, 1, qi, nullptr, 0, text.length);
  teardown(h, f);
  return 0;
}

}  // namespace dorv
