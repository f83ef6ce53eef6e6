// The per-hit step of the scanning engine, inlined into the scan loop (see scan_engine.h).
//
// seed_hit<K>(h, q_end, s_start, span): one seed occurrence whose query word ends at q_end
// (exclusive) and whose subject word is [s_start, s_start + span).  Constant work per hit apart
// from the walk along the chain from the tuple named on the reached diagonal; allocates only the
// tuples and tuple lists it keeps.
// ungapped_xdrop(): the -c 1 extension in both directions from the hit's end; returns the summed
// best scores and the subject extent [left, right).
#pragma once
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/records.h"
#include "hits/records_ops.h"
#include "hits/scan_engine.h"

namespace dorv {

namespace scan_detail {

inline void note_diag(DiagTables& t, int64_t d) {
  if (t.nb_used < kUsedDiagCapacity) t.used[t.nb_used++] = d;
}

inline void append_chain(Feature* f, Tuple* first) {
  TupleList* tl = CreateTupleList("_tl_tmp");
  tl->first = first;
  f->tl_last->next = tl;
  f->tl_last = tl;
}

// Whether one of the n 32-bit cells c[0 .. n - 1] (the diagonals d - delta, d - delta + 1, ...,
// n = max(2 * delta + 1, 4)) holds an end that reaches a hit: end >= near on diagonals at or below
// d, end >= near + (dd - d) above it (the query side of the reach), given near >= 0 (an empty
// cell, -1, never reaches).  up[j] is max(0, j - delta) for the 2 * delta + 1 diagonals of the
// neighbourhood and 2^30 (never reached, as every end is below 2^30) for the lanes after them.
// Groups of four cells; the last group ends at cell n - 1 (overlapping the one before it), so no
// cell after the neighbourhood is loaded and its memory line need not be fetched.
inline bool any_cell_reaches(const int32_t* c, const int32_t* up, int64_t n, int64_t near) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi32(static_cast<int32_t>(near - 1));
  auto group = [&](int64_t g) {
    const __m128i end = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + g)), 1);
    const __m128i thr = _mm_add_epi32(below, _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + g)));
    return _mm_cmpgt_epi32(end, thr);
  };
  __m128i any = group(n - 4);
  for (int64_t g = 0; g + 4 < n; g += 4) any = _mm_or_si128(any, group(g));
  return _mm_movemask_epi8(any) != 0;
#else
  for (int64_t j = 0; j < n; ++j)
    if ((c[j] >> 1) >= near + up[j]) return true;
  return false;
#endif
}

}  // namespace scan_detail

// Cells of padding before and after the position table (-1, never written): any_cell_reaches reads
// those after it, the scan loop's prefetches may name those on either side.
inline constexpr int64_t kCellPadding = 16;

// The position cells of the tables, by width.
template <class Cell>
inline Cell* cells_of(const DiagTables& t) {
  if constexpr (sizeof(Cell) == 4)
    return t.pos32;
  else
    return t.pos;
}

// Ungapped X-drop extension of a hit ending at (q_end, s_end): right from the end, left from the
// letter before it (the seed's own letters included).  Stops when the score falls below
// -X - best (not best - X) or at a text edge.  left and right start at s_end.
inline int64_t ungapped_xdrop(const uint8_t* query, int64_t Lq, const uint8_t* subject, int64_t Ls,
                              const int64_t (*M)[32], int64_t X, int64_t q_end, int64_t s_end, int64_t* left_out,
                              int64_t* right_out) {
  int64_t best_right = 0, right = s_end;
  if (q_end < Lq && s_end < Ls) {
    int64_t i = q_end, j = s_end, score = 0;
    for (;;) {
      score += M[query[i]][subject[j]];
      if (score > best_right) {
        best_right = score;
        right = j + 1;
      } else if (score < -X - best_right) {
        break;
      }
      if (i + 1 >= Lq || j + 1 >= Ls) break;
      ++i;
      ++j;
    }
  }
  int64_t best_left = 0, left = s_end;
  if (q_end >= 1 && s_end >= 1) {
    int64_t i = q_end - 1, j = s_end - 1, score = 0;
    for (;;) {
      score += M[query[i]][subject[j]];
      if (score > best_left) {
        best_left = score;
        left = j;
      } else if (score < -X - best_left) {
        break;
      }
      if (i == 0 || j == 0) break;
      --i;
      --j;
    }
  }
  *left_out = left;
  *right_out = right;
  return best_left + best_right;
}

// The cells of one width.  64-bit cells hold the subject end itself and the tuple table is kept
// exactly (a hit that waits clears its entry).  32-bit cells hold 2 * end + v, where v = 1 says that
// the tuple table's entry of the diagonal was written since the cell last said v = 0: a hit that waits
// then writes only its position cell, and the tuple entry counts as empty without being touched
// (a stale entry is never followed; the builder's release of the entries only compares them).
// Both widths give every decision and every tuple the same.
template <class Cell>
struct DiagCells {
  static constexpr bool kFlagged = sizeof(Cell) == 4;
  Cell* pos;
  Tuple** ptr;

  int64_t end_at(int64_t slot) const {
    const int64_t c = pos[slot];
    return kFlagged ? c >> 1 : c;  // -1 stays -1
  }
  Tuple* tuple_at(int64_t slot) const {
    if constexpr (kFlagged) {
      const int64_t c = pos[slot];
      return c >= 0 && (c & 1) ? ptr[slot] : nullptr;
    } else {
      return ptr[slot];
    }
  }
  void set_tuple(int64_t slot, Tuple* tp) {
    ptr[slot] = tp;
    if constexpr (kFlagged) pos[slot] = static_cast<Cell>(pos[slot] | 1);
  }
  // Records a hit ending at `end`: with `tp` as the diagonal's tuple, or keeping the entry it has.
  void set_end(int64_t slot, int64_t end, Tuple* tp) {
    ptr[slot] = tp;
    pos[slot] = static_cast<Cell>(kFlagged ? 2 * end + 1 : end);
  }
  void set_end_keep(int64_t slot, int64_t end) {
    if constexpr (kFlagged) {
      const int64_t c = pos[slot];
      pos[slot] = static_cast<Cell>(2 * end + (c >= 0 ? (c & 1) : 0));
    } else {
      pos[slot] = static_cast<Cell>(end);
    }
  }
  // A hit that waits: no tuple on the diagonal.
  void set_end_empty(int64_t slot, int64_t end) {
    if constexpr (kFlagged) {
      pos[slot] = static_cast<Cell>(2 * end);
    } else {
      ptr[slot] = nullptr;
      pos[slot] = static_cast<Cell>(end);
    }
  }
};

// The slot of diagonal d in the tables of a scan of kind K with cells of type Cell: a self scan's
// diagonals all lie below the cell count, 32-bit cells come with a modular table (scan_engine.h).
template <ScanKind K, class Cell>
inline int64_t slot_of(const DiagSlots& s, int64_t d) {
  if constexpr (K == ScanKind::kSelf)
    return d;
  else if constexpr (sizeof(Cell) == 4)
    return s.mod32(d);
  else
    return s.of(d);
}

// The diagonal of a hit.
template <ScanKind K>
inline int64_t diagonal_of(const HitScan& h, int64_t q_end, int64_t s_end) {
  return K == ScanKind::kSelf ? s_end - q_end : s_end - q_end + h.Lq;
}

// seed_hit with the slot of the hit's diagonal already known (sd = slot_of<K, Cell>(diagonal)).
template <ScanKind K, class Cell = int64_t>
[[gnu::always_inline]] inline void seed_hit_at(HitScan& h, int64_t q_end, int64_t s_start, int64_t span, int64_t sd) {
  Feature* f = h.f;
  DiagTables& t = h.tab;
  DiagCells<Cell> cells{cells_of<Cell>(t), t.ptr};
  const int64_t s_end = s_start + span;
  const int64_t d = diagonal_of<K>(h, q_end, s_end);
  ++f->counts.nb_single_hits;

  // 1. Reach test: this diagonal first, then the neighbours -1, +1, -2, +2, ... clamped into the
  //    diagonals possible at this position.
  int64_t reached = -1, P = -1, slot_reached = -1;
  if (h.delta >= 0) {
    const int64_t lo = K == ScanKind::kSelf ? 0 : s_end;
    const int64_t hi = K == ScanKind::kSelf ? s_start : s_start + h.Lq;
    const int64_t near = s_end - h.rho;
    const int64_t qnear = s_end - d - h.rho;
    int64_t p = cells.end_at(sd);
    int64_t sr = sd;  // slot of the reached diagonal
    if (p >= 0 && p >= near && p - d >= qnear) {
      reached = d;
      P = p;
    } else {
      // 32-bit cells: one look at the whole neighbourhood first, where its slots do not wrap; most
      // hits find nothing there.
      bool maybe = true;
      if constexpr (DiagCells<Cell>::kFlagged) {
        if (h.reach_vector && near >= 0 && d - h.delta >= lo && d + h.delta <= hi) {
          const int64_t base = sd >= h.delta ? sd - h.delta : sd - h.delta + static_cast<int64_t>(t.slots.cells);
          if (base + 2 * h.delta < static_cast<int64_t>(t.slots.cells))
            maybe = scan_detail::any_cell_reaches(cells.pos + base, h.reach_up_cells, h.reach_cells, near);
        }
      }
      const int64_t n = maybe ? 2 * h.delta : 0;
      for (int64_t j = 1; j <= n; ++j) {
        int64_t dd = d + h.shift[j];
        if (dd < lo) dd = lo;
        if (dd > hi) dd = hi;
        const int64_t sdd = slot_of<K, Cell>(t.slots, dd);
        p = cells.end_at(sdd);
        if (p >= 0 && p >= near && p - dd >= qnear) {
          reached = dd;
          sr = sdd;
          P = p;
          break;
        }
      }
    }
    if (reached >= 0) slot_reached = sr;
  }

  if (reached >= 0) {
    // 2. Join the chain of the reached diagonal (starting one for the earlier hit if needed).
    Tuple* tp = cells.tuple_at(slot_reached);
    if (!tp) {
      tp = CreateTuple(P, reached, h.min_span);
      scan_detail::append_chain(f, tp);
      ++f->counts.nb_chains_built;
      cells.set_tuple(slot_reached, tp);
    }
    Tuple* u = tp;
    Tuple* last = tp;
    for (; u; u = u->next) {
      last = u;
      if (u->diag == d && s_end - u->end <= span + 1) break;
    }
    if (u) {
      if (s_end - u->end < 0) return;  // inside a run an extension already pushed past this hit
      u->size += s_end - u->end;
      u->end = s_end;
      cells.set_end_keep(sd, s_end);
    } else {
      Tuple* nt = CreateTuple(s_end, d, span);
      last->next = nt;
      cells.set_end(sd, s_end, nt);
    }
    if constexpr (K == ScanKind::kSecond) scan_detail::note_diag(t, d);
    return;
  }

  if (h.hit_criterion == 1) {
    // 4. One-hit criterion: ungapped extension unless the guard sends the hit to wait.
    const int64_t g = K == ScanKind::kSecond ? s_end : s_start;
    const int64_t prev = cells.end_at(sd);
    if (!(prev >= 0 && prev >= g - h.rho)) {
      int64_t left = 0, right = 0;
      const int64_t best =
          ungapped_xdrop(h.query, h.Lq, h.subject, h.Ls, h.matrix, h.xdrop, q_end, s_end, &left, &right);
      ++f->counts.nb_single_hit_tests;
      if (best > f->min_score) {
        ++f->counts.nb_single_hit_exts;
        ++f->counts.nb_chains_built;
        Tuple* nt = CreateTuple(right, d, right - left);
        cells.set_end(sd, right, nt);
        scan_detail::append_chain(f, nt);
        if constexpr (K == ScanKind::kSecond) scan_detail::note_diag(t, d);
        return;
      }
    }
  }

  // 3. No chain within reach: the hit waits for a second one.
  cells.set_end_empty(sd, s_end);
  if constexpr (K == ScanKind::kSecond) scan_detail::note_diag(t, d);
}

template <ScanKind K, class Cell = int64_t>
[[gnu::always_inline]] inline void seed_hit(HitScan& h, int64_t q_end, int64_t s_start, int64_t span) {
  seed_hit_at<K, Cell>(h, q_end, s_start, span, slot_of<K, Cell>(h.tab.slots, diagonal_of<K>(h, q_end, s_start + span)));
}

}  // namespace dorv
