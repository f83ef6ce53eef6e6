// Hit scanning: the three loops of the search (one per worker and query chunk).
//
// Assemble: query text against each chunk of a second text (two files, or one file of several
//   chunks).  AssembleSelfReverse: reverse complement of a single chunk against its forward text.
// AssembleSelf: a single chunk against itself above the main diagonal (tandem distance -T).
// Each builds the seed-key index of the query, walks the subject, chains seed hits on neighbouring
// diagonals (one-hit or two-hit criterion), flushes chains to the alignment builder and accounts
// CPU time into the Feature.
#pragma once
#include <cstdint>

#include "common/feature.h"

namespace dorv {

int Assemble(const uint8_t* query, int64_t Lq, const uint8_t* subject_text, int64_t subject_total,
             int64_t nbchunks, const int64_t* chunksize, const int64_t* chunkstart, Feature* f);
int AssembleSelfReverse(const uint8_t* query_rev, const uint8_t* forward_chunk, int64_t Lq, Feature* f);
int AssembleSelf(const uint8_t* text, int64_t Lq, Feature* f);
void ShowProgress(int64_t done, int64_t total, Feature* f);

}  // namespace dorv
