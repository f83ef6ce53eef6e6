#include "align/kernel_banded.h"

#include <algorithm>
#include <utility>

namespace dorv {

namespace {

inline int64_t max2(int64_t x, int64_t y) { return x > y ? x : y; }

// H[k] = max(E[k], Hp[k]) + score for k = k1 .. k2, the score read from `scores` at the letter
// text[base + step * k] (step +1 or -1).
template <int kStep, int kStride>
[[gnu::always_inline]] inline void fill_run(int64_t* __restrict H, const int64_t* __restrict E,
                                            const int64_t* __restrict Hp, int64_t k1, int64_t k2, const uint8_t* text,
                                            int64_t base, const int64_t* scores) {
  for (int64_t k = k1; k <= k2; ++k) H[k] = max2(E[k], Hp[k]) + scores[text[base + kStep * k] * kStride];
}

[[gnu::always_inline]] inline void fill_neg(int64_t* __restrict H, const int64_t* __restrict E,
                                            const int64_t* __restrict Hp, int64_t k1, int64_t k2) {
  for (int64_t k = k1; k <= k2; ++k) H[k] = max2(E[k], Hp[k]) + kNeg;
}

// The cells k1 .. k2 of one side of a row: one letter is fixed (fixed_inside: it lies inside its
// text), the other is at position base + dir * k of a text of length moving_len.  Pairs outside
// their text score kNeg.  The score of letter x of the moving text is scores[x * kStride]: stride
// 32 reads a matrix column (query moving), 1 a row (subject moving).
template <int kDir, int kStride>
[[gnu::always_inline]] inline void fill_side(int64_t* __restrict H, const int64_t* __restrict E,
                                             const int64_t* __restrict Hp, int64_t k1, int64_t k2, bool fixed_inside,
                                             int64_t base, int64_t moving_len, const uint8_t* moving_text,
                                             const int64_t* scores) {
  if (k1 > k2) return;
  if (!fixed_inside) return fill_neg(H, E, Hp, k1, k2);
  // Cells whose moving letter lies inside its text: 0 <= base + dir * k < moving_len.
  const int64_t v1 = kDir > 0 ? std::max(k1, -base) : std::max(k1, base - moving_len + 1);
  const int64_t v2 = kDir > 0 ? std::min(k2, moving_len - 1 - base) : std::min(k2, base);
  if (v1 > v2) return fill_neg(H, E, Hp, k1, k2);
  fill_neg(H, E, Hp, k1, v1 - 1);
  fill_run<kDir, kStride>(H, E, Hp, v1, v2, moving_text, base, scores);
  fill_neg(H, E, Hp, v2 + 1, k2);
}

// Gap scores read by the next row, from the centre outwards, over kl .. kh: k < 0
// en[k] = max(max(h[k+1], hp[k-1]) + open, max(en[k+1], e[k-1]) + ext), k > 0 the mirror image,
// the band edges from their inner neighbour only.  The running score r of the neighbour nearer
// the centre enters as max(r, e) + ext = max(r + ext, e + ext), so the part that does not depend
// on r is computed apart and each side's chain is one add and one max per cell; the two sides are
// independent and run interleaved.
// With kFill the next row's cells are computed on the way: hp[k] = max(en[k], h[k]) + the score of
// query q[dir * k] (k <= 0, against the fixed subject letter: column[code * 32]) or of subject
// s[-dir * k] (k > 0, against the fixed query letter: row[code]); hp[k] is written after the last
// read of it.
template <int64_t kDir, bool kFill>
[[gnu::always_inline]] inline void gap_sweep(const int64_t* __restrict h, int64_t* hp, const int64_t* __restrict e,
                                             int64_t* __restrict en, int64_t kl, int64_t kh, int64_t open, int64_t ext,
                                             const uint8_t* q, const uint8_t* s, const int64_t* column,
                                             const int64_t* row) {
  const int64_t centre = max2(max2(hp[1], hp[-1]) + open, max2(e[1], e[-1]) + ext);
  en[0] = centre;
  if (kFill) hp[0] = max2(centre, h[0]) + column[q[0] * 32];
  int64_t left = centre, right = centre;
  const int64_t nl = -kl - 1, nr = kh - 1;  // cells -1 .. kl + 1 and 1 .. kh - 1
  const int64_t both = std::min(nl, nr);
  int64_t i = 1;
  for (; i <= both; ++i) {
    const int64_t hl = h[-i], hr = h[i];
    const int64_t bl = max2(max2(h[1 - i], hp[-i - 1]) + open, e[-i - 1] + ext);
    const int64_t br = max2(max2(h[i - 1], hp[i + 1]) + open, e[i + 1] + ext);
    left = max2(bl, left + ext);
    right = max2(br, right + ext);
    en[-i] = left;
    en[i] = right;
    if (kFill) {
      hp[-i] = max2(left, hl) + column[q[-kDir * i] * 32];
      hp[i] = max2(right, hr) + row[s[-kDir * i]];
    }
  }
  for (int64_t j = i; j <= nl; ++j) {
    left = max2(max2(max2(h[1 - j], hp[-j - 1]) + open, e[-j - 1] + ext), left + ext);
    en[-j] = left;
    if (kFill) hp[-j] = max2(left, h[-j]) + column[q[-kDir * j] * 32];
  }
  for (int64_t j = i; j <= nr; ++j) {
    right = max2(max2(max2(h[j - 1], hp[j + 1]) + open, e[j + 1] + ext), right + ext);
    en[j] = right;
    if (kFill) hp[j] = max2(right, h[j]) + row[s[-kDir * j]];
  }
  // The band edges, from their inner neighbour only (left and right hold en[kl + 1], en[kh - 1]).
  if (kl < 0) {
    en[kl] = max2(h[kl + 1] + open, left + ext);
    if (kFill) hp[kl] = max2(en[kl], h[kl]) + column[q[kDir * kl] * 32];
  }
  if (kh > 0) {
    en[kh] = max2(h[kh - 1] + open, right + ext);
    if (kFill) hp[kh] = max2(en[kh], h[kh]) + row[s[-kDir * kh]];
  }
}

}  // namespace

template <bool kRight, bool kTrack>
int64_t banded_programme(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject,
                         int64_t b, int64_t window2, int64_t xbound, int64_t target, int64_t& best, int64_t& pos1,
                         int64_t& pos2, const BandBuffer& buffer, int64_t lq, int64_t ls, bool same) {
  const int64_t delta = sc.delta;
  const int64_t lo = -(delta + 1) - (target < 0 ? -target : 0);
  const int64_t hi = delta + 1 + (target > 0 ? target : 0);
  const int64_t width = hi - lo + 1;
  if (delta < 0 || width > buffer.size / 4) return -xbound;

  const int64_t(*M)[32] = sc.matrix;
  const int64_t open = sc.gap_open, ext = sc.gap_ext;

  // Rows indexed directly by k.
  int64_t* H = buffer.cells - lo;
  int64_t* Hp = H + width;
  int64_t* E = Hp + width;
  int64_t* En = E + width;
  for (int64_t k = lo; k <= hi; ++k) {
    H[k] = kNeg;
    Hp[k] = k == 0 ? 0 : kNeg;
    E[k] = k == 0 ? kNeg : open + ext * ((k < 0 ? -k : k) - 1);
    En[k] = kNeg;
  }

  int64_t kl = lo, kh = hi;
  const int64_t rows = std::min(window1, window2);
  const bool upwards = window1 < window2;
  // The pair (q, s) of cell (t, k) is forbidden on one diagonal when the texts are the same.
  const int64_t k_self = kRight ? a - b : b - a;
  constexpr int64_t dir = kRight ? -1 : 1;  // query: q_row + dir * k on k <= 0; subject: s_row - dir * k
  bool filled = false;                      // the cells of row t were computed with the gap scores of row t - 1
  // Rows t < t_inside have every pair of the whole band lo .. hi inside both texts.
  const int64_t t_inside = kRight ? (a >= 0 && b >= 0 ? std::min(lq - a + 1 + lo, ls - b + 1 - hi) : 0)
                                  : (a <= lq && b <= ls ? std::min(a + lo, b - hi) + 1 : 0);
  for (int64_t t = 1; t <= rows; ++t) {
    const int64_t from = std::max(kl, t - window1);
    const int64_t to = std::min(kh, window2 - t);
    // k <= 0: the subject letter is fixed and the query letter moves with k; k > 0 the reverse.
    const int64_t q_row = kRight ? a + t - 1 : a - t;
    const int64_t s_row = kRight ? b + t - 1 : b - t;
    if (!filled) {
      for (int64_t k = kl; k < from; ++k) H[k] = kNeg;
      for (int64_t k = to + 1; k <= kh; ++k) H[k] = kNeg;
      // Cell order does not matter for the scores (each reads the previous row only).
      const bool s_inside = s_row >= 0 && s_row < ls, q_inside = q_row >= 0 && q_row < lq;
      fill_side<dir, 32>(H, E, Hp, from, std::min<int64_t>(to, 0), s_inside, q_row, lq, query,
                         &M[0][s_inside ? subject[s_row] : 0]);
      fill_side<-dir, 1>(H, E, Hp, std::max<int64_t>(from, 1), to, q_inside, s_row, ls, subject,
                         M[q_inside ? query[q_row] : 0]);
      if (same && k_self >= from && k_self <= to) H[k_self] = max2(E[k_self], Hp[k_self]) + kNeg;
    }

    if (kTrack && from <= to) {
      // Visiting order decides ties: the cell that ends up with best is the first one of the
      // visiting order that holds the row maximum, if that maximum is above best.
      int64_t top0 = H[from], top1 = H[to];  // two chains of maxima, from both ends
      for (int64_t k1 = from + 1, k2 = to - 1; k1 <= k2; ++k1, --k2) top0 = max2(top0, H[k1]), top1 = max2(top1, H[k2]);
      const int64_t top = max2(top0, top1);
      if (top > best) {
        int64_t found = upwards ? from : to;
        if (upwards) {
          while (H[found] != top) ++found;
        } else {
          while (H[found] != top) --found;
        }
        best = top;
        const int64_t q = found <= 0 ? q_row + dir * found : q_row;
        const int64_t s = found <= 0 ? s_row : s_row - dir * found;
        pos1 = kRight ? q + 1 : q;
        pos2 = kRight ? s + 1 : s;
      }
    }

    // X-drop trimming of the band edges (absolute bound, both tests strict).
    while (kl < 0 && H[kl] < -xbound && Hp[kl] < -xbound) {
      H[kl] = Hp[kl] = E[kl] = En[kl] = kNeg;
      ++kl;
    }
    while (kh > 0 && H[kh] < -xbound && Hp[kh] < -xbound) {
      H[kh] = Hp[kh] = E[kh] = En[kh] = kNeg;
      --kh;
    }
    if (kl == kh) return -xbound;

    // The next row's cells are computed with its gap scores when every pair of the band lies inside
    // both texts.  They go into Hp (its values are read one cell ahead of the writes), which becomes
    // H after the exchange; then the cells outside the next row's windows become kNeg and the self
    // pair scores kNeg, as the plain fill would have made them.
    const int64_t tn = t + 1;
    const int64_t qn = q_row + 1 - 2 * !kRight, sn = s_row + 1 - 2 * !kRight;  // the rows' letters at t + 1
    filled = tn <= rows && (tn < t_inside || (qn >= 0 && qn < lq && sn >= 0 && sn < ls &&
                                              (kRight ? qn - kl < lq && sn + kh < ls : qn + kl >= 0 && sn - kh >= 0)));
    if (filled) {
      gap_sweep<dir, true>(H, Hp, E, En, kl, kh, open, ext, query + qn, subject + sn, &M[0][subject[sn]], M[query[qn]]);
      const int64_t from_n = std::max(kl, tn - window1), to_n = std::min(kh, window2 - tn);
      for (int64_t k = kl; k < from_n; ++k) Hp[k] = kNeg;
      for (int64_t k = to_n + 1; k <= kh; ++k) Hp[k] = kNeg;
      if (same && k_self >= from_n && k_self <= to_n) Hp[k_self] = max2(En[k_self], H[k_self]) + kNeg;
    } else {
      gap_sweep<dir, false>(H, Hp, E, En, kl, kh, open, ext, nullptr, nullptr, nullptr, nullptr);
    }

    std::swap(H, Hp);
    std::swap(E, En);
  }
  return max2(E[target], Hp[target]);
}

template int64_t banded_programme<false, true>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                               int64_t, int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&,
                                               const BandBuffer&, int64_t, int64_t, bool);
template int64_t banded_programme<true, true>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t,
                                              int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&,
                                              const BandBuffer&, int64_t, int64_t, bool);
template int64_t banded_programme<true, false>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                               int64_t, int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&,
                                               const BandBuffer&, int64_t, int64_t, bool);

}  // namespace dorv
