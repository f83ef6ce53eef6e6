// The banded programme on 512-bit vectors: 16 cells of 32 bits, or 8 cells of 64 bits when
// a check fails.  This file alone is compiled with the target flags of its instruction set; it runs
// only where the processor has them.
//
// With 32-bit cells and the band in registers the pair scores of a row are computed in registers:
// the moving letters of each side are read sixteen at a time (reversed where the position falls as
// k rises) and looked up in the 32 entries of the fixed letter's matrix row or column, held as two
// vectors (one two-table permutation).  A row whose letters are not all inside their texts, whose
// fixed letter lies outside its text, or whose matrix entries fall outside the 32-bit bound, goes
// through the scalar score fill as before.
#include <immintrin.h>

#include "align/banded_vector_impl.h"

namespace dorv {
namespace {

template <int NB, bool kRight>
struct DirectScores<int32_t, 16, NB, kRight> {
  static constexpr bool kAvailable = true;
  using Vec = Ops<int32_t, 16>::Vec;

  const BandedCall& c;
  const int64_t lo;
  // Matrix rows (query letter fixed) and columns (subject letter fixed) as 32-bit tables, made on
  // first use; `ok` marks those whose entries all lie within [kNeg, kScoreMax].
  uint32_t built[2] = {0, 0}, ok[2] = {0, 0};
  __m512i tables[2][32][2];
  __m512i out[NB];

  DirectScores(const BandedCall& call, int64_t l) : c(call), lo(l) {}

  // which 0: the row of `code` (scores against moving subject letters); 1: its column.
  bool table(int which, uint8_t code, __m512i& t0, __m512i& t1) {
    if (code >= 32) return false;
    const uint32_t bit = uint32_t{1} << code;
    if (!(built[which] & bit)) {
      built[which] |= bit;
      alignas(64) int32_t v[32];
      bool good = true;
      for (int x = 0; x < 32; ++x) {
        const int64_t m = which ? c.matrix[x][code] : c.matrix[code][x];
        good = good && m >= kNeg && m <= kScoreMax;
        v[x] = static_cast<int32_t>(m);
      }
      if (good) ok[which] |= bit;
      tables[which][code][0] = _mm512_load_si512(v);
      tables[which][code][1] = _mm512_load_si512(v + 16);
    }
    if (!(ok[which] & bit)) return false;
    t0 = tables[which][code][0];
    t1 = tables[which][code][1];
    return true;
  }

  // The sixteen letters text[start + i] (rising) or text[start + 15 - i] (falling) as lanes i;
  // false when they are not all inside the text.
  static bool letters(const uint8_t* text, int64_t len, int64_t start, bool falling, __m512i& idx) {
    if (start < 0 || start + 16 > len) return false;
    idx = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + start)));
    if (falling)
      idx = _mm512_maskz_permutexvar_epi32(
          0xFFFF, _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), idx);
    return true;
  }

  bool prepare(int64_t t, int64_t kl, int64_t kh) {
    const int64_t from = kl > t - c.window1 ? kl : t - c.window1;
    const int64_t to = kh < c.window2 - t ? kh : c.window2 - t;
    if (from > to) {
      for (int j = 0; j < NB; ++j) out[j] = _mm512_setzero_si512();  // no cell of the row takes a score
      return true;
    }
    constexpr int64_t dir = kRight ? -1 : 1;
    const int64_t q_row = kRight ? c.a + t - 1 : c.a - t;
    const int64_t s_row = kRight ? c.b + t - 1 : c.b - t;
    const bool need_a = from <= 0, need_b = to >= 1;  // k <= 0: query letter moves; k > 0: subject letter
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, b0 = a0, b1 = a0;
    if (need_a && (s_row < 0 || s_row >= c.ls || !table(1, c.subject[s_row], a0, a1))) return false;
    if (need_b && (q_row < 0 || q_row >= c.lq || !table(0, c.query[q_row], b0, b1))) return false;
    const int64_t k_self = kRight ? c.a - c.b : c.b - c.a;
    for (int j = 0; j < NB; ++j) {
      const int64_t k0 = lo + 16 * j, k1 = k0 + 15;
      if (k1 < from || k0 > to) {
        out[j] = _mm512_setzero_si512();
        continue;
      }
      // Lanes of k <= 0 in this block: i <= -k0.
      const __mmask16 side_a =
          -k0 >= 15 ? __mmask16(0xFFFF) : (-k0 < 0 ? __mmask16(0) : __mmask16((1u << (-k0 + 1)) - 1));
      const bool block_a = need_a && k0 <= (to < 0 ? to : 0);
      const bool block_b = need_b && k1 >= (from > 1 ? from : 1);
      __m512i v = _mm512_setzero_si512();
      if (block_b) {
        // Subject letter s_row - dir * k.
        __m512i idx = _mm512_setzero_si512();
        if (!letters(c.subject, c.ls, dir < 0 ? s_row + k0 : s_row - k1, dir > 0, idx)) return false;
        v = _mm512_maskz_permutex2var_epi32(0xFFFF, b0, idx, b1);
      }
      if (block_a) {
        // Query letter q_row + dir * k.
        __m512i idx = _mm512_setzero_si512();
        if (!letters(c.query, c.lq, dir > 0 ? q_row + k0 : q_row - k1, dir < 0, idx)) return false;
        v = _mm512_mask_blend_epi32(side_a, v, _mm512_maskz_permutex2var_epi32(0xFFFF, a0, idx, a1));
      }
      if (c.same && k_self >= k0 && k_self <= k1)
        v = _mm512_mask_mov_epi32(v, __mmask16(1u << (k_self - k0)), _mm512_set1_epi32(static_cast<int32_t>(kNeg)));
      out[j] = v;
    }
    return true;
  }

  Vec block(int j) const { return reinterpret_cast<Vec>(out[j]); }
};

}  // namespace

template <bool kRight, bool kTrack>
bool banded_avx512(BandedCall& c) {
  return banded_variant<16, 8, kRight, kTrack>(c);
}

template bool banded_avx512<false, true>(BandedCall&);
template bool banded_avx512<true, true>(BandedCall&);
template bool banded_avx512<true, false>(BandedCall&);

}  // namespace dorv
