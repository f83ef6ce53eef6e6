// Reverse complement, trinucleotide entropy, progress-mark budgets and the composition adjustment.
#include "sequence/derive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/alphabet.h"
#include "common/options.h"
#include "common/table.h"
#include "sequence/derive_entropy.h"
#include "support/letters.h"
#include "support/test_settings.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;

namespace {

using dorv_test::codes;

std::string letters(const uint8_t* t, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += kAlphabet[t[i]];
  return s;
}

TEST(Derive, ReverseComplementOfOneChunk) {
  const struct {
    const char *chunk, *reverse;
  } cases[] = {
      {"ACGTN", "NACGT"}, {"acgRu", "aYcgt"}, {"KWSM", "KSWM"}, {"VHDB", "VHDB"},
      {"U", "A"},         {"kvmb", "vkbm"},   {"A", "T"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> t = codes(c.chunk);
    const int64_t n = static_cast<int64_t>(t.size());
    const int64_t size[1] = {n}, start[1] = {0};
    uint8_t* rev = CreateDataReverseComplement(t.data(), n, 1, size, start);
    EXPECT_EQ(letters(rev, n), c.reverse) << c.chunk;
    std::free(rev);
  }
}

TEST(Derive, ReverseComplementKeepsChunkOffsets) {
  // Chunks AAC at 0 and GT at 3; two letters outside any chunk at the end hold code 0.
  const std::vector<uint8_t> t = codes("AACGTCC");
  const int64_t size[2] = {3, 2}, start[2] = {0, 3};
  uint8_t* rev = CreateDataReverseComplement(t.data(), 7, 2, size, start);
  EXPECT_EQ(letters(rev, 3), "GTT");
  EXPECT_EQ(letters(rev + 3, 2), "AC");
  EXPECT_EQ(rev[5], 0);
  EXPECT_EQ(rev[6], 0);
  std::free(rev);
  // An empty chunk between two others writes nothing.
  const std::vector<uint8_t> u = codes("ACGG");
  const int64_t size2[3] = {2, 0, 2}, start2[3] = {0, 2, 2};
  rev = CreateDataReverseComplement(u.data(), 4, 3, size2, start2);
  EXPECT_EQ(letters(rev, 4), "GTCC");
  std::free(rev);
}

TEST(Derive, Entropy) {
  const struct {
    const char* text;
    int64_t start, n, k;
    double bits;
  } cases[] = {
      {"ACGACG", 0, 6, 3, 1.5},      {"AAAAAA", 0, 6, 3, 0.0},   {"AC", 0, 2, 3, 0.0},  // fewer letters than a word
      {"NNNAAA", 0, 6, 3, 0.0},                                                         // N reads as A
      {"ACGT", 0, 4, 1, 2.0},        {"ACGTACGT", 0, 8, 1, 2.0}, {"ACGT", 0, 4, 2, std::log2(3.0)},
      {"ACG", 0, 3, 3, 0.0},          // a single word
      {"TTACGACGTT", 2, 6, 3, 1.5},   // start offset
      {"acgacg", 0, 6, 3, 1.5},       // case does not matter
      {"RYGRYG", 0, 6, 3, 1.5},       // R as A, Y as C
      {"ACGTTGCAAC", 0, 10, 3, 3.0},  // eight distinct words
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint8_t> t = codes(c.text);
    EXPECT_NEAR(Entropy(t.data(), c.start, c.n, c.k), c.bits, 1e-12);
  }
}

// Word counts taken one position at a time and each term computed directly: the entropy is this
// double, bit for bit, for every length (odd and even) and with long runs of one word.
TEST(Derive, EntropyEqualsTheDirectSum) {
  std::string s;
  uint32_t r = 12345;
  for (int i = 0; i < 300; ++i) {
    r = r * 1103515245u + 12345u;
    s += (i / 37) % 3 == 1 ? 'A' : "ACGTNacgt"[(r >> 16) % 9];
  }
  const std::vector<uint8_t> t = codes(s);
  for (int64_t k = 1; k <= 4; ++k) {
    for (int64_t n : {3, 4, 5, 40, 41, 150, 151, 263}) {
      for (int64_t start : {0, 7, 30}) {
        std::vector<int64_t> counts(std::size_t{1} << (2 * k), 0);
        for (int64_t i = start; i + k <= start + n; ++i) {
          uint64_t w = 0;
          for (int64_t j = 0; j < k; ++j) w = (w << 2) | kTwoBit[t[static_cast<std::size_t>(i + j)] & 31];
          ++counts[w];
        }
        const double total = static_cast<double>(n - k + 1);
        double h = 0.0;
        for (int64_t x : counts) {
          if (x == 0) continue;
          const double p = static_cast<double>(x) / total;
          h += p * std::log(p);
        }
        EXPECT_EQ(Entropy(t.data(), start, n, k), -h / kLn2) << "k " << k << " n " << n << " start " << start;
      }
    }
  }
}

TEST(Derive, EntropyOfLongWordsAndConcurrentCalls) {
  std::string s;
  for (int i = 0; i < 4096; ++i) s += "ACGT"[(i * 7 + i / 5) % 4];
  const std::vector<uint8_t> t = codes(s);
  const int64_t n = static_cast<int64_t>(t.size());
  // Words longer than the local table still work, and the entropy never exceeds log2(words).
  const double h8 = Entropy(t.data(), 0, n, 8);
  EXPECT_GT(h8, 0.0);
  EXPECT_LE(h8, std::log2(static_cast<double>(n - 7)) + 1e-9);
  const double expected = Entropy(t.data(), 0, n, 3);
  double r1 = 0, r2 = 0;
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) r1 = Entropy(t.data(), 0, n, 3);
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) r2 = Entropy(t.data(), 0, n, 3);
  });
  a.join();
  b.join();
  EXPECT_EQ(r1, expected);
  EXPECT_EQ(r2, expected);
}

// The low-complexity test answers as comparing the entropy itself, at thresholds on either side
// of it, on it, and on its two bounds (collision entropy below, log2 of the distinct words above),
// for random, periodic (all bounds equal), low-complexity and short texts, and words of 1 to 7
// letters (7: past the local table).
TEST(Derive, EntropyAboveAnswersAsTheEntropy) {
  std::vector<std::string> texts = {"ACG", "ACGA", "ACGACGACGACGACGACG", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                    "ACACACACACACACACACACAC", "ACGTTGCAAC", "NNNNNNACGTACGTACGT"};
  std::string random, skewed;
  uint32_t r = 2024;
  for (int i = 0; i < 600; ++i) {
    r = r * 1103515245u + 12345u;
    random += "ACGT"[(r >> 16) % 4];
    skewed += (r >> 16) % 10 < 8 ? 'A' : "CGT"[(r >> 20) % 3];
  }
  texts.push_back(random);
  texts.push_back(skewed);
  for (const std::string& s : texts) {
    const std::vector<uint8_t> t = codes(s);
    const int64_t length = static_cast<int64_t>(t.size());
    for (int64_t k = 1; k <= 7; ++k) {
      for (int64_t n : {int64_t{1}, int64_t{3}, int64_t{7}, length / 2, length}) {
        if (n > length) continue;
        const double h = Entropy(t.data(), 0, n, k);
        std::vector<double> thresholds = {0.0, 0.5, 2.8, 6.0, h, std::nextafter(h, 0.0), std::nextafter(h, 7.0)};
        if (n >= k) {
          std::vector<int64_t> counts(std::size_t{1} << (2 * k), 0);
          for (int64_t i = 0; i + k <= n; ++i) {
            uint64_t w = 0;
            for (int64_t j = 0; j < k; ++j) w = (w << 2) | kTwoBit[t[static_cast<std::size_t>(i + j)] & 31];
            ++counts[w];
          }
          double squares = 0, distinct = 0;
          for (int64_t x : counts) {
            squares += static_cast<double>(x * x);
            distinct += x != 0;
          }
          const double total = static_cast<double>(n - k + 1);
          for (double b : {std::log2(total * total / squares), std::log2(distinct)})
            for (double d : {-1e-5, -1e-6, 0.0, 1e-6, 1e-5}) thresholds.push_back(std::max(0.0, b + d));
        }
        for (double m : thresholds)
          EXPECT_EQ(EntropyAbove(t.data(), 0, n, k, m), h > m)
              << s.substr(0, 20) << " k " << k << " n " << n << " threshold " << m << " entropy " << h;
      }
    }
  }
}

TEST(Derive, ProgressMarkBudgets) {
  const struct {
    int64_t reverse;
    std::vector<int64_t> lengths, marks;
  } cases[] = {
      {0, {10, 10, 20}, {20, 20, 40}},
      {1, {1, 2}, {27, 53}},
      {2, {10, 10, 20}, {10, 10, 20}},
      {2, {1, 2}, {14, 26}},
      {0, {5}, {80}},
      {0, {0, 7, 0}, {0, 80, 0}},
      {2, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    dorv_test::reset_test_settings();
    g_settings.opt.reverse = c.reverse;
    int64_t* dots = ComputeDotsTable(static_cast<int64_t>(c.lengths.size()), c.lengths.data(), c.reverse);
    for (size_t i = 0; i < c.marks.size(); ++i)
      EXPECT_EQ(dots[i], c.marks[i]) << "case " << c.lengths[0] << " chunk " << i;
    std::free(dots);
  }
}

// A full 32 x 32 matrix: the A/C/G/T cells of the four blocks from three costs (U copies T),
// every other cell a distinct sentinel.
// The matrix and the pair probabilities the adjustment works on (row tables, as the driver keeps
// them).
const RowTable<int64_t> g_matrix_owner(int_directtable(32, 32));
int64_t** const g_matrix = g_matrix_owner.get();
const RowTable<double> g_pair_prob_owner(double_directtable(4, 4));
double** const g_pair_prob = g_pair_prob_owner.get();

void fill_matrix(int64_t match, int64_t transversion, int64_t transition) {
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) {
      const int br = base_of(static_cast<uint8_t>(r)), bc = base_of(static_cast<uint8_t>(c));
      if (br < 4 && bc < 4)
        g_matrix[r][c] = br == bc ? match : ((br & 1) == (bc & 1) ? transition : transversion);
      else
        g_matrix[r][c] = 1000 + 32 * r + c;
    }
}

void set_pairs(const double f1[4], const double f2[4]) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) g_pair_prob[a][b] = f1[a] * f2[b];
}

TEST(Derive, UniformCompositionKeepsTheDefaultCosts) {
  dorv_test::reset_test_settings();
  fill_matrix(5, -4, -3);
  const double f[4] = {0.25, 0.25, 0.25, 0.25};
  set_pairs(f, f);
  EXPECT_EQ(adjustMatrixToComposition(g_matrix, g_pair_prob), 0);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) {
      const int br = base_of(static_cast<uint8_t>(r)), bc = base_of(static_cast<uint8_t>(c));
      if (br < 4 && bc < 4) {
        ASSERT_EQ(g_matrix[r][c], br == bc ? 5 : ((br & 1) == (bc & 1) ? -3 : -4)) << r << "," << c;
      }
    }
}

TEST(Derive, SkewedCompositionRescalesEveryBlock) {
  dorv_test::reset_test_settings();
  fill_matrix(5, -4, -3);
  // First file A and C only, second file A and T only: the table is not symmetric.
  const double f1[4] = {0.5, 0.5, 0, 0}, f2[4] = {0.5, 0, 0, 0.5};
  set_pairs(f1, f2);
  const int64_t expected[4][4] = {
      {2, -2, -2, -8},
      {-8, 8, -2, -6},
      {-2, -2, 8, -2},
      {-2, -2, -2, 8},
  };
  EXPECT_EQ(adjustMatrixToComposition(g_matrix, g_pair_prob), 1);
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) {
      const int br = base_of(static_cast<uint8_t>(r)), bc = base_of(static_cast<uint8_t>(c));
      if (br < 4 && bc < 4) {
        EXPECT_EQ(g_matrix[r][c], expected[br][bc]) << kAlphabet[r] << "/" << kAlphabet[c];
      } else {
        EXPECT_EQ(g_matrix[r][c], 1000 + 32 * r + c) << kAlphabet[r] << "/" << kAlphabet[c];
      }
    }
}

TEST(Derive, RareLettersGetLargerMatchesAndMilderMismatches) {
  dorv_test::reset_test_settings();
  fill_matrix(5, -4, -3);
  const double f[4] = {0.7, 0.1, 0.1, 0.1};
  set_pairs(f, f);
  adjustMatrixToComposition(g_matrix, g_pair_prob);
  EXPECT_LT(g_matrix[0][0], 5);   // A/A frequent: smaller match score
  EXPECT_GT(g_matrix[1][1], 5);   // C/C rare: larger match score
  EXPECT_GT(g_matrix[1][3], -4);  // C/T rare: milder mismatch
  EXPECT_LE(g_matrix[0][0], g_matrix[1][1]);
}

TEST(Derive, AdjustmentNeverOverflows) {
  dorv_test::reset_test_settings();
  fill_matrix(INT64_MAX / 2, INT64_MIN / 2, 0);
  // p = 0.99 off the diagonal: ln(0.01 + 0.99) = 0, an infinite mismatch factor.
  const double f1[4] = {1, 0, 0, 0}, f2[4] = {0.01, 0.99, 0, 0};
  set_pairs(f1, f2);
  adjustMatrixToComposition(g_matrix, g_pair_prob);
  EXPECT_EQ(g_matrix[0][1], -INT64_MAX);  // saturated
  EXPECT_LT(g_matrix[0][3], 0);
  EXPECT_EQ(g_matrix[0][2], 0);  // a zero score stays zero
}

}  // namespace
