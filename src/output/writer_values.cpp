// Values the output writer derives from texts and counters: lower-case and N counts over a text
// range, and the triplet probability of the codon-position mismatch counts.
#include "output/writer_values.h"

#include <cmath>

#include "common/alphabet.h"

namespace dorv {

int64_t count_lowercase(const uint8_t* text, int64_t start, int64_t count) {
  int64_t n = 0;
  for (int64_t i = 0; i < count; ++i)
    if (text[start + i] >= 16) ++n;
  return n;
}

int64_t count_N(const uint8_t* text, int64_t start, int64_t count) {
  int64_t n = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t c = text[start + i];
    if (c == kCodeN || c == kCodeN + 16) ++n;
  }
  return n;
}

double triplet_probability(const int64_t mutations[3]) {
  const int64_t t = mutations[0] + mutations[1] + mutations[2];
  if (t == 0) return 1.0;
  double p = 1.0;
  for (int64_t k = 1; k <= t; ++k) p *= static_cast<double>(k) / 3.0;
  if (std::isinf(p)) {
    // t!/3^t overflows a double (from t = 216 on): the same quantity through logarithms, in this
    // order of operations so that the printed digits are reproducible.
    const double td = static_cast<double>(t);
    return ::exp(::lgamma(td + 1) - ::lgamma(static_cast<double>(mutations[0]) + 1) -
                 ::lgamma(static_cast<double>(mutations[1]) + 1) - ::lgamma(static_cast<double>(mutations[2]) + 1) -
                 td * ::log(3.0));
  }
  for (int j = 0; j < 3; ++j)
    for (int64_t k = 2; k <= mutations[j]; ++k) p /= static_cast<double>(k);
  return p;
}

}  // namespace dorv
