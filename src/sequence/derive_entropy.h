// Entropy of the k-letter words of a text, and the low-complexity test built on it.
//
// Entropy: entropy in bits of the k-letter words of text[start .. start + n - 1] (0 with fewer than
//   k letters); called by both workers at once, keeps nothing between calls, never allocates for k <= 6.
// EntropyAbove(text, start, n, k, threshold): Entropy(text, start, n, k) > threshold, the same answer
//   for every input, usually without the sum of logarithms: once the words are counted, bounds on
//   the entropy that need no logarithm (below by the collision entropy, above by the logarithm of
//   the number of distinct words) settle the answer when they clear the threshold by a margin far
//   wider than the rounding of the sum; otherwise the entropy itself is computed and compared.
#pragma once
#include <cstdint>

namespace dorv {

double Entropy(const uint8_t* text, int64_t start, int64_t n, int64_t k);
bool EntropyAbove(const uint8_t* text, int64_t start, int64_t n, int64_t k, double threshold);

}  // namespace dorv
