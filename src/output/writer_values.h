// Values the output writer derives from texts and counters: lower-case and N counts over a text
// range, and the triplet probability of the codon-position mismatch counts.
//
// count_lowercase / count_N: the lower-case letters / the N (either case) of text[start .. start +
//   count - 1].
// triplet_probability(mutations): the probability of the three codon-position mismatch counts.
#pragma once
#include <cstdint>

namespace dorv {

int64_t count_lowercase(const uint8_t* text, int64_t start, int64_t count);
int64_t count_N(const uint8_t* text, int64_t start, int64_t count);
double triplet_probability(const int64_t mutations[3]);

}  // namespace dorv
