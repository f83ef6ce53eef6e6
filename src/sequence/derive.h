// Derivations of the sequence store (run once in the main thread, except Entropy).
//
// CreateDataReverseComplement: a text as long as `text` where every chunk area holds the reverse
//   complement of the chunk (areas outside the chunks hold code 0).
// Entropy: entropy in bits of the k-letter words of text[start .. start + n - 1] (0 with fewer than
//   k letters); called by both workers at once, keeps nothing between calls, never allocates for k <= 6.
// ComputeDotsTable: progress-mark budget per chunk of the first file (40 in all with -r 2, else 80;
//   reverse is the -r value).
// adjustMatrixToComposition(m, p): rescales the A/C/G/T blocks of the matrix m from the pair
//   probabilities p;
//   returns 1 if any cell changed.
#pragma once
#include <cstdint>

namespace dorv {

uint8_t* CreateDataReverseComplement(const uint8_t* text, int64_t length, int64_t nbchunks,
                                     const int64_t* chunksize, const int64_t* chunkstart);
double Entropy(const uint8_t* text, int64_t start, int64_t n, int64_t k);
int64_t* ComputeDotsTable(int64_t nbchunks, const int64_t* chunksize, int64_t reverse);
int adjustMatrixToComposition(int64_t** m, double** p);

}  // namespace dorv
