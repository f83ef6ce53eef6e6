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

}  // namespace

double Entropy(const uint8_t* text, int64_t start, int64_t n, int64_t k) {
  if (k < 1 || n < k) return 0.0;
  if (k > kMaxWordLength) alloc_error("freq", "Entropy");
  const int64_t nb_words = int64_t{1} << (2 * k);
  const uint64_t mask = static_cast<uint64_t>(nb_words - 1);
  int64_t local[int64_t{1} << (2 * kLocalWordBits)];
  int64_t* counts = local;
  if (k > kLocalWordBits) {
    counts = static_cast<int64_t*>(xcalloc(static_cast<size_t>(nb_words), sizeof(int64_t), "freq", "Entropy"));
  } else {
    for (int64_t w = 0; w < nb_words; ++w) counts[w] = 0;
  }
  const uint8_t* t = text + start;
  uint64_t word = 0;
  for (int64_t i = 0; i < k - 1; ++i) word = (word << 2) | kTwoBit[t[i] & 31];
  // The running word keeps every letter read (the older ones leave through its top); only the count's
  // index is cut to k letters, so the word itself costs one step per letter.
  for (int64_t i = k - 1; i < n; ++i) {
    word = word * 4 + kTwoBit[t[i] & 31];
    ++counts[word & mask];
  }
  const double h = entropy_of_counts(counts, nb_words, static_cast<double>(n - k + 1));
  if (counts != local) std::free(counts);
  return h;
}

}  // namespace dorv
