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
// - the starting diagonal takes the outer terms of both sides before the running maximum (its
//   lane in each side receives the other side's through the permutation that moves the inner
//   terms), so the running maximum carries it to every lane; the outer terms are formed from the
//   previous row, off the chain from the new cells;
// - the tracked best cell is found once per call from each lane's best (see settle() below);
// - lane masks are mask registers built from the edges, not loads from a table.
// The rows of one call form a single chain of dependent steps, so independent calls are also run
// interleaved (banded_narrow_avx512_batch: up to four in flight; banded_narrow_avx512_pair: the two
// sides of an alignment), each with exactly the cells, answer, best cell and positions it has alone.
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
// kInner: lane j - 1 of the same side into lane j, and into the starting diagonal of each side the
// fill's lane 1 of the other side (the fill: the outer terms).
alignas(64) constexpr int16_t kInner[32] = {49, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                            33, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
alignas(64) constexpr int16_t kOuter[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 32,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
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

// The constants of the row programme for one pair of gap costs.
struct Consts {
  Z neg, last_idx, ramp, inner_idx, outer_idx;
  // The gap terms are formed as their value minus j ext on the lane j that receives them, so that
  // the running maximum at a cost of ext per lane is a plain running maximum, and j ext is added
  // back after it.  Each term is added to its cell before the cell moves to its lane: lane l of h
  // goes to lane l + 1 (h_open = open - (l + 1) ext on lane l); lane l of Hprev and E goes to
  // lane l - 1 (out_open = open - (l - 1) ext, out_ext = ext - (l - 1) ext on lane l).
  Z h_open, out_open, out_ext;
  Z first_gaps;  // open + (j - 1) ext on lane j: the gap scores of row 0
  Consts(int open, int ext) {
    neg = splat(-32768);
    const Z e1 = splat(ext);
    last_idx = load(kLast);
    ramp = _mm512_mullo_epi16(load(kRamp), e1);  // j ext on lane j of each side
    h_open = _mm512_sub_epi16(_mm512_sub_epi16(splat(open), ramp), e1);
    out_open = _mm512_add_epi16(_mm512_sub_epi16(splat(open), ramp), e1);
    out_ext = _mm512_add_epi16(_mm512_sub_epi16(e1, ramp), e1);
    inner_idx = load(kInner);
    outer_idx = load(kOuter);
    first_gaps = _mm512_add_epi16(splat(open - ext), ramp);
  }
};

// One call of the programme in flight: start() sets up row 0, row(t, win) computes row t (rows in
// order from 1: the row letters move on by one a row), step() the next row with its window,
// finish() gives the call's answer once a row collapsed the band or the last row is done.  The
// single call runs its rows in two loops (the rows whose lanes all lie inside the windows, then the
// last 15); a batch interleaves the steps of several calls.
// With kEveryStep the running maximum takes all its steps in every row (lanes beyond the edges are
// never read, so the steps past the reach change no value that counts): no branch on the reach,
// which pays where several calls are in flight and every mispredicted branch stalls them all.
template <bool kRight, bool kTrack>
class Programme {
 public:
  static constexpr int kDir = kRight ? 1 : -1;  // the letters of lane j lie at the row's letter + kDir * j

  [[gnu::always_inline]] inline void start(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1,
                                           const uint8_t* subject, int64_t b, int64_t g2, int nl, int nr, int bound,
                                           int64_t best, int64_t pos1, int64_t pos2, const Consts& c) {
    ns_ = &ns;
    q_ = query + (kRight ? a : a - 1);
    s_ = subject + (kRight ? b : b - 1);
    a_ = a;
    b_ = b;
    g1_ = g1;
    g2_ = g2;
    rows_ = std::min(g1, g2);
    left_ = rows_ - 1;
    bound_ = bound;
    negbound_ = splat(-bound);
    upwards_ = g1 < g2;  // visiting order of the cells: k ascending, or descending
    collapsed_ = false;
    // The best cell, branch-free: the programme moves best to the first cell of the visiting order
    // that holds a row's maximum when that maximum is above best.  Over a block of rows best so ends
    // at the block's largest cell M (when it is above best), in the block's first row holding M, at
    // the first cell of that row's visiting order holding M.  Each lane keeps its largest cell above
    // best and the first row of the block that held it (16-bit rows: blocks of at most 32767 rows);
    // settle() finds the cell from them at the end of a block.
    top_ = best;
    at1_ = pos1;
    at2_ = pos2;
    block_ = 0;  // the row before the block's first
    if constexpr (kTrack) {
      lane_best_ = splat(static_cast<int>(std::min<int64_t>(top_, 8000)));
      lane_row_ = _mm512_setzero_si512();
    }
    constexpr M kCentres = 0x00010001u;
    // Row 0: Hprev 0 on the starting diagonal; a gap of j letters into diagonal +-j costs
    // open + (j - 1) ext.  Lanes outside the band hold minus infinity.
    hp_ = _mm512_mask_blend_epi16(kCentres, c.neg, _mm512_setzero_si512());
    e_ = _mm512_mask_blend_epi16(sides(nl, nr) & ~kCentres, c.neg, c.first_gaps);
    set_edges(nl, nr);
    below_prev_ = _mm512_cmpgt_epi16_mask(negbound_, hp_);  // the cells of the previous row below -bound
  }

  int64_t rows() const { return rows_; }
  int64_t full_rows() const { return rows_ - 15; }
  int64_t g1() const { return g1_; }
  int64_t g2() const { return g2_; }

  // The lanes inside the windows in row t (query letters up to a + g1 - 1, subject letters up to
  // b + g2 - 1): every lane until 15 rows before the last.
  [[gnu::always_inline]] inline M window(int64_t t) const {
    return sides(static_cast<int>(std::min<int64_t>(g1_ - t, 15)), static_cast<int>(std::min<int64_t>(g2_ - t, 15)));
  }

  // The next row; true when the call is over (the band collapsed or the last row is done).
  template <bool kEveryStep>
  [[gnu::always_inline]] inline bool step(const Consts& c) {
    const int64_t left = left_;  // the rows after this one
    const M win = left >= 15 ? ~M{0} : window(rows_ - left);
    if (row<kEveryStep>(rows_ - left, win, c)) {
      collapsed_ = true;
      return true;
    }
    left_ = left - 1;
    return left == 0;
  }

  // One row; true when the band collapsed.  `win`: the lanes inside the windows.
  template <bool kEveryStep = false>
  [[gnu::always_inline]] inline bool row(int64_t t, M win, const Consts& c) {
    // Row t pairs query letter q_row + dir j with subject letter s_row on diagonal -j, and q_row with
    // s_row + dir j on diagonal +j (q_row = a + t - 1 or a - t, s_row alike: q_ and s_ point at them
    // and move on by one letter a row).
    const uint8_t* q = q_;
    const uint8_t* s = s_;
    q_ = q + kDir;
    s_ = s + kDir;
    const __m256i idx = letters2<kDir>(q, s);
    const __m256i tables = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(ns_->by_query[*q]),
                                               reinterpret_cast<const __m128i*>(ns_->by_subject[*s]));
    const Z scores = _mm512_cvtepi8_epi16(_mm256_shuffle_epi8(tables, idx));
    const Z h = _mm512_mask_adds_epi16(c.neg, win, _mm512_max_epi16(e_, hp_), scores);

    if constexpr (kTrack) {
      if (t - block_ > 32767) [[unlikely]] {
        settle();
        lane_best_ = splat(static_cast<int>(std::min<int64_t>(top_, 8000)));
        lane_row_ = _mm512_setzero_si512();
        block_ = t - 1;
      }
      const M above = _mm512_mask_cmpgt_epi16_mask(edges_, h, lane_best_);
      lane_best_ = _mm512_mask_mov_epi16(lane_best_, above, h);
      lane_row_ = _mm512_mask_mov_epi16(lane_row_, above, _mm512_set1_epi16(static_cast<int16_t>(t - block_)));
    }

    // X-drop trimming of the edges (lane j is trimmed with all lanes beyond it): only where an edge
    // cell is dead (H and Hprev below -bound) does an edge move.
    const M below = _mm512_cmpgt_epi16_mask(negbound_, h);
    const M dead = below & below_prev_;
    below_prev_ = below;
    if (dead & edge_cells_) [[unlikely]] {
      const uint32_t alive = ~static_cast<uint32_t>(dead);
      const int tl = trimmed(alive, jl_), tr = trimmed(alive >> 16, jr_);
      if (tl == 0 && tr == 0) return true;
      set_edges(tl, tr);
    }

    // Gap scores for the next row, with the trimmed edges: on each side the term from the inner
    // cell of this row and, below the edge, those from the outer cell (formed from the previous
    // row, off the chain from h); the starting diagonal takes the outer terms of both sides (its
    // inner lane receives the other side's); then the running maximum from the starting diagonal
    // outwards.  Lanes beyond the edges give minus infinity to the outer terms.
    const Z out = _mm512_mask_max_epi16(c.neg, edges_, _mm512_adds_epi16(hp_, c.out_open),
                                        _mm512_adds_epi16(e_, c.out_ext));
    const Z outer = _mm512_permutex2var_epi16(out, c.outer_idx, c.neg);
    const Z inner = _mm512_permutex2var_epi16(_mm512_adds_epi16(h, c.h_open), c.inner_idx, out);
    const Z g = _mm512_mask_max_epi16(inner, outer_mask_, inner, outer);
    e_ = _mm512_adds_epi16(prefix_max(g, kEveryStep ? every_step_reach() : reach_, c.last_idx, c.neg), c.ramp);
    hp_ = h;
    return false;
  }

  // The reach the running maximum is taken to in a row with every step: all 15 lanes of each side,
  // or lanes 0 .. 7 while no edge passes lane 7 in an extension (whose band keeps its width
  // delta + 1 on both sides, so that this branch goes the same way in every row of a run).
  [[gnu::always_inline]] inline int every_step_reach() const { return kTrack && reach_ < 8 ? 7 : 15; }

  // The call's answer after a collapse or its last row: false when the end diagonal's value cannot
  // be told apart from minus infinity (the call is left to the caller, nothing changed).
  [[gnu::always_inline]] inline bool finish(int64_t target, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t& result) {
    if (collapsed_) {
      result = -bound_;
    } else {
      const int lane = static_cast<int>(target < 0 ? -target : target);
      if (lane > (target < 0 ? jl_ : jr_)) {
        result = kNeg;  // the end diagonal was trimmed away
      } else {
        const int at = target < 0 ? lane : 16 + lane;
        const int16_t end = std::max(lane_of(e_, at), lane_of(hp_, at));
        if (end < -16000) return false;
        result = end;
      }
    }
    settle();
    if (kTrack && top_ > best) best = top_, pos1 = at1_, pos2 = at2_;
    return true;
  }

  // A collapse seen by the caller's own loop over row().
  void collapse() { collapsed_ = true; }

 private:
  [[gnu::always_inline]] inline void set_edges(int l, int r) {
    jl_ = l;
    jr_ = r;
    reach_ = std::max(l, r);
    edges_ = sides(l, r);
    outer_mask_ = sides(l - 1, r - 1);
    edge_cells_ = static_cast<M>((l > 0 ? uint32_t{1} << l : 0u) | (r > 0 ? uint32_t{1} << (16 + r) : 0u));
  }

  [[gnu::always_inline]] inline void settle() {
    if constexpr (kTrack) {
      const int m = hmax(lane_best_);
      if (m <= top_) return;
      const M holds = _mm512_cmpeq_epi16_mask(lane_best_, splat(m));
      const int r = 32767 - hmax(_mm512_mask_blend_epi16(holds, splat(0), _mm512_sub_epi16(splat(32767), lane_row_)));
      const uint32_t on = holds & _mm512_cmpeq_epi16_mask(lane_row_, splat(r));
      const uint32_t onL = on & 0xFFFFu, onR = on >> 16;
      // upwards: the low side from its outermost lane in, then the high side from lane 1 out;
      // downwards the mirror image.
      const uint32_t first = upwards_ ? onL : onR, second = (upwards_ ? onR : onL) & ~1u;
      const bool in_first = first != 0;
      const int j = in_first ? 31 - __builtin_clz(first) : __builtin_ctz(second);
      const bool low = in_first == upwards_;  // the cell lies on the side k <= 0
      top_ = m;
      narrow_cell_position<kRight>(a_, b_, block_ + r, j, low, at1_, at2_);
    }
  }

  const NarrowScores* ns_ = nullptr;
  const uint8_t* q_ = nullptr;  // the letters of the next row
  const uint8_t* s_ = nullptr;
  int64_t a_ = 0, b_ = 0, g1_ = 0, g2_ = 0, rows_ = 0, left_ = 0;
  int bound_ = 0;
  Z negbound_ = _mm512_setzero_si512(), hp_ = _mm512_setzero_si512(), e_ = _mm512_setzero_si512();
  bool upwards_ = false, collapsed_ = false;
  // The edges jl, jr and the masks that follow from them, made again only when an edge moves.
  int jl_ = 0, jr_ = 0, reach_ = 0;
  M edges_ = 0, outer_mask_ = 0, edge_cells_ = 0;  // lanes 0 .. edge, below the edges, the edge lanes
  M below_prev_ = 0;
  int64_t top_ = 0, at1_ = 0, at2_ = 0, block_ = 0;
  Z lane_best_ = _mm512_setzero_si512(), lane_row_ = _mm512_setzero_si512();
};

// The letters of a call's windows all below 16.
template <bool kRight>
inline bool letters_ok(const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject, int64_t b, int64_t g2) {
  return codes_below_16(query + (kRight ? a : a - g1), g1) && codes_below_16(subject + (kRight ? b : b - g2), g2);
}

}  // namespace

template <bool kRight, bool kTrack>
bool banded_narrow_avx512(const NarrowScores& ns, const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject,
                          int64_t b, int64_t g2, int nl, int nr, int open, int ext, int bound, int64_t target,
                          int64_t& best, int64_t& pos1, int64_t& pos2, int64_t& result) {
  if (!letters_ok<kRight>(query, a, g1, subject, b, g2)) return false;
  const Consts c(open, ext);
  Programme<kRight, kTrack> p;
  p.start(ns, query, a, g1, subject, b, g2, nl, nr, bound, best, pos1, pos2, c);
  const int64_t rows = p.rows(), full_rows = p.full_rows();
  bool collapsed = false;
  for (int64_t t = 1; t <= full_rows && !collapsed; ++t) collapsed = p.row(t, ~M{0}, c);
  for (int64_t t = std::max<int64_t>(full_rows + 1, 1); t <= rows && !collapsed; ++t) collapsed = p.row(t, p.window(t), c);
  if (collapsed) p.collapse();
  return p.finish(target, best, pos1, pos2, result);
}

namespace {

// kLanes calls in flight: each lane steps its call one row at a time, and a lane whose call is over
// gives its answer and takes the next call of the batch.
template <bool kRight, bool kTrack, int kLanes>
void run_lanes(const NarrowScores& ns, const Consts& c, NarrowJob* jobs, int n) {
  static_assert(kLanes >= 1 && kLanes <= 4);
  // The lanes are separate objects (not an array), so that the compiler keeps their rows in
  // registers.
  using P = Programme<kRight, kTrack>;
  P p0, p1, p2, p3;
  NarrowJob *j0 = nullptr, *j1 = nullptr, *j2 = nullptr, *j3 = nullptr;
  int next = 0, live = 0;
  auto load = [&](P& p, NarrowJob*& job) __attribute__((always_inline)) {
    while (next < n) {
      NarrowJob& j = jobs[next++];
      NarrowCall& x = *j.call;
      if (letters_ok<kRight>(x.query, x.a, x.window1, x.subject, x.b, x.window2)) {
        p.start(ns, x.query, x.a, x.window1, x.subject, x.b, x.window2, j.nl, j.nr, j.bound, x.best, x.pos1, x.pos2,
                c);
        job = &j;
        return 1;
      }
      x.taken = false;
    }
    job = nullptr;
    return 0;
  };
  auto lane = [&](P& p, NarrowJob*& job) __attribute__((always_inline)) {
    if (job && p.template step<true>(c)) [[unlikely]] {
      NarrowCall& x = *job->call;
      x.taken = p.finish(x.target, x.best, x.pos1, x.pos2, x.result);
      live -= 1 - load(p, job);
    }
  };
  live += load(p0, j0);
  if constexpr (kLanes > 1) live += load(p1, j1);
  if constexpr (kLanes > 2) live += load(p2, j2);
  if constexpr (kLanes > 3) live += load(p3, j3);
  while (live > 0) {
    lane(p0, j0);
    if constexpr (kLanes > 1) lane(p1, j1);
    if constexpr (kLanes > 2) lane(p2, j2);
    if constexpr (kLanes > 3) lane(p3, j3);
  }
}

}  // namespace

template <bool kRight, bool kTrack>
void banded_narrow_avx512_batch(const NarrowScores& ns, int open, int ext, NarrowJob* jobs, int n) {
  const Consts c(open, ext);
  if (n >= 4)
    run_lanes<kRight, kTrack, 4>(ns, c, jobs, n);
  else if (n == 3)
    run_lanes<kRight, kTrack, 3>(ns, c, jobs, n);
  else if (n == 2)
    run_lanes<kRight, kTrack, 2>(ns, c, jobs, n);
  else if (n == 1) {  // alone: the single call's loops
    NarrowCall& x = *jobs[0].call;
    x.taken = banded_narrow_avx512<kRight, kTrack>(ns, x.query, x.a, x.window1, x.subject, x.b, x.window2, jobs[0].nl,
                                                   jobs[0].nr, open, ext, jobs[0].bound, x.target, x.best, x.pos1,
                                                   x.pos2, x.result);
  }
}

void banded_narrow_avx512_pair(const NarrowScores& ns, int open, int ext, const NarrowJob& left,
                               const NarrowJob& right) {
  NarrowCall& l = *left.call;
  NarrowCall& r = *right.call;
  const bool l_ok = letters_ok<false>(l.query, l.a, l.window1, l.subject, l.b, l.window2);
  const bool r_ok = letters_ok<true>(r.query, r.a, r.window1, r.subject, r.b, r.window2);
  if (!l_ok || !r_ok) {
    l.taken = l_ok && banded_narrow_avx512<false, true>(ns, l.query, l.a, l.window1, l.subject, l.b, l.window2, left.nl,
                                                        left.nr, open, ext, left.bound, l.target, l.best, l.pos1,
                                                        l.pos2, l.result);
    r.taken = r_ok && banded_narrow_avx512<true, true>(ns, r.query, r.a, r.window1, r.subject, r.b, r.window2,
                                                       right.nl, right.nr, open, ext, right.bound, r.target, r.best,
                                                       r.pos1, r.pos2, r.result);
    return;
  }
  const Consts c(open, ext);
  Programme<false, true> pl;
  Programme<true, true> pr;
  pl.start(ns, l.query, l.a, l.window1, l.subject, l.b, l.window2, left.nl, left.nr, left.bound, l.best, l.pos1, l.pos2,
           c);
  pr.start(ns, r.query, r.a, r.window1, r.subject, r.b, r.window2, right.nl, right.nr, right.bound, r.best, r.pos1,
           r.pos2, c);
  bool l_done = false, r_done = false;
  while (!l_done && !r_done) {
    l_done = pl.step<true>(c);
    r_done = pr.step<true>(c);
  }
  while (!l_done) l_done = pl.step<false>(c);
  while (!r_done) r_done = pr.step<false>(c);
  l.taken = pl.finish(l.target, l.best, l.pos1, l.pos2, l.result);
  r.taken = pr.finish(r.target, r.best, r.pos1, r.pos2, r.result);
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
template void banded_narrow_avx512_batch<true, false>(const NarrowScores&, int, int, NarrowJob*, int);
template void banded_narrow_avx512_batch<true, true>(const NarrowScores&, int, int, NarrowJob*, int);
template void banded_narrow_avx512_batch<false, true>(const NarrowScores&, int, int, NarrowJob*, int);

}  // namespace dorv
