// Derivations of the sequence store (run once in the main thread).
//
// CreateDataReverseComplement: a text as long as `text` where every chunk area holds the reverse
//   complement of the chunk (areas outside the chunks hold code 0).
// ComputeDotsTable: progress-mark budget per chunk of the first file (40 in all with -r 2, else 80;
//   reverse is the -r value).
// adjustMatrixToComposition(m, p): rescales the A/C/G/T blocks of the matrix m from the pair
//   probabilities p;
//   returns 1 if any cell changed.
#pragma once
#include <cstdint>

namespace dorv {

uint8_t* CreateDataReverseComplement(const uint8_t* text, int64_t length, int64_t nbchunks, const int64_t* chunksize,
                                     const int64_t* chunkstart);
int64_t* ComputeDotsTable(int64_t nbchunks, const int64_t* chunksize, int64_t reverse);
int adjustMatrixToComposition(int64_t** m, double** p);

}  // namespace dorv
