/*
 * Decides which calls may run on 16-bit cells and hands those to the AVX2 or AVX-512 programme.
 * prepare_narrow_scores must first fill sc.narrow from the matrix; until it has set ready,
 * narrow_takes turns every call down. The single, batch and pair entries all go through
 * narrow_takes, which checks the bounds and yields the widths of the two band sides. A call that
 * passes can still be declined by the vector programme, for example for a letter of 16 or more, so
 * callers must look at the returned flag or at taken.
 */
#include "align/banded_narrow.h"

#include <algorithm>

namespace dorv {

bool narrow_variant_supported(KernelVariant v) {
  switch (v) {
    case KernelVariant::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KernelVariant::kAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl");
    // A variant without a 16-bit programme counts as unsupported, so ready stays false and the
    // dispatch below sees only kAvx2 or kAvx512.
    default:
      return false;
  }
}

// AVX2 is returned untested; on a processor without it, ready stays false and no call is taken.
KernelVariant default_narrow_variant() {
  return narrow_variant_supported(KernelVariant::kAvx512) ? KernelVariant::kAvx512 : KernelVariant::kAvx2;
}

void prepare_narrow_scores(Scoring& sc, KernelVariant variant) {
  NarrowScores& n = sc.narrow;
  // Starting over drops the tables of an earlier matrix, so the early return below cannot leave an
  // old ready behind.
  n = NarrowScores{};
  n.variant = variant;
  int64_t most = sc.matrix[0][0], least = sc.matrix[0][0];
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 16; ++y) {
      const int64_t v = sc.matrix[x][y];
      if (v < -127 || v > 127) return;
      n.by_query[x][y] = static_cast<int8_t>(v);
      // Stored transposed, so the scores of one fixed subject letter lie side by side and a single
      // byte shuffle can look up 16 query letters.
      n.by_subject[y][x] = static_cast<int8_t>(v);
      most = std::max(most, v);
      least = std::min(least, v);
    }
  n.most = most;
  n.least = least;
  // Set last, once all 256 scores are known to fit a byte.
  n.ready = narrow_variant_supported(variant);
}

namespace {

// The tests every taken call passes (banded_narrow.h), letters below 16 apart (the variants check
// those as they load the windows); on success the sides of the band besides the starting diagonal.
template <bool kRight, bool kTrack>
bool narrow_takes(const Scoring& sc, int64_t a, int64_t window1, int64_t lq, int64_t b, int64_t window2, int64_t ls,
                  bool same, int64_t xbound, int64_t target, int64_t best, int64_t buffer_cells, int& sides_low,
                  int& sides_high) {
  const NarrowScores& n = sc.narrow;
  const int64_t rows = std::min(window1, window2), delta = sc.delta;
  if (!n.ready || rows < 1 || delta < 0) return false;
  // The end diagonal widens only its own side: delta 3 and target 2 give nl = 4 and nr = 6.
  const int64_t nl = delta + 1 + std::max<int64_t>(-target, 0), nr = delta + 1 + std::max<int64_t>(target, 0);
  // Lane 0 is the starting diagonal, which leaves 15 of the 16 lanes for a side. With nl = 4 and
  // nr = 6 the band has 11 cells and needs buffer_cells >= 44.
  if (nl > 15 || nr > 15 || nl + nr + 1 > buffer_cells / 4) return false;
  // The diagonal on which query and subject positions coincide; its sign follows the direction in
  // which the rows advance.
  const int64_t k_self = kRight ? a - b : b - a;
  if (same && k_self >= -nl && k_self <= nr) return false;  // a self pair inside the band
  // The windows inside the texts, and 15 letters readable beyond each row's letter.
  if (kRight ? (a < 0 || b < 0 || a + window1 > lq || b + window2 > ls || a + rows + 15 > lq || b + rows + 15 > ls)
             : (a > lq || b > ls || a - window1 < 0 || b - window2 < 0 || a - rows - 15 < 0 || b - rows - 15 < 0))
    return false;
  const int64_t open = sc.gap_open, ext = sc.gap_ext;
  // Limits the costs and the bound before they are multiplied below or cast to int by the callers.
  if (open > 0 || ext > 0 || open < -1024 || ext < -1024 || xbound > 16000 || xbound < -16000) return false;
  // The most one row can take off a path. With least -4, open -11 and ext -1 it is 4 + 11 + 16 =
  // 31, so at most 515 rows pass the next test (516 * 31 = 15996).
  const int64_t per_row = -std::min<int64_t>(n.least, 0) - open - 16 * ext;
  if ((rows + 1) * per_row > 16000 || rows * std::max<int64_t>(n.most, 0) > 8000) return false;
  // Terms from minus infinity can climb to -24768 and must stay below best; an untracked call
  // never compares against it.
  if (kTrack && best < -16000) return false;
  sides_low = static_cast<int>(nl);
  sides_high = static_cast<int>(nr);
  return true;
}

}  // namespace

template <bool kRight, bool kTrack>
bool banded_narrow(const Scoring& sc, const uint8_t* query, int64_t a, int64_t window1, int64_t lq,
                   const uint8_t* subject, int64_t b, int64_t window2, int64_t ls, bool same, int64_t xbound,
                   int64_t target, int64_t& best, int64_t& pos1, int64_t& pos2, int64_t buffer_cells,
                   int64_t& result) {
  int nl = 0, nr = 0;
  if (!narrow_takes<kRight, kTrack>(sc, a, window1, lq, b, window2, ls, same, xbound, target, best, buffer_cells, nl,
                                    nr))
    return false;
  const NarrowScores& n = sc.narrow;
  const int open = static_cast<int>(sc.gap_open), ext = static_cast<int>(sc.gap_ext);
  // narrow_takes has required ready, so the processor is known to run the chosen variant.
  if (n.variant == KernelVariant::kAvx512)
    return banded_narrow_avx512<kRight, kTrack>(n, query, a, window1, subject, b, window2, nl, nr, open, ext,
                                                static_cast<int>(xbound), target, best, pos1, pos2, result);
  return banded_narrow_avx2<kRight, kTrack>(n, query, a, window1, subject, b, window2, nl, nr, open, ext,
                                            static_cast<int>(xbound), target, best, pos1, pos2, result);
}

template <bool kRight, bool kTrack>
void banded_narrow_batch(const Scoring& sc, NarrowCall* calls, int n, int64_t buffer_cells) {
  if (sc.narrow.variant != KernelVariant::kAvx512) {
    for (int i = 0; i < n; ++i) {
      NarrowCall& c = calls[i];
      c.taken = banded_narrow<kRight, kTrack>(sc, c.query, c.a, c.window1, c.lq, c.subject, c.b, c.window2, c.ls,
                                              c.same, c.xbound, c.target, c.best, c.pos1, c.pos2, buffer_cells,
                                              c.result);
    }
    return;
  }
  // Bounds the stack array whatever n is: 40 calls go through as 16, 16 and 8.
  constexpr int kChunk = 16;  // jobs on the stack at a time
  NarrowJob jobs[kChunk];
  for (int from = 0; from < n; from += kChunk) {
    const int to = std::min(n, from + kChunk);
    int m = 0;
    for (int i = from; i < to; ++i) {
      NarrowCall& c = calls[i];
      int nl = 0, nr = 0;
      c.taken = narrow_takes<kRight, kTrack>(sc, c.a, c.window1, c.lq, c.b, c.window2, c.ls, c.same, c.xbound,
                                             c.target, c.best, buffer_cells, nl, nr);
      // Jobs are packed without gaps and point into the caller's array, where the programme writes
      // the answers. The taken set above is provisional, as the programme sets it again.
      if (c.taken) jobs[m++] = NarrowJob{&c, nl, nr, static_cast<int>(c.xbound)};
    }
    if (m > 0)
      banded_narrow_avx512_batch<kRight, kTrack>(sc.narrow, static_cast<int>(sc.gap_open),
                                                 static_cast<int>(sc.gap_ext), jobs, m);
  }
}

void banded_narrow_pair(const Scoring& sc, NarrowCall& left, NarrowCall& right, int64_t buffer_cells) {
  int ll = 0, lr = 0, rl = 0, rr = 0;
  const bool l_in = narrow_takes<false, true>(sc, left.a, left.window1, left.lq, left.b, left.window2, left.ls,
                                              left.same, left.xbound, left.target, left.best, buffer_cells, ll, lr);
  const bool r_in = narrow_takes<true, true>(sc, right.a, right.window1, right.lq, right.b, right.window2, right.ls,
                                             right.same, right.xbound, right.target, right.best, buffer_cells, rl, rr);
  // The joint loop needs both sides; if one fails the tests, the other still runs alone below.
  if (l_in && r_in && sc.narrow.variant == KernelVariant::kAvx512) {
    banded_narrow_avx512_pair(sc.narrow, static_cast<int>(sc.gap_open), static_cast<int>(sc.gap_ext),
                              NarrowJob{&left, ll, lr, static_cast<int>(left.xbound)},
                              NarrowJob{&right, rl, rr, static_cast<int>(right.xbound)});
    return;
  }
  // banded_narrow repeats the tests and finds the sides itself; l_in only spares a call already
  // known to fail.
  left.taken = l_in && banded_narrow<false, true>(sc, left.query, left.a, left.window1, left.lq, left.subject, left.b,
                                                  left.window2, left.ls, left.same, left.xbound, left.target,
                                                  left.best, left.pos1, left.pos2, buffer_cells, left.result);
  right.taken = r_in && banded_narrow<true, true>(sc, right.query, right.a, right.window1, right.lq, right.subject,
                                                  right.b, right.window2, right.ls, right.same, right.xbound,
                                                  right.target, right.best, right.pos1, right.pos2, buffer_cells,
                                                  right.result);
}

#define DORV_BANDED_NARROW(R, T)                                                                                    \
  template bool banded_narrow<R, T>(const Scoring&, const uint8_t*, int64_t, int64_t, int64_t, const uint8_t*,      \
                                    int64_t, int64_t, int64_t, bool, int64_t, int64_t, int64_t&, int64_t&, int64_t&, \
                                    int64_t, int64_t&);                                                              \
  template void banded_narrow_batch<R, T>(const Scoring&, NarrowCall*, int, int64_t);
// The templates are defined in this source file, so other sources can link only to the
// combinations listed here; <false, false> is not among them.
DORV_BANDED_NARROW(true, false)
DORV_BANDED_NARROW(true, true)
DORV_BANDED_NARROW(false, true)
#undef DORV_BANDED_NARROW

}  // namespace dorv
