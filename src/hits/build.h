// Alignment building: chains of tuples -> scored gapped alignment records.
//
// flush_tuple_lists(): called by the scanner every 16384 subject positions (final = false) and at
// the end of each subject text (final = true); hands the chains that can no longer grow to
// build_alignments and frees their list elements.  Entries of f->last_tuple_ptr_with_diag that name
// a tuple of a handed-over chain are cleared at hand-over.  The chains are taken in list order, each
// a few chains after it is found ready (the loads of its table entries are started meanwhile);
// built here, the first links of the chains waiting to be taken are scored together when the first
// of them is taken (see FirstLink below), which moves no other step of the builds.
// check_output_limit(): the -O rule; may raise f->min_score.
// Texts (common/text.h) are passed from their chunk start; query and subject are "the same stored
// text" (self rule) exactly when their identities are equal.  Every setting comes from f->settings.
// check_output_limit() is the only update of the strand's -O histogram (f->MAcount, see
// common/feature.h): candidates are counted in the order the builder meets them.
//
// The steps of the builder, exposed for its tests, take tuples in the chain form (diag = s - q + D,
// D the Feature's diag_offset) and texts from their chunk start (lengths and extents included).
// For a tuple t: query end qe = t.end + D - t.diag, query start qs = qe - t.size, subject end
// se = t.end, subject start ss = t.end - t.size (ends exclusive).  For X before Y the gaps are g1 = qs(Y) - qe(X) and
// g2 = ss(Y) - se(X).
//
// link_score(): the cost of joining X to Y.  Overlapping tuples (g1 < 0 or g2 < 0) are charged
// min(g1, g2) * maxabs + open + |g1 - g2| * ext; otherwise bridge_tuples() with `bound`.
// RESOLVE_OVERLAPS(): trims X's end and Y's start so they no longer overlap; a pair whose Y ends
// before X starts is reported on standard error (warning and both tuples) and left unchanged.
// close_run(): the run-closing steps for first..last with run score s0 (`before` = the tuple ahead
// of first in the chain, or null): extends both sides, applies the -O rule, the threshold and the
// entropy filter, then makes the MA or frees the run.  Returns true when an MA was made.
// The scoring scheme, rho, W, X and the entropy limit come from the task's settings (f->settings).
#pragma once
#include <cstdint>

#include "common/feature.h"
#include "common/text.h"

namespace dorv {

int flush_tuple_lists(const Text& query, const Text& subject, bool final, Feature* f);
// The first link of a chain (its first tuple to its second, with the bound build_alignments asks
// it with) and the two tuples' scores, worked out ahead of the chain's build: independent chains'
// first bridges are scored together (score_first_links), and build_alignments(..., first) then
// takes the bridge from here instead of scoring it; every value is the one the build would have
// computed itself, so nothing else changes.
struct FirstLink {
  int64_t a = 0, b = 0, g1 = 0, g2 = 0, bound = 0, score = 0;  // the bridge asked for (bridged: true)
  int64_t first_score = 0, second_score = 0;                     // tuple scores (known: true)
  bool known = false, bridged = false;
};
void score_first_links(TupleList* const* chains, int n, const Text& query, const Text& subject, Feature* f,
                       FirstLink* out);
int build_alignments(TupleList* chain, const Text& query, const Text& subject, Feature* f,
                     const FirstLink* first = nullptr);
int check_output_limit(Feature* f, int64_t score);
// The threshold the -O rule sets when score class L (the bit length of a score) passes the limit:
// 2^L - 1.  A class can raise a threshold T only when T is below this value.
inline int64_t output_limit_threshold(int L) { return L >= 63 ? INT64_MAX : (int64_t{1} << L) - 1; }

// The last bridges scored during one build.  A bridge depends only on its start (a, b), its two
// lengths and its bound, the texts and the scoring being fixed for the build, and the builder
// often asks for the same link twice (B to C while looking ahead, then again as A to B), so the
// second request is answered from here.  Lives on the builder's stack for one build.
struct BridgeMemo {
  static constexpr int kSlots = 8;
  int64_t a[kSlots], b[kSlots], g1[kSlots], g2[kSlots], bound[kSlots], score[kSlots];
  int used = 0, next = 0;
};

struct BuildTexts {
  Text query;
  Text subject;
  BridgeMemo* bridges = nullptr;  // optional: reuse of recent bridge scores
};

int64_t link_score(const Tuple* x, const Tuple* y, int64_t bound, const BuildTexts& tx, Feature* f);
// link_score(x1, y1, bound) and link_score(x2, y2, bound), their bridges scored together.
void link_score_pair(const Tuple* x1, const Tuple* y1, const Tuple* x2, const Tuple* y2, int64_t bound,
                     const BuildTexts& tx, Feature* f, int64_t& score1, int64_t& score2);
void RESOLVE_OVERLAPS(Tuple* x, Tuple* y, int64_t D);
bool close_run(TupleList* chain, Tuple* before, Tuple* first, Tuple* last, int64_t s0, const BuildTexts& tx,
               Feature* f);

}  // namespace dorv
