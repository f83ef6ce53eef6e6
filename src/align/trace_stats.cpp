#include "align/trace_stats.h"

#include "align/trace_cache.h"
#include "align/trace_walk.h"
#include "common/alphabet.h"

namespace dorv {

namespace {

const TraceNames kStatsNames = {
    {{"left_alignment_SG_stats_Border() 1", "left_alignment_SG_stats_Border() 2", ""},
     {"alignment_SG_stats_Border_noflush() 1", "alignment_SG_stats_Border_noflush() 2",
      "alignment_SG_stats_Border_noflush() 3"},
     {"right_alignment_SG_stats_Border() 1", "right_alignment_SG_stats_Border() 2",
      "right_alignment_SG_stats_Border() 3"}},
    {"left_alignment_SG_stats_Border", "alignment_SG_stats_Border_noflush", "right_alignment_SG_stats_Border"},
};

struct StatsConsumer {
  const uint8_t* query;
  const uint8_t* subject;
  uint32_t* qkey;
  uint32_t* skey;
  uint32_t* mkey;
  MA* x;
  FilterWork* f;

  void pair(int64_t a, int64_t b) {
    const uint8_t cx = query[a], cy = subject[b];
    const uint8_t bx = base_of(cx), by = base_of(cy);
    if (bx == by) {
      *mkey = trinuc_key_push(*mkey, cx);
      if (*mkey < 64) ++f->trinuc_counts[2][*mkey];
    } else {
      ++x->mutations[a % 3];
      ++x->mutations2[b % 3];
      *mkey = kInvalidKey;
      if ((bx ^ by) == 2)
        ++x->transitions;
      else
        ++x->transversions;
    }
    *qkey = trinuc_key_push(*qkey, cx);
    if (*qkey < 64) ++f->trinuc_counts[0][*qkey];
    *skey = trinuc_key_push(*skey, cy);
    if (*skey < 64) ++f->trinuc_counts[1][*skey];
    if (*qkey >= 1 && *qkey < 64 && *skey >= 1 && *skey < 64) {
      ++f->pair_counts[*qkey][*skey];
      f->pair_touched[*qkey] |= uint64_t{1} << *skey;
    }
  }

  void tuple(int64_t qs, int64_t ss, int64_t size) {
    for (int64_t k = 0; k < size; ++k) pair(qs + k, ss + k);
  }

  void column(int op, int64_t a, int64_t b, TraceVariant) {
    switch (op) {
      case 1:
      case 2:
        pair(a, b);
        break;
      case 3:
      case 5:
        *mkey = kInvalidKey;
        ++x->gaps;
        ++x->q_base_insert;
        if (op == 3) ++x->q_num_insert;
        break;
      default:
        *mkey = kInvalidKey;
        ++x->gaps;
        ++x->t_base_insert;
        if (op == 4) ++x->t_num_insert;
        break;
    }
  }
};

void stats_stretch(const Scoring& sc, TraceVariant v, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                   int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x, FilterWork& w) {
  StatsConsumer c{query.data, subject.data, qkey, skey, mkey, x, &w};
  trace_deliver(sc, v, query, p1, n1, subject, p2, n2, kStatsNames, c);
}

}  // namespace

void alignment_ungapped_stats(const Text& query, int64_t qpos, const Text& subject, int64_t spos, int64_t length,
                              uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x, FilterWork& w) {
  StatsConsumer c{query.data, subject.data, qkey, skey, mkey, x, &w};
  c.tuple(qpos, spos, length);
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
  uint32_t qkey = kInvalidKey, skey = kInvalidKey, mkey = kInvalidKey;
  StatsConsumer c{query.data, subject.data, &qkey, &skey, &mkey, x, &w};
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
