#include "align/trace_stats.h"

#include "align/trace_cache.h"
#include "align/trace_walk.h"
#include "common/alphabet.h"

namespace dorv {

namespace {

// base_of of every letter code.
struct BaseTable {
  uint8_t base[256];
};
constexpr BaseTable make_base_table() {
  BaseTable t{};
  for (int c = 0; c < 256; ++c) t.base[c] = (c & 15) == kCodeU ? 3 : static_cast<uint8_t>(c & 15);  // base_of
  return t;
}
constexpr BaseTable kBases = make_base_table();
constexpr const uint8_t* kBaseOf = kBases.base;

const TraceNames kStatsNames = {
    {{"left_alignment_SG_stats_Border() 1", "left_alignment_SG_stats_Border() 2", ""},
     {"alignment_SG_stats_Border_noflush() 1", "alignment_SG_stats_Border_noflush() 2",
      "alignment_SG_stats_Border_noflush() 3"},
     {"right_alignment_SG_stats_Border() 1", "right_alignment_SG_stats_Border() 2",
      "right_alignment_SG_stats_Border() 3"}},
    {"left_alignment_SG_stats_Border", "alignment_SG_stats_Border_noflush", "right_alignment_SG_stats_Border"},
};

// The counters of one walk.  The three trinucleotide keys are carried by value (the callers that
// trace one segment at a time load them before and store them after), so that the loop over a
// tuple's letters keeps them, and the codon positions of both texts, in registers.
struct StatsConsumer {
  const uint8_t* query;
  const uint8_t* subject;
  uint32_t qkey, skey, mkey;
  MA* x;
  FilterWork* f;

  // One aligned pair (a, b) of letter codes cx, cy.  kKeysValid: the query and subject keys are
  // known to be valid (below 64), so their tests are left out (the same counts).  The pair total is
  // carried by the caller (in a register through a tuple's letters: in the work space it would make
  // every letter wait for the store of the one before), and so are the codon positions, which only
  // a mismatch needs (a % 3 and b % 3, found then).
  template <bool kKeysValid = false>
  [[gnu::always_inline]] static inline void pair_at(uint8_t cx, uint8_t cy, int64_t a, int64_t b, uint32_t& qk,
                                                    uint32_t& sk, uint32_t& mk, int64_t& total, MA* x,
                                                    FilterWork* f) {
    const uint8_t bx = kBaseOf[cx], by = kBaseOf[cy];
    if (bx == by) {
      mk = trinuc_key_push(mk, cx);
      if (mk < 64) ++f->trinuc_counts[2][mk];
    } else {
      ++x->mutations[a % 3];
      ++x->mutations2[b % 3];
      mk = kInvalidKey;
      if ((bx ^ by) == 2)
        ++x->transitions;
      else
        ++x->transversions;
    }
    qk = trinuc_key_push(qk, cx);
    if (kKeysValid || qk < 64) ++f->trinuc_counts[0][qk];
    sk = trinuc_key_push(sk, cy);
    if (kKeysValid || sk < 64) ++f->trinuc_counts[1][sk];
    if (kKeysValid ? qk != 0 && sk != 0 : qk >= 1 && qk < 64 && sk >= 1 && sk < 64) {
      ++f->pair_counts[qk][sk];
      ++total;
      f->pair_touched[qk] |= uint64_t{1} << sk;
    }
  }

  void pair(int64_t a, int64_t b) { pair_at(query[a], subject[b], a, b, qkey, skey, mkey, f->pair_total, x, f); }

  void tuple(int64_t qs, int64_t ss, int64_t size) {
    uint32_t qk = qkey, sk = skey, mk = mkey;
    const uint8_t* qp = query + qs;
    const uint8_t* sp = subject + ss;
    MA* const xx = x;
    FilterWork* const ff = f;
    int64_t total = ff->pair_total;
    int64_t k = 0;
    for (; k < size && !(qk < 64 && sk < 64); ++k) pair_at(qp[k], sp[k], qs + k, ss + k, qk, sk, mk, total, xx, ff);
    // Both keys valid from here on (only the match key is ever made invalid again).
    for (; k < size; ++k) pair_at<true>(qp[k], sp[k], qs + k, ss + k, qk, sk, mk, total, xx, ff);
    ff->pair_total = total;
    qkey = qk;
    skey = sk;
    mkey = mk;
  }

  void pair_run(int64_t a, int64_t b, int64_t length) { tuple(a, b, length); }

  void column(int op, int64_t a, int64_t b, TraceVariant) {
    switch (op) {
      case 1:
      case 2:
        pair(a, b);
        break;
      case 3:
      case 5:
        mkey = kInvalidKey;
        ++x->gaps;
        ++x->q_base_insert;
        if (op == 3) ++x->q_num_insert;
        break;
      default:
        mkey = kInvalidKey;
        ++x->gaps;
        ++x->t_base_insert;
        if (op == 4) ++x->t_num_insert;
        break;
    }
  }
};

// Runs fn on a consumer loaded with the caller's keys and stores the keys back.
template <class Fn>
void with_keys(const Text& query, const Text& subject, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x,
               FilterWork& w, Fn&& fn) {
  StatsConsumer c{query.data, subject.data, *qkey, *skey, *mkey, x, &w};
  fn(c);
  *qkey = c.qkey;
  *skey = c.skey;
  *mkey = c.mkey;
}

void stats_stretch(const Scoring& sc, TraceVariant v, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                   int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x, FilterWork& w) {
  with_keys(query, subject, qkey, skey, mkey, x, w,
            [&](StatsConsumer& c) { trace_deliver(sc, v, query, p1, n1, subject, p2, n2, kStatsNames, c); });
}

}  // namespace

void alignment_ungapped_stats(const Text& query, int64_t qpos, const Text& subject, int64_t spos, int64_t length,
                              uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x, FilterWork& w) {
  with_keys(query, subject, qkey, skey, mkey, x, w, [&](StatsConsumer& c) { c.tuple(qpos, spos, length); });
}

void left_alignment_SG_stats_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                                    int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x,
                                    FilterWork& w) {
  stats_stretch(sc, kTraceLeft, query, p1, n1, subject, p2, n2, qkey, skey, mkey, x, w);
}

void alignment_SG_stats_Border_noflush(const Scoring& sc, const Text& query, int64_t p1, int64_t n1,
                                       const Text& subject, int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey,
                                       uint32_t* mkey, MA* x, FilterWork& w) {
  stats_stretch(sc, kTraceBetween, query, p1, n1, subject, p2, n2, qkey, skey, mkey, x, w);
}

void right_alignment_SG_stats_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                                     int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x,
                                     FilterWork& w) {
  stats_stretch(sc, kTraceRight, query, p1, n1, subject, p2, n2, qkey, skey, mkey, x, w);
}

void alignment_SG_stats_MA(const Scoring& sc, const Text& query, const Text& subject, MA* x, FilterWork& w,
                           bool keep_trace) {
  StatsConsumer c{query.data, subject.data, kInvalidKey, kInvalidKey, kInvalidKey, x, &w};
  trace_cache_free(x);
  if (!keep_trace) {
    trace_walk(sc, query, subject, x, kStatsNames, c);
    return;
  }
  // Keep the columns for the output's walk, unless a stretch raised a warning (the output then
  // traces again and raises it in its own words).
  const int64_t warnings = trace_warning_count();
  trace_cache_begin();
  trace_walk_recording(sc, query, subject, x, kStatsNames, c);
  if (trace_warning_count() == warnings) x->trace = trace_cache_finish(query, subject);
}

}  // namespace dorv
