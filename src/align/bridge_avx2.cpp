// The bridge's 16-bit programme (align/bridge_narrow.h), compiled for AVX2.
#include <immintrin.h>

#include <algorithm>

#include "align/bridge_narrow.h"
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

// Running maximum towards higher lanes at a cost of ext per lane: lane i becomes the maximum over
// j <= i of y[j] + (i - j) ext (log-step shifts; the shifted-in lanes are minus infinity), exact
// for the lanes 0 .. reach.
inline V scan_up(V y, int reach, V e1, V e2, V e4, V e8, V neg) {
  y = _mm256_max_epi16(y, _mm256_adds_epi16(up<1>(y, neg), e1));
  if (reach >= 2) y = _mm256_max_epi16(y, _mm256_adds_epi16(up<2>(y, neg), e2));
  if (reach >= 4) y = _mm256_max_epi16(y, _mm256_adds_epi16(up<4>(y, neg), e4));
  if (reach >= 8) y = _mm256_max_epi16(y, _mm256_adds_epi16(up<8>(y, neg), e8));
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

// Every letter of p[0 .. n) below 16 (n >= 1; p[0 .. n + 15) readable).
inline bool codes_below_16(const uint8_t* p, int64_t n) {
  __m128i acc = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 16 <= n; i += 16) acc = _mm_or_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  if (i < n) {
    const __m128i iota = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n - i)), iota);
    acc = _mm_or_si128(acc, _mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
  }
  return _mm_testz_si128(acc, _mm_set1_epi8(static_cast<char>(0xF0)));
}

inline int16_t lane_of(V v, int j) {
  alignas(32) int16_t cells[16];
  _mm256_store_si256(reinterpret_cast<V*>(cells), v);
  return cells[j];
}

}  // namespace

bool bridge_narrow_avx2(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject,
                        int64_t b, int64_t g2, int nl, int nr, int open, int ext, int bound, int64_t& result) {
  if (!codes_below_16(query + a, g1) || !codes_below_16(subject + b, g2)) return false;
  const int64_t rows = std::min(g1, g2);
  const V iota = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const V neg = splat(-32768);
  const V lane0 = _mm256_cmpeq_epi16(iota, _mm256_setzero_si256());
  const V vopen = splat(open), e1 = splat(ext), e2 = splat(2 * ext), e4 = splat(4 * ext), e8 = splat(8 * ext);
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
  for (int64_t t = 1; t <= rows; ++t) {
    // Row t pairs query a + t - 1 + j with subject b + t - 1 on diagonal -j, and query a + t - 1
    // with subject b + t - 1 + j on diagonal +j.
    const uint8_t* q = query + a + t - 1;
    const uint8_t* s = subject + b + t - 1;
    const __m128i qletters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i sletters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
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

    // Gap scores for the next row, computed with this row's edges before they are trimmed (the
    // trimming below mends the one lane where that differs): on each side the term from the inner
    // cell of this row and those from the outer cell, then the running maximum from the starting
    // diagonal outwards, which takes the larger of the two sides' terms.
    const V innerL = _mm256_adds_epi16(up<1>(hL, neg), vopen), innerR = _mm256_adds_epi16(up<1>(hR, neg), vopen);
    const V outerL = _mm256_max_epi16(_mm256_adds_epi16(down1(hpL, neg), vopen), _mm256_adds_epi16(down1(eL, neg), e1));
    const V outerR = _mm256_max_epi16(_mm256_adds_epi16(down1(hpR, neg), vopen), _mm256_adds_epi16(down1(eR, neg), e1));
    V gL = _mm256_max_epi16(innerL, _mm256_blendv_epi8(neg, outerL, outer_l));
    V gR = _mm256_max_epi16(innerR, _mm256_blendv_epi8(neg, outerR, outer_r));
    V centre = _mm256_broadcastw_epi16(_mm256_castsi256_si128(_mm256_max_epi16(gL, gR)));
    V enL = scan_up(_mm256_blendv_epi8(gL, centre, lane0), jl, e1, e2, e4, e8, neg);
    V enR = scan_up(_mm256_blendv_epi8(gR, centre, lane0), jr, e1, e2, e4, e8, neg);

    // X-drop trimming of the edges (lane j is trimmed with all lanes beyond it).
    const int tl = trim(hL, hpL, negbound, jl), tr = trim(hR, hpR, negbound, jr);
    if (tl == 0 && tr == 0) {
      result = -bound;
      return true;
    }
    if ((tl == 0 && jl > 0) || (tr == 0 && jr > 0)) {
      // A side died out: the starting diagonal loses its terms from that side; sweep again.
      gL = _mm256_max_epi16(innerL, _mm256_blendv_epi8(neg, outerL, lanes_upto(tl - 1)));
      gR = _mm256_max_epi16(innerR, _mm256_blendv_epi8(neg, outerR, lanes_upto(tr - 1)));
      centre = _mm256_broadcastw_epi16(_mm256_castsi256_si128(_mm256_max_epi16(gL, gR)));
      enL = scan_up(_mm256_blendv_epi8(gL, centre, lane0), tl, e1, e2, e4, e8, neg);
      enR = scan_up(_mm256_blendv_epi8(gR, centre, lane0), tr, e1, e2, e4, e8, neg);
    } else {
      // The new edge lane j takes no term from lane j + 1: its gap score is the larger of its inner
      // term and lane j - 1's gap score + ext (the lanes below it are unchanged).  No-op where the
      // edge stayed, and on lane 0, which keeps the starting diagonal's score.
      enL = _mm256_blendv_epi8(enL, _mm256_max_epi16(innerL, _mm256_adds_epi16(up<1>(enL, neg), e1)), _mm256_andnot_si256(lane0, lane_at(tl)));
      enR = _mm256_blendv_epi8(enR, _mm256_max_epi16(innerR, _mm256_adds_epi16(up<1>(enR, neg), e1)), _mm256_andnot_si256(lane0, lane_at(tr)));
    }
    jl = tl;
    jr = tr;
    outer_l = lanes_upto(jl - 1);
    outer_r = lanes_upto(jr - 1);
    hpL = hL;
    hpR = hR;
    eL = enL;
    eR = enR;
  }

  const int64_t target = g2 - g1;
  const int lane = static_cast<int>(target < 0 ? -target : target);
  if (lane > (target < 0 ? jl : jr)) {
    result = kNeg;  // the end diagonal was trimmed away
    return true;
  }
  const int16_t end = target < 0 ? std::max(lane_of(eL, lane), lane_of(hpL, lane))
                                 : std::max(lane_of(eR, lane), lane_of(hpR, lane));
  if (end < -16000) return false;
  result = end;
  return true;
}

}  // namespace dorv
