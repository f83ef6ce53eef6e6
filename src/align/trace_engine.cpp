#include "align/trace_engine.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "align/trace_fill.h"
#include "common/messages.h"

namespace dorv {

namespace {

using TraceWork = TraceWorkspace;

thread_local TraceWorkspace t_own;
thread_local TraceWorkspace* t_bound = nullptr;

void trace_warn(const char* text) {
  TraceWorkspace& w = trace_workspace();
  ++w.warning_count;
  if (w.warning_sink)
    w.warning_sink->push_back(text);
  else
    warn(text);
}

// Blocks above this many cells are given back after the stretch that needed them.
constexpr std::size_t kKeepCells = std::size_t{1} << 23;

// The two layers of rows x width cells, with kTracePad cells of slack before and after them.
void reserve_cells(TraceWork& w, int64_t rows, int64_t width) {
  unsigned __int128 need =
      static_cast<unsigned __int128>(rows) * static_cast<unsigned __int128>(width) * 2u + 2u * kTracePad;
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
    w.ops = static_cast<uint8_t*>(std::calloc(n + kTraceOpsSlack, 1));
    if (!w.ops) {
      w.ops_cap = 0;
      alloc_error("bk", bk_function);
    }
    w.ops_cap = n;
  }
}

// Geometry of one stretch (align/trace_fill.h): coordinates (l, s) are the letters consumed on the
// longer side and on the shorter side (the query is the longer side when n1 >= n2); cell (l, s)
// sits in row min(l, s) at index e + l - s of a row of `width` cells.  Cell: the layers' width
// (64 bits, or 32 for the narrow fill).
template <class Cell>
struct Stretch : BasicTraceFill<Cell> {
  // Query and subject positions compared by cell (l, s), l, s >= 1.
  void letters(int64_t l, int64_t s, int64_t* a, int64_t* b) const {
    int64_t i = this->query_long ? l : s;
    int64_t j = this->query_long ? s : l;
    if (this->left) {
      *a = this->p1 - i;
      *b = this->p2 - j;
    } else {
      *a = this->p1 + i - 1;
      *b = this->p2 + j - 1;
    }
  }
  int64_t sigma(int64_t a, int64_t b) const { return this->matrix[this->query[a]][this->subject[b]]; }
  int64_t M(int64_t row, int64_t idx) const { return this->mt[row * this->width + idx]; }
  int64_t I(int64_t row, int64_t idx) const { return this->in[row * this->width + idx]; }
};

// Traceback from cell (l, s) in the given state (true = pair state) toward the border row; l and s
// follow the walk.  Each op found is passed to emit(op).  Returns false after warning 1 or 2.
template <class Cell, class Emit>
bool walk_back(const Stretch<Cell>& st, int64_t& l, int64_t& s, bool pair_state, const TraceNames& names,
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

// The letter codes of the narrow fill (align/trace_fill.h).
void reserve_codes(TraceWork& w, int64_t bytes) {
  const std::size_t n = static_cast<std::size_t>(bytes);
  if (n <= w.codes_cap) return;
  std::free(w.codes);
  w.codes = static_cast<uint8_t*>(std::malloc(n));
  if (!w.codes) {
    w.codes_cap = 0;
    alloc_error("itable", "int_directtable");
  }
  w.codes_cap = n;
}

// The geometry of g over layers of another cell width.
template <class To, class From>
BasicTraceFill<To> with_cells(const BasicTraceFill<From>& g, To* mt, To* in) {
  return BasicTraceFill<To>{g.query,      g.subject, g.p1,        g.p2,     g.n_long, g.n_short, g.e, g.width,
                            g.query_long, g.left,    g.same_text, g.matrix, g.open,   g.ext,     mt,  in};
}

// The traceback of a filled stretch: its columns in text order into the ops buffer (see
// trace_stretch), their count returned.
template <class Cell>
int64_t trace_back(TraceWork& w, const Stretch<Cell>& st, TraceVariant variant, const TraceNames& names, int64_t n1,
                   int64_t n2, const uint8_t** ops) {
  const int64_t D = st.n_long - st.n_short;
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

  // The walk finds the columns from the far end back to the anchor: they are put in the ops
  // buffer from its end down, so they lie in text order when it ends.  Every column consumes a
  // letter of one side at least, and the walk with the gap run at the border consumes n1 and n2
  // letters exactly, so at most n1 + n2 columns come and they are all the stretch's.  (The
  // traceback record bk is still reserved above: the memory a stretch asks for, and the message
  // when it is refused, stay as they were.)
  uint8_t* const end = w.ops + (n1 + n2);
  uint8_t* out = end;
  int64_t l = st.n_long, s = st.n_short;
  bool ok = walk_back(st, l, s, far_pair, names, variant, [&](int op) { *--out = static_cast<uint8_t>(op); });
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
    for (int64_t k = 1; k < g; ++k) *--out = static_cast<uint8_t>(ext_op);
    *--out = static_cast<uint8_t>(open_op);
  }
  *ops = out;
  count = end - out;
  return count;
}

}  // namespace

void TraceWorkspace::release() {
  std::free(cells);
  std::free(bk);
  std::free(ops);
  std::free(codes);
  cells = nullptr;
  bk = nullptr;
  ops = nullptr;
  codes = nullptr;
  cells_cap = bk_cap = ops_cap = codes_cap = 0;
}

TraceWorkspace& trace_workspace() { return t_bound ? *t_bound : t_own; }

TraceWorkspaceBinding::TraceWorkspaceBinding(TraceWorkspace& w) : previous_(t_bound) { t_bound = &w; }

TraceWorkspaceBinding::~TraceWorkspaceBinding() { t_bound = previous_; }

void trace_release_work() { trace_workspace().release(); }

void trace_set_warning_sink(std::vector<const char*>* sink) { trace_workspace().warning_sink = sink; }

int64_t trace_warning_count() { return trace_workspace().warning_count; }

int64_t trace_stretch(const Scoring& sc, TraceVariant variant, const Text& query, int64_t p1, int64_t n1,
                      const Text& subject, int64_t p2, int64_t n2, const TraceNames& names, const uint8_t** ops) {
  TraceWork& w = trace_workspace();
  *ops = w.ops;
  if (n1 < 0 || n2 < 0) return 0;
  if (variant == kTraceLeft && (n1 == 0 || n2 == 0)) return 0;
  if (n1 == 0 && n2 == 0) return 0;

  Stretch<int64_t> st;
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
  if (trace_narrow_fits(sc.trace_kernel, st, sc.trace_scores)) {
    // 32-bit layers in the same block (half the bytes: room for the slack after each layer).
    reserve_codes(w, trace_narrow_code_bytes(st));
    int32_t* mt = reinterpret_cast<int32_t*>(w.cells);
    Stretch<int32_t> nt{with_cells<int32_t>(st, mt, mt + rows * st.width + kTraceNarrowWidth)};
    trace_fill_narrow_avx512(nt, sc.trace_scores, w.codes);
    return trace_back(w, nt, variant, names, n1, n2, ops);
  }
  st.mt = w.cells + kTracePad;
  st.in = st.mt + rows * st.width;
  trace_fill(sc.trace_kernel, st);
  return trace_back(w, st, variant, names, n1, n2, ops);
}

}  // namespace dorv
