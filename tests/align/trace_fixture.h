// Shared set-up of the trace, display and PSL tests: a scoring system (identical bases +5,
// transitions -3, other mismatches -4; gaps -16 / -4; delta chosen per test), texts given as
// letters, records built by hand from tuples, a consumer that collects the columns of a walk, and an
// independent full-grid scorer of a stretch used as a reference by the property tests.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "align/trace_engine.h"
#include "common/alphabet.h"
#include "common/records.h"
#include "common/result_stream.h"
#include "common/table.h"
#include "support/letters.h"
#include "support/test_settings.h"

namespace trace_test {

using dorv::MA;
using dorv::Tuple;

using dorv_test::codes;

inline int64_t score_of(uint8_t x, uint8_t y) {
  uint8_t a = dorv::base_of(x), b = dorv::base_of(y);
  if (a == b) return 5;
  return (a ^ b) == 2 ? -3 : -4;
}

// A record's tuple in query/subject terms.
struct TuplePlace {
  int64_t qs, ss, size;
};

class TraceWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    dorv_test::reset_test_settings();
    for (int x = 0; x < 32; ++x)
      for (int y = 0; y < 32; ++y)
        dorv_test::g_settings.scoring.matrix[x][y] = score_of(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    dorv_test::g_settings.scoring.maxabs = 5;
    dorv_test::g_settings.scoring.delta = 6;
    dorv_test::g_settings.scoring.gap_open = -16;
    dorv_test::g_settings.scoring.gap_ext = -4;
    dorv::result_stream_capture(&out);
  }
  void TearDown() override {
    dorv::result_stream_capture(nullptr);
    dorv_test::reset_test_settings();
  }

  // A record over [l1, r1) x [l2, r2) with the given tuples (stored in the fixture).
  MA record(int64_t l1, int64_t l2, int64_t r1, int64_t r2, const std::vector<TuplePlace>& ts) {
    MA x{};
    x.left1 = l1;
    x.left2 = l2;
    x.right1 = r1;
    x.right2 = r2;
    auto& chain = chains_.emplace_back();
    chain.reserve(ts.size());
    for (const TuplePlace& t : ts) chain.push_back(Tuple{nullptr, t.ss + t.size, t.ss - t.qs, t.size});
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) chain[k].next = &chain[k + 1];
    x.tuples = chain.empty() ? nullptr : &chain[0];
    return x;
  }

  std::string out;
  std::vector<std::vector<Tuple>> chains_ = std::vector<std::vector<Tuple>>(0);

 public:
  TraceWorld() { chains_.reserve(4096); }
};

// One delivered column: op 0 is a tuple letter.
struct Column {
  int op;
  int64_t a, b;
  dorv::TraceVariant variant;
  bool operator==(const Column&) const = default;
};

struct Collect {
  std::vector<Column> cols;
  void tuple(int64_t qs, int64_t ss, int64_t size) {
    for (int64_t k = 0; k < size; ++k) cols.push_back({0, qs + k, ss + k, dorv::kTraceBetween});
  }
  void column(int op, int64_t a, int64_t b, dorv::TraceVariant v) { cols.push_back({op, a, b, v}); }
};

// Texts of the trace tests: the query is store 0; the subject is the same stored text when it is
// the same buffer, else store 1.  Lengths are not read by the trace (the display reads the query's
// as its chunk size).
inline dorv::Text qtext(const uint8_t* q, int64_t length = 0) { return dorv_test::text_of(q, length, 0); }
inline dorv::Text qtext(const std::vector<uint8_t>& q, int64_t length = 0) { return qtext(q.data(), length); }
inline dorv::Text stext(const uint8_t* s, const uint8_t* q) { return dorv_test::text_of(s, 0, s == q ? 0 : 1); }
inline dorv::Text stext(const std::vector<uint8_t>& s, const std::vector<uint8_t>& q) {
  return stext(s.data(), q.data());
}
inline dorv::Text stext(const std::vector<uint8_t>& s, const uint8_t* q) { return stext(s.data(), q); }
inline dorv::Text stext(const uint8_t* s, const std::vector<uint8_t>& q) { return stext(s, q.data()); }

inline const dorv::TraceNames& test_names() {
  static const dorv::TraceNames n = {{{"L1", "L2", ""}, {"B1", "B2", "B3"}, {"R1", "R2", "R3"}}, {"bkL", "bkB", "bkR"}};
  return n;
}

// The ops of one stretch, as a vector.
inline std::vector<int> stretch_ops(dorv::TraceVariant v, const uint8_t* q, int64_t p1, int64_t n1, const uint8_t* s,
                                    int64_t p2, int64_t n2) {
  const uint8_t* ops = nullptr;
  int64_t n =
      dorv::trace_stretch(dorv_test::g_settings.scoring, v, qtext(q), p1, n1, stext(s, q), p2, n2, test_names(), &ops);
  return std::vector<int>(ops, ops + n);
}

// Score of a column sequence: pairs by the matrix, openings and extensions by the gap costs.
inline int64_t rescore(const std::vector<int>& ops, dorv::TraceVariant v, const uint8_t* q, int64_t p1, int64_t n1,
                       const uint8_t* s, int64_t p2, int64_t n2) {
  int64_t a = v == dorv::kTraceLeft ? p1 - n1 : p1, b = v == dorv::kTraceLeft ? p2 - n2 : p2, sum = 0;
  for (int op : ops) {
    if (op <= 2) {
      sum += dorv_test::g_settings.scoring.matrix[q[a]][s[b]];
      ++a;
      ++b;
    } else {
      sum += (op <= 4) ? dorv_test::g_settings.scoring.gap_open : dorv_test::g_settings.scoring.gap_ext;
      if (op == 3 || op == 5)
        ++a;
      else
        ++b;
    }
  }
  return sum;
}

// Reference: the best scores M (ending in a pair) and I (ending in a gap column) of every grid cell
// (i query letters, j subject letters from the anchor), computed on the plain (n1 + 1) x (n2 + 1)
// grid with the band as a predicate.
struct GridScores {
  int64_t n1, n2;
  std::vector<int64_t> M, I;
  int64_t m(int64_t i, int64_t j) const { return M[i * (n2 + 1) + j]; }
  int64_t g(int64_t i, int64_t j) const { return I[i * (n2 + 1) + j]; }
};

inline GridScores grid_scores(dorv::TraceVariant v, const uint8_t* q, int64_t p1, int64_t n1, const uint8_t* s,
                              int64_t p2, int64_t n2) {
  const int64_t kOut = INT64_MIN / 4, neg = dorv::kNeg;
  const int64_t open = dorv_test::g_settings.scoring.gap_open, ext = dorv_test::g_settings.scoring.gap_ext,
                e = dorv_test::g_settings.scoring.delta + 1;
  const int64_t D = std::abs(n1 - n2);
  const int64_t lo = -e, hi = v == dorv::kTraceBetween ? D + e : e;
  auto in_band = [&](int64_t i, int64_t j) {
    int64_t d = n1 >= n2 ? i - j : j - i;
    return d >= lo && d <= hi;
  };
  GridScores r{n1, n2, std::vector<int64_t>((n1 + 1) * (n2 + 1), kOut),
               std::vector<int64_t>((n1 + 1) * (n2 + 1), kOut)};
  auto at = [&](int64_t i, int64_t j) { return i * (n2 + 1) + j; };
  for (int64_t i = 0; i <= n1; ++i)
    for (int64_t j = 0; j <= n2; ++j) {
      if (!in_band(i, j)) continue;
      if (i == 0 || j == 0) {
        int64_t gl = i + j;
        r.M[at(i, j)] = gl == 0 ? 0 : neg;
        r.I[at(i, j)] = gl == 0 ? neg : open + (gl - 1) * ext;
        continue;
      }
      int64_t a = v == dorv::kTraceLeft ? p1 - i : p1 + i - 1;
      int64_t b = v == dorv::kTraceLeft ? p2 - j : p2 + j - 1;
      int64_t sc = (q == s && a == b) ? neg : dorv_test::g_settings.scoring.matrix[q[a]][s[b]];
      r.M[at(i, j)] = sc + std::max(r.M[at(i - 1, j - 1)], r.I[at(i - 1, j - 1)]);
      int64_t best = kOut;
      if (in_band(i, j - 1)) best = std::max({best, r.M[at(i, j - 1)] + open, r.I[at(i, j - 1)] + ext});
      if (in_band(i - 1, j)) best = std::max({best, r.M[at(i - 1, j)] + open, r.I[at(i - 1, j)] + ext});
      r.I[at(i, j)] = best;
    }
  return r;
}

// A random text of `n` letters over ACGT.
inline std::vector<uint8_t> random_text(std::mt19937_64& rng, int64_t n) {
  std::vector<uint8_t> t(static_cast<std::size_t>(n));
  for (auto& c : t) c = static_cast<uint8_t>(rng() % 4);
  return t;
}

// `src` with point mutations and short indels (rates in percent).
inline std::vector<uint8_t> mutate(std::mt19937_64& rng, const std::vector<uint8_t>& src, int sub_pct, int indel_pct) {
  std::vector<uint8_t> out;
  for (std::size_t k = 0; k < src.size(); ++k) {
    int r = static_cast<int>(rng() % 100);
    if (r < indel_pct / 2) continue;  // deletion
    if (r < indel_pct) {
      int len = 1 + static_cast<int>(rng() % 3);
      for (int g = 0; g < len; ++g) out.push_back(static_cast<uint8_t>(rng() % 4));
    }
    if (static_cast<int>(rng() % 100) < sub_pct)
      out.push_back(static_cast<uint8_t>((src[k] + 1 + rng() % 3) % 4));
    else
      out.push_back(src[k]);
  }
  return out;
}

}  // namespace trace_test
