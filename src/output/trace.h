// The alignment trace: re-derives an alignment record column by column (tuples letter by letter,
// gapped stretches by a banded affine-gap programme and its traceback) and hands the columns to a
// consumer.  Three consumers share the one walk: statistics, display (format 1), PSL blocks.
// Texts start at the record's query chunk (on its strand) and subject chunk.
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

void alignment_SG_stats_MA(const uint8_t* query, const uint8_t* subject, MA* x, Feature* f);
void display_alignment_SG_MA(const uint8_t* query, const uint8_t* subject, const MA* x);
enum PslKind { kPslQStarts = 1, kPslTStarts = 2, kPslBlockSizes = 3, kPslBlockCount = 4 };
void alignment_SG_PSL_MA(const uint8_t* query, const uint8_t* subject, const MA* x, int kind);

}  // namespace dorv
