// Gapped extension kernels: the scores of the pieces of an alignment, for the alignment builder.
//
// Every routine takes the scoring scheme (common/settings.h: matrix, gap costs, band half-width
// delta) and the two texts (common/text.h) as arguments and reads nothing else.  The matrix is
// read with the query letter as row and the subject letter as column, except tuple_score which
// takes the subject letter as row.  A pair whose query position lies outside [0, query.length)
// or whose subject position lies outside [0, subject.length) is never scored; when the two texts
// are the same stored text (same_text), a pair (q, s) with q == s is never used either.
//
// Extensions: for the left routines a and b are the first positions of the alignment and
// window1/window2 the letters available before them; qstart/sstart come back as inclusive
// starts.  For the right routines a and b are the positions just after the alignment and
// qend/send come back as exclusive ends.  best and the positions are in-out: the caller sets best
// to 0 and the positions to the alignment's current ends; a routine only raises best and moves
// the positions with it.  X is the (absolute) X-drop value.
//
// The banded routines and the bridge work in the caller's BandBuffer (four rows of B cells,
// B = 2*delta + 3, plus |g2 - g1| for the bridge) and never allocate.  If the band does not fit
// in the buffer an extension changes nothing and a bridge scores -bound.
//
// bridge_tuples: best score of query a .. a+g1-1 against subject b .. b+g2-1 end to end (ending
// with the last pair or with a gap), with X-drop bound -bound; -bound when the band collapses.
// extend_both_banded: extend_left_banded and extend_right_banded of one alignment at once (the two
// sides, independent of each other), with the same results.
// bridge_tuples_batch: n independent bridges at once, each call's score set to what bridge_tuples
// gives for its arguments (the 16-bit programme runs several calls interleaved where it can).
#pragma once
#include <cstdint>

#include "align/kernel_greedy.h"
#include "common/settings.h"
#include "common/text.h"

namespace dorv {

// Work space of the banded programme, owned by the caller and reused from call to call.
struct BandBuffer {
  int64_t* cells = nullptr;
  int64_t size = 0;  // number of cells
};

int64_t tuple_score(const Scoring& sc, const Text& query, int64_t qstart, const Text& subject, int64_t sstart,
                    int64_t length);

void extend_left_greedy(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                        int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart);
void extend_right_greedy(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                         int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send);

// Both greedy extensions of one alignment in one call, with the same results as extend_left_greedy
// on `left` and extend_right_greedy on `right` (GreedySide: start, windows, in-out best and end
// positions).
void extend_both_greedy(const Scoring& sc, const Text& query, const Text& subject, int64_t X, GreedySide& left,
                        GreedySide& right);

void extend_left_banded(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                        int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart,
                        const BandBuffer& buffer);
void extend_right_banded(const Scoring& sc, const Text& query, int64_t a, int64_t window1, const Text& subject,
                         int64_t b, int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send,
                         const BandBuffer& buffer);

int64_t bridge_tuples(const Scoring& sc, const Text& query, int64_t a, int64_t g1, const Text& subject, int64_t b,
                      int64_t g2, int64_t bound, const BandBuffer& buffer);

// Both banded extensions of one alignment, on the same side values as extend_both_greedy: as
// extend_left_banded on `left` (pos1/pos2 the inclusive starts) and extend_right_banded on `right`
// (the exclusive ends).
void extend_both_banded(const Scoring& sc, const Text& query, const Text& subject, int64_t X, GreedySide& left,
                        GreedySide& right, const BandBuffer& buffer);

struct BridgeCall {
  int64_t a, g1, b, g2, bound;
  int64_t score = 0;  // out
};
void bridge_tuples_batch(const Scoring& sc, const Text& query, const Text& subject, BridgeCall* calls, int n,
                         const BandBuffer& buffer);

}  // namespace dorv
