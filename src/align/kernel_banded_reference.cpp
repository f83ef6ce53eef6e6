#include "align/kernel_banded_reference.h"

#include <algorithm>
#include <utility>

namespace dorv {

namespace {

inline int64_t max2(int64_t x, int64_t y) { return x > y ? x : y; }

// Pair scores of cells k1 .. k2 of one row: H[k] = max(E[k], Hp[k]) + sigma, where one letter is
// fixed (position `fixed` of fixed_text, length fixed_len) and the other moves with k (position
// base + dir * k of moving_text, length moving_len).  A pair outside its text scores kNeg.
// fixed_is_subject tells which text is the query (the matrix row).
inline void fill_pairs(int64_t* __restrict H, const int64_t* __restrict E, const int64_t* __restrict Hp, int64_t k1,
                       int64_t k2, int64_t fixed, int64_t fixed_len, int64_t base, int64_t dir, int64_t moving_len,
                       const uint8_t* fixed_text, const uint8_t* moving_text, bool fixed_is_subject,
                       const int64_t (*M)[32]) {
  if (k1 > k2) return;
  int64_t v1 = k1, v2 = k2;  // cells whose moving letter lies inside its text
  if (fixed < 0 || fixed >= fixed_len) {
    v1 = k2 + 1;
  } else if (dir > 0) {
    v1 = std::max(k1, -base);
    v2 = std::min(k2, moving_len - 1 - base);
  } else {
    v1 = std::max(k1, base - moving_len + 1);
    v2 = std::min(k2, base);
  }
  if (v1 > v2) v1 = k2 + 1, v2 = k2;
  for (int64_t k = k1; k < v1; ++k) H[k] = max2(E[k], Hp[k]) + kNeg;
  for (int64_t k = v2 + 1; k <= k2; ++k) H[k] = max2(E[k], Hp[k]) + kNeg;
  if (v1 > v2) return;
  const uint8_t c = fixed_text[fixed];
  if (fixed_is_subject) {
    for (int64_t k = v1; k <= v2; ++k) H[k] = max2(E[k], Hp[k]) + M[moving_text[base + dir * k]][c];
  } else {
    const int64_t* row = M[c];
    for (int64_t k = v1; k <= v2; ++k) H[k] = max2(E[k], Hp[k]) + row[moving_text[base + dir * k]];
  }
}

}  // namespace

template <bool kRight, bool kTrack>
int64_t banded_reference(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject,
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
  for (int64_t t = 1; t <= rows; ++t) {
    const int64_t from = std::max(kl, t - window1);
    const int64_t to = std::min(kh, window2 - t);
    for (int64_t k = kl; k < from; ++k) H[k] = kNeg;
    for (int64_t k = to + 1; k <= kh; ++k) H[k] = kNeg;

    // k <= 0: the subject letter is fixed and the query letter moves with k; k > 0 the reverse.
    // Cell order does not matter for the scores (each reads the previous row only).
    const int64_t q_row = kRight ? a + t - 1 : a - t;
    const int64_t s_row = kRight ? b + t - 1 : b - t;
    const int64_t dir = kRight ? -1 : 1;  // query: q_row + dir * k on k <= 0; subject: s_row - dir * k
    fill_pairs(H, E, Hp, from, std::min<int64_t>(to, 0), s_row, ls, q_row, dir, lq, subject, query, true, M);
    fill_pairs(H, E, Hp, std::max<int64_t>(from, 1), to, q_row, lq, s_row, -dir, ls, query, subject, false, M);
    if (same && k_self >= from && k_self <= to) H[k_self] = max2(E[k_self], Hp[k_self]) + kNeg;

    if (kTrack) {
      // Visiting order decides ties: the first cell above best keeps it.
      for (int64_t n = 0, count = to - from + 1; n < count; ++n) {
        const int64_t k = upwards ? from + n : to - n;
        const int64_t h = H[k];
        if (h > best) {
          best = h;
          const int64_t q = k <= 0 ? q_row + dir * k : q_row;
          const int64_t s = k <= 0 ? s_row : s_row - dir * k;
          pos1 = kRight ? q + 1 : q;
          pos2 = kRight ? s + 1 : s;
        }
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

    // Gap scores read by the next row, from the centre outwards; the running gap score of the
    // neighbour nearer the centre is carried in a register.
    En[0] = max2(max2(Hp[1], Hp[-1]) + open, max2(E[1], E[-1]) + ext);
    {
      int64_t run = En[0];
      const int64_t* __restrict h = H;
      const int64_t* __restrict hp = Hp;
      const int64_t* __restrict e = E;
      int64_t* __restrict en = En;
      for (int64_t k = -1; k > kl; --k) {
        run = max2(max2(h[k + 1], hp[k - 1]) + open, max2(run, e[k - 1]) + ext);
        en[k] = run;
      }
      if (kl < 0) en[kl] = max2(h[kl + 1] + open, en[kl + 1] + ext);
      run = en[0];
      for (int64_t k = 1; k < kh; ++k) {
        run = max2(max2(h[k - 1], hp[k + 1]) + open, max2(run, e[k + 1]) + ext);
        en[k] = run;
      }
      if (kh > 0) en[kh] = max2(h[kh - 1] + open, en[kh - 1] + ext);
    }

    std::swap(H, Hp);
    std::swap(E, En);
  }
  return max2(E[target], Hp[target]);
}

template int64_t banded_reference<false, true>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                               int64_t, int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&,
                                               const BandBuffer&, int64_t, int64_t, bool);
template int64_t banded_reference<true, true>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*, int64_t,
                                              int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&,
                                              const BandBuffer&, int64_t, int64_t, bool);
template int64_t banded_reference<true, false>(const Scoring&, const uint8_t*, int64_t, int64_t, const uint8_t*,
                                               int64_t, int64_t, int64_t, int64_t, int64_t&, int64_t&, int64_t&,
                                               const BandBuffer&, int64_t, int64_t, bool);

}  // namespace dorv
