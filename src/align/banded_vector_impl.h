// The banded programme on vectors of V cells of type Lane (int32_t or int64_t), written once with
// the compiler's generic vector types and compiled by each variant file with its own target flags.
// Included only by banded_sse41.cpp, banded_avx2.cpp and banded_avx512.cpp.
//
// Two programmes, the same cells: banded_regs keeps a band of up to two vectors in registers from
// row to row (only the pair scores go through the buffer); banded_rows, for wider bands, keeps the
// rows in the buffer.  Layout in the work buffer: five arrays of Wp = P + roundup(width, V) + V cells
// (H, Hprev, E, En and the pair scores), cell k of the band at index k - lo + P with P = V cells of
// padding in front; every cell outside the band edges holds kNeg.  A row:
//   1. H = max(E, Hprev) + score over the blocks that meet [kl, kh], kNeg outside [from, to] (the
//      pair scores were looked up one row ahead, scalar, in the matrix, or computed in registers by
//      a variant's DirectScores);
//   2. the best cell: the row maximum, then the first cell of the visiting order that holds it;
//   3. X-drop trimming of the edges (scalar, on the cells themselves);
//   4. the terms of the gap scores for the next row over the same blocks (neighbour cells by lane
//      shifts), then the running maximum from the centre outwards, by log-step scans.
// The proof of the 32-bit cells (kChecked): let every cell stored so far lie in [-2^30, 2^30],
// every score in [kNeg, 2^24] and |open| + (width + 1) |ext| <= 2^24 (checked before the first
// row).  Then H = max(E, Hprev) + score lies in [kNeg - 2^30, 2^30 + 2^24]; a gap term is at least
// H + open >= kNeg - 2^30 - 2^24 = INT32_MIN; and the running maximum that reaches a cell of the
// band is led by a term of at least Hprev + open >= -2^30 - 2^24 (the centre and the inner terms
// hold Hprev of a neighbour) plus at most width + V gap extensions, far above INT32_MIN and above
// the scans' shifted-in value.  So no sum that reaches a cell wraps (lanes outside the band may,
// but are overwritten with kNeg), and the cells are those of the 64-bit programme.  The scores and
// the cells are gathered over the rows and tested once, before any result leaves; when the test
// fails nothing outside the work buffer has changed and the call returns false.
#pragma once
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>  // integer_sequence

#include "align/banded_vector.h"
#include "common/options.h"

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
  // Lane i of the result is lane i - N of y (fill below lane N): the cells N places lower.
  template <int N>
  static Vec up(Vec y, Vec fill) {
    return up_impl<N>(y, fill, std::make_integer_sequence<int, V>{});
  }
  // Lane i of the result is lane i + N of y (fill above lane V - N): the cells N places higher.
  template <int N>
  static Vec down(Vec y, Vec fill) {
    return down_impl<N>(y, fill, std::make_integer_sequence<int, V>{});
  }
  // Running maximum with a cost of `ext` per lane, towards higher lanes and towards lower lanes
  // (max-plus prefix scans by log-step shifts): lane i becomes max over j of y[j] + |i - j| ext for
  // j <= i (up) or j >= i (down).  `low` fills the shifted-in lanes and never wins.
  static Vec scan_up(Vec y, Lane ext, Vec low) { return scan_up_impl<1>(y, ext, low); }
  static Vec scan_down(Vec y, Lane ext, Vec low) { return scan_down_impl<1>(y, ext, low); }
  static Lane hmax(Vec v) { return fold_max<V / 2>(v)[0]; }
  // Largest lane as unsigned (the checks' range test).
  static ULane humax(UVec v) { return fold_umax<V / 2>(v)[0]; }
  // Lanes of x below -limit or above limit turn into unsigned values above 2 limit.
  static UVec range_key(Vec x, Lane limit) { return reinterpret_cast<UVec>(x) + static_cast<ULane>(limit); }
  static UVec umax(UVec x, UVec y) { return x > y ? x : y; }

 private:
  template <int... I>
  static Vec iota_impl(std::integer_sequence<int, I...>) {
    return Vec{static_cast<Lane>(I)...};
  }
  template <int N, int... I>
  static Vec up_impl(Vec y, Vec fill, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(fill, y, (V - N + I)...);
  }
  template <int N, int... I>
  static Vec down_impl(Vec y, Vec fill, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(y, fill, (N + I)...);
  }
  template <int N>
  static Vec fold_max(Vec v) {
    if constexpr (N < 1) {
      return v;
    } else {
      return fold_max<N / 2>(max(v, down<N>(v, v)));
    }
  }
  template <int N>
  static UVec fold_umax(UVec v) {
    if constexpr (N < 1) {
      return v;
    } else {
      const Vec sv = reinterpret_cast<Vec>(v);
      const UVec r = reinterpret_cast<UVec>(down<N>(sv, sv));
      return fold_umax<N / 2>(umax(v, r));
    }
  }
  template <int N>
  static Vec scan_up_impl(Vec y, Lane ext, Vec low) {
    if constexpr (N >= V) {
      return y;
    } else {
      y = max(y, add(up<N>(y, low), splat(static_cast<Lane>(N * ext))));
      return scan_up_impl<2 * N>(y, ext, low);
    }
  }
  template <int N>
  static Vec scan_down_impl(Vec y, Lane ext, Vec low) {
    if constexpr (N >= V) {
      return y;
    } else {
      y = max(y, add(down<N>(y, low), splat(static_cast<Lane>(N * ext))));
      return scan_down_impl<2 * N>(y, ext, low);
    }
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

// Pair scores of row t over its computed range, into S (indexed by k): k <= 0 the subject letter
// is fixed and the query letter is q_row + dir * k; k > 0 the query letter is fixed and the subject
// letter is s_row - dir * k; a letter outside its text, or the self diagonal, scores kNeg.  The
// programmes write them one row ahead, so that the stores are done before the row loads them.
// score_low / score_high keep the range of the scores looked up, for the 32-bit checks.
template <typename Lane, bool kRight>
struct ScoreFill {
  const BandedCall& c;
  Lane* S;
  int64_t score_low = 0, score_high = 0;

  // Cells k1 .. k2 whose moving letter is text[base + step * k] (text length len); `fixed` is the
  // other letter and `by_row` tells whether the moving letter picks the matrix row.
  __attribute__((always_inline)) void fill_range(int64_t k1, int64_t k2, const uint8_t* text, int64_t len, int64_t base,
                                                 int64_t step, uint8_t fixed, bool by_row) {
    const Lane neg = static_cast<Lane>(kNeg);
    int64_t v1, v2;  // cells whose moving letter lies inside its text
    if (step > 0) {
      v1 = k1 > -base ? k1 : -base;
      v2 = k2 < len - 1 - base ? k2 : len - 1 - base;
    } else {
      v1 = k1 > base - len + 1 ? k1 : base - len + 1;
      v2 = k2 < base ? k2 : base;
    }
    if (v1 > v2) v1 = k2 + 1, v2 = k2;
    for (int64_t k = k1; k < v1; ++k) S[k] = neg;
    for (int64_t k = v2 + 1; k <= k2; ++k) S[k] = neg;
    if (v1 > v2) return;
    const int64_t(*M)[32] = c.matrix;
    int64_t lo_v = score_low, hi_v = score_high;
    for (int64_t k = v1; k <= v2; ++k) {
      const uint8_t m = text[base + step * k];
      const int64_t v = by_row ? M[m][fixed] : M[fixed][m];
      lo_v = v < lo_v ? v : lo_v;
      hi_v = v > hi_v ? v : hi_v;
      S[k] = static_cast<Lane>(v);
    }
    score_low = lo_v, score_high = hi_v;
  }

  __attribute__((always_inline)) void fill(int64_t t, int64_t kl, int64_t kh) {
    constexpr int64_t dir = kRight ? -1 : 1;
    const Lane neg = static_cast<Lane>(kNeg);
    const int64_t from = kl > t - c.window1 ? kl : t - c.window1;
    const int64_t to = kh < c.window2 - t ? kh : c.window2 - t;
    const int64_t q_row = kRight ? c.a + t - 1 : c.a - t;
    const int64_t s_row = kRight ? c.b + t - 1 : c.b - t;
    const int64_t k1 = from, k2 = to < 0 ? to : 0;
    if (k1 <= k2) {
      if (s_row < 0 || s_row >= c.ls) {
        for (int64_t k = k1; k <= k2; ++k) S[k] = neg;
      } else {
        fill_range(k1, k2, c.query, c.lq, q_row, dir, c.subject[s_row], true);
      }
    }
    const int64_t k3 = from > 1 ? from : 1, k4 = to;
    if (k3 <= k4) {
      if (q_row < 0 || q_row >= c.lq) {
        for (int64_t k = k3; k <= k4; ++k) S[k] = neg;
      } else {
        fill_range(k3, k4, c.subject, c.ls, s_row, -dir, c.query[q_row], false);
      }
    }
    const int64_t k_self = kRight ? c.a - c.b : c.b - c.a;
    if (c.same && k_self >= from && k_self <= to) S[k_self] = neg;
  }
};

// Bounds of the 32-bit cells (see the proof above).
constexpr int64_t kLimit = int64_t{1} << 30;     // cells stay within [-kLimit, kLimit]
constexpr int64_t kScoreMax = int64_t{1} << 24;  // pair scores within [kNeg, kScoreMax]
constexpr int64_t kGapLimit = int64_t{1} << 24;  // |open| + (width + 1) |ext|

// Pair scores computed in registers instead of through S, for the programme with the band in
// registers.  A variant file may give its own DirectScores<Lane, V, NB, kRight> with
//   DirectScores(const BandedCall&, int64_t lo);
//   bool prepare(int64_t t, int64_t kl, int64_t kh);  // row t's scores; false: use S this row
//   Vec block(int j) const;                           // scores of cells lo + j V .. lo + j V + V - 1
// where every score that lands in a cell of [from, to] equals the one ScoreFill would write and
// every matrix entry used lies within [kNeg, kScoreMax] (false otherwise).  Without a
// version of its own every row goes through S.
template <typename Lane, int V, int NB, bool kRight>
struct DirectScores {
  static constexpr bool kAvailable = false;
  DirectScores(const BandedCall&, int64_t) {}
  bool prepare(int64_t, int64_t, int64_t) { return false; }
  typename Ops<Lane, V>::Vec block(int) const { return Ops<Lane, V>::splat(0); }
};

// The band of a call, k = lo .. hi, and the length Wp of each of the five arrays of its layout.
struct Band {
  int64_t lo = 0, hi = 0, width = 0, Wp = 0;
};

// What both programmes check before the first row: kDone when the band collapses or does not fit
// the buffer (the call's result is set, as the scalar programme returns it), kDecline when this
// programme cannot take the call (gap costs outside the 32-bit bound, five arrays of Lane cells
// larger than the buffer), kRun otherwise with `b` filled in.
enum class Start { kRun, kDone, kDecline };

template <typename Lane, int V, bool kChecked>
Start band_start(BandedCall& c, Band& b) {
  b.lo = -(c.delta + 1) - (c.target < 0 ? -c.target : 0);
  b.hi = c.delta + 1 + (c.target > 0 ? c.target : 0);
  b.width = b.hi - b.lo + 1;
  c.cell_bytes = sizeof(Lane);
  c.lanes = V;
  if (c.delta < 0 || b.width > c.buffer_cells / 4) {
    c.result = -c.xbound;
    c.cell_bytes = 0;
    return Start::kDone;
  }
  if (kChecked && (c.open > 0 || c.ext > 0 || -c.open + (b.width + 1) * -c.ext > kGapLimit)) return Start::kDecline;
  b.Wp = V + (b.width + V - 1) / V * V + V;
  if (5 * b.Wp * static_cast<int64_t>(sizeof(Lane)) > c.buffer_cells * static_cast<int64_t>(sizeof(int64_t)))
    return Start::kDecline;
  return Start::kRun;
}

template <typename Lane, int V, bool kRight, bool kTrack, bool kChecked>
bool banded_rows(BandedCall& c) {
  using O = Ops<Lane, V>;
  using Vec = typename O::Vec;
  Band band;
  switch (band_start<Lane, V, kChecked>(c, band)) {
    case Start::kDone:
      return true;
    case Start::kDecline:
      return false;
    case Start::kRun:
      break;
  }
  const int64_t target = c.target;
  const int64_t lo = band.lo, hi = band.hi, Wp = band.Wp;
  const int64_t open = c.open, ext = c.ext;
  constexpr int64_t P = V;
  Lane* base = reinterpret_cast<Lane*>(c.buffer);
  // Arrays indexed directly by k (H[k] is cell k of the band); P cells of padding before lo.
  Lane* H = base + P - lo;
  Lane* Hp = H + Wp;
  Lane* E = Hp + Wp;
  Lane* En = E + Wp;
  Lane* S = En + Wp;
  const Lane neg = static_cast<Lane>(kNeg);
  const Vec iota = O::iota();
  const Vec vneg = O::splat(neg);
  const Vec vopen = O::splat(static_cast<Lane>(open));
  const Vec vext = O::splat(static_cast<Lane>(ext));
  const Vec vmin = O::splat(std::numeric_limits<Lane>::min());
  const Vec zero = O::splat(0);
  // Shifted-in value of the scans: below every cell that the checks admit, and far enough above
  // the type's minimum that V + V gap extensions cannot wrap it.
  const Vec vlow = O::splat(static_cast<Lane>(std::numeric_limits<Lane>::min() / 4 * 3));
  const Vec steps_up = (iota + static_cast<Lane>(1)) * static_cast<Lane>(ext);    // (i + 1) ext
  const Vec steps_down = (static_cast<Lane>(V) - iota) * static_cast<Lane>(ext);  // (V - i) ext
  {
    const Vec vlo = O::splat(static_cast<Lane>(lo)), vhi = O::splat(static_cast<Lane>(hi));
    for (int64_t kb = lo - P; kb < lo - P + Wp; kb += V) {
      const Vec kv = iota + static_cast<Lane>(kb);
      const auto in = (kv >= vlo) & (kv <= vhi);
      const Vec absk = kv < zero ? -kv : kv;
      O::store(H + kb, vneg);
      O::store(Hp + kb, in & (kv == zero) ? zero : vneg);
      O::store(E + kb,
               in & (kv != zero) ? O::add(vopen, (absk - static_cast<Lane>(1)) * static_cast<Lane>(ext)) : vneg);
      O::store(En + kb, vneg);
    }
  }

  const int64_t a = c.a, b = c.b, window1 = c.window1, window2 = c.window2;
  const int64_t xneg = -c.xbound;
  const bool upwards = window1 < window2;
  const int64_t rows = window1 < window2 ? window1 : window2;
  constexpr int64_t dir = kRight ? -1 : 1;
  int64_t best = c.best, pos1 = c.pos1, pos2 = c.pos2;
  int64_t kl = lo, kh = hi;

  ScoreFill<Lane, kRight> fill{c, S};
  if (rows >= 1) fill.fill(1, kl, kh);
  // The checks are gathered over all rows and tested once before the results leave: a row after
  // a failed check may hold wrapped values, but none of them is ever returned.
  typename O::UVec range{};
  auto in_range = [&]() {
    return fill.score_low >= kNeg && fill.score_high <= kScoreMax &&
           O::humax(range) <= static_cast<typename O::ULane>(2 * kLimit);
  };

  for (int64_t t = 1; t <= rows; ++t) {
    const int64_t from = kl > t - window1 ? kl : t - window1;
    const int64_t to = kh < window2 - t ? kh : window2 - t;
    const int64_t q_row = kRight ? a + t - 1 : a - t;
    const int64_t s_row = kRight ? b + t - 1 : b - t;

    // Cells of the row, over the blocks that meet [kl, kh].
    const int64_t kb0 = lo - P + (kl - lo + P) / V * V;  // k of the first lane of the first block
    const int64_t kb1 = lo - P + (kh - lo + P) / V * V;
    const Vec vfrom = O::splat(static_cast<Lane>(from)), vto = O::splat(static_cast<Lane>(to));
    Vec vbest = vmin;
    for (int64_t kb = kb0; kb <= kb1; kb += V) {
      const Vec kv = iota + static_cast<Lane>(kb);
      const Vec h = O::add(O::max(O::load(E + kb), O::load(Hp + kb)), O::load(S + kb));
      const auto in = (kv >= vfrom) & (kv <= vto);
      const Vec hv = in ? h : vneg;
      O::store(H + kb, hv);
      if (kTrack) vbest = O::max(vbest, in ? h : vmin);
      if (kChecked) range = O::umax(range, O::range_key(hv, static_cast<Lane>(kLimit)));
    }

    // The best cell: the first cell of the visiting order that holds the row maximum.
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

    // X-drop trimming (absolute bound, both tests strict).
    while (kl < 0 && H[kl] < xneg && Hp[kl] < xneg) {
      H[kl] = Hp[kl] = E[kl] = En[kl] = neg;
      ++kl;
    }
    while (kh > 0 && H[kh] < xneg && Hp[kh] < xneg) {
      H[kh] = Hp[kh] = E[kh] = En[kh] = neg;
      --kh;
    }
    if (kl == kh) {
      if (kChecked && !in_range()) return false;
      c.best = best, c.pos1 = pos1, c.pos2 = pos2;
      c.result = -c.xbound;
      return true;
    }
    if (t < rows) fill.fill(t + 1, kl, kh);

    // Gap scores for the next row.  Terms: k < 0 max(max(H[k+1], Hp[k-1]) + open, E[k-1] + ext),
    // k > 0 max(max(H[k-1], Hp[k+1]) + open, E[k+1] + ext), k = 0 both neighbours of Hp and E; the
    // edges kl < 0 and kh > 0 their inner neighbour of H + open only.  Then the running maximum
    // from the centre outwards: upwards over the blocks from the one of k = 0, then downwards.
    {
      const Vec vkl = O::splat(static_cast<Lane>(kl)), vkh = O::splat(static_cast<Lane>(kh));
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
        v = (kv == vkl) & (kv < zero) ? O::add(ha, vopen) : v;
        v = (kv == vkh) & (kv > zero) ? O::add(hb, vopen) : v;
        O::store(En + kb, v);
        h_prev = h_cur, hp_prev = hp_cur, e_prev = e_cur;
        h_cur = h_next, hp_cur = hp_next, e_cur = e_next;
      }
      const int64_t kbz = lo - P + (-lo + P) / V * V;  // block of k = 0
      Vec carry = vlow;
      for (int64_t kb = kbz; kb <= kb1; kb += V) {
        const Vec kv = iota + static_cast<Lane>(kb);
        const Vec x = O::load(En + kb);
        Vec y = O::scan_up(kv < zero ? vlow : x, static_cast<Lane>(ext), vlow);
        y = O::max(y, O::add(carry, steps_up));
        carry = O::splat(y[V - 1]);
        y = kv < zero ? x : ((kv <= vkh) ? y : vneg);
        O::store(En + kb, y);
        if (kChecked) range = O::umax(range, O::range_key(y, static_cast<Lane>(kLimit)));
      }
      carry = vlow;
      for (int64_t kb = kbz; kb >= kb0; kb -= V) {
        const Vec kv = iota + static_cast<Lane>(kb);
        const Vec x = O::load(En + kb);
        Vec y = O::scan_down(kv > zero ? vlow : x, static_cast<Lane>(ext), vlow);
        y = O::max(y, O::add(carry, steps_down));
        carry = O::splat(y[0]);
        y = kv > zero ? x : ((kv >= vkl) ? y : vneg);
        O::store(En + kb, y);
        if (kChecked) range = O::umax(range, O::range_key(y, static_cast<Lane>(kLimit)));
      }
    }

    Lane* swap_h = H;
    H = Hp;
    Hp = swap_h;
    Lane* swap_e = E;
    E = En;
    En = swap_e;
  }
  if (kChecked && !in_range()) return false;
  c.best = best, c.pos1 = pos1, c.pos2 = pos2;
  const int64_t e = E[target], hp = Hp[target];
  c.result = e > hp ? e : hp;
  return true;
}

// The same programme with the whole band in NB vectors of registers (width <= NB * V): the rows
// never go through memory, only the pair scores do.  The cells, the trimming and the checks are
// those of banded_rows; with want_rows the four rows are written to the buffer at the end in its
// layout, exchanged as its pointers would have been.
template <typename Lane, int V, int NB, bool kRight, bool kTrack, bool kChecked>
bool banded_regs(BandedCall& c) {
  using O = Ops<Lane, V>;
  using Vec = typename O::Vec;
  Band band;
  switch (band_start<Lane, V, kChecked>(c, band)) {
    case Start::kDone:
      return true;
    case Start::kDecline:
      return false;
    case Start::kRun:
      break;
  }
  const int64_t target = c.target;
  const int64_t lo = band.lo, hi = band.hi, Wp = band.Wp;
  const int64_t open = c.open, ext = c.ext;
  constexpr int64_t P = V;
  Lane* base = reinterpret_cast<Lane*>(c.buffer);
  Lane* S = base + 4 * Wp + P - lo;  // pair scores, indexed by k

  const Lane neg = static_cast<Lane>(kNeg);
  const Vec iota = O::iota();
  const Vec vneg = O::splat(neg);
  const Vec vopen = O::splat(static_cast<Lane>(open));
  const Vec vext = O::splat(static_cast<Lane>(ext));
  const Vec vmin = O::splat(std::numeric_limits<Lane>::min());
  const Vec zero = O::splat(0);
  const Vec vlow = O::splat(static_cast<Lane>(std::numeric_limits<Lane>::min() / 4 * 3));
  const Vec steps_up = (iota + static_cast<Lane>(1)) * static_cast<Lane>(ext);
  const Vec steps_down = (static_cast<Lane>(V) - iota) * static_cast<Lane>(ext);
  const int jz = static_cast<int>((0 - lo) / V);  // block of k = 0

  Vec kv[NB], h[NB], hp[NB], e[NB], en[NB];
  for (int j = 0; j < NB; ++j) {
    kv[j] = iota + static_cast<Lane>(lo + j * V);
    const auto in = kv[j] <= static_cast<Lane>(hi);
    const Vec absk = kv[j] < zero ? -kv[j] : kv[j];
    h[j] = vneg;
    hp[j] = in & (kv[j] == zero) ? zero : vneg;
    e[j] = in & (kv[j] != zero) ? O::add(vopen, (absk - static_cast<Lane>(1)) * static_cast<Lane>(ext)) : vneg;
    en[j] = vneg;
  }

  ScoreFill<Lane, kRight> fill{c, S};
  const int64_t xneg = -c.xbound;
  const int64_t window1 = c.window1, window2 = c.window2;
  const bool upwards = window1 < window2;
  const int64_t rows = window1 < window2 ? window1 : window2;
  constexpr int64_t dir = kRight ? -1 : 1;
  int64_t best = c.best, pos1 = c.pos1, pos2 = c.pos2;
  int64_t kl = lo, kh = hi;
  int64_t swaps = 0;
  typename O::UVec range{};
  Lane cells[NB * V];  // one row of cells, for the lanes read one at a time
  Lane prev[NB * V];

  auto write_rows = [&]() {
    if (!c.want_rows) return;
    const Vec* logical[4] = {h, hp, e, en};  // H, Hprev, E, En
    for (int r = 0; r < 4; ++r) {
      const int phys = (swaps & 1) ? (r ^ 1) : r;
      Lane* row = base + phys * Wp + P - lo;
      for (int64_t k = lo - P; k < lo - P + Wp; ++k) row[k] = neg;
      for (int j = 0; j < NB; ++j) O::store(row + lo + j * V, logical[r][j]);
    }
  };
  auto in_range = [&]() {
    return fill.score_low >= kNeg && fill.score_high <= kScoreMax &&
           O::humax(range) <= static_cast<typename O::ULane>(2 * kLimit);
  };

  DirectScores<Lane, V, NB, kRight> direct(c, lo);
  bool direct_row = false;  // the scores of the coming row are in `direct`
  if (rows >= 1) {
    direct_row = direct.prepare(1, kl, kh);
    if (!direct_row) fill.fill(1, kl, kh);
  }
  for (int64_t t = 1; t <= rows; ++t) {
    const int64_t from = kl > t - window1 ? kl : t - window1;
    const int64_t to = kh < window2 - t ? kh : window2 - t;
    const Vec vfrom = O::splat(static_cast<Lane>(from)), vto = O::splat(static_cast<Lane>(to));
    Vec vbest = vmin;
    for (int j = 0; j < NB; ++j) {
      const Vec score = direct_row ? direct.block(j) : O::load(S + lo + j * V);
      const Vec x = O::add(O::max(e[j], hp[j]), score);
      const auto in = (kv[j] >= vfrom) & (kv[j] <= vto);
      h[j] = in ? x : vneg;
      if (kTrack) vbest = O::max(vbest, in ? x : vmin);
      if (kChecked) range = O::umax(range, O::range_key(h[j], static_cast<Lane>(kLimit)));
      O::store(cells + j * V, h[j]);
      O::store(prev + j * V, hp[j]);
    }
    const Lane* H = cells - lo;
    const Lane* Hp = prev - lo;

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
        const int64_t q_row = kRight ? c.a + t - 1 : c.a - t;
        const int64_t s_row = kRight ? c.b + t - 1 : c.b - t;
        const int64_t q = k <= 0 ? q_row + dir * k : q_row;
        const int64_t s = k <= 0 ? s_row : s_row - dir * k;
        pos1 = kRight ? q + 1 : q;
        pos2 = kRight ? s + 1 : s;
      }
    }

    const int64_t kl0 = kl, kh0 = kh;
    while (kl < 0 && H[kl] < xneg && Hp[kl] < xneg) ++kl;
    while (kh > 0 && H[kh] < xneg && Hp[kh] < xneg) --kh;
    const Vec vkl = O::splat(static_cast<Lane>(kl)), vkh = O::splat(static_cast<Lane>(kh));
    if (kl != kl0 || kh != kh0) {
      for (int j = 0; j < NB; ++j) {
        const auto band = (kv[j] >= vkl) & (kv[j] <= vkh);
        h[j] = band ? h[j] : vneg;
        hp[j] = band ? hp[j] : vneg;
        e[j] = band ? e[j] : vneg;
        en[j] = band ? en[j] : vneg;
      }
    }
    if (kl == kh) {
      if (kChecked && !in_range()) return false;
      write_rows();
      c.best = best, c.pos1 = pos1, c.pos2 = pos2;
      c.result = -c.xbound;
      return true;
    }
    if (t < rows) {
      direct_row = direct.prepare(t + 1, kl, kh);
      if (!direct_row) fill.fill(t + 1, kl, kh);
    }

    Vec x[NB];
    for (int j = 0; j < NB; ++j) {
      const Vec hb = O::before(j == 0 ? vneg : h[j - 1], h[j]);
      const Vec ha = O::after(h[j], j == NB - 1 ? vneg : h[j + 1]);
      const Vec hpb = O::before(j == 0 ? vneg : hp[j - 1], hp[j]);
      const Vec hpa = O::after(hp[j], j == NB - 1 ? vneg : hp[j + 1]);
      const Vec eb = O::before(j == 0 ? vneg : e[j - 1], e[j]);
      const Vec ea = O::after(e[j], j == NB - 1 ? vneg : e[j + 1]);
      const Vec lower = O::max(O::add(O::max(ha, hpb), vopen), O::add(eb, vext));
      const Vec upper = O::max(O::add(O::max(hb, hpa), vopen), O::add(ea, vext));
      const Vec centre = O::max(O::add(O::max(hpa, hpb), vopen), O::add(O::max(ea, eb), vext));
      Vec v = kv[j] < zero ? lower : (kv[j] > zero ? upper : centre);
      v = (kv[j] == vkl) & (kv[j] < zero) ? O::add(ha, vopen) : v;
      v = (kv[j] == vkh) & (kv[j] > zero) ? O::add(hb, vopen) : v;
      x[j] = v;
    }
    // The two scans read the same terms, so that they can run side by side.
    Vec up[NB], down[NB];
    for (int j = 0; j < NB; ++j) up[j] = down[j] = vneg;
    Vec carry = vlow;
    for (int j = jz; j < NB; ++j) {
      Vec y = O::scan_up(kv[j] < zero ? vlow : x[j], static_cast<Lane>(ext), vlow);
      y = O::max(y, O::add(carry, steps_up));
      carry = O::splat(y[V - 1]);
      up[j] = y;
    }
    carry = vlow;
    for (int j = jz; j >= 0; --j) {
      Vec y = O::scan_down(kv[j] > zero ? vlow : x[j], static_cast<Lane>(ext), vlow);
      y = O::max(y, O::add(carry, steps_down));
      carry = O::splat(y[0]);
      down[j] = y;
    }
    for (int j = 0; j < NB; ++j) {
      x[j] = kv[j] > zero ? (kv[j] <= vkh ? up[j] : vneg) : (kv[j] < zero ? (kv[j] >= vkl ? down[j] : vneg) : x[j]);
    }
    for (int j = 0; j < NB; ++j) {
      if (kChecked) range = O::umax(range, O::range_key(x[j], static_cast<Lane>(kLimit)));
      en[j] = e[j];
      e[j] = x[j];
      const Vec old = hp[j];
      hp[j] = h[j];
      h[j] = old;
    }
    ++swaps;
  }
  if (kChecked && !in_range()) return false;
  write_rows();
  c.best = best, c.pos1 = pos1, c.pos2 = pos2;
  for (int j = 0; j < NB; ++j) {
    O::store(cells + j * V, e[j]);
    O::store(prev + j * V, hp[j]);
  }
  const int64_t ev = cells[target - lo], hv = prev[target - lo];
  c.result = ev > hv ? ev : hv;
  return true;
}

template <typename Lane, int V, bool kRight, bool kTrack, bool kChecked>
bool banded_any(BandedCall& c) {
  const int64_t t = c.target < 0 ? -c.target : c.target;
  const int64_t width = 2 * c.delta + 3 + t;
  if (c.delta >= 0 && width <= V) return banded_regs<Lane, V, 1, kRight, kTrack, kChecked>(c);
  if (c.delta >= 0 && width <= 2 * V) return banded_regs<Lane, V, 2, kRight, kTrack, kChecked>(c);
  return banded_rows<Lane, V, kRight, kTrack, kChecked>(c);
}

// 32-bit cells with their checks; when they fail, 64-bit cells (Wide > 0 lanes) or the scalar
// programme (Wide == 0).
template <int V, int Wide, bool kRight, bool kTrack>
bool banded_variant(BandedCall& c) {
  BandedCall narrow = c;
  if (banded_any<int32_t, V, kRight, kTrack, true>(narrow)) {
    c = narrow;
    return true;
  }
  if constexpr (Wide > 0) {
    return banded_any<int64_t, Wide, kRight, kTrack, false>(c);
  } else {
    return false;
  }
}

}  // namespace
}  // namespace dorv
