// Statistics consumer of the alignment trace: counts an alignment record's mismatches (by codon
// position of each text), transitions, transversions, gap columns and gap openings, and the
// trinucleotide tables of the strand's work record.
//
// alignment_SG_stats_MA(query, subject, x, f) traces the whole record; the caller zeroes the
// record's counters first (the Feature's tables accumulate).  When the output format walks the
// records again (display, PSL) it also keeps the traced columns in x->trace (trace_cache.h),
// replacing any earlier ones, unless a stretch raised a warning.  The other routines trace one segment
// with the three trinucleotide keys carried by the caller from segment to segment; a key is valid
// below 64 (16*b1 + 4*b2 + b3 of the last three letters) and kInvalidKey marks it invalid.
// Positions are chunk-relative in the texts given (the reverse-complement text on the reverse
// strand); texts start at their chunk.  For the left stretch (p1, p2) is the first tuple's start
// and the stretch ends there; for the others the stretch starts at (p1, p2).
#pragma once
#include <cstdint>

#include "common/alphabet.h"
#include "common/feature.h"
#include "output/trace.h"

namespace dorv {

inline constexpr uint32_t kInvalidKey = 0xfc000000u;

// Key update with a letter code: the marker bits leave the word after three updates.
inline uint32_t trinuc_key_push(uint32_t key, uint8_t code) {
  return ((key << 2) | kTwoBit[code]) & 0xfc00003fu;
}

void alignment_ungapped_stats(const uint8_t* query, int64_t qpos, const uint8_t* subject, int64_t spos,
                              int64_t length, uint32_t* qkey, uint32_t* skey, uint32_t* mkey, MA* x,
                              Feature* f);
void left_alignment_SG_stats_Border(const uint8_t* query, int64_t p1, int64_t n1, const uint8_t* subject,
                                    int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey,
                                    MA* x, Feature* f);
void alignment_SG_stats_Border_noflush(const uint8_t* query, int64_t p1, int64_t n1, const uint8_t* subject,
                                       int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey,
                                       uint32_t* mkey, MA* x, Feature* f);
void right_alignment_SG_stats_Border(const uint8_t* query, int64_t p1, int64_t n1, const uint8_t* subject,
                                     int64_t p2, int64_t n2, uint32_t* qkey, uint32_t* skey, uint32_t* mkey,
                                     MA* x, Feature* f);

}  // namespace dorv

