// Karlin-Altschul parameters (lambda, K) from the A/C/G/T scores and the base composition, and the
// three formulas that use them.  Sums over the 16 base pairs always run with the first-file base
// in the outer loop and the second-file base inside, A C G T order.
#include "stats/gumbel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/messages.h"
#include "common/options.h"
#include "common/table.h"

namespace dorv {

namespace {

constexpr int64_t kMaxKSize = 4194304;
constexpr int kKTerms = 19;

const char kLambdaMeanError[] =
    "Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence bias ...\\n\" "
    "\" Please fix it with the -L option, or change the scoring system with the -C parameter\\n\" \" "
    "Example : -C 5,-4\\n";
const char kLambdaNoPositiveError[] =
    "Lambda value cannot be computed : the A/C/G/T substitution scores hold no positive score\\n\" "
    "\" Please fix it with the -L option, or change the scoring system with the -C parameter\\n";
const char kLambdaNoRootError[] =
    "Lambda value cannot be computed : no root found\\n\" "
    "\" Please fix it with the -L option, or change the scoring system with the -C parameter\\n";
const char kKTooLargeError[] = "compute K is not possible, because the scores given (-C parameter) are too large\\n";
const char kKExponentError[] = "compute K,  exponent is too large\\n";

// Sum of p[a][b] * exp(x * s[a][b]) over the 16 pairs.  Pairs that never occur (p = 0) add an
// exact zero and are skipped, so that an overflowing exponential of such a pair cannot turn the sum
// into 0 * infinity.
double lambda_function(int64_t* const* m, double** p, double x) {
  double sum = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      if (p[a][b] == 0.0) continue;
      sum += p[a][b] * std::exp(x * static_cast<double>(m[a][b]));
    }
  return sum;
}

}  // namespace

double** computeBaseFrequencies(int64_t counts[8]) {
  double** freq = double_directtable(2, 4);
  for (int f = 0; f < 2; ++f) {
    int64_t* c = counts + 4 * f;
    uint64_t total = 0;
    for (int a = 0; a < 4; ++a) total += static_cast<uint64_t>(c[a]);
    if (total == 0) {
      for (int a = 0; a < 4; ++a) c[a] = 1;
      total = 4;
    }
    const double sum = static_cast<double>(total);
    for (int a = 0; a < 4; ++a) freq[f][a] = static_cast<double>(c[a]) / sum;
  }
  return freq;
}

double** computePairProbabilities(double** freq) {
  double** p = double_directtable(4, 4);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) p[a][b] = freq[0][a] * freq[1][b];
  return p;
}

double computeLambda(int64_t* const* m, double** p) {
  double mean = 0.0;
  bool any_positive = false;  // a positive score in the block
  bool reachable = false;     // ... on a pair that occurs (p > 0): only then can f reach 1
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      mean += p[a][b] * static_cast<double>(m[a][b]);
      if (m[a][b] > 0) {
        any_positive = true;
        if (p[a][b] > 0.0) reachable = true;
      }
    }
  if (mean >= 0.0) stat_error(kLambdaMeanError);

  double lo = 0.0, hi = 1.0;
  double fhi = lambda_function(m, p, hi);
  if (fhi < 1.0 && !any_positive) stat_error(kLambdaNoPositiveError);
  if (fhi < 1.0 && !reachable) stat_error(kLambdaNoRootError);
  int doublings = 0;
  while (fhi < 1.0 || std::isnan(fhi)) {
    // NaN: an overflowing term met a zero probability before f reached 1.
    if (std::isnan(fhi) || ++doublings > 2000) stat_error(kLambdaNoRootError);
    lo = hi;
    hi = 2.0 * hi;
    fhi = lambda_function(m, p, hi);
  }
  double result = 0.0;
  while (hi - lo > 1e-9) {
    const double mid = (lo + hi) * 0.5;
    result = mid;
    if (lambda_function(m, p, mid) > 1.0)
      hi = mid;
    else
      lo = mid;
  }
  return result;
}

double computeK(int64_t* const* m, double** p, double lambda) {
  int64_t s[4][4];
  int64_t smax = 0, smin = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      s[a][b] = m[a][b];
      if (s[a][b] > smax) smax = s[a][b];
      if (s[a][b] < smin) smin = s[a][b];
    }
  // Computed in 128 bits: scores set on the command line may be any 64-bit value.
  const __int128 wide = static_cast<__int128>(20) * (static_cast<__int128>(smax) - smin + 1) + 1;
  if (wide > kMaxKSize) stat_error(kKTooLargeError);
  const int64_t size = static_cast<int64_t>(wide);
  const int64_t abs_min = -smin;
  const int64_t zero = 20 * abs_min;  // index of score 0

  auto* pr = static_cast<double*>(xcalloc(static_cast<size_t>(size), sizeof(double), "pr", "computeK"));
  auto* pr_new = static_cast<double*>(xcalloc(static_cast<size_t>(size), sizeof(double), "pr_new", "computeK"));
  pr[zero] = 1.0;

  double hprime = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      if (p[a][b] == 0.0) continue;  // exact zero (and no 0 * infinity)
      const double sc = static_cast<double>(s[a][b]);
      hprime += p[a][b] * sc * std::exp(lambda * sc);
    }

  double sigma = 0.0;
  for (int j = 1; j <= kKTerms; ++j) {
    for (int64_t i = abs_min; i < size - smax; ++i) {
      const double v = pr[i];
      if (v == 0.0) continue;  // adds exact zeros only
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) pr_new[i + s[a][b]] += v * p[a][b];
    }
    std::memset(pr, 0, static_cast<size_t>(size) * sizeof(double));
    double neg = 0.0;
    for (int64_t k = 0; k < zero; ++k) {
      const double e = std::exp(lambda * static_cast<double>(k - zero));
      if (e > 1e17) stat_error(kKExponentError);
      neg += pr_new[k] * e;
    }
    double pos = 0.0;
    for (int64_t k = zero; k < size; ++k) pos += pr_new[k];
    sigma = sigma + (neg + pos) / j;
    std::swap(pr, pr_new);
  }
  std::free(pr);
  std::free(pr_new);
  return lambda * (std::exp(-2.0 * sigma) / (lambda * hprime)) / (1.0 - std::exp(-lambda));
}

int64_t computeScoreThreshold(int64_t m, int64_t n, double K, double lambda, double evalue) {
  const double space = (static_cast<double>(m) * K) * static_cast<double>(n);
  const double t = std::floor((std::log(space) - std::log(evalue)) / lambda);
  // An empty search space gives minus infinity: every score passes.  Saturate instead of
  // converting a value that has no 64-bit integer.
  if (std::isnan(t) || t <= -9223372036854775808.0) return INT64_MIN;
  if (t >= 9223372036854775808.0) return INT64_MAX;
  return static_cast<int64_t>(t);
}

double computeEValue(int64_t m, int64_t n, int64_t score, double K, double lambda) {
  return (static_cast<double>(m) * K) * static_cast<double>(n) * std::exp(-lambda * static_cast<double>(score));
}

double computeBitScore(int64_t score, double K, double lambda) {
  return (lambda * static_cast<double>(score) - std::log(K)) / kLn2;
}

}  // namespace dorv
