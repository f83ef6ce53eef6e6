// The banded programme on 16-bit cells (align/banded_narrow.h), compiled for AVX2.
#include <immintrin.h>

#include <algorithm>
#include <type_traits>

#include "align/banded_narrow.h"
#include "common/options.h"

namespace dorv {

namespace {

using V = __m256i;

inline V splat(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }

// Lane i of the result is lane i - N of x; the lowest N lanes come from `fill` (a splat).
template <int N>
inline V up(V x, V fill) {
  const V low_then_x = _mm256_permute2x128_si256(fill, x, 0x20);  // fill.low | x.low
  if constexpr (N == 8) {
    return low_then_x;
  } else {
    return _mm256_alignr_epi8(x, low_then_x, 16 - 2 * N);
  }
}

// Lane i of the result is lane i + 1 of x; the highest lane comes from `fill` (a splat).
inline V down1(V x, V fill) {
  const V x_then_fill = _mm256_permute2x128_si256(x, fill, 0x21);  // x.high | fill.low
  return _mm256_alignr_epi8(x_then_fill, x, 2);
}

// Lane i of the result is lane i - 1 of x within each half of 8 lanes (lanes 0 and 8 from `fill`).
inline V up1_halves(V x, V fill) { return _mm256_alignr_epi8(x, fill, 14); }

// Lane i of the result is lane i + 1 of x within each half of 8 lanes (lanes 7 and 15 from `fill`).
inline V down1_halves(V x, V fill) { return _mm256_alignr_epi8(fill, x, 2); }

// The shifts by one lane of a side: across the halves where the side's edge lies beyond lane 7,
// within them otherwise (then the lanes 8 .. 15 lie beyond the edge, and lane 7's outer terms do not
// count).
template <bool kWide>
inline V inner_of(V x, V fill) {
  if constexpr (kWide) {
    return up<1>(x, fill);
  } else {
    return up1_halves(x, fill);
  }
}
template <bool kWide>
inline V outer_of(V x, V fill) {
  if constexpr (kWide) {
    return down1(x, fill);
  } else {
    return down1_halves(x, fill);
  }
}

// Running maximum towards higher lanes at a cost of ext per lane: lane i becomes the maximum over
// j <= i of y[j] + (i - j) ext, exact for the lanes 0 .. reach.  Log-step shifts within each half
// of 8 lanes (the shifted-in lanes are minus infinity), then, when the reach passes lane 7, the
// low half's last lane carried into the high half at the costs `carry` (ext, 2 ext, .., 8 ext on
// lanes 8 .. 15, minus infinity below).
inline V scan_up(V y, int reach, V e1, V e2, V e4, V carry, V neg) {
  y = _mm256_max_epi16(y, _mm256_adds_epi16(_mm256_alignr_epi8(y, neg, 14), e1));
  if (reach >= 2) y = _mm256_max_epi16(y, _mm256_adds_epi16(_mm256_alignr_epi8(y, neg, 12), e2));
  if (reach >= 4) y = _mm256_max_epi16(y, _mm256_adds_epi16(_mm256_alignr_epi8(y, neg, 8), e4));
  if (reach >= 8) {
    const V low = _mm256_permute2x128_si256(y, y, 0x00);  // the low half in both halves
    const V last = _mm256_shuffle_epi8(low, _mm256_set1_epi16(0x0F0E));  // its lane 7 everywhere
    y = _mm256_max_epi16(y, _mm256_adds_epi16(last, carry));
  }
  return y;
}

// Lane masks read from a sliding table: lanes_upto(j) has the lanes 0 .. j set (-1 <= j <= 15),
// lane_at(j) lane j alone (0 <= j <= 15).
alignas(64) constexpr int16_t kUpto[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
alignas(64) constexpr int16_t kAt[31] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1};
inline V lanes_upto(int j) { return _mm256_loadu_si256(reinterpret_cast<const V*>(kUpto + 15 - j)); }
inline V lane_at(int j) { return _mm256_loadu_si256(reinterpret_cast<const V*>(kAt + 15 - j)); }

// The X-drop trimming of one side: its edge j moves towards lane 0 while the edge cell's H and
// Hprev are both below -bound; lane 0 is never trimmed.
inline int trim(V h, V hp, V negbound, int j) {
  const V dead = _mm256_and_si256(_mm256_cmpgt_epi16(negbound, h), _mm256_cmpgt_epi16(negbound, hp));
  uint32_t alive = ~static_cast<uint32_t>(_mm256_movemask_epi8(dead));  // two bits per lane
  alive &= static_cast<uint32_t>((uint64_t{1} << (2 * j + 2)) - 1);
  alive |= 3u;
  return (31 - __builtin_clz(alive)) >> 1;
}

// Every letter of p[0 .. n) below 16 (reads nothing else).
inline bool codes_below_16(const uint8_t* p, int64_t n) {
  if (n < 16) {
    uint8_t acc = 0;
    for (int64_t i = 0; i < n; ++i) acc |= p[i];
    return acc < 16;
  }
  __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
  for (int64_t i = 0; i + 16 <= n; i += 16) acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  return _mm_testz_si128(acc, _mm_set1_epi8(static_cast<char>(0xF0)));
}

// The 16 letters p[0], p[dir], ..., p[15 dir] (dir = +1 or -1).
template <int kDir>
inline __m128i letters(const uint8_t* p) {
  if constexpr (kDir > 0) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 15));
    return _mm_shuffle_epi8(back, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  }
}

// The largest lane.
inline int hmax(V v) {
  const __m128i m = _mm_max_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i top = _mm_set1_epi16(32767);
  return 32767 - _mm_extract_epi16(_mm_minpos_epu16(_mm_sub_epi16(top, m)), 0);
}

// Bit 2j of the result is set for the lanes j equal to x (two bits per lane).
inline uint32_t lanes_equal(V v, V x) { return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, x))); }

inline int16_t lane_of(V v, int j) {
  alignas(32) int16_t cells[16];
  _mm256_store_si256(reinterpret_cast<V*>(cells), v);
  return cells[j];
}

}  // namespace

template <bool kRight, bool kTrack>
bool banded_narrow_avx2(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject,
                        int64_t b, int64_t g2, int nl, int nr, int open, int ext, int bound, int64_t target,
                        int64_t& best, int64_t& pos1, int64_t& pos2, int64_t& result) {
  // g1, g2: the windows.  Letters of the windows: right query a .. a + g1 - 1, left a - g1 .. a - 1.
  if (!codes_below_16(query + (kRight ? a : a - g1), g1) || !codes_below_16(subject + (kRight ? b : b - g2), g2))
    return false;
  const int64_t rows = std::min(g1, g2);
  constexpr int kDir = kRight ? 1 : -1;  // the letters of lane j lie at the row's letter + kDir * j
  const bool upwards = g1 < g2;           // visiting order of the cells: k ascending, or descending
  const V neg = splat(-32768);
  // The best cell, branch-free: the programme moves best to the first cell of the visiting order
  // that holds a row's maximum when that maximum is above best.  Over a block of rows best so ends
  // at the block's largest cell M (when it is above best), in the block's first row holding M, at
  // the first cell of that row's visiting order holding M.  Each lane keeps its largest cell above
  // best and the first row of the block that held it (16-bit rows: blocks of at most 32767 rows);
  // settle() finds the cell from them at the end of a block.
  int64_t top = best, at1 = pos1, at2 = pos2, block = 0;  // block: the row before the block's first
  V bestL = splat(static_cast<int>(std::min<int64_t>(top, 8000))), bestR = bestL;
  V rowL_at = _mm256_setzero_si256(), rowR_at = rowL_at;
  auto settle = [&]() {
    if constexpr (kTrack) {
      const int m = hmax(_mm256_max_epi16(bestL, bestR));
      if (m > top) {
        const V vm = splat(m);
        const V holdsL = _mm256_cmpeq_epi16(bestL, vm), holdsR = _mm256_cmpeq_epi16(bestR, vm);
        const V never = splat(32767);
        const V first_rows = _mm256_min_epi16(_mm256_blendv_epi8(never, rowL_at, holdsL),
                                              _mm256_blendv_epi8(never, rowR_at, holdsR));
        const int r = 32767 - hmax(_mm256_sub_epi16(never, first_rows));
        const V vr = splat(r);
        const uint32_t onL = lanes_equal(_mm256_and_si256(holdsL, _mm256_cmpeq_epi16(rowL_at, vr)), splat(-1));
        const uint32_t onR = lanes_equal(_mm256_and_si256(holdsR, _mm256_cmpeq_epi16(rowR_at, vr)), splat(-1));
        // upwards: the low side from its outermost lane in, then the high side from lane 1 out;
        // downwards the mirror image.
        const uint32_t first = upwards ? onL : onR, second = (upwards ? onR : onL) & ~3u;
        const bool in_first = first != 0;
        const int j = in_first ? (31 - __builtin_clz(first)) >> 1 : __builtin_ctz(second) >> 1;
        const bool low = in_first == upwards;  // the cell lies on the side k <= 0
        top = m;
        narrow_cell_position<kRight>(a, b, block + r, j, low, at1, at2);
      }
      bestL = bestR = splat(static_cast<int>(std::min<int64_t>(top, 8000)));
      rowL_at = rowR_at = _mm256_setzero_si256();
    }
  };
  auto finish = [&]() {
    settle();
    if (kTrack && top > best) best = top, pos1 = at1, pos2 = at2;
  };
  const V iota = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const V lane0 = _mm256_cmpeq_epi16(iota, _mm256_setzero_si256());
  const V vopen = splat(open), e1 = splat(ext), e2 = splat(2 * ext), e4 = splat(4 * ext);
  const V carry = _mm256_blendv_epi8(neg, _mm256_mullo_epi16(_mm256_sub_epi16(iota, splat(7)), e1), lanes_upto(7) ^ splat(-1));
  const V negbound = splat(-bound);

  // Row 0: Hprev 0 on the starting diagonal; a gap of j letters into diagonal +-j costs
  // open + (j - 1) ext.  Lanes outside the band hold minus infinity.
  V hpL = _mm256_andnot_si256(lane0, neg), hpR = hpL;
  const V first_gaps = _mm256_add_epi16(splat(open - ext), _mm256_mullo_epi16(iota, e1));
  V eL = _mm256_blendv_epi8(neg, first_gaps, _mm256_andnot_si256(lane0, lanes_upto(nl)));
  V eR = _mm256_blendv_epi8(neg, first_gaps, _mm256_andnot_si256(lane0, lanes_upto(nr)));
  int jl = nl, jr = nr;

  // The gap terms that come from the outer neighbour (Hprev and E of lane j + 1) count only for the
  // lanes below the edge; lanes beyond an edge hold values that no lane inside it reads.
  V outer_l = lanes_upto(jl - 1), outer_r = lanes_upto(jr - 1);
  // The edge cells as bits of the row's dead-cell mask below (bytes of the two sides packed within
  // each half: low lanes 0 .. 7, high lanes 0 .. 7, low lanes 8 .. 15, high lanes 8 .. 15).
  uint32_t edge_cells = 0;
  auto set_edges = [&](int l, int r) {
    jl = l;
    jr = r;
    outer_l = lanes_upto(jl - 1);
    outer_r = lanes_upto(jr - 1);
    edge_cells = (l > 0 ? uint32_t{1} << (l < 8 ? l : l + 8) : 0u) | (r > 0 ? uint32_t{1} << (r < 8 ? r + 8 : r + 16) : 0u);
  };
  set_edges(nl, nr);
  V below_prevL = _mm256_cmpgt_epi16(negbound, hpL), below_prevR = _mm256_cmpgt_epi16(negbound, hpR);
  // One row; true when the band collapsed.
  auto row = [&](int64_t t, auto wide_l, auto wide_r) -> bool {
    constexpr bool kWideL = decltype(wide_l)::value, kWideR = decltype(wide_r)::value;
    // Row t pairs query letter q_row + dir j with subject letter s_row on diagonal -j, and q_row with
    // s_row + dir j on diagonal +j (right: q_row = a + t - 1, s_row = b + t - 1, dir = +1; left:
    // q_row = a - t, s_row = b - t, dir = -1).
    const int64_t q_row = kRight ? a + t - 1 : a - t, s_row = kRight ? b + t - 1 : b - t;
    const uint8_t* q = query + q_row;
    const uint8_t* s = subject + s_row;
    const __m128i qletters = letters<kDir>(q);
    const __m128i sletters = letters<kDir>(s);
    const __m128i low_scores =
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(ns.by_subject[*s])), qletters);
    const __m128i high_scores =
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(ns.by_query[*q])), sletters);
    // The windows: query letters up to a + g1 - 1, subject letters up to b + g2 - 1.
    const V win_l = lanes_upto(static_cast<int>(std::min<int64_t>(g1 - t, 15)));
    const V win_r = lanes_upto(static_cast<int>(std::min<int64_t>(g2 - t, 15)));
    V hL = _mm256_adds_epi16(_mm256_max_epi16(eL, hpL), _mm256_cvtepi8_epi16(low_scores));
    V hR = _mm256_adds_epi16(_mm256_max_epi16(eR, hpR), _mm256_cvtepi8_epi16(high_scores));
    hL = _mm256_blendv_epi8(neg, hL, win_l);
    hR = _mm256_blendv_epi8(neg, hR, win_r);

    if constexpr (kTrack) {
      // The cells from .. to of the row (windows and edges) above their lane's best so far.
      if (t - block > 32767) [[unlikely]] {
        settle();
        block = t - 1;
      }
      const V rowL = _mm256_blendv_epi8(neg, hL, lanes_upto(jl)), rowR = _mm256_blendv_epi8(neg, hR, lanes_upto(jr));
      const V tv = splat(static_cast<int>(t - block));
      rowL_at = _mm256_blendv_epi8(rowL_at, tv, _mm256_cmpgt_epi16(rowL, bestL));
      rowR_at = _mm256_blendv_epi8(rowR_at, tv, _mm256_cmpgt_epi16(rowR, bestR));
      bestL = _mm256_max_epi16(bestL, rowL);
      bestR = _mm256_max_epi16(bestR, rowR);
    }

    // Gap scores for the next row, computed with this row's edges before they are trimmed (the
    // trimming below mends the one lane where that differs): on each side the term from the inner
    // cell of this row and those from the outer cell, then the running maximum from the starting
    // diagonal outwards, which takes the larger of the two sides' terms.
    const V innerL = _mm256_adds_epi16(inner_of<kWideL>(hL, neg), vopen);
    const V innerR = _mm256_adds_epi16(inner_of<kWideR>(hR, neg), vopen);
    const V outerL = _mm256_max_epi16(_mm256_adds_epi16(outer_of<kWideL>(hpL, neg), vopen),
                                      _mm256_adds_epi16(outer_of<kWideL>(eL, neg), e1));
    const V outerR = _mm256_max_epi16(_mm256_adds_epi16(outer_of<kWideR>(hpR, neg), vopen),
                                      _mm256_adds_epi16(outer_of<kWideR>(eR, neg), e1));
    V gL = _mm256_max_epi16(innerL, _mm256_blendv_epi8(neg, outerL, outer_l));
    V gR = _mm256_max_epi16(innerR, _mm256_blendv_epi8(neg, outerR, outer_r));
    V centre = _mm256_max_epi16(gL, gR);  // lane 0: the starting diagonal's term
    V enL = scan_up(_mm256_blendv_epi8(gL, centre, lane0), jl, e1, e2, e4, carry, neg);
    V enR = scan_up(_mm256_blendv_epi8(gR, centre, lane0), jr, e1, e2, e4, carry, neg);

    // X-drop trimming of the edges (lane j is trimmed with all lanes beyond it): only where an edge
    // cell is dead (H and Hprev below -bound) does an edge move; the other rows keep their sweep.
    const V underL = _mm256_cmpgt_epi16(negbound, hL), underR = _mm256_cmpgt_epi16(negbound, hR);
    const uint32_t dead = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_packs_epi16(_mm256_and_si256(underL, below_prevL), _mm256_and_si256(underR, below_prevR))));
    below_prevL = underL;
    below_prevR = underR;
    if (dead & edge_cells) [[unlikely]] {
      const int tl = trim(hL, hpL, negbound, jl), tr = trim(hR, hpR, negbound, jr);
      if (tl == 0 && tr == 0) return true;
      if ((tl == 0 && jl > 0) || (tr == 0 && jr > 0)) {
        // A side died out: the starting diagonal loses its terms from that side; sweep again.
        gL = _mm256_max_epi16(innerL, _mm256_blendv_epi8(neg, outerL, lanes_upto(tl - 1)));
        gR = _mm256_max_epi16(innerR, _mm256_blendv_epi8(neg, outerR, lanes_upto(tr - 1)));
        centre = _mm256_max_epi16(gL, gR);
        enL = scan_up(_mm256_blendv_epi8(gL, centre, lane0), tl, e1, e2, e4, carry, neg);
        enR = scan_up(_mm256_blendv_epi8(gR, centre, lane0), tr, e1, e2, e4, carry, neg);
      } else {
        // The new edge lane j takes no term from lane j + 1: its gap score is the larger of its inner
        // term and lane j - 1's gap score + ext (the lanes below it are unchanged).  No-op where the
        // edge stayed, and on lane 0, which keeps the starting diagonal's score.
        // (Lane 8 reads lane 7 across the halves.)
        const V belowL = kWideL && tl == 8 ? up<1>(enL, neg) : up1_halves(enL, neg);
        const V belowR = kWideR && tr == 8 ? up<1>(enR, neg) : up1_halves(enR, neg);
        enL = _mm256_blendv_epi8(enL, _mm256_max_epi16(innerL, _mm256_adds_epi16(belowL, e1)),
                                 _mm256_andnot_si256(lane0, lane_at(tl)));
        enR = _mm256_blendv_epi8(enR, _mm256_max_epi16(innerR, _mm256_adds_epi16(belowR, e1)),
                                 _mm256_andnot_si256(lane0, lane_at(tr)));
      }
      set_edges(tl, tr);
    }
    hpL = hL;
    hpR = hR;
    eL = enL;
    eR = enR;
    return false;
  };
  using wide = std::true_type;
  using narrow = std::false_type;
  for (int64_t t = 1; t <= rows; ++t) {
    const bool collapsed = jl >= 8 ? (jr >= 8 ? row(t, wide{}, wide{}) : row(t, wide{}, narrow{}))
                                   : (jr >= 8 ? row(t, narrow{}, wide{}) : row(t, narrow{}, narrow{}));
    if (collapsed) {
      result = -bound;
      finish();
      return true;
    }
  }

  const int lane = static_cast<int>(target < 0 ? -target : target);
  if (lane > (target < 0 ? jl : jr)) {
    result = kNeg;  // the end diagonal was trimmed away
    finish();
    return true;
  }
  const int16_t end = target < 0 ? std::max(lane_of(eL, lane), lane_of(hpL, lane))
                                 : std::max(lane_of(eR, lane), lane_of(hpR, lane));
  if (end < -16000) return false;
  result = end;
  finish();
  return true;
}

template bool banded_narrow_avx2<true, false>(const NarrowScores&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                              int64_t, int64_t, int, int, int, int, int, int64_t, int64_t&, int64_t&,
                                              int64_t&, int64_t&);
template bool banded_narrow_avx2<true, true>(const NarrowScores&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                             int64_t, int64_t, int, int, int, int, int, int64_t, int64_t&, int64_t&,
                                             int64_t&, int64_t&);
template bool banded_narrow_avx2<false, true>(const NarrowScores&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                              int64_t, int64_t, int, int, int, int, int, int64_t, int64_t&, int64_t&,
                                              int64_t&, int64_t&);

}  // namespace dorv
