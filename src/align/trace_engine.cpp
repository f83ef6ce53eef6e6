#include "align/trace_engine.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/messages.h"

namespace dorv {

namespace {

// Per-thread work space: both layers in one block, the traceback record and the text-order ops.
struct TraceWork {
  int64_t* cells = nullptr;  // mt then in, `rows * width` cells each
  std::size_t cells_cap = 0;
  int32_t* bk = nullptr;
  std::size_t bk_cap = 0;
  uint8_t* ops = nullptr;
  std::size_t ops_cap = 0;

  void release() {
    std::free(cells);
    std::free(bk);
    std::free(ops);
    cells = nullptr;
    bk = nullptr;
    ops = nullptr;
    cells_cap = bk_cap = ops_cap = 0;
  }
  ~TraceWork() { release(); }
};

thread_local TraceWork t_work;
thread_local std::vector<const char*>* t_warning_sink = nullptr;
thread_local int64_t t_warning_count = 0;

void trace_warn(const char* text) {
  ++t_warning_count;
  if (t_warning_sink)
    t_warning_sink->push_back(text);
  else
    warn(text);
}

// Blocks above this many cells are given back after the stretch that needed them.
constexpr std::size_t kKeepCells = std::size_t{1} << 23;

void reserve_cells(TraceWork& w, int64_t rows, int64_t width) {
  unsigned __int128 need = static_cast<unsigned __int128>(rows) * static_cast<unsigned __int128>(width) * 2u;
  if (need * 8u > static_cast<unsigned __int128>(SIZE_MAX / 2)) alloc_error("itable", "int_directtable");
  std::size_t n = static_cast<std::size_t>(need);
  if (n <= w.cells_cap) return;
  std::free(w.cells);
  w.cells = static_cast<int64_t*>(std::malloc(n * sizeof(int64_t)));
  if (!w.cells) {
    w.cells_cap = 0;
    alloc_error("itable", "int_directtable");
  }
  w.cells_cap = n;
}

void reserve_ops(TraceWork& w, int64_t letters, bool with_bk, const char* bk_function) {
  std::size_t n = static_cast<std::size_t>(letters) + 1;
  if (with_bk && n > w.bk_cap) {
    std::free(w.bk);
    w.bk = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
    if (!w.bk) {
      w.bk_cap = 0;
      alloc_error("bk", bk_function);
    }
    w.bk_cap = n;
  }
  if (n > w.ops_cap) {
    std::free(w.ops);
    w.ops = static_cast<uint8_t*>(std::malloc(n));
    if (!w.ops) {
      w.ops_cap = 0;
      alloc_error("bk", bk_function);
    }
    w.ops_cap = n;
  }
}

// Geometry of one stretch.  Coordinates (l, s): letters consumed on the longer side and on the
// shorter side (the query is the longer side when n1 >= n2).  Cell (l, s) sits in row min(l, s) at
// index e + l - s of a row of `width` cells.
struct Stretch {
  const uint8_t* query;
  const uint8_t* subject;
  int64_t p1, p2;
  int64_t n_long, n_short;
  int64_t e, width;
  bool query_long;
  bool left;
  bool same_text;
  const int64_t (*matrix)[32];
  int64_t open, ext;
  int64_t* mt;
  int64_t* in;

  // Query and subject positions compared by cell (l, s), l, s >= 1.
  void letters(int64_t l, int64_t s, int64_t* a, int64_t* b) const {
    int64_t i = query_long ? l : s;
    int64_t j = query_long ? s : l;
    if (left) {
      *a = p1 - i;
      *b = p2 - j;
    } else {
      *a = p1 + i - 1;
      *b = p2 + j - 1;
    }
  }
  int64_t sigma(int64_t a, int64_t b) const { return matrix[query[a]][subject[b]]; }
  int64_t& M(int64_t row, int64_t idx) const { return mt[row * width + idx]; }
  int64_t& I(int64_t row, int64_t idx) const { return in[row * width + idx]; }
};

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

void fill_layers(const Stretch& st) {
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
      pair_cells<true>(mr, mp, ip, e, hi, query, a_row, dir, subject[b_row], b_row, same, matrix);
      pair_cells<false>(mr, mp, ip, lo, e - 1, subject, s0 + from_lo, -dir, query[a_row], a_row, same, matrix);
    } else {
      pair_cells<false>(mr, mp, ip, e, hi, subject, b_row, dir, query[a_row], a_row, same, matrix);
      pair_cells<true>(mr, mp, ip, lo, e - 1, query, q0 + from_lo, -dir, subject[b_row], b_row, same, matrix);
    }

    // Gap layer: P gives back a letter of the longer side (index - 1), Q one of the shorter side
    // (index + 1).  The centre reads both from the previous row; on the side d > 0 P lies in this
    // row, on the side d < 0 Q does, so each side is swept outwards from the centre.  A
    // predecessor outside the band is left out.
    // The gap score of the neighbour nearer the centre is carried in a register along each sweep.
    {
      int64_t* __restrict gi = ir;
      const int64_t* __restrict gm = mr;
      const int64_t* __restrict pm = mp;
      const int64_t* __restrict pi = ip;
      const int64_t centre =
          std::max(std::max(pm[e - 1] + open, pi[e - 1] + ext), std::max(pm[e + 1] + open, pi[e + 1] + ext));
      gi[e] = centre;
      int64_t run = centre;
      const int64_t hi_in = std::min(hi, width - 2);
      for (int64_t idx = e + 1; idx <= hi_in; ++idx) {
        run = std::max(std::max(gm[idx - 1] + open, run + ext), std::max(pm[idx + 1] + open, pi[idx + 1] + ext));
        gi[idx] = run;
      }
      if (hi == width - 1 && hi > e) gi[hi] = std::max(gm[hi - 1] + open, gi[hi - 1] + ext);
      run = centre;
      const int64_t lo_in = std::max<int64_t>(lo, 1);
      for (int64_t idx = e - 1; idx >= lo_in; --idx) {
        run = std::max(std::max(pm[idx - 1] + open, pi[idx - 1] + ext), std::max(gm[idx + 1] + open, run + ext));
        gi[idx] = run;
      }
      if (lo == 0 && lo < e) gi[0] = std::max(gm[1] + open, gi[1] + ext);
    }
  }
}

// Traceback from cell (l, s) in the given state (true = pair state) toward the border row; l and s
// follow the walk.  Each op found is passed to emit(op).  Returns false after warning 1 or 2.
template <class Emit>
bool walk_back(const Stretch& st, int64_t& l, int64_t& s, bool pair_state, const TraceNames& names,
               TraceVariant variant, Emit&& emit) {
  const int64_t open = st.open, ext = st.ext;
  const int op_open_long = st.query_long ? 3 : 4, op_open_short = st.query_long ? 4 : 3;
  const int op_ext_long = st.query_long ? 5 : 6, op_ext_short = st.query_long ? 6 : 5;
  while (l > 0 && s > 0) {
    const int64_t r = std::min(l, s);
    const int64_t idx = st.e + l - s;
    if (pair_state) {
      int64_t a, b;
      st.letters(l, s, &a, &b);
      const int64_t sc = st.sigma(a, b);
      const int64_t m = st.M(r, idx);
      if (m == sc + st.M(r - 1, idx)) {
        emit(1);
      } else if (m == sc + st.I(r - 1, idx)) {
        emit(2);
        pair_state = false;
      } else {
        trace_warn(names.warning[variant][0]);
        return false;
      }
      --l;
      --s;
    } else {
      const int64_t v = st.I(r, idx);
      const bool has_p = idx >= 1, has_q = idx + 1 < st.width;
      const int64_t rp = std::min(l - 1, s), rq = std::min(l, s - 1);
      if (has_p && v == st.M(rp, idx - 1) + open) {
        emit(op_open_long);
        pair_state = true;
        --l;
      } else if (has_q && v == st.M(rq, idx + 1) + open) {
        emit(op_open_short);
        pair_state = true;
        --s;
      } else if (has_p && v == st.I(rp, idx - 1) + ext) {
        emit(op_ext_long);
        --l;
      } else if (has_q && v == st.I(rq, idx + 1) + ext) {
        emit(op_ext_short);
        --s;
      } else {
        trace_warn(names.warning[variant][1]);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

void trace_release_work() { t_work.release(); }

void trace_set_warning_sink(std::vector<const char*>* sink) { t_warning_sink = sink; }

int64_t trace_warning_count() { return t_warning_count; }

int64_t trace_stretch(const Scoring& sc, TraceVariant variant, const Text& query, int64_t p1, int64_t n1,
                      const Text& subject, int64_t p2, int64_t n2, const TraceNames& names, const uint8_t** ops) {
  TraceWork& w = t_work;
  *ops = w.ops;
  if (n1 < 0 || n2 < 0) return 0;
  if (variant == kTraceLeft && (n1 == 0 || n2 == 0)) return 0;
  if (n1 == 0 && n2 == 0) return 0;

  Stretch st;
  st.query = query.data;
  st.subject = subject.data;
  st.matrix = sc.matrix;
  st.open = sc.gap_open;
  st.ext = sc.gap_ext;
  st.p1 = p1;
  st.p2 = p2;
  st.query_long = n1 >= n2;
  st.n_long = std::max(n1, n2);
  st.n_short = std::min(n1, n2);
  st.left = variant == kTraceLeft;
  st.same_text = same_text(query, subject);
  st.e = sc.delta + 1;
  const int64_t D = st.n_long - st.n_short;
  if (variant == kTraceBetween) {
    st.width = D + 2 * st.e + 1;
  } else {
    st.width = 2 * st.e + 1;
    if (D > st.e) return 0;  // far end outside the band
  }
  const int64_t rows = st.n_short + 1;
  reserve_cells(w, rows, st.width);
  reserve_ops(w, n1 + n2, variant != kTraceLeft, names.bk_function[variant]);
  *ops = w.ops;
  st.mt = w.cells;
  st.in = w.cells + rows * st.width;
  fill_layers(st);

  const int64_t far_idx = st.e + D;
  const bool far_pair = st.M(st.n_short, far_idx) >= st.I(st.n_short, far_idx);
  const int op_open_long = st.query_long ? 3 : 4, op_open_short = st.query_long ? 4 : 3;
  const int op_ext_long = st.query_long ? 5 : 6, op_ext_short = st.query_long ? 6 : 5;
  int64_t count = 0;

  if (variant == kTraceLeft) {
    // The outer column first, then toward the anchor: already text order.
    uint8_t* out = w.ops;
    out[count++] = 1;
    int64_t l = st.n_long - 1, s = st.n_short - 1;
    bool ok = walk_back(st, l, s, far_pair, names, variant, [&](int op) { out[count++] = static_cast<uint8_t>(op); });
    if (ok) {
      // Letters left on one side at the border row: one gap run whose opening is next to the anchor.
      const int64_t g = l + s;
      if (g > 0) {
        const int ext_op = l > 0 ? op_ext_long : op_ext_short;
        const int open_op = l > 0 ? op_open_long : op_open_short;
        for (int64_t k = 1; k < g; ++k) out[count++] = static_cast<uint8_t>(ext_op);
        out[count++] = static_cast<uint8_t>(open_op);
      }
    }
    if (w.cells_cap > kKeepCells) {
      std::free(w.cells);
      w.cells = nullptr;
      w.cells_cap = 0;
    }
    return count;
  }

  int32_t* bk = w.bk;
  bk[0] = far_pair ? 1 : 2;
  int64_t nb = 0;
  int64_t l = st.n_long, s = st.n_short;
  bool ok = walk_back(st, l, s, far_pair, names, variant, [&](int op) { bk[++nb] = op; });
  if (w.cells_cap > kKeepCells) {
    std::free(w.cells);
    w.cells = nullptr;
    w.cells_cap = 0;
  }
  if (!ok) return 0;
  const int64_t g = l + s;
  if (g > 0) {
    const int ext_op = l > 0 ? op_ext_long : op_ext_short;
    const int open_op = l > 0 ? op_open_long : op_open_short;
    for (int64_t k = 1; k < g; ++k) bk[++nb] = ext_op;
    bk[++nb] = open_op;
  }
  // Replay in text order from the anchor until both ends are reached.
  int64_t a = p1, b = p2;
  const int64_t end1 = p1 + n1, end2 = p2 + n2;
  for (int64_t k = nb; k >= 1; --k) {
    if (a >= end1 && b >= end2) break;
    const int32_t op = bk[k];
    if (op < 1 || op > 6) {
      trace_warn(names.warning[variant][2]);
      continue;
    }
    w.ops[count++] = static_cast<uint8_t>(op);
    trace_advance(op, a, b);
  }
  return count;
}

}  // namespace dorv
