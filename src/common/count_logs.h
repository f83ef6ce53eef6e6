// Terms p ln p of an entropy sum, p = x / total, for the counters x of one table.
//
// A table of trinucleotide counts holds few distinct small values, so the same term is wanted
// many times in one sum.  `PLogPTerms` computes each term of a count below kSmall once, with the
// very expression the direct computation uses (`p = double(x) / total; p * std::log(p)`), and
// serves it from its table afterwards: the doubles are the same bit for bit, only the calls to
// `log` are fewer.  Larger counts are computed directly.  Build one on the stack per sum (it holds
// the total); the caller keeps its own summation order and sign conventions.
#pragma once

#include <cmath>
#include <cstdint>

namespace dorv {

class PLogPTerms {
 public:
  static constexpr int64_t kSmall = 128;

  explicit PLogPTerms(double total) : total_(total) {}

  // p ln p for p = x / total; x > 0.
  double operator()(int64_t x) {
    if (x >= kSmall) return direct(x);
    uint64_t& word = filled_[x >> 6];
    const uint64_t bit = uint64_t{1} << (x & 63);
    if (!(word & bit)) {
      word |= bit;
      terms_[x] = direct(x);
    }
    return terms_[x];
  }

 private:
  double direct(int64_t x) const {
    const double p = static_cast<double>(x) / total_;
    return p * std::log(p);
  }

  double total_;
  uint64_t filled_[kSmall / 64] = {};
  double terms_[kSmall];
};

}  // namespace dorv
