// Output writer: writes the sorted result list in the format chosen with -d (0 positions, 1 full
// alignment text with statistics, 2 BLAST-like tabular, 3 light tabular, 4 BED, 5 PSL), at most
// -O records, through the result stream.
//
// warn_output_cut(first), called once the results are written, tells on standard error (on a line
// of its own) how many records the -O limit left out, when it left any out.
#pragma once
#include <cstdint>

#include "common/records.h"

namespace dorv {

void output_MA_list(const MA* first);
void warn_output_cut(const MA* first);
int64_t count_lowercase(const uint8_t* text, int64_t start, int64_t count);
int64_t count_N(const uint8_t* text, int64_t start, int64_t count);
double triplet_probability(const int64_t mutations[3]);

}  // namespace dorv
