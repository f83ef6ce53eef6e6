// Terms p ln p of an entropy sum, p = x / total, for the counters x of one table.
//
// A table of trinucleotide counts holds few distinct small values, so the same term is wanted
// many times in one sum.  `PLogPTerms` computes each term of a count below kSmall once, with the
// very expression the direct computation uses (`p = double(x) / total; p * std::log(p)`), and
// serves it from its table afterwards: the doubles are the same bit for bit, only the calls to
// `log` are fewer.  Larger counts are computed directly.  Build one on the stack per sum (it holds
// the total); the caller keeps its own summation order and sign conventions.
//
// `PLogPCache` keeps such tables from sum to sum for the totals met last (one table per slot,
// slot = total modulo kSlots, a slot taken by another total starts empty again): the sums of one
// worker over many records of similar lengths then mostly read their terms.  Once ready() has said
// true (it makes the slots), `terms(total)` gives the PLogPTerms table of a total (total > 0), valid
// until the next call.
// One cache per worker: it is not shared between threads.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace dorv {

class PLogPTerms {
 public:
  static constexpr int64_t kSmall = 128;

  explicit PLogPTerms(double total) : total_(total) {}

  // The terms of another total: the table starts empty again.
  void restart(double total) {
    total_ = total;
    for (uint64_t& word : filled_) word = 0;
  }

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

class PLogPCache {
 public:
  static constexpr int64_t kSlots = 512;

  // Makes the slots once; false (and the cache is not to be used) when they cannot be had.
  bool ready() noexcept {
    if (!slots_.empty()) return true;
    try {
      slots_.resize(kSlots);
    } catch (...) {
      return false;
    }
    return true;
  }

  // The terms of `total`; only after ready() has said true.
  PLogPTerms& terms(int64_t total) {
    Slot& s = slots_[static_cast<std::size_t>(total & (kSlots - 1))];
    if (s.total != total) {
      s.total = total;
      s.terms.restart(static_cast<double>(total));
    }
    return s.terms;
  }

 private:
  struct Slot {
    int64_t total = 0;
    PLogPTerms terms{1.0};
  };
  std::vector<Slot> slots_;
};

}  // namespace dorv
