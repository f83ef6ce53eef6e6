// rho (waiting time of the first seed), delta (random walk of indels) and the trinucleotide pair
// table.  All run once in the main thread before the workers exist.
#include "stats/seedstats.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "common/messages.h"

namespace dorv {

namespace {

constexpr int64_t kMaxWaitingValues = 1000000000;
constexpr double kMaxWaitingEstimate = 4e9;

const char kRhoError[] =
    "rho cannot be computed : the first seed needs more than 1000000000 positions to be expected with "
    "the given rates\\n\" \" Please lower the mutation rate (-m), raise the tolerance (-a) or use a "
    "lighter first seed (-p)\\n";

// A coefficient array with the index range [lo, hi] outside which every coefficient is 0.
struct Poly {
  double* c;
  int64_t lo;
  int64_t hi;  // inclusive; lo > hi when every coefficient is 0
};

// out = a * b truncated to coefficients 0 .. len - 1: out[i + j] += a[i] * b[j], i outer, j inner.
// Exact zeros of a are skipped (they add nothing), and only the non-zero ranges are walked: the tails of large powers
// underflow to zero, which keeps a large walk length fast and leaves untouched the pages of arrays that are mostly
// zero.
void poly_product(const Poly& a, const Poly& b, Poly& out, int64_t len) {
  for (int64_t i = out.lo; i <= out.hi; ++i) out.c[i] = 0.0;
  out.lo = 1;
  out.hi = 0;
  if (a.lo > a.hi || b.lo > b.hi || a.lo + b.lo >= len) return;
  for (int64_t i = a.lo; i <= a.hi && i + b.lo < len; ++i) {
    const double x = a.c[i];
    if (x == 0.0) continue;
    const int64_t jend = b.hi < len - 1 - i ? b.hi : len - 1 - i;
    double* o = out.c + i;
    // Inside b's range a zero coefficient adds x * 0 = 0: no test, so the loop vectorises.
    for (int64_t j = b.lo; j <= jend; ++j) o[j] += x * b.c[j];
  }
  int64_t lo = a.lo + b.lo;
  int64_t hi = a.hi + b.hi < len - 1 ? a.hi + b.hi : len - 1;
  while (lo <= hi && out.c[lo] == 0.0) ++lo;
  while (hi >= lo && out.c[hi] == 0.0) --hi;
  out.lo = lo;
  out.hi = hi;
}

}  // namespace

int64_t waiting_time_distrib_2(int64_t k, double p, double alpha) {
  if (k < 0) k = 0;
  // p^k by square-and-multiply from the lowest bit of k.
  double pk = 1.0;
  {
    double b = p;
    for (int64_t e = k; e; e >>= 1) {
      if (e & 1) pk *= b;
      b *= b;
    }
  }
  const double target = 1.0 - alpha;
  if (!(target > 0.0)) return 0;
  // When P(k) alone does not reach the target, the loop runs about -ln(alpha) / ((1-p) p^k) steps.
  if (pk < target) {
    const double estimate = -std::log(alpha) / ((1.0 - p) * pk);
    if (!(estimate <= kMaxWaitingEstimate)) stat_error(kRhoError);
  }
  const int64_t ring = k + 1;
  auto* last_k_prob =
      static_cast<double*>(xcalloc(static_cast<size_t>(ring), sizeof(double), "last_k_prob", "waiting_time_distrib_2"));
  double h = 0.0;    // F(i - k - 1)
  double sum = 0.0;  // F(i)
  int64_t i = 0;
  int64_t slot = 0;  // i mod (k + 1)
  do {
    if (i >= kMaxWaitingValues) {
      std::free(last_k_prob);
      stat_error(kRhoError);
    }
    double prob;
    if (i < k) {
      prob = 0.0;
    } else if (i == k) {
      prob = pk;
    } else {
      h += last_k_prob[slot];
      prob = (1.0 - h) * (1.0 - p) * pk;
    }
    last_k_prob[slot] = prob;
    sum += prob;
    ++i;
    if (++slot == ring) slot = 0;
  } while (sum < target);
  std::free(last_k_prob);
  return i;
}

double* randomwalk_probability_of_pos3(int64_t n, double q) {
  const int64_t len = n >= 0 ? 2 * n + 1 : 1;
  const size_t bytes_n = static_cast<size_t>(len);
  auto* u = static_cast<double*>(xcalloc(bytes_n, sizeof(double), "u", "randomwalk_probability_of_pos3"));
  auto* f = static_cast<double*>(xcalloc(bytes_n, sizeof(double), "f", "randomwalk_probability_of_pos3"));
  auto* t = static_cast<double*>(xcalloc(bytes_n, sizeof(double), "t", "randomwalk_probability_of_pos3"));
  f[0] = 1.0;
  if (n < 1) {
    std::free(u);
    std::free(t);
    return f;
  }
  u[0] = q / 2;
  u[1] = 1 - q;
  u[2] = q / 2;
  Poly pu{u, 0, 2}, pf{f, 0, 0}, pt{t, 1, 0};
  for (int64_t e = n; e; e >>= 1) {
    if (e & 1) {
      poly_product(pf, pu, pt, len);
      std::swap(pf, pt);
    }
    if ((e >> 1) == 0) break;  // the last square would not be used
    poly_product(pu, pu, pt, len);
    std::swap(pu, pt);
  }
  u = pu.c;
  f = pf.c;
  t = pt.c;
  std::free(u);
  std::free(t);
  return f;
}

int64_t compute_delta(int64_t rho, double q, double alpha) {
  if (rho <= 0) return 0;
  double* r = randomwalk_probability_of_pos3(rho, q);
  const double target = 1.0 - alpha;
  const double z = r[rho];
  int64_t delta = 0;
  if (!(z >= target)) {
    delta = 1;
    double s = z + r[rho - 1] + r[rho + 1];
    while (s < target && delta < rho) {
      ++delta;
      s = s + r[rho - delta] + r[rho + delta];
    }
  }
  std::free(r);
  return delta;
}

std::vector<double> computeWordMutationProbabilities(const int64_t counts1[64], const int64_t counts2[64]) {
  std::vector<double> cells;
  try {
    cells.resize(64 * 64);
  } catch (const std::bad_alloc&) {
    alloc_error("prtable", "computeWordMutationProbabilities");
  }
  uint64_t sum1 = 0, sum2 = 0;
  for (int i = 0; i < 64; ++i) {
    sum1 += static_cast<uint64_t>(counts1[i]);
    sum2 += static_cast<uint64_t>(counts2[i]);
  }
  const double A = static_cast<double>(sum1), B = static_cast<double>(sum2);
  const double AB = A * B;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j)
      // A file without any trinucleotide leaves the pair law undefined: every cell is 0.
      cells[64 * i + j] = AB == 0.0 ? 0.0 : static_cast<double>(counts2[j]) * static_cast<double>(counts1[i]) / AB;
  return cells;
}

}  // namespace dorv
