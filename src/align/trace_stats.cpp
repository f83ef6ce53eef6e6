#include "align/trace_stats.h"

#include <immintrin.h>

#include <algorithm>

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

// kThird[i] = i % 3 (i below 66: a letter's index in a block plus the block's codon offset).
struct ThirdTable {
  uint8_t of[68];
};
constexpr ThirdTable make_third_table() {
  ThirdTable t{};
  for (int i = 0; i < 68; ++i) t.of[i] = static_cast<uint8_t>(i % 3);
  return t;
}
constexpr ThirdTable kThirds = make_third_table();

// Up to 64 letters j .. j + m - 1 of a run of aligned pairs: bit i of `same` is set when the pair's
// bases are equal, bit i of `transition` when they differ in their second bit only; kq[i] and ks[i]
// are the trinucleotide keys of the query and subject letters j + i - 2 .. j + i (for j + i >= 2:
// letters of the same run).
struct RunBlock {
  uint64_t same, transition;
  uint8_t kq[64], ks[64];
};



inline uint8_t key_at(const uint8_t* p, int64_t j) {
  return static_cast<uint8_t>(kTwoBit[p[j - 2]] << 4 | kTwoBit[p[j - 1]] << 2 | kTwoBit[p[j]]);
}

void classify_scalar(const uint8_t* qp, const uint8_t* sp, int64_t j, int64_t from, int64_t m, RunBlock& r) {
  for (int64_t i = from; i < m; ++i) {
    const uint8_t bx = kBaseOf[qp[j + i]], by = kBaseOf[sp[j + i]];
    r.same |= static_cast<uint64_t>(bx == by) << i;
    r.transition |= static_cast<uint64_t>((bx ^ by) == 2) << i;
    if (j + i < 2) continue;  // no key from the text: the run's first two letters
    r.kq[i] = key_at(qp, j + i);
    r.ks[i] = key_at(sp, j + i);
  }
}

// The same 16 letters at a time (letter codes are below 32: their base and two-bit value are those
// of their low four bits, U read as T).  Returns the letters done, a multiple of 16: letters up to
// m rounded up when `whole` (the texts are readable that far; the bits and keys of the letters
// past m are then left over), else m rounded down.
[[gnu::target("ssse3")]] inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::target("ssse3")]] inline __m128i bases16(__m128i c) {
  const __m128i b = _mm_and_si128(c, _mm_set1_epi8(15));
  const __m128i is_u = _mm_cmpeq_epi8(b, _mm_set1_epi8(kCodeU));
  return _mm_or_si128(_mm_andnot_si128(is_u, b), _mm_and_si128(is_u, _mm_set1_epi8(3)));
}
[[gnu::target("ssse3")]] inline __m128i keys16(const uint8_t* p, __m128i two_bits) {
  const __m128i low4 = _mm_set1_epi8(15);
  const __m128i t2 = _mm_shuffle_epi8(two_bits, _mm_and_si128(load16(p - 2), low4));
  const __m128i t1 = _mm_shuffle_epi8(two_bits, _mm_and_si128(load16(p - 1), low4));
  const __m128i t0 = _mm_shuffle_epi8(two_bits, _mm_and_si128(load16(p), low4));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(t2, 4), _mm_slli_epi16(t1, 2)), t0);
}
[[gnu::target("ssse3")]] int64_t classify_ssse3(const uint8_t* qp, const uint8_t* sp, int64_t j, int64_t m,
                                                bool whole, RunBlock& r) {
  const __m128i two = _mm_set1_epi8(2);
  const __m128i two_bits = load16(kTwoBit);
  const int64_t end = whole ? m : m - 15;
  int64_t i = 0;
  for (; i < end; i += 16) {
    const uint8_t* q = qp + j + i;
    const uint8_t* s = sp + j + i;
    const __m128i bx = bases16(load16(q)), by = bases16(load16(s));
    const uint64_t eq = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bx, by)));
    const uint64_t ts = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_xor_si128(bx, by), two)));
    r.same |= eq << i;
    r.transition |= ts << i;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.kq + i), keys16(q, two_bits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.ks + i), keys16(s, two_bits));
  }
  return i;
}

bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

// The counters of one walk.  The three trinucleotide keys are carried by value (the callers that
// trace one segment at a time load them before and store them after), so that the loop over a
// tuple's letters keeps them, and the codon positions of both texts, in registers.  kPairs: the
// pair table (and its marks and total) is counted; without it the pair table is left alone.
//
// Inside a run of aligned pairs, from its third letter on, the keys are those of the last three
// letters of each text, and a letter whose pair and the two pairs before it are identical has the
// same key in all three (identical bases have the same two-bit value): such letters are counted once
// in `same` and added to the three tables (and to the pair table's diagonal) by finish(), the
// others one table at a time.
template <bool kPairs>
struct StatsConsumer {
  static constexpr bool kJoinRuns = true;  // it writes nothing: the walk may join its runs
  const uint8_t* query;
  const uint8_t* subject;
  uint32_t qkey, skey, mkey;
  MA* x;
  FilterWork* f;
  const uint8_t* query_end;    // the end of the stored texts (loads may read up to there)
  const uint8_t* subject_end;
  int64_t same[64] = {};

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
    if (!kPairs) return;
    if (kKeysValid ? qk != 0 && sk != 0 : qk >= 1 && qk < 64 && sk >= 1 && sk < 64) {
      ++f->pair_counts[qk][sk];
      ++total;
      f->pair_touched[qk] |= uint64_t{1} << sk;
    }
  }

  void pair(int64_t a, int64_t b) { pair_at(query[a], subject[b], a, b, qkey, skey, mkey, f->pair_total, x, f); }

  // A run of `size` aligned pairs from query qs, subject ss.  Letters are taken 64 at a time: the
  // mismatches and their classes from the blocks' bits, the keys of the first two letters of the
  // run from the carried keys, those of the others from the text.
  void tuple(int64_t qs, int64_t ss, int64_t size) {
    if (size <= 0) return;
    const uint8_t* qp = query + qs;
    const uint8_t* sp = subject + ss;
    int64_t* const c0 = f->trinuc_counts[0];
    int64_t* const c1 = f->trinuc_counts[1];
    int64_t* const c2 = f->trinuc_counts[2];
    int64_t mut[3] = {0, 0, 0}, mut2[3] = {0, 0, 0}, transitions = 0, others = 0, total = 0;
    RunBlock r;
    const bool vectors = has_ssse3();
    uint64_t carry = 0;  // bits 0 and 1: whether the two letters before the block are identical pairs
    for (int64_t j = 0; j < size; j += 64) {
      const int64_t m = std::min<int64_t>(64, size - j);
      r.same = r.transition = 0;
      const int64_t round_up = (m + 15) & ~int64_t{15};
      const bool whole = j + qs >= 2 && j + ss >= 2 && qp + j + round_up <= query_end && sp + j + round_up <= subject_end;
      const int64_t done = vectors && (j > 0 || (qs >= 2 && ss >= 2)) ? classify_ssse3(qp, sp, j, m, whole, r) : 0;
      if (done < m) classify_scalar(qp, sp, j, done, m, r);
      const uint64_t letters = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
      const uint64_t eq = r.same & letters;
      const uint64_t differ = letters & ~eq;
      if (differ) {
        const int64_t oq = (qs + j) % 3, os = (ss + j) % 3;
        for (uint64_t v = differ; v; v &= v - 1) {
          const int i = __builtin_ctzll(v);
          ++mut[kThirds.of[oq + i]];
          ++mut2[kThirds.of[os + i]];
          if ((r.transition >> i) & 1)
            ++transitions;
          else
            ++others;
        }
      }
      uint64_t rest = letters;  // the letters whose keys come from the text
      if (j == 0) {
        rest &= ~uint64_t{3};
        // The first two letters push the carried keys.
        uint32_t qk = qkey, sk = skey, mk = mkey;
        for (int64_t i = 0; i < std::min<int64_t>(m, 2); ++i) {
          qk = trinuc_key_push(qk, qp[i]);
          sk = trinuc_key_push(sk, sp[i]);
          mk = (eq >> i) & 1 ? trinuc_key_push(mk, qp[i]) : kInvalidKey;
          if (mk < 64) ++c2[mk];
          if (qk < 64) ++c0[qk];
          if (sk < 64) ++c1[sk];
          if (kPairs && qk >= 1 && qk < 64 && sk >= 1 && sk < 64) {
            ++f->pair_counts[qk][sk];
            ++total;
            f->pair_touched[qk] |= uint64_t{1} << sk;
          }
        }
        qkey = qk;
        skey = sk;
        mkey = mk;
      }
      const uint64_t keyed = rest & eq & ((eq << 1) | (carry >> 1)) & ((eq << 2) | carry);
      if (m >= 2) carry = (eq >> (m - 2)) & 3;
      for (uint64_t v = keyed; v; v &= v - 1) ++same[r.kq[__builtin_ctzll(v)]];
      for (uint64_t v = rest & ~keyed; v; v &= v - 1) {
        const int i = __builtin_ctzll(v);
        const uint8_t kq = r.kq[i], ks = r.ks[i];
        ++c0[kq];
        ++c1[ks];
        if (kPairs && kq != 0 && ks != 0) {
          ++f->pair_counts[kq][ks];
          ++total;
          f->pair_touched[kq] |= uint64_t{1} << ks;
        }
      }
    }
    for (int k = 0; k < 3; ++k) {
      x->mutations[k] += mut[k];
      x->mutations2[k] += mut2[k];
    }
    x->transitions += transitions;
    x->transversions += others;
    if (kPairs) f->pair_total += total;
    if (size < 3) return;  // the keys are those pushed above
    // Three pushes leave nothing of a key's earlier value: the keys after the run are those of its
    // last three letters, the match key invalid unless all three pairs are identical.
    const int64_t i = (size - 1) & 63;
    qkey = r.kq[i];
    skey = r.ks[i];
    uint32_t mk = kInvalidKey;
    for (int64_t k = size - 3; k < size; ++k)
      mk = kBaseOf[qp[k]] == kBaseOf[sp[k]] ? trinuc_key_push(mk, qp[k]) : kInvalidKey;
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

  // Adds the letters counted in `same` to the three tables (and the pair table's diagonal, AAA
  // apart) and empties it.
  void finish() {
    for (int k = 0; k < 64; ++k) {
      const int64_t n = same[k];
      f->trinuc_counts[0][k] += n;
      f->trinuc_counts[1][k] += n;
      f->trinuc_counts[2][k] += n;
    }
    if (kPairs) {
      for (int k = 1; k < 64; ++k)
        if (same[k] != 0) {
          f->pair_counts[k][k] += same[k];
          f->pair_total += same[k];
          f->pair_touched[k] |= uint64_t{1} << k;
        }
    }
    for (int64_t& n : same) n = 0;
  }
};

// Runs fn on a consumer loaded with the caller's keys and stores the keys back.
template <class Fn>
void with_keys(const Text& query, const Text& subject, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x,
               FilterWork& w, Fn&& fn) {
  StatsConsumer<true> c{query.data, subject.data, *qkey, *skey, *mkey, x, &w, query.data + query.extent,
                        subject.data + subject.extent};
  fn(c);
  c.finish();
  *qkey = c.qkey;
  *skey = c.skey;
  *mkey = c.mkey;
}

void stats_stretch(const Scoring& sc, TraceVariant v, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                   int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x, FilterWork& w) {
  with_keys(query, subject, qkey, skey, mkey, x, w,
            [&](StatsConsumer<true>& c) { trace_deliver(sc, v, query, p1, n1, subject, p2, n2, kStatsNames, c); });
}

}  // namespace

void alignment_ungapped_stats(const Text& query, int64_t qpos, const Text& subject, int64_t spos, int64_t length,
                              uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x, FilterWork& w) {
  with_keys(query, subject, qkey, skey, mkey, x, w, [&](StatsConsumer<true>& c) { c.tuple(qpos, spos, length); });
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

namespace {

template <bool kPairs>
void stats_of_record(const Scoring& sc, const Text& query, const Text& subject, MA* x, FilterWork& w,
                     bool keep_trace) {
  StatsConsumer<kPairs> c{query.data,  subject.data, kInvalidKey, kInvalidKey, kInvalidKey, x, &w, query.data + query.extent,
                          subject.data + subject.extent};
  trace_cache_free(x);
  if (!keep_trace) {
    trace_walk(sc, query, subject, x, kStatsNames, c);
    c.finish();
    return;
  }
  // Keep the columns for the output's walk, unless a stretch raised a warning (the output then
  // traces again and raises it in its own words).
  const int64_t warnings = trace_warning_count();
  trace_cache_begin();
  trace_walk_recording(sc, query, subject, x, kStatsNames, c);
  c.finish();
  if (trace_warning_count() == warnings) x->trace = trace_cache_finish(query, subject);
}

}  // namespace

void alignment_SG_stats_MA(const Scoring& sc, const Text& query, const Text& subject, MA* x, FilterWork& w,
                           bool keep_trace, bool count_pairs) {
  if (count_pairs)
    stats_of_record<true>(sc, query, subject, x, w, keep_trace);
  else
    stats_of_record<false>(sc, query, subject, x, w, keep_trace);
}

}  // namespace dorv
