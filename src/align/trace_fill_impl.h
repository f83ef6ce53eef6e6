// The layer fill of the stretch trace (align/trace_fill.h), written once for the scalar programme
// (V = 1) and for vectors of V 64-bit lanes (the gap sweeps as max-plus scans).  Included by
// trace_fill.cpp (V = 1) and by the variant files trace_sse41.cpp, trace_avx2.cpp and
// trace_avx512.cpp, each compiled with its own target flags.
#pragma once
// The narrow fill's rows are vectors wider than the smaller variants' registers; everything here
// has internal linkage, so no such vector crosses a call between files and the note on their
// calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__AVX512F__) || defined(__AVX2__)
#include <immintrin.h>
#endif

#include "align/banded_vector_impl.h"
#include "align/trace_fill.h"
#include "common/options.h"

#ifdef __AVX512F__
#define DORV_TRACE_HAS_AVX512 1
#else
#define DORV_TRACE_HAS_AVX512 0
#endif
#ifdef __AVX2__
#define DORV_TRACE_HAS_AVX2 1
#else
#define DORV_TRACE_HAS_AVX2 0
#endif

// Internal linkage, as in banded_vector_impl.h: every file gets its own copy for its own flags.
namespace dorv {
namespace {

// Pair cells i1 .. i2 of one row: mr[idx] = sigma + max(mp[idx], ip[idx]), where one letter is
// fixed (code `fixed`, at position fixed_pos) and the other is moving[m1 + step * (idx - i1)].
// kFixedSubject: the fixed letter is the subject's (matrix column), else the query's (matrix row).
// With the same text on both sides the cell that pairs a position with itself scores kNeg.
template <bool kFixedSubject>
inline void pair_cells(int64_t* __restrict mr, const int64_t* __restrict mp, const int64_t* __restrict ip, int64_t i1,
                       int64_t i2, const uint8_t* __restrict moving, int64_t m1, int64_t step, uint8_t fixed,
                       int64_t fixed_pos, bool same, const int64_t (*matrix)[32]) {
  if (i1 > i2) return;
  if (kFixedSubject) {
    for (int64_t idx = i1; idx <= i2; ++idx)
      mr[idx] = matrix[moving[m1 + step * (idx - i1)]][fixed] + std::max(mp[idx], ip[idx]);
  } else {
    const int64_t* row = matrix[fixed];
    for (int64_t idx = i1; idx <= i2; ++idx) mr[idx] = row[moving[m1 + step * (idx - i1)]] + std::max(mp[idx], ip[idx]);
  }
  if (same) {
    const int64_t idx = i1 + (fixed_pos - m1) * step;
    if (idx >= i1 && idx <= i2) mr[idx] = kNeg + std::max(mp[idx], ip[idx]);
  }
}

// The pair cells of pair_cells, V at a time where the instruction set has a 64-bit gather (the
// scores looked up by their letter codes, then max and add in lanes), the remaining cells and the
// self cell as pair_cells does them.  Whole blocks only: no letter outside [i1, i2]'s is read.
template <int V, bool kFixedSubject>
inline void pair_cells_v(int64_t* __restrict mr, const int64_t* __restrict mp, const int64_t* __restrict ip, int64_t i1,
                         int64_t i2, const uint8_t* __restrict moving, int64_t m1, int64_t step, uint8_t fixed,
                         int64_t fixed_pos, bool same, const int64_t (*matrix)[32]) {
#if defined(__AVX512F__) || defined(__AVX2__)
  constexpr bool kGather = (V == 8 && DORV_TRACE_HAS_AVX512) || (V == 4 && DORV_TRACE_HAS_AVX2);
#else
  constexpr bool kGather = false;
#endif
  if constexpr (!kGather || V == 1) {
    pair_cells<kFixedSubject>(mr, mp, ip, i1, i2, moving, m1, step, fixed, fixed_pos, same, matrix);
  } else {
#if defined(__AVX512F__) || defined(__AVX2__)
    if (i1 > i2) return;
    using O = Ops<int64_t, V>;
    using Vec = typename O::Vec;
    // Scores of the letter codes: matrix[code][fixed] (stride 32 cells) or matrix[fixed][code].
    const long long* table = reinterpret_cast<const long long*>(kFixedSubject ? &matrix[0][fixed] : matrix[fixed]);
    const __m128i reverse = _mm_setr_epi8(V - 1, V - 2, V - 3, V - 4, V > 4 ? 3 : 0, V > 4 ? 2 : 0, V > 4 ? 1 : 0,
                                          V > 4 ? 0 : 0, 8, 9, 10, 11, 12, 13, 14, 15);
    int64_t idx = i1;
    for (; idx + V - 1 <= i2; idx += V) {
      const int64_t first = m1 + step * (idx - i1);  // letter of lane 0
      __m128i bytes;
      if (step > 0) {
        uint64_t w = 0;
        std::memcpy(&w, moving + first, V);
        bytes = _mm_cvtsi64_si128(static_cast<long long>(w));
      } else {
        uint64_t w = 0;
        std::memcpy(&w, moving + first - (V - 1), V);
        bytes = _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(w)), reverse);
      }
      Vec sc;
      if constexpr (V == 8) {
#if DORV_TRACE_HAS_AVX512
        // The zero-masked forms: the plain ones start from an undefined register, which GCC 12
        // reports as used uninitialised.
        __m512i ix = _mm512_maskz_cvtepu8_epi64(0xff, bytes);
        if (kFixedSubject) ix = _mm512_maskz_slli_epi64(0xff, ix, 5);
        const __m512i g = _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), 0xff, ix, table, 8);
        std::memcpy(&sc, &g, sizeof sc);
#endif
      } else {
#if DORV_TRACE_HAS_AVX2
        __m256i ix = _mm256_cvtepu8_epi64(bytes);
        if (kFixedSubject) ix = _mm256_slli_epi64(ix, 5);
        const __m256i g = _mm256_i64gather_epi64(table, ix, 8);
        std::memcpy(&sc, &g, sizeof sc);
#endif
      }
      O::store(mr + idx, O::add(sc, O::max(O::load(mp + idx), O::load(ip + idx))));
    }
    for (; idx <= i2; ++idx) {
      const uint8_t c = moving[m1 + step * (idx - i1)];
      mr[idx] = (kFixedSubject ? matrix[c][fixed] : matrix[fixed][c]) + std::max(mp[idx], ip[idx]);
    }
    if (same) {
      const int64_t k = i1 + (fixed_pos - m1) * step;
      if (k >= i1 && k <= i2) mr[k] = kNeg + std::max(mp[k], ip[k]);
    }
#endif
  }
}

// Stores lanes [from, to) of x at dst + from .. dst + to - 1 and nothing else (a masked store where
// the instruction set has one: no round trip of the vector through memory).
template <int V>
inline void store_lanes(int64_t* dst, typename Ops<int64_t, V>::Vec x, int64_t from, int64_t to) {
#if DORV_TRACE_HAS_AVX512
  if constexpr (V == 8) {
    const __mmask8 m = static_cast<__mmask8>(((1u << to) - 1u) & ~((1u << from) - 1u));
    __m512i v;
    std::memcpy(&v, &x, sizeof v);
    _mm512_mask_storeu_epi64(dst, m, v);
    return;
  }
#endif
#if DORV_TRACE_HAS_AVX2
  if constexpr (V == 4) {
    using O = Ops<int64_t, V>;
    const typename O::Vec k = O::iota();
    const typename O::Vec in = (k >= O::splat(from)) & (k < O::splat(to));  // -1 in the lanes stored
    __m256i v, m;
    std::memcpy(&v, &x, sizeof v);
    std::memcpy(&m, &in, sizeof m);
    _mm256_maskstore_epi64(reinterpret_cast<long long*>(dst), m, v);
    return;
  }
#endif
  for (int64_t l = from; l < to; ++l) dst[l] = x[l];
}

// Gap cells e + 1 .. hi_in (upwards) and e - 1 .. lo_in (downwards) of one row from the centre's
// gap score: run = max(term, run + ext) along each side, terms as in the scalar sweep.  kToEdges:
// the sweeps may reach the band's edge cells (index width - 1 upwards, 0 downwards), where the
// predecessor outside the band is left out of the term; otherwise the caller stops them short of
// the edges and does those cells itself.  Sweeping through the edges spares the wide vectors the
// scalar edge cells, which read back a lane just stored.
template <int V, bool kToEdges = false>
inline void gap_sweeps(int64_t* __restrict gi, const int64_t* __restrict gm, const int64_t* __restrict pm,
                       const int64_t* __restrict pi, int64_t e, int64_t hi_in, int64_t lo_in, int64_t width,
                       int64_t centre, int64_t open, int64_t ext) {
  if constexpr (V == 1) {
    static_assert(!kToEdges, "the scalar sweep stops short of the edges");
    (void)width;
    int64_t run = centre;
    for (int64_t idx = e + 1; idx <= hi_in; ++idx) {
      run = std::max(std::max(gm[idx - 1] + open, run + ext), std::max(pm[idx + 1] + open, pi[idx + 1] + ext));
      gi[idx] = run;
    }
    run = centre;
    for (int64_t idx = e - 1; idx >= lo_in; --idx) {
      run = std::max(std::max(pm[idx - 1] + open, pi[idx - 1] + ext), std::max(gm[idx + 1] + open, run + ext));
      gi[idx] = run;
    }
  } else {
    using O = Ops<int64_t, V>;
    using Vec = typename O::Vec;
    const Vec vopen = O::splat(open), vext = O::splat(ext);
    // Shifted in by the scans: below every term (cells stay within a few hundred kNeg of 0), and
    // far enough above INT64_MIN that adding the extensions of one block cannot wrap.
    const Vec low = O::splat(std::numeric_limits<int64_t>::min() / 4);
    // Lane L of a block gets the carried run + (L + 1) ext upwards, + (V - L) ext downwards.
    const Vec steps_up = O::add(O::iota(), O::splat(1)) * vext;
    const Vec steps_down = (O::splat(V) - O::iota()) * vext;
    int64_t carry = centre;
    for (int64_t i = e + 1; i <= hi_in; i += V) {
      // Lanes above hi_in hold values of no cell; the upward scan moves nothing down into the others.
      Vec q = O::max(O::add(O::load(pm + i + 1), vopen), O::add(O::load(pi + i + 1), vext));
      if (kToEdges && i + V > width - 1) q = O::add(O::iota(), O::splat(i)) < O::splat(width - 1) ? q : low;
      Vec x = O::max(O::add(O::load(gm + i - 1), vopen), q);
      x = O::scan_up(x, ext, low);
      x = O::max(x, O::add(O::splat(carry), steps_up));
      const int64_t n = std::min<int64_t>(V, hi_in - i + 1);
      if (n == V) {
        O::store(gi + i, x);
        carry = x[V - 1];
      } else {
        store_lanes<V>(gi + i, x, 0, n);  // the last block: its carry is not needed
      }
    }
    carry = centre;
    for (int64_t top = e - 1; top >= lo_in; top -= V) {
      const int64_t i = top - V + 1;  // cell of lane 0; lanes below lo_in hold values of no cell
      Vec p = O::max(O::add(O::load(pm + i - 1), vopen), O::add(O::load(pi + i - 1), vext));
      if (kToEdges && i <= 0) p = O::add(O::iota(), O::splat(i)) > O::splat(0) ? p : low;
      Vec x = O::max(p, O::add(O::load(gm + i + 1), vopen));
      x = O::scan_down(x, ext, low);
      x = O::max(x, O::add(O::splat(carry), steps_down));
      const int64_t first = std::max(i, lo_in);
      if (first == i) {
        O::store(gi + i, x);
        carry = x[0];
      } else {
        store_lanes<V>(gi + i, x, first - i, V);  // the last block: its carry is not needed
      }
    }
  }
}

template <int V>
void fill_layers(const TraceFill& st) {
  const int64_t open = st.open, ext = st.ext;
  const int64_t e = st.e, width = st.width;
  int64_t* m0 = st.mt;
  int64_t* i0 = st.in;
  for (int64_t idx = 0; idx < width; ++idx) {
    int64_t g = idx > e ? idx - e : e - idx;
    if (g == 0) {
      m0[idx] = 0;
      i0[idx] = kNeg;
    } else {
      m0[idx] = kNeg;
      i0[idx] = open + (g - 1) * ext;
    }
  }
  const int64_t(*matrix)[32] = st.matrix;
  const uint8_t* query = st.query;
  const uint8_t* subject = st.subject;
  const bool same = st.same_text;
  // Query letter of cell row i: q0 + dir * i; subject letter of column j: s0 + dir * j.
  const int64_t dir = st.left ? -1 : 1;
  const int64_t q0 = st.left ? st.p1 : st.p1 - 1;
  const int64_t s0 = st.left ? st.p2 : st.p2 - 1;
  for (int64_t r = 1; r <= st.n_short; ++r) {
    int64_t* mr = st.mt + r * width;
    int64_t* ir = st.in + r * width;
    const int64_t* mp = mr - width;
    const int64_t* ip = ir - width;
    // Cells of this row inside the stretch: l - s from -(n_short - r) to n_long - r.
    const int64_t lo = std::max<int64_t>(0, e - (st.n_short - r));
    const int64_t hi = std::min<int64_t>(width - 1, e + st.n_long - r);
    for (int64_t idx = 0; idx < lo; ++idx) mr[idx] = ir[idx] = kNeg;
    for (int64_t idx = hi + 1; idx < width; ++idx) mr[idx] = ir[idx] = kNeg;

    // Pair layer.  Index e + d with d >= 0 holds (l, s) = (r + d, r); d < 0 holds (r, r - d).  On
    // each side one letter is fixed for the row and the other moves with the index.
    const int64_t a_row = q0 + dir * r, b_row = s0 + dir * r;
    const int64_t from_lo = dir * (r + 1) + dir * (e - 1 - lo);  // moving offset at index lo
    if (st.query_long) {
      pair_cells_v<V, true>(mr, mp, ip, e, hi, query, a_row, dir, subject[b_row], b_row, same, matrix);
      pair_cells_v<V, false>(mr, mp, ip, lo, e - 1, subject, s0 + from_lo, -dir, query[a_row], a_row, same, matrix);
    } else {
      pair_cells_v<V, false>(mr, mp, ip, e, hi, subject, b_row, dir, query[a_row], a_row, same, matrix);
      pair_cells_v<V, true>(mr, mp, ip, lo, e - 1, query, q0 + from_lo, -dir, subject[b_row], b_row, same, matrix);
    }

    // Gap layer: P gives back a letter of the longer side (index - 1), Q one of the shorter side
    // (index + 1).  The centre reads both from the previous row; on the side d > 0 P lies in this
    // row, on the side d < 0 Q does, so each side is swept outwards from the centre.  A
    // predecessor outside the band is left out.
    const int64_t centre =
        std::max(std::max(mp[e - 1] + open, ip[e - 1] + ext), std::max(mp[e + 1] + open, ip[e + 1] + ext));
    ir[e] = centre;
    if constexpr (V >= 4) {  // measured: faster on AVX2 and AVX-512, slower on two lanes
      gap_sweeps<V, true>(ir, mr, mp, ip, e, hi, lo, width, centre, open, ext);
    } else {
      gap_sweeps<V>(ir, mr, mp, ip, e, std::min(hi, width - 2), std::max<int64_t>(lo, 1), width, centre, open, ext);
      if (hi == width - 1 && hi > e) ir[hi] = std::max(mr[hi - 1] + open, ir[hi - 1] + ext);
      if (lo == 0 && lo < e) ir[0] = std::max(mr[1] + open, ir[1] + ext);
    }
  }
}

}  // namespace
}  // namespace dorv

namespace dorv {
namespace {

#if DORV_TRACE_HAS_AVX512
// The shifted-in value of the narrow fill's scans and its cells beyond the band: below every term
// (at least kNeg - 2^29 - 2^20) with room for 32 costs of at most 2^20 below it.
constexpr int32_t kTraceLow = std::numeric_limits<int32_t>::min() + (int32_t{1} << 27);

// A row of the narrow fill: NB registers of 16 lanes of 32 bits, lane k of register h holding
// cell 16 h + k.  The lane shifts cross from one register to the next.
template <int NB>
struct NarrowRow {
  using O = Ops<int32_t, 16>;
  using Vec = typename O::Vec;
  Vec h[NB];

  static NarrowRow splat(int32_t x) {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = O::splat(x);
    return r;
  }
  static NarrowRow iota() {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = O::add(O::iota(), O::splat(16 * k));
    return r;
  }
  friend NarrowRow add(const NarrowRow& x, const NarrowRow& y) {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = O::add(x.h[k], y.h[k]);
    return r;
  }
  friend NarrowRow max(const NarrowRow& x, const NarrowRow& y) {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = O::max(x.h[k], y.h[k]);
    return r;
  }
  // Lanes of `mask` (-1 or 0 in each lane) take x, the others y.
  friend NarrowRow pick(const NarrowRow& mask, const NarrowRow& x, const NarrowRow& y) {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = mask.h[k] ? x.h[k] : y.h[k];
    return r;
  }
  friend NarrowRow operator&(const NarrowRow& x, const NarrowRow& y) {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = x.h[k] & y.h[k];
    return r;
  }
#define DORV_NARROW_COMPARE(op)                                          \
  friend NarrowRow operator op(const NarrowRow& x, const NarrowRow& y) { \
    NarrowRow r;                                                         \
    for (int k = 0; k < NB; ++k) r.h[k] = x.h[k] op y.h[k];              \
    return r;                                                            \
  }
  DORV_NARROW_COMPARE(<)
  DORV_NARROW_COMPARE(>)
  DORV_NARROW_COMPARE(<=)
  DORV_NARROW_COMPARE(>=)
  DORV_NARROW_COMPARE(==)
#undef DORV_NARROW_COMPARE
  // Cell k of the result is cell k - N (fill below N), and cell k + N (fill from the top).
  template <int N>
  NarrowRow up(const Vec& fill) const {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = O::template up<N>(h[k], k == 0 ? fill : h[k - 1]);
    return r;
  }
  template <int N>
  NarrowRow down(const Vec& fill) const {
    NarrowRow r;
    for (int k = 0; k < NB; ++k) r.h[k] = O::template down<N>(h[k], k + 1 < NB ? h[k + 1] : fill);
    return r;
  }
  void store(int32_t* p) const {
    for (int k = 0; k < NB; ++k) O::store(p + 16 * k, h[k]);
  }
};

// The narrow fill (align/trace_fill.h) on rows of NB registers, cell k in lane k.
// Per row: the pair cells sigma + max(M, I) of the row above (the pair scores looked up a row
// ahead, by permutes of the rows of the score tables); the gap terms of each lane from the row
// above (index + 1 on the side above the centre, index - 1 below it) and from this row's pair
// cells; then the running gap score outwards from the centre by a max-plus scan on each side.
// Lanes beyond the band hold kTraceLow, so the terms they give never win (the predecessors
// outside the band are left out, as in the scalar sweep).
template <int NB>
void fill_narrow(const TraceFill32& f, const TraceScores& scores, uint8_t* codes) {
  using Row = NarrowRow<NB>;
  using Vec = typename Row::Vec;
  constexpr int64_t P = kTraceNarrowWidth;
  const int64_t e = f.e, W = f.width, ns = f.n_short, nl = f.n_long;
  const int32_t open = static_cast<int32_t>(f.open), ext = static_cast<int32_t>(f.ext);

  // Letter codes: lc[k] is letter k of the longer side (1-based from the anchor), sr[K - k]
  // letter k of the shorter side, zero in the slack the lane loads reach.
  const uint8_t* ltext = f.query_long ? f.query : f.subject;
  const uint8_t* stext = f.query_long ? f.subject : f.query;
  const int64_t lp = f.query_long ? f.p1 : f.p2, sp = f.query_long ? f.p2 : f.p1;
  uint8_t* lc = codes + P;
  uint8_t* sr = codes + nl + 2 * P + 1;
  const int64_t K = ns + P;
  std::memset(codes, 0, P + 1);
  std::memset(lc + nl + 1, 0, P);
  std::memset(sr, 0, P);
  std::memset(sr + K, 0, P + 1);
  if (f.left) {
    for (int64_t k = 1; k <= nl; ++k) lc[k] = ltext[lp - k];
    if (ns > 0) std::memcpy(sr + K - ns, stext + sp - ns, static_cast<std::size_t>(ns));
  } else {
    if (nl > 0) std::memcpy(lc + 1, ltext + lp, static_cast<std::size_t>(nl));
    for (int64_t k = 1; k <= ns; ++k) sr[K - k] = stext[sp + k - 1];
  }

  const Row iota = Row::iota();
  const Row ve = Row::splat(static_cast<int32_t>(e));
  const Row up_side = iota > ve, down_side = iota < ve, centre = iota == ve;
  const Row from_centre_up = iota >= ve;
  const Vec low = Row::O::splat(kTraceLow);
  const Row lows = Row::splat(kTraceLow), neg = Row::splat(static_cast<int32_t>(kNeg));
  const Row in_band = iota < Row::splat(static_cast<int32_t>(W));
  const Row outside = pick(in_band, neg, lows);  // cells outside the stretch
  const Row vopen = Row::splat(open), vext = Row::splat(ext);
  // The lane that pairs a position with itself (one text on both sides): the same in every row.
  const int64_t self_idx = e + ((f.left == f.query_long) ? 1 : -1) * (f.p1 - f.p2);
  const Row self = f.same_text && self_idx >= 0 && self_idx < 16 * NB
                       ? iota == Row::splat(static_cast<int32_t>(self_idx))
                       : Row::splat(0);

  // The pair scores of row r: lanes from the centre up pair letter r + k - e of the longer side
  // with letter r of the shorter one (a row of 32 scores, indexed by the moving letter's code),
  // lanes below it (all in the first register: e < 16) letter r with letter r + e - k.
  const int32_t(*up_tab)[32] = f.query_long ? scores.by_subject : scores.by_query;
  const int32_t(*down_tab)[32] = f.query_long ? scores.by_query : scores.by_subject;
  const __mmask16 upm = static_cast<__mmask16>(0xffffu << e);
  auto pair_scores = [&](int64_t r) {
    const int32_t* ut = up_tab[sr[K - r]];
    const int32_t* dt = down_tab[lc[r]];
    const __m512i ut0 = _mm512_load_si512(ut), ut1 = _mm512_load_si512(ut + 16);
    Row out;
    for (int k = 0; k < NB; ++k) {
      const __m512i lv =
          _mm512_maskz_cvtepu8_epi32(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lc + r - e + 16 * k)));
      __m512i g = _mm512_permutex2var_epi32(ut0, lv, ut1);
      if (k == 0) {
        const __m512i sv =
            _mm512_maskz_cvtepu8_epi32(0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(sr + (K - r - e))));
        const __m512i down = _mm512_permutex2var_epi32(_mm512_load_si512(dt), sv, _mm512_load_si512(dt + 16));
        g = _mm512_mask_blend_epi32(upm, down, g);
      }
      std::memcpy(&out.h[k], &g, sizeof out.h[k]);
    }
    return pick(self, neg, out);
  };

  // Row 0: M = 0 at the anchor, kNeg elsewhere; I = kNeg at the anchor, open + (g - 1) ext at g
  // letters of one side.
  Row gaps;
  for (int k = 0; k < NB; ++k) gaps.h[k] = up_side.h[k] ? iota.h[k] - ve.h[k] : ve.h[k] - iota.h[k];
  Row gap_row;
  for (int k = 0; k < NB; ++k) gap_row.h[k] = (gaps.h[k] - 1) * vext.h[k];
  Row mp = pick(centre, Row::splat(0), outside);
  Row ip = pick(centre, outside, pick(in_band, add(vopen, gap_row), lows));
  mp.store(f.mt);
  ip.store(f.in);

  // The running gap scores from the centre outwards (max-plus scans, as Ops::scan_up and
  // scan_down) in as many log steps as the side's farthest cell needs: e cells below the centre
  // (e < 16), W - 1 - e above it.
  const Row ext1 = Row::splat(ext), ext2 = Row::splat(2 * ext), ext4 = Row::splat(4 * ext);
  const Row ext8 = Row::splat(8 * ext), ext16 = Row::splat(16 * ext);
  const int64_t up_reach = W - 1 - e;
  auto scan_up = [&](Row y) {
    y = max(y, add(y.template up<1>(low), ext1));
    y = max(y, add(y.template up<2>(low), ext2));
    if (up_reach > 3) y = max(y, add(y.template up<4>(low), ext4));
    if (up_reach > 7) y = max(y, add(y.template up<8>(low), ext8));
    if (NB > 1 && up_reach > 15) y = max(y, add(y.template up<16>(low), ext16));
    return y;
  };
  auto scan_down = [&](Row y) {
    y = max(y, add(y.template down<1>(low), ext1));
    y = max(y, add(y.template down<2>(low), ext2));
    if (e > 3) y = max(y, add(y.template down<4>(low), ext4));
    if (e > 7) y = max(y, add(y.template down<8>(low), ext8));
    return y;
  };

  Row next = ns >= 1 ? pair_scores(1) : Row::splat(0);
  for (int64_t r = 1; r <= ns; ++r) {
    const Row sigma = next;
    if (r < ns) next = pair_scores(r + 1);
    const int64_t lo = std::max<int64_t>(0, e - (ns - r)), hi = std::min<int64_t>(W - 1, e + nl - r);
    const Row inside = (iota >= Row::splat(static_cast<int32_t>(lo))) & (iota <= Row::splat(static_cast<int32_t>(hi)));
    const Row m = pick(inside, add(sigma, max(mp, ip)), outside);

    const Row t = max(add(mp, vopen), add(ip, vext));
    const Row above = t.template down<1>(low), below = t.template up<1>(low);
    const Row centre_term = max(above, below);
    const Row yu = pick(up_side, max(above, add(m.template up<1>(low), vopen)), pick(centre, centre_term, lows));
    const Row yd = pick(down_side, max(below, add(m.template down<1>(low), vopen)), pick(centre, centre_term, lows));
    const Row g = pick(from_centre_up, scan_up(yu), scan_down(yd));
    const Row i = pick(inside, g, outside);
    m.store(f.mt + r * W);
    i.store(f.in + r * W);
    mp = m;
    ip = i;
  }
}
#endif

}  // namespace
}  // namespace dorv
