// Hit scanning: the three loops of the search (one per worker and query chunk).
//
// Assemble: query text against each subject chunk of the inputs (two files, or one file of several
//   chunks); progress counts positions in the whole subject text.  AssembleSelfReverse: reverse complement of a single chunk against its forward text.
// AssembleSelf: a single chunk against itself above the main diagonal (tandem distance -T).
// Each builds the seed-key index of the query, walks the subject, chains seed hits on neighbouring
// diagonals (one-hit or two-hit criterion), flushes chains to the alignment builder and accounts
// CPU time into the Feature.  Settings come from f->settings.
#pragma once
#include <cstdint>

#include "common/feature.h"
#include "common/inputs.h"
#include "common/text.h"

namespace dorv {

int Assemble(const Text& query, const Inputs& in, Feature* f);
int AssembleSelfReverse(const Text& query_rev, const Text& forward_chunk, Feature* f);
int AssembleSelf(const Text& text, Feature* f);
void ShowProgress(int64_t done, int64_t total, Feature* f);

}  // namespace dorv
