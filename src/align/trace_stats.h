// Statistics consumer of the alignment trace: counts an alignment record's mismatches (by codon
// position of each text), transitions, transversions, gap columns and gap openings, and the
// trinucleotide tables of a filter work space (FilterWork, owned by the task that filters).
//
// alignment_SG_stats_MA(scoring, query, subject, x, w, keep_trace) traces the whole record; the
// caller zeroes the record's counters first (the work space's tables accumulate).  With keep_trace
// (the output format walks the records again: display, PSL) it also keeps the traced columns in
// x->trace (trace_cache.h),
// replacing any earlier ones, unless a stretch raised a warning.  Without count_pairs (nothing
// the run writes depends on the mutual-information value) the pair table, its marks and its total
// are left as they are.  The other routines trace one segment
// with the three trinucleotide keys carried by the caller from segment to segment; a key is valid
// below 64 (16*b1 + 4*b2 + b3 of the last three letters) and kInvalidKey marks it invalid.
// Positions are chunk-relative in the texts given (the reverse-complement text on the reverse
// strand); texts start at their chunk.  For the left stretch (p1, p2) is the first tuple's start
// and the stretch ends there; for the others the stretch starts at (p1, p2).
#pragma once
#include <cstdint>

#include "common/alphabet.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/text.h"

namespace dorv {

// The tables the statistics trace counts into: trinucleotides of the query, of the subject and of
// the matches, and the 64 x 64 trinucleotide pair counts.  Bit j of pair_touched[i] is set when
// pair_counts[i][j] is counted and pair_total counts every pair counted; pair_rows (bit i: a cell
// of row i is named in pair_touched) is not kept by the trace: the filter sets it from pair_touched
// after each record's trace.  Once pair_counts_tracked is set (the filter zeroed the whole table),
// only the cells named there can be non-zero, so the filter clears and sums just those.
struct FilterWork {
  int64_t trinuc_counts[3][64];
  int64_t pair_counts[64][64];
  uint64_t pair_touched[64];
  uint64_t pair_rows;
  int64_t pair_total;
  bool pair_counts_tracked;
};

inline constexpr uint32_t kInvalidKey = 0xfc000000u;

// Key update with a letter code: the marker bits leave the word after three updates.
inline uint32_t trinuc_key_push(uint32_t key, uint8_t code) { return ((key << 2) | kTwoBit[code]) & 0xfc00003fu; }

void alignment_SG_stats_MA(const Scoring& sc, const Text& query, const Text& subject, MA* x, FilterWork& w,
                           bool keep_trace, bool count_pairs = true);
void alignment_ungapped_stats(const Text& query, int64_t qpos, const Text& subject, int64_t spos, int64_t length,
                              uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x, FilterWork& w);
void left_alignment_SG_stats_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                                    int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x,
                                    FilterWork& w);
void alignment_SG_stats_Border_noflush(const Scoring& sc, const Text& query, int64_t p1, int64_t n1,
                                       const Text& subject, int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey,
                                       uint32_t* mkey, MA* x, FilterWork& w);
void right_alignment_SG_stats_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                                     int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x,
                                     FilterWork& w);

}  // namespace dorv
