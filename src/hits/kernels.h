// Gapped extension kernels: scores of the pieces of an alignment for the alignment builder.
//
// All routines read letter codes with the 32 x 32 matrix g_run.matrix (query letter as row,
// subject letter as column, except tuple_score which takes the subject letter as row), the gap
// costs g_opt.gap_open / g_opt.gap_ext (negative) and the band half-width g_run.delta.
// Texts are passed from their chunk start, with their lengths lq and ls; a pair whose query
// position lies outside [0, lq) or whose subject position lies outside [0, ls) is never scored.
// When query and subject are the same pointer (the same stored text), a pair (q, s) with q == s
// is never used either.
//
// Extensions: for the left routines a and b are the first positions of the alignment and
// window1/window2 the letters available before them; qstart/sstart come back as inclusive
// starts.  For the right routines a and b are the positions just after the alignment and
// qend/send come back as exclusive ends.  best and the positions are in-out: the caller sets best
// to 0 and the positions to the alignment's current ends; a routine only raises best and moves
// the positions with it.  X is the (absolute) X-drop value.
//
// The banded routines and the bridge work in f->buffer01 (four rows of B cells, B = 2*delta + 3,
// plus |g2 - g1| for the bridge) and never allocate.  If the band does not fit in the buffer an
// extension changes nothing and a bridge scores -bound.
//
// bridge_tuples: best score of query a .. a+g1-1 against subject b .. b+g2-1 end to end (ending
// with the last pair or with a gap), with X-drop bound -bound; -bound when the band collapses.
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

int64_t tuple_score(const uint8_t* query, int64_t qstart, const uint8_t* subject, int64_t sstart,
                    int64_t length, const Feature* f);

void extend_left_greedy(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                        int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart,
                        int64_t lq, int64_t ls);
void extend_right_greedy(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                         int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send,
                         int64_t lq, int64_t ls);

void extend_left_banded(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                        int64_t window2, int64_t X, int64_t& best, int64_t& qstart, int64_t& sstart,
                        Feature* f, int64_t lq, int64_t ls);
void extend_right_banded(const uint8_t* query, int64_t a, int64_t window1, const uint8_t* subject, int64_t b,
                         int64_t window2, int64_t X, int64_t& best, int64_t& qend, int64_t& send,
                         Feature* f, int64_t lq, int64_t ls);

int64_t bridge_tuples(const uint8_t* query, int64_t a, int64_t g1, const uint8_t* subject, int64_t b,
                      int64_t g2, int64_t bound, Feature* f, int64_t lq, int64_t ls);

}  // namespace dorv
