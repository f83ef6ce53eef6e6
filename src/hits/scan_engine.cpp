// The three scanning loops over one engine: index the query per seed, walk the subject with one
// key per seed and position, hand every occurrence to seed_hit<K>, flush chains every 16384
// positions and at the end of each subject text.
#include "hits/scan_engine.h"

#include <cstdlib>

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

void alloc_diag_tables(DiagTables* t, int64_t mask, bool with_used, Feature* f) {
  const std::size_t cells = static_cast<std::size_t>(mask) + 1;
  t->mask = mask;
  t->pos = static_cast<int64_t*>(xmalloc(cells * sizeof(int64_t), "last_tuple_pos_with_diag", "errmessage"));
  for (std::size_t k = 0; k < cells; ++k) t->pos[k] = -1;
  t->ptr = static_cast<Tuple**>(xcalloc(cells, sizeof(Tuple*), "last_tuple_ptr_with_diag", "errmessage"));
  f->last_tuple_ptr_with_diag = t->ptr;
  f->diag_mask = mask;
  if (with_used)
    t->used =
        static_cast<int64_t*>(xcalloc(kUsedDiagCapacity, sizeof(int64_t), "last_chunk_diag_used", "\"Assemble\""));
  t->nb_used = 0;
}

void reset_diag_tables(DiagTables* t) {
  if (t->nb_used < kUsedDiagCapacity) {
    for (int64_t k = 0; k < t->nb_used; ++k) {
      const int64_t slot = t->used[k] & t->mask;
      t->pos[slot] = -1;
      t->ptr[slot] = nullptr;
    }
  } else {
    for (int64_t k = 0; k <= t->mask; ++k) {
      t->pos[k] = -1;
      t->ptr[k] = nullptr;
    }
  }
  t->nb_used = 0;
}

void free_diag_tables(DiagTables* t, Feature* f) {
  f->last_tuple_ptr_with_diag = nullptr;
  f->diag_mask = 0;
  std::free(t->pos);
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
}

void set_subject(HitScan* h, const Text& subject) {
  h->stext = subject;
  h->subject = subject.data;
  h->Ls = subject.length;
}

void process_seed_hit(ScanKind kind, HitScan& h, int64_t q_end, int64_t s_start, int64_t span) {
  switch (kind) {
    case ScanKind::kSecond:
      seed_hit<ScanKind::kSecond>(h, q_end, s_start, span);
      break;
    case ScanKind::kSelfReverse:
      seed_hit<ScanKind::kSelfReverse>(h, q_end, s_start, span);
      break;
    case ScanKind::kSelf:
      seed_hit<ScanKind::kSelf>(h, q_end, s_start, span);
      break;
  }
}

namespace {

// Prefetch distances: positions ahead for the index, occurrences ahead for the diagonal table.
constexpr int kLookAhead = 4;
constexpr int64_t kHitAhead = 4;

struct SeedIndex {
  KeyPlan plan;
  KeyList kl;
};

struct QueryIndex {
  SeedIndex seed[kMaxSeeds];
  int nb = 0;
  bool all_packed = true;
};

void add_cpu(Feature* f, int64_t* total) {
  const int64_t now = cpu_clock_us();
  *total += now - f->cpu_stamp;
  f->cpu_stamp = now;
}

void build_index(QueryIndex* qi, const uint8_t* query, int64_t Lq, Feature* f) {
  const Seeds& seeds = f->settings->opt.seeds;
  qi->nb = static_cast<int>(seeds.nb);
  for (int i = 0; i < qi->nb; ++i) {
    qi->seed[i].plan = make_key_plan(seeds, i);
    qi->seed[i].kl = KeyList();
    if (qi->seed[i].plan.span > 0) CreateKeyList(query, Lq, i, &qi->seed[i].kl, f);
    if (!qi->seed[i].plan.packed) qi->all_packed = false;
  }
}

void free_index(QueryIndex* qi) {
  for (int i = 0; i < qi->nb; ++i) FreeKeyList(&qi->seed[i].kl);
}

// Scans h.subject[0 .. h.Ls) and ends with the progress marks and the final flush.
template <ScanKind K>
void scan_text(HitScan& h, const QueryIndex& qi, int64_t progress_offset, int64_t progress_total) {
  Feature* f = h.f;
  const uint8_t* subject = h.subject;
  const int64_t Ls = h.Ls;
  const int64_t Lq = h.Lq;
  const int64_t tandem = h.tandem;
  BreakCursor brk(subject, Ls, f->settings->seed_breaking);
  uint64_t reg = load_register(subject, Ls, 0);
  const int64_t* pos_table = h.tab.pos;
  Tuple* const* ptr_table = h.tab.ptr;
  const int64_t mask = h.tab.mask;
  const int64_t doff = K == ScanKind::kSelf ? 0 : Lq;
  const int64_t delta = h.delta > 0 ? h.delta : 0;
  int64_t s_start = 0;
  for (; s_start < Ls; ++s_start) {
    if (s_start > 0) reg = advance_register(reg, subject, Ls, s_start - 1);
    f->scan_pos = s_start;
    // The index look-ups of a later position are started now (only a hint; the key is read
    // from the register shifted by that many letters, valid for spans that still fit in it).
    const uint64_t ahead = reg << (2 * kLookAhead);
    for (int i = 0; i < qi.nb; ++i)
      if (qi.seed[i].plan.span > 0 && qi.seed[i].plan.span <= 32 - kLookAhead)
        __builtin_prefetch(qi.seed[i].kl.first + key_from_register(qi.seed[i].plan, ahead));
    const int64_t next_break = brk.at(s_start);
    for (int i = 0; i < qi.nb; ++i) {
      const SeedIndex& si = qi.seed[i];
      const int64_t span = si.plan.span;
      if (span == 0 || s_start > Ls - span) continue;
      if (next_break < s_start + span) continue;
      const uint64_t key =
          si.plan.packed ? key_from_register(si.plan, reg) : key_of_window_slow(si.plan, subject, s_start);
      const int64_t b = si.kl.first[key];
      const int64_t e = si.kl.first[key + 1];
      if (b == e) continue;
      const int64_t s_end = s_start + span;
      const int64_t* list = si.kl.list;
      for (int64_t o = b; o < e; ++o) {
        const int64_t q_end = list[o];
        if (o + kHitAhead < e) {
          const int64_t da = s_end - list[o + kHitAhead] + doff;
          __builtin_prefetch(pos_table + ((da - delta) & mask));
          __builtin_prefetch(pos_table + ((da + delta) & mask));
          __builtin_prefetch(ptr_table + (da & mask), 1);
        }
        if constexpr (K == ScanKind::kSelfReverse) {
          if (!(q_end < Lq - s_end)) break;
        } else if constexpr (K == ScanKind::kSelf) {
          if (!(q_end < s_end - tandem)) break;
        }
        seed_hit<K>(h, q_end, s_start, span);
      }
    }
    if ((s_start & (kFlushPeriod - 1)) == 0) {
      ShowProgress(s_start + progress_offset, progress_total, f);
      add_cpu(f, &f->counts.cpu_chain);
      flush_tuple_lists(h.qtext, h.stext, false, f);
      add_cpu(f, &f->counts.cpu_align);
    }
  }
  f->scan_pos = s_start;
  ShowProgress(s_start + progress_offset, progress_total, f);
  add_cpu(f, &f->counts.cpu_chain);
  flush_tuple_lists(h.qtext, h.stext, true, f);
  add_cpu(f, &f->counts.cpu_align);
}

// Set-up shared by the three loops: head of the chain list, offset, mask, indexes, tables.
void setup(HitScan& h, QueryIndex* qi, Feature* f, const Text& query, int64_t offset, bool with_used) {
  init_hit_scan(&h, f, query);
  const int64_t Lq = query.length;
  TupleList* head = CreateTupleList("tl");
  f->tl_first = head;
  f->tl_last = head;
  f->diag_offset = offset;
  const int64_t mask = diag_mask_for(Lq, h.rho, h.delta);
  f->cpu_stamp = cpu_clock_us();
  build_index(qi, query.data, Lq, f);
  alloc_diag_tables(&h.tab, mask, with_used, f);
  add_cpu(f, &f->counts.cpu_preproc);
}

// After the final flush the chain list holds only its empty head, which goes with the tables.
void teardown(HitScan& h, QueryIndex* qi, Feature* f) {
  free_index(qi);
  free_diag_tables(&h.tab, f);
  TupleList anchor{f->tl_first, nullptr};
  TupleList* head = f->tl_first;
  TupleList* tail = f->tl_last;
  while (head) FreeTupleList(&head, &anchor, &tail);
  f->tl_first = nullptr;
  f->tl_last = nullptr;
}

}  // namespace

int Assemble(const Text& query, const Inputs& in, Feature* f) {
  return AssembleRange(query, in, 0, in.seq2.nbchunks, f);
}

int AssembleRange(const Text& query, const Inputs& in, int64_t first, int64_t end, Feature* f) {
  HitScan h;
  QueryIndex qi;
  setup(h, &qi, f, query, query.length, true);
  f->subject_chunk = first;
  const SequenceData& s2 = in.seq2;
  for (int64_t c = first; c < end; ++c) {
    reset_diag_tables(&h.tab);
    set_subject(&h, in.subject_text(c));
    scan_text<ScanKind::kSecond>(h, qi, s2.chunkstart[c], s2.size);
    ++f->subject_chunk;
  }
  teardown(h, &qi, f);
  return 0;
}

int AssembleSelfReverse(const Text& query_rev, const Text& forward_chunk, Feature* f) {
  HitScan h;
  QueryIndex qi;
  setup(h, &qi, f, query_rev, query_rev.length, false);
  set_subject(&h, forward_chunk);
  scan_text<ScanKind::kSelfReverse>(h, qi, 0, query_rev.length);
  teardown(h, &qi, f);
  return 0;
}

int AssembleSelf(const Text& text, Feature* f) {
  HitScan h;
  QueryIndex qi;
  setup(h, &qi, f, text, 0, false);
  set_subject(&h, text);
  scan_text<ScanKind::kSelf>(h, qi, 0, text.length);
  teardown(h, &qi, f);
  return 0;
}

}  // namespace dorv
