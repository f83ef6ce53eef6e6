// The banded programme on 16-bit cells (align/banded_narrow.h) in one 512-bit vector per row,
// compiled for AVX-512 BW/VL: lanes 0 .. 15 hold the low side of the band (lane j diagonal k = -j),
// lanes 16 .. 31 the high side (lane 16 + j diagonal k = +j); lanes 0 and 16 both hold the starting
// diagonal, with equal values.  The same cells as the AVX2 programme (two vectors per row), with
// these changes that leave every value alone:
// - the X-drop trimming is decided as soon as a row's cells are known (and looked at only in rows
//   where an edge cell dies), and the gap scores for the next row are then formed with the
//   trimmed edges (an edge lane takes no term from beyond it), so no lane is mended after the
//   sweep and a side that dies needs no second sweep;
// - the gap terms of lane j are formed minus j ext, so that the running maximum at a cost of ext
//   per lane is a plain running maximum (j ext added back after it; exact while |ext| <= 584,
//   which the bounds of the calls taken imply, align/banded_narrow.h);
// - the starting diagonal's term from the other side enters after the running maximum (the
//   running maximum of a maximum is the maximum of the running maxima), off the chain of the sweep;
// - the tracked best cell is found once per call from each lane's best (see settle() below);
// - lane masks are mask registers built from the edges, not loads from a table.
#include <immintrin.h>

#include <algorithm>

#include "align/banded_narrow.h"
#include "common/options.h"

namespace dorv {

namespace {

using Z = __m512i;
using M = __mmask32;

inline Z splat(int v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }

// Lanes 0 .. j of one side (-1 <= j <= 15), as 16 mask bits.
inline uint32_t upto(int j) { return (uint32_t{1} << (j + 1)) - 1; }
inline M sides(int jl, int jr) { return static_cast<M>(upto(jl) | (upto(jr) << 16)); }

// Every letter of p[0 .. n) below 16 (reads nothing else: the last piece is a masked load).
inline bool codes_below_16(const uint8_t* p, int64_t n) {
  const Z high = _mm512_set1_epi8(static_cast<char>(0xF0));
  int64_t i = 0;
  for (; i + 64 <= n; i += 64)
    if (_mm512_test_epi8_mask(_mm512_loadu_si512(p + i), high)) return false;
  if (i == n) return true;
  const __mmask64 rest = (uint64_t{1} << (n - i)) - 1;
  return _mm512_mask_test_epi8_mask(rest, _mm512_maskz_loadu_epi8(rest, p + i), high) == 0;
}

// The largest lane.
inline int hmax(Z v) {
  alignas(64) int16_t cells[32];
  _mm512_store_si512(cells, v);
  const __m256i h = _mm256_max_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(cells)),
                                     _mm256_load_si256(reinterpret_cast<const __m256i*>(cells + 16)));
  const __m128i m = _mm_max_epi16(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  const __m128i top = _mm_set1_epi16(32767);
  return 32767 - _mm_extract_epi16(_mm_minpos_epu16(_mm_sub_epi16(top, m)), 0);
}

inline int16_t lane_of(Z v, int j) {
  alignas(64) int16_t cells[32];
  _mm512_store_si512(cells, v);
  return cells[j];
}

// Permutation indices (two sources: x, then the fill; 32 + i selects lane i of the fill).
alignas(64) constexpr int16_t kInner[32] = {32, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                            32, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
alignas(64) constexpr int16_t kOuter[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 32,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
alignas(64) constexpr int16_t kOther[32] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                            0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
alignas(64) constexpr int16_t kLast[32] = {0, 0, 0, 0, 0, 0, 0, 0, 7,  7,  7,  7,  7,  7,  7,  7,
                                           0, 0, 0, 0, 0, 0, 0, 0, 23, 23, 23, 23, 23, 23, 23, 23};
alignas(64) constexpr int16_t kRamp[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                           0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

inline Z load(const int16_t* p) { return _mm512_load_si512(p); }

// Running maximum towards higher lanes within each side, exact for the lanes 0 .. reach of each
// side: log-step shifts by 1, 2 and 4 lanes within each 128-bit block (the shifted-in lanes are
// minus infinity), then, when the reach passes lane 7, each side's lane 7 into its lanes 8 .. 15.
inline Z prefix_max(Z y, int reach, Z last_idx, Z neg) {
  y = _mm512_max_epi16(y, _mm512_alignr_epi8(y, neg, 14));
  if (reach >= 2) y = _mm512_max_epi16(y, _mm512_alignr_epi8(y, neg, 12));
  if (reach >= 4) y = _mm512_max_epi16(y, _mm512_alignr_epi8(y, neg, 8));
  if (reach >= 8) y = _mm512_max_epi16(y, _mm512_mask_permutexvar_epi16(neg, 0xFF00FF00u, last_idx, y));
  return y;
}

// 16 letters from p[0], p[dir], ..., p[15 dir] in the low 128 bits and from r[0], ... in the high.
template <int kDir>
inline __m256i letters2(const uint8_t* p, const uint8_t* r) {
  if constexpr (kDir > 0) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(r), reinterpret_cast<const __m128i*>(p));
  } else {
    const __m256i back =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(r - 15), reinterpret_cast<const __m128i*>(p - 15));
    const __m256i rev = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                         10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_shuffle_epi8(back, rev);
  }
}

// The X-drop trimming of one side (16 bits of `alive`): its edge j moves towards lane 0 while the
// edge cell is dead; lane 0 is never trimmed.
inline int trimmed(uint32_t alive, int j) { return 31 - __builtin_clz((alive & upto(j)) | 1u); }

}  // namespace

template <bool kRight, bool kTrack>
bool banded_narrow_avx512(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject,
                          int64_t b, int64_t g2, int nl, int nr, int open, int ext, int bound, int64_t target,
                          int64_t& best, int64_t& pos1, int64_t& pos2, int64_t& result) {
  if (!codes_below_16(query + (kRight ? a : a - g1), g1) || !codes_below_16(subject + (kRight ? b : b - g2), g2))
    return false;
  const int64_t rows = std::min(g1, g2);
  constexpr int kDir = kRight ? 1 : -1;  // the letters of lane j lie at the row's letter + kDir * j
  const bool upwards = g1 < g2;           // visiting order of the cells: k ascending, or descending
  const Z neg = splat(-32768);
  // The best cell, branch-free: the programme moves best to the first cell of the visiting order
  // that holds a row's maximum when that maximum is above best.  Over a block of rows best so ends
  // at the block's largest cell M (when it is above best), in the block's first row holding M, at
  // the first cell of that row's visiting order holding M.  Each lane keeps its largest cell above
  // best and the first row of the block that held it (16-bit rows: blocks of at most 32767 rows);
  // settle() finds the cell from them at the end of a block.
  int64_t top = best, at1 = pos1, at2 = pos2, block = 0;  // block: the row before the block's first
  Z lane_best = splat(static_cast<int>(std::min<int64_t>(top, 8000))), lane_row = _mm512_setzero_si512();
  auto settle = [&]() {
    if constexpr (kTrack) {
      const int m = hmax(lane_best);
      if (m <= top) return;
      const M holds = _mm512_cmpeq_epi16_mask(lane_best, splat(m));
      const int r = 32767 - hmax(_mm512_mask_blend_epi16(holds, splat(0), _mm512_sub_epi16(splat(32767), lane_row)));
      const uint32_t on = holds & _mm512_cmpeq_epi16_mask(lane_row, splat(r));
      const uint32_t onL = on & 0xFFFFu, onR = on >> 16;
      // upwards: the low side from its outermost lane in, then the high side from lane 1 out;
      // downwards the mirror image.
      const uint32_t first = upwards ? onL : onR, second = (upwards ? onR : onL) & ~1u;
      const bool in_first = first != 0;
      const int j = in_first ? 31 - __builtin_clz(first) : __builtin_ctz(second);
      const bool low = in_first == upwards;  // the cell lies on the side k <= 0
      top = m;
      narrow_cell_position<kRight>(a, b, block + r, j, low, at1, at2);
    }
  };
  auto finish = [&]() {
    settle();
    if (kTrack && top > best) best = top, pos1 = at1, pos2 = at2;
  };
  const Z e1 = splat(ext), last_idx = load(kLast);
  const Z ramp = _mm512_mullo_epi16(load(kRamp), e1);  // j ext on lane j of each side
  // The gap terms are formed as their value minus j ext on lane j (z below), so that the running
  // maximum at a cost of ext per lane is a plain running maximum, and j ext is added back after it.
  const Z zopen = _mm512_sub_epi16(splat(open), ramp), zext = _mm512_sub_epi16(e1, ramp);
  const Z inner_idx = load(kInner), outer_idx = load(kOuter), other_idx = load(kOther);
  const Z negbound = splat(-bound);
  constexpr M kCentres = 0x00010001u;

  // Row 0: Hprev 0 on the starting diagonal; a gap of j letters into diagonal +-j costs
  // open + (j - 1) ext.  Lanes outside the band hold minus infinity.
  Z hp = _mm512_mask_blend_epi16(kCentres, neg, _mm512_setzero_si512());
  Z e = _mm512_mask_blend_epi16(sides(nl, nr) & ~kCentres, neg, _mm512_add_epi16(splat(open - ext), ramp));
  // The edges jl, jr and the masks that follow from them, made again only when an edge moves.
  int jl = nl, jr = nr, reach = 0;
  M edges = 0, outer_mask = 0, edge_cells = 0;  // lanes 0 .. edge, below the edges, the edge lanes
  auto set_edges = [&](int l, int r) {
    jl = l;
    jr = r;
    reach = std::max(l, r);
    edges = sides(l, r);
    outer_mask = sides(l - 1, r - 1);
    edge_cells = static_cast<M>((l > 0 ? uint32_t{1} << l : 0u) | (r > 0 ? uint32_t{1} << (16 + r) : 0u));
  };
  set_edges(nl, nr);
  M below_prev = _mm512_cmpgt_epi16_mask(negbound, hp);  // the cells of the previous row below -bound

  // One row; true when the band collapsed.  `win`: the lanes inside the windows.
  auto row = [&](int64_t t, M win) __attribute__((always_inline)) -> bool {
    // Row t pairs query letter q_row + dir j with subject letter s_row on diagonal -j, and q_row with
    // s_row + dir j on diagonal +j.
    const int64_t q_row = kRight ? a + t - 1 : a - t, s_row = kRight ? b + t - 1 : b - t;
    const uint8_t* q = query + q_row;
    const uint8_t* s = subject + s_row;
    const __m256i idx = letters2<kDir>(q, s);
    const __m256i tables =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(ns.by_query[*q]),
                            reinterpret_cast<const __m128i*>(ns.by_subject[*s]));
    const Z scores = _mm512_cvtepi8_epi16(_mm256_shuffle_epi8(tables, idx));
    const Z h = _mm512_mask_adds_epi16(neg, win, _mm512_max_epi16(e, hp), scores);

    if constexpr (kTrack) {
      if (t - block > 32767) [[unlikely]] {
        settle();
        lane_best = splat(static_cast<int>(std::min<int64_t>(top, 8000)));
        lane_row = _mm512_setzero_si512();
        block = t - 1;
      }
      const M above = _mm512_mask_cmpgt_epi16_mask(edges, h, lane_best);
      lane_best = _mm512_mask_mov_epi16(lane_best, above, h);
      lane_row = _mm512_mask_mov_epi16(lane_row, above, _mm512_set1_epi16(static_cast<int16_t>(t - block)));
    }

    // X-drop trimming of the edges (lane j is trimmed with all lanes beyond it): only where an edge
    // cell is dead (H and Hprev below -bound) does an edge move.
    const M below = _mm512_cmpgt_epi16_mask(negbound, h);
    const M dead = below & below_prev;
    below_prev = below;
    if (dead & edge_cells) [[unlikely]] {
      const uint32_t alive = ~static_cast<uint32_t>(dead);
      const int tl = trimmed(alive, jl), tr = trimmed(alive >> 16, jr);
      if (tl == 0 && tr == 0) return true;
      set_edges(tl, tr);
    }

    // Gap scores for the next row, with the trimmed edges: on each side the term from the inner
    // cell of this row and, below the edge, those from the outer cell; the running maximum from the
    // starting diagonal outwards; then the starting diagonal's term from the other side.
    const Z inner = _mm512_adds_epi16(_mm512_permutex2var_epi16(h, inner_idx, neg), zopen);
    const Z outer = _mm512_max_epi16(_mm512_adds_epi16(_mm512_permutex2var_epi16(hp, outer_idx, neg), zopen),
                                     _mm512_adds_epi16(_mm512_permutex2var_epi16(e, outer_idx, neg), zext));
    const Z g = _mm512_mask_max_epi16(inner, outer_mask, inner, outer);
    const Z across = _mm512_permutexvar_epi16(other_idx, g);
    e = _mm512_adds_epi16(_mm512_max_epi16(prefix_max(g, reach, last_idx, neg), across), ramp);
    hp = h;
    return false;
  };
  // The windows (query letters up to a + g1 - 1, subject letters up to b + g2 - 1) cover every lane
  // until 15 rows before the last.
  const int64_t full_rows = rows - 15;
  for (int64_t t = 1; t <= full_rows; ++t)
    if (row(t, ~M{0})) {
      result = -bound;
      finish();
      return true;
    }
  for (int64_t t = std::max<int64_t>(full_rows + 1, 1); t <= rows; ++t)
    if (row(t, sides(static_cast<int>(std::min<int64_t>(g1 - t, 15)), static_cast<int>(std::min<int64_t>(g2 - t, 15))))) {
      result = -bound;
      finish();
      return true;
    }

  const int lane = static_cast<int>(target < 0 ? -target : target);
  if (lane > (target < 0 ? jl : jr)) {
    result = kNeg;  // the end diagonal was trimmed away
    finish();
    return true;
  }
  const int at = target < 0 ? lane : 16 + lane;
  const int16_t end = std::max(lane_of(e, at), lane_of(hp, at));
  if (end < -16000) return false;
  result = end;
  finish();
  return true;
}

template bool banded_narrow_avx512<true, false>(const NarrowScores&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                                int64_t, int64_t, int, int, int, int, int, int64_t, int64_t&, int64_t&,
                                                int64_t&, int64_t&);
template bool banded_narrow_avx512<true, true>(const NarrowScores&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                               int64_t, int64_t, int, int, int, int, int, int64_t, int64_t&, int64_t&,
                                               int64_t&, int64_t&);
template bool banded_narrow_avx512<false, true>(const NarrowScores&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                                int64_t, int64_t, int, int, int, int, int, int64_t, int64_t&, int64_t&,
                                                int64_t&, int64_t&);

}  // namespace dorv
