// PSL block lists (format 5): the alignment as gap-free blocks, maximal runs of aligned-pair
// columns in text order; every gap run ends a block.
//
// alignment_SG_PSL_MA(scoring, query, subject, x, kind) writes one of the four last PSL columns to the result
// stream: kind kPslBlockCount "%ld" (1 + the number of gap runs), kPslBlockSizes, kPslQStarts and
// kPslTStarts one "%ld," per block.  Starts are chunk-relative 0-based positions in the traced texts
// (on the reverse strand, the reverse-complement text of the query chunk).  The first block starts
// at (left1, left2); a later one at its first pair (or at the tuple that follows the gap run).
// Texts start at the record's query chunk (on its strand) and subject chunk.
#pragma once
#include <cstdint>

#include "common/records.h"
#include "common/settings.h"
#include "common/text.h"

namespace dorv {

enum PslKind { kPslQStarts = 1, kPslTStarts = 2, kPslBlockSizes = 3, kPslBlockCount = 4 };

// The block being built while a record is walked, and the number of blocks so far.
struct PslBlock {
  int64_t qstart;
  int64_t sstart;
  int64_t size;
  int64_t count;
  bool after_gap;  // the last column was a gap: the next pair starts a block
};

// The four block columns of one PSL line from a single trace, written as four calls of
// alignment_SG_PSL_MA would write them (blockCount, blockSizes, qStarts, tStarts, separated by "\t",
// no "\t" or newline after the last), each trace warning repeated once per column.
void alignment_SG_PSL_columns(const Scoring& sc, const Text& query, const Text& subject, const MA* x);
void alignment_SG_PSL_MA(const Scoring& sc, const Text& query, const Text& subject, const MA* x, int kind);

void left_alignment_SG_PSL_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                                  int64_t p2, int64_t n2, PslBlock* block, int kind);
void alignment_SG_PSL_Border(const Scoring& sc, const Text& query, int64_t p1, int64_t n1, const Text& subject,
                             int64_t p2, int64_t n2, PslBlock* block, int kind);
void right_alignment_SG_PSL_Border_noflush(const Scoring& sc, const Text& query, int64_t p1, int64_t n1,
                                           const Text& subject, int64_t p2, int64_t n2, PslBlock* block, int kind);

}  // namespace dorv
