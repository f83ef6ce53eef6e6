// The banded programme on vectors of V cells of type Lane (int32_t or int64_t), written once with
// the compiler's generic vector types and compiled by each variant file with its own target flags.
// Included only by banded_sse41.cpp, banded_avx2.cpp and banded_avx512.cpp.
//
// Layout in the work buffer: five arrays of Wp = P + roundup(width, V) + V cells (H, Hprev, E, En
// and the pair scores of the row), cell k of the band at index k - lo + P with P = V cells of
// padding in front; every cell outside the band edges holds kNeg.  A row:
//   1. pair scores of the computed range into the score array (scalar lookups in the matrix rows);
//   2. H = max(E, Hprev) + score over the blocks that meet [kl, kh], kNeg outside [from, to];
//   3. the best cell: the row maximum, then the first cell of the visiting order that holds it;
//   4. X-drop trimming of the edges (scalar, on the cells themselves);
//   5. the terms of the gap scores for the next row over the same blocks (neighbour cells by lane
//      shifts of aligned blocks), then the running maximum from the centre outwards (scalar).
// With kChecked (32-bit cells) every row checks that its scores lie in [kNeg, 2^24] and its cells
// in [-2^30, 2^30]; together with |open| + (width + 1) |ext| <= 2^24, checked before the first row,
// no sum can then leave the int32 range, so the cells are those of the 64-bit programme.  A failed
// check returns false before anything outside the work buffer has changed.
#pragma once
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>  // integer_sequence

#include "align/banded_vector.h"
#include "common/run.h"

// Everything here has internal linkage: each variant file gets its own copy, compiled with its own
// target flags, and no copy can stand in for another one at link time.
namespace dorv {
namespace {

template <typename Lane, int V>
struct Ops {
  using ULane = std::make_unsigned_t<Lane>;
  typedef Lane Vec __attribute__((vector_size(V * sizeof(Lane))));
  typedef ULane UVec __attribute__((vector_size(V * sizeof(Lane))));

  static Vec load(const Lane* p) {
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void store(Lane* p, Vec v) { std::memcpy(p, &v, sizeof v); }
  static Vec splat(Lane x) { return Vec{} + x; }
  // Sums wrap (unsigned lanes): no sum that the checks admit comes near the limits.
  static Vec add(Vec x, Vec y) { return reinterpret_cast<Vec>(reinterpret_cast<UVec>(x) + reinterpret_cast<UVec>(y)); }
  static Vec max(Vec x, Vec y) { return x > y ? x : y; }
  static Vec min(Vec x, Vec y) { return x < y ? x : y; }
  static Vec iota() { return iota_impl(std::make_integer_sequence<int, V>{}); }
  // Lane i of the result is cell i - 1 of the concatenation prev|cur (the cell before each lane).
  static Vec before(Vec prev, Vec cur) { return before_impl(prev, cur, std::make_integer_sequence<int, V>{}); }
  // Lane i of the result is cell i + 1 of cur|next (the cell after each lane).
  static Vec after(Vec cur, Vec next) { return after_impl(cur, next, std::make_integer_sequence<int, V>{}); }
  static Lane hmax(Vec v) {
    Lane m = v[0];
    for (int i = 1; i < V; ++i) m = v[i] > m ? v[i] : m;
    return m;
  }
  static Lane hmin(Vec v) {
    Lane m = v[0];
    for (int i = 1; i < V; ++i) m = v[i] < m ? v[i] : m;
    return m;
  }

 private:
  template <int... I>
  static Vec iota_impl(std::integer_sequence<int, I...>) {
    return Vec{static_cast<Lane>(I)...};
  }
  template <int... I>
  static Vec before_impl(Vec prev, Vec cur, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(prev, cur, (V - 1 + I)...);
  }
  template <int... I>
  static Vec after_impl(Vec cur, Vec next, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(cur, next, (1 + I)...);
  }
};

template <typename Lane, int V, bool kRight, bool kTrack, bool kChecked>
bool banded_rows(BandedCall& c) {
  using O = Ops<Lane, V>;
  using Vec = typename O::Vec;
  constexpr int64_t kLimit = int64_t{1} << 30;       // cells stay within [-kLimit, kLimit]
  constexpr int64_t kScoreMax = int64_t{1} << 24;    // pair scores within [kNeg, kScoreMax]
  constexpr int64_t kGapLimit = int64_t{1} << 24;    // |open| + (width + 1) |ext|

  const int64_t delta = c.delta, target = c.target;
  const int64_t lo = -(delta + 1) - (target < 0 ? -target : 0);
  const int64_t hi = delta + 1 + (target > 0 ? target : 0);
  const int64_t width = hi - lo + 1;
  c.cell_bytes = sizeof(Lane);
  c.lanes = V;
  if (delta < 0 || width > c.buffer_cells / 4) {
    c.result = -c.xbound;
    c.cell_bytes = 0;
    return true;
  }
  const int64_t open = c.open, ext = c.ext;
  if (kChecked && (open > 0 || ext > 0 || -open + (width + 1) * -ext > kGapLimit)) return false;

  constexpr int64_t P = V;
  const int64_t Wp = P + (width + V - 1) / V * V + V;
  if (5 * Wp * static_cast<int64_t>(sizeof(Lane)) > c.buffer_cells * static_cast<int64_t>(sizeof(int64_t)))
    return false;
  Lane* base = reinterpret_cast<Lane*>(c.buffer);
  // Arrays indexed directly by k (H[k] is cell k of the band).
  Lane* H = base + P - lo;
  Lane* Hp = H + Wp;
  Lane* E = Hp + Wp;
  Lane* En = E + Wp;
  Lane* S = En + Wp;
  const Lane neg = static_cast<Lane>(kNeg);
  for (int64_t k = lo - P; k < lo - P + Wp; ++k) {
    const bool in = k >= lo && k <= hi;
    H[k] = neg;
    Hp[k] = in && k == 0 ? 0 : neg;
    E[k] = in && k != 0 ? static_cast<Lane>(open + ext * ((k < 0 ? -k : k) - 1)) : neg;
    En[k] = neg;
    S[k] = 0;
  }

  const int64_t* const* M = c.matrix;
  const uint8_t* query = c.query;
  const uint8_t* subject = c.subject;
  const int64_t a = c.a, b = c.b, window1 = c.window1, window2 = c.window2, lq = c.lq, ls = c.ls;
  const int64_t xneg = -c.xbound;
  const bool same = query == subject;
  const bool upwards = window1 < window2;
  const int64_t rows = window1 < window2 ? window1 : window2;
  const int64_t k_self = kRight ? a - b : b - a;
  int64_t best = c.best, pos1 = c.pos1, pos2 = c.pos2;
  int64_t kl = lo, kh = hi;

  const Vec iota = O::iota();
  const Vec vneg = O::splat(neg);
  const Vec vopen = O::splat(static_cast<Lane>(open));
  const Vec vext = O::splat(static_cast<Lane>(ext));
  const Vec vmin = O::splat(std::numeric_limits<Lane>::min());

  for (int64_t t = 1; t <= rows; ++t) {
    const int64_t from = kl > t - window1 ? kl : t - window1;
    const int64_t to = kh < window2 - t ? kh : window2 - t;
    const int64_t q_row = kRight ? a + t - 1 : a - t;
    const int64_t s_row = kRight ? b + t - 1 : b - t;
    constexpr int64_t dir = kRight ? -1 : 1;

    // 1. Pair scores: k <= 0 the subject letter is fixed and the query letter is q_row + dir * k;
    // k > 0 the query letter is fixed and the subject letter is s_row - dir * k.
    bool bad = false;
    {
      const int64_t k1 = from, k2 = to < 0 ? to : 0;
      if (k1 <= k2) {
        if (s_row < 0 || s_row >= ls) {
          for (int64_t k = k1; k <= k2; ++k) S[k] = neg;
        } else {
          const uint8_t col = subject[s_row];
          for (int64_t k = k1; k <= k2; ++k) {
            const int64_t q = q_row + dir * k;
            int64_t v = kNeg;
            if (q >= 0 && q < lq) v = M[query[q]][col];
            if (kChecked) bad |= v < kNeg || v > kScoreMax;
            S[k] = static_cast<Lane>(v);
          }
        }
      }
      const int64_t k3 = from > 1 ? from : 1, k4 = to;
      if (k3 <= k4) {
        if (q_row < 0 || q_row >= lq) {
          for (int64_t k = k3; k <= k4; ++k) S[k] = neg;
        } else {
          const int64_t* row = M[query[q_row]];
          for (int64_t k = k3; k <= k4; ++k) {
            const int64_t s = s_row - dir * k;
            int64_t v = kNeg;
            if (s >= 0 && s < ls) v = row[subject[s]];
            if (kChecked) bad |= v < kNeg || v > kScoreMax;
            S[k] = static_cast<Lane>(v);
          }
        }
      }
      if (same && k_self >= from && k_self <= to) S[k_self] = neg;
    }
    if (kChecked && bad) return false;

    // 2. Cells of the row, over the blocks that meet [kl, kh].
    const int64_t kb0 = lo - P + (kl - lo + P) / V * V;  // k of the first lane of the first block
    const int64_t kb1 = lo - P + (kh - lo + P) / V * V;
    const Vec vfrom = O::splat(static_cast<Lane>(from)), vto = O::splat(static_cast<Lane>(to));
    Vec vbest = vmin, vlow = O::splat(0), vhigh = O::splat(0);
    for (int64_t kb = kb0; kb <= kb1; kb += V) {
      const Vec kv = iota + static_cast<Lane>(kb);
      const Vec h = O::add(O::max(O::load(E + kb), O::load(Hp + kb)), O::load(S + kb));
      const auto in = (kv >= vfrom) & (kv <= vto);
      const Vec hv = in ? h : vneg;
      O::store(H + kb, hv);
      if (kTrack) vbest = O::max(vbest, in ? h : vmin);
      if (kChecked) {
        vlow = O::min(vlow, hv);
        vhigh = O::max(vhigh, hv);
      }
    }
    if (kChecked && (O::hmin(vlow) < -kLimit || O::hmax(vhigh) > kLimit)) return false;

    // 3. Best cell: the first cell of the visiting order that holds the row maximum.
    if (kTrack && from <= to) {
      const int64_t m = O::hmax(vbest);
      if (m > best) {
        int64_t k = upwards ? from : to;
        if (upwards) {
          while (H[k] != m) ++k;
        } else {
          while (H[k] != m) --k;
        }
        best = m;
        const int64_t q = k <= 0 ? q_row + dir * k : q_row;
        const int64_t s = k <= 0 ? s_row : s_row - dir * k;
        pos1 = kRight ? q + 1 : q;
        pos2 = kRight ? s + 1 : s;
      }
    }

    // 4. X-drop trimming (absolute bound, both tests strict).
    while (kl < 0 && H[kl] < xneg && Hp[kl] < xneg) {
      H[kl] = Hp[kl] = E[kl] = En[kl] = neg;
      ++kl;
    }
    while (kh > 0 && H[kh] < xneg && Hp[kh] < xneg) {
      H[kh] = Hp[kh] = E[kh] = En[kh] = neg;
      --kh;
    }
    if (kl == kh) {
      c.best = best, c.pos1 = pos1, c.pos2 = pos2;
      c.result = -c.xbound;
      return true;
    }

    // 5. Gap terms for the next row: k < 0 max(max(H[k+1], Hp[k-1]) + open, E[k-1] + ext),
    // k > 0 max(max(H[k-1], Hp[k+1]) + open, E[k+1] + ext), k = 0 both neighbours of Hp and E.
    {
      const Vec vkl = O::splat(static_cast<Lane>(kl)), vkh = O::splat(static_cast<Lane>(kh));
      const Vec zero = O::splat(0);
      Vec h_prev = O::load(H + kb0 - V), hp_prev = O::load(Hp + kb0 - V), e_prev = O::load(E + kb0 - V);
      Vec h_cur = O::load(H + kb0), hp_cur = O::load(Hp + kb0), e_cur = O::load(E + kb0);
      for (int64_t kb = kb0; kb <= kb1; kb += V) {
        const Vec h_next = O::load(H + kb + V), hp_next = O::load(Hp + kb + V), e_next = O::load(E + kb + V);
        const Vec hb = O::before(h_prev, h_cur), ha = O::after(h_cur, h_next);
        const Vec hpb = O::before(hp_prev, hp_cur), hpa = O::after(hp_cur, hp_next);
        const Vec eb = O::before(e_prev, e_cur), ea = O::after(e_cur, e_next);
        const Vec lower = O::max(O::add(O::max(ha, hpb), vopen), O::add(eb, vext));
        const Vec upper = O::max(O::add(O::max(hb, hpa), vopen), O::add(ea, vext));
        const Vec centre = O::max(O::add(O::max(hpa, hpb), vopen), O::add(O::max(ea, eb), vext));
        const Vec kv = iota + static_cast<Lane>(kb);
        Vec v = kv < zero ? lower : (kv > zero ? upper : centre);
        v = (kv >= vkl) & (kv <= vkh) ? v : vneg;
        O::store(En + kb, v);
        h_prev = h_cur, hp_prev = hp_cur, e_prev = e_cur;
        h_cur = h_next, hp_cur = hp_next, e_cur = e_next;
      }
      // Edges use their inner neighbour only; then the running maximum from the centre outwards.
      if (kl < 0) En[kl] = static_cast<Lane>(H[kl + 1] + open);
      if (kh > 0) En[kh] = static_cast<Lane>(H[kh - 1] + open);
      Lane run = En[0];
      for (int64_t k = -1; k >= kl; --k) {
        const Lane x = static_cast<Lane>(run + ext);
        run = En[k] > x ? En[k] : x;
        En[k] = run;
      }
      run = En[0];
      for (int64_t k = 1; k <= kh; ++k) {
        const Lane x = static_cast<Lane>(run + ext);
        run = En[k] > x ? En[k] : x;
        En[k] = run;
      }
      if (kChecked) {
        Vec low = O::splat(0), high = O::splat(0);
        for (int64_t kb = kb0; kb <= kb1; kb += V) {
          const Vec v = O::load(En + kb);
          low = O::min(low, v);
          high = O::max(high, v);
        }
        if (O::hmin(low) < -kLimit || O::hmax(high) > kLimit) return false;
      }
    }

    Lane* swap_h = H;
    H = Hp;
    Hp = swap_h;
    Lane* swap_e = E;
    E = En;
    En = swap_e;
  }
  c.best = best, c.pos1 = pos1, c.pos2 = pos2;
  const int64_t e = E[target], hp = Hp[target];
  c.result = e > hp ? e : hp;
  return true;
}

// 32-bit cells with their checks; when they fail, 64-bit cells (Wide > 0 lanes) or the scalar
// programme (Wide == 0).
template <int V, int Wide, bool kRight, bool kTrack>
bool banded_variant(BandedCall& c) {
  BandedCall narrow = c;
  if (banded_rows<int32_t, V, kRight, kTrack, true>(narrow)) {
    c = narrow;
    return true;
  }
  if constexpr (Wide > 0) {
    return banded_rows<int64_t, Wide, kRight, kTrack, false>(c);
  } else {
    return false;
  }
}

}  // namespace
}  // namespace dorv
