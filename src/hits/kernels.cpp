/*
 * Wraps two templates, one greedy and one banded, in plain functions; the template flags pick the
 * direction and, for the banded one, whether the best point is wanted. Extensions report through
 * best and the two positions, while the bridge returns its score. Banded calls use scratch cells
 * of the Feature they are given, so one Feature serves one such call at a time.
 */
#include "hits/kernels.h"

#include "align/banded_vector.h"
#include "common/run.h"
#include "hits/kernel_banded.h"
#include "hits/kernel_greedy.h"

namespace dorv {

namespace {

// The banded programme in the variant chosen for the run (align/banded_vector.h); the scalar
// programme where the variant does not handle the call.
template <bool kRight, bool kTrack>
int64_t banded(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
               int64_t window2, int64_t xbound, int64_t target, int64_t& best, int64_t& pos1, int64_t& pos2,
               Feature* f, int64_t lq, int64_t ls) {
  const KernelVariant v = active_kernel_variant();
  int64_t result = 0;
  // A true return means result holds the score; on false, result is ignored and the scalar form
  // gets the same arguments.
  if (v != KernelVariant::kScalar &&
      banded_vector<kRight, kTrack>(v, query, a, window1, lq, subject, b, window2, ls, xbound, target, g_run.matrix,
                                    g_opt.gap_open, g_opt.gap_ext, g_run.delta, f->buffer01, f->buffer01_cells,
                                    best, pos1, pos2, result))
    return result;
  return banded_programme<kRight, kTrack>(query, a, window1, subject, b, window2, xbound, target, best, pos1,
                                          pos2, f, lq, ls);
}

}  // namespace

int64_t tuple_score(const uint8_t* query, int64_t qstart, const uint8_t* subject, int64_t sstart,
                    int64_t length, const Feature*) {
  int64_t* const* M = g_run.matrix;
  const uint8_t* q = query + qstart;
  const uint8_t* s = subject + sstart;
  int64_t sum = 0;
  // No text end is checked here, so both ranges must lie inside their texts; a length of 0 scores
  // 0.
  for (int64_t j = 0; j < length; ++j) sum += M[s[j]][q[j]];
  return sum;
}

void extend_left_greedy(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                        int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart,
                        int64_t lq, int64_t ls) {
  // The pair (a, b) is already in the alignment, so the first one tried is (a - 1, b - 1).
  greedy_extension<false>(query, a, window1, subject, b, window2, X, best, qstart, sstart, lq, ls);
}

void extend_right_greedy(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                         int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send,
                         int64_t lq, int64_t ls) {
  // Here (a, b) lies just past the alignment and is the first pair scored.
  greedy_extension<true>(query, a, window1, subject, b, window2, X, best, qend, send, lq, ls);
}

void extend_left_banded(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                        int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart,
                        Feature* f, int64_t lq, int64_t ls) {
  // The return value is dropped because the outcome is in best, qstart and sstart.
  banded<false, true>(query, a, window1, subject, b, window2, X, 0, best, qstart, sstart, f, lq, ls);
}

void extend_right_banded(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                         int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send,
                         Feature* f, int64_t lq, int64_t ls) {
  banded<true, true>(query, a, window1, subject, b, window2, X, 0, best, qend, send, f, lq, ls);
}

int64_t bridge_tuples(const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject, int64_t b,
                      int64_t g2, int64_t bound, Feature* f, int64_t lq, int64_t ls) {
  int64_t unused_best = 0, unused1 = 0, unused2 = 0;
  // The target is how far the subject stretch outruns the query stretch: g1 = 5 and g2 = 8 give 3.
  // The best and position arguments only fill the signature.
  return banded<true, false>(query, a, g1, subject, b, g2, bound, g2 - g1, unused_best, unused1, unused2, f, lq,
                             ls);
}

}  // namespace dorv
