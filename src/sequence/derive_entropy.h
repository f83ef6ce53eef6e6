// Entropy of the k-letter words of a text.
//
// Entropy: entropy in bits of the k-letter words of text[start .. start + n - 1] (0 with fewer than
//   k letters); called by both workers at once, keeps nothing between calls, never allocates for k <= 6.
#pragma once
#include <cstdint>

namespace dorv {

double Entropy(const uint8_t* text, int64_t start, int64_t n, int64_t k);

}  // namespace dorv
