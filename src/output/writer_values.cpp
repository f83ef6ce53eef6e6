// Values the output writer derives from texts and counters: lower-case and N counts over a text
// range, and the triplet probability of the codon-position mismatch counts.
#include "output/writer_values.h"

#include <cmath>
#include <cstddef>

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

namespace {
double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

// The running product of k / 3 over k = 1 .. t, rounded step by step as the loop
// `p = 1; for k in 1 .. t: p *= double(k) / 3.0` rounds it, for every t whose product is finite
// (it overflows from t = 216 on), computed once at compile time with the same operations.
constexpr int64_t kFiniteProducts = 216;
struct RunningProducts {
  double p[kFiniteProducts];
};
constexpr RunningProducts running_products() {
  RunningProducts r{};
  double p = 1.0;
  r.p[0] = p;
  for (int64_t k = 1; k < kFiniteProducts; ++k) {
    p *= static_cast<double>(k) / 3.0;
    r.p[k] = p;
  }
  return r;
}
constexpr RunningProducts kRunningProducts = running_products();
// The last product is finite and the next one (times 216 / 3 = 72) is past the largest double.
static_assert(kRunningProducts.p[kFiniteProducts - 1] >= 1e307 && kRunningProducts.p[kFiniteProducts - 1] < 1e308);

// The running product divided by the three factorials, k after k, as the loop above rounds it.
double divided_product(const int64_t mutations[3], int64_t t) {
  double p = kRunningProducts.p[t];
  for (int j = 0; j < 3; ++j)
    for (int64_t k = 2; k <= mutations[j]; ++k) p /= static_cast<double>(k);
  return p;
}

// The divisions wait on each other (about one per mismatch), and the same counts come back often
// in a run: a value computed for a total of at least kCachedFrom is kept in a direct-mapped table
// per thread (the writer may run on several) and given back for the same counts.
constexpr int64_t kCachedFrom = 8;
constexpr std::size_t kTripletSlots = 2048;
struct TripletSlot {
  int64_t m[3] = {-1, -1, -1};
  double p = 0.0;
};
constinit thread_local TripletSlot t_triplets[kTripletSlots];
}  // namespace

double triplet_probability(const int64_t mutations[3]) {
  const int64_t t = mutations[0] + mutations[1] + mutations[2];
  if (t == 0) return 1.0;
  if (t >= kFiniteProducts) {
    // t!/3^t overflows a double (from t = 216 on): the same quantity through logarithms, in this
    // order of operations so that the printed digits are reproducible.  lgamma_r: the same values
    // as lgamma, with the sign kept in a local instead of the process-wide signgam, so that records
    // can be written on several threads at once.
    const double td = static_cast<double>(t);
    return ::exp(log_gamma(td + 1) - log_gamma(static_cast<double>(mutations[0]) + 1) -
                 log_gamma(static_cast<double>(mutations[1]) + 1) - log_gamma(static_cast<double>(mutations[2]) + 1) -
                 td * ::log(3.0));
  }
  if (t < kCachedFrom) return divided_product(mutations, t);
  const uint64_t h = (static_cast<uint64_t>(mutations[0]) * 0x9E3779B97F4A7C15ull) ^
                     (static_cast<uint64_t>(mutations[1]) * 0xC2B2AE3D27D4EB4Full) ^ static_cast<uint64_t>(mutations[2]);
  TripletSlot& slot = t_triplets[(h ^ (h >> 29)) & (kTripletSlots - 1)];
  if (slot.m[0] != mutations[0] || slot.m[1] != mutations[1] || slot.m[2] != mutations[2]) {
    slot.p = divided_product(mutations, t);
    slot.m[0] = mutations[0];
    slot.m[1] = mutations[1];
    slot.m[2] = mutations[2];
  }
  return slot.p;
}

}  // namespace dorv
