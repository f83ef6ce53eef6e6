// Trinucleotide (k-letter word) entropy of a stretch of text: the low-complexity filter.
// Called by both workers at once: it reads only its arguments and keeps its counters locally.
#include "sequence/derive_entropy.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "common/alphabet.h"
#include "common/count_logs.h"
#include "common/messages.h"
#include "common/options.h"

namespace dorv {

namespace {

constexpr int64_t kLocalWordBits = 6;  // up to 4^6 counters on the stack
constexpr int64_t kMaxWordLength = 30;

double entropy_of_counts(const int64_t* counts, int64_t nb_words, double g) {
  PLogPTerms term(g);
  double h = 0.0;
  for (int64_t w = 0; w < nb_words; ++w) {
    const int64_t x = counts[w];
    if (x == 0) continue;
    h += term(x);
  }
  return -h / kLn2;
}

// Counts the k-letter words of text[start .. start + n - 1] (n >= k) into counts[0 .. 4^k - 1].
void count_words(const uint8_t* text, int64_t start, int64_t n, int64_t k, int64_t* counts) {
  const uint64_t mask = (uint64_t{1} << (2 * k)) - 1;
  const uint8_t* t = text + start;
  uint64_t word = 0;
  for (int64_t i = 0; i < k - 1; ++i) word = (word << 2) | kTwoBit[t[i] & 31];
  // The running word keeps every letter read (the older ones leave through its top); only the count's
  // index is cut to k letters, so the word itself costs one step per letter.
  for (int64_t i = k - 1; i < n; ++i) {
    word = word * 4 + kTwoBit[t[i] & 31];
    ++counts[word & mask];
  }
}

// Relative margin of the bounds in EntropyAbove: a factor 1 + 1e-6 on 2^threshold is about 1.4e-6 bits,
// while the computed entropy of at most 4^6 terms, each p ln p with p and the logarithm rounded,
// summed in doubles, is within 1e-10 bits of the exact one; the products of the tests are rounded
// at most a few units of 2^-53.
constexpr double kBoundMargin = 1e-6;

}  // namespace

double Entropy(const uint8_t* text, int64_t start, int64_t n, int64_t k) {
  if (k < 1 || n < k) return 0.0;
  if (k > kMaxWordLength) alloc_error("freq", "Entropy");
  const int64_t nb_words = int64_t{1} << (2 * k);
  int64_t local[int64_t{1} << (2 * kLocalWordBits)];
  int64_t* counts = local;
  if (k > kLocalWordBits) {
    counts = static_cast<int64_t*>(xcalloc(static_cast<size_t>(nb_words), sizeof(int64_t), "freq", "Entropy"));
  } else {
    for (int64_t w = 0; w < nb_words; ++w) counts[w] = 0;
  }
  count_words(text, start, n, k, counts);
  const double h = entropy_of_counts(counts, nb_words, static_cast<double>(n - k + 1));
  if (counts != local) std::free(counts);
  return h;
}

bool EntropyAbove(const uint8_t* text, int64_t start, int64_t n, int64_t k, double threshold) {
  // Short of a word, too long a word for the local table, a total whose square is not exact in an
  // unsigned 64-bit integer, or a threshold the bounds do not handle: the entropy itself.
  if (k < 1 || k > kLocalWordBits || n < k || n > (int64_t{1} << 31) || !(threshold >= 0.0 && threshold <= 64.0))
    return Entropy(text, start, n, k) > threshold;
  const int64_t nb_words = int64_t{1} << (2 * k);
  int64_t counts[int64_t{1} << (2 * kLocalWordBits)];
  for (int64_t w = 0; w < nb_words; ++w) counts[w] = 0;
  count_words(text, start, n, k, counts);
  // With p_w = x_w / t: H = -sum p_w log2 p_w lies between the collision entropy
  // -log2(sum p_w^2) = log2(t^2 / sum x_w^2) and log2(number of words with x_w > 0).
  uint64_t squares = 0;
  int64_t distinct = 0;
  for (int64_t w = 0; w < nb_words; ++w) {
    const uint64_t x = static_cast<uint64_t>(counts[w]);
    squares += x * x;
    distinct += x != 0;
  }
  const uint64_t total = static_cast<uint64_t>(n - k + 1);
  const double limit = std::exp2(threshold);
  if (static_cast<double>(total * total) > limit * (1.0 + kBoundMargin) * static_cast<double>(squares)) return true;
  if (static_cast<double>(distinct) < limit * (1.0 - kBoundMargin)) return false;
  return entropy_of_counts(counts, nb_words, static_cast<double>(total)) > threshold;
}

}  // namespace dorv
