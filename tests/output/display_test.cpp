// Alignment display: block cutting at 80 columns, ruler labels (fit rule, cut at the block end,
// reverse-strand positions), gap columns, letters shown as given.
#include "output/display.h"

#include <gtest/gtest.h>

#include "align/trace_fixture.h"
#include "common/alphabet.h"

namespace trace_test {
namespace {

class Display : public TraceWorld {
 protected:
  void SetUp() override {
    TraceWorld::SetUp();
    dorv_test::g_inputs.seq1.nbchunks = 1;
    dorv_test::g_inputs.seq1.chunksize = {1200};
  }
  static std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
  static std::string block(const std::string& qr, const std::string& ql, const std::string& m, const std::string& sl,
                           const std::string& sr) {
    return qr + "\n" + ql + "\n" + m + "\n" + sl + "\n" + sr + "\n\n";
  }
};

// 80 columns of the forward strand from position 1: the labels |10 ... |70 fit, |80 at the last
// column does not.
TEST_F(Display, EightyColumnsMakeOneBlockAndEightyOneTwo) {
  std::string letters;
  for (int k = 0; k < 81; ++k) letters += "ACGT"[k % 4];
  auto q = codes(letters), s = codes(letters);
  std::string ruler;
  for (int t = 1; t <= 7; ++t) ruler += spaces(t == 1 ? 9 : 7) + "|" + std::to_string(10 * t);
  ruler += spaces(8);
  ASSERT_EQ(ruler.size(), 80u);
  const std::string full = block(ruler, letters.substr(0, 80), std::string(80, '|'), letters.substr(0, 80), ruler);

  MA x = record(0, 0, 80, 80, {{0, 0, 80}});
  dorv::display_alignment_SG_MA(dorv_test::g_settings.scoring, qtext(q, 1200), stext(s, q), &x);
  EXPECT_EQ(out, full);

  out.clear();
  MA y = record(0, 0, 81, 81, {{0, 0, 81}});
  dorv::display_alignment_SG_MA(dorv_test::g_settings.scoring, qtext(q, 1200), stext(s, q), &y);
  EXPECT_EQ(out, full + block(" ", "A", "|", "A", " "));
}

// A label at column 76 fits with three digits (76 + 3 <= 79) and not with five.
TEST_F(Display, LabelAtColumn76) {
  struct Case {
    int64_t pos;
    std::string tail;  // ruler columns 76 to 79
  } cases[] = {{100, "|100"}, {10000, "    "}, {99, "    "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    out.clear();
    for (int k = 0; k < 76; ++k) dorv::display_column('A', 1, '|', 'A', 1);
    dorv::display_column('A', c.pos, '|', 'A', 1);
    for (int k = 77; k < 80; ++k) dorv::display_column('A', 1, '|', 'A', 1);
    const std::string line(80, 'A');
    EXPECT_EQ(out, block(spaces(76) + c.tail, line, std::string(80, '|'), line, spaces(80)));
  }
}

// A label that runs past the end of the last block is cut away with the space before it.
TEST_F(Display, LabelCrossingTheBlockEndIsRemoved) {
  dorv::display_column('C', 1, '|', 'C', 8);
  dorv::display_column('C', 2, '|', 'C', 9);
  dorv::display_column('C', 3, '|', 'C', 10);
  dorv::display_column('C', 100, '|', 'C', 11);
  dorv::display_column('C', 101, '|', 'C', 12);
  dorv::display_flush();
  // Query: |100 at column 3 would need columns 3 to 6.  Subject: |10 ends at column 4 and stays.
  EXPECT_EQ(out, block("  ", "CCCCC", "|||||", "CCCCC", "  |10"));
  out.clear();
  dorv::display_flush();  // nothing buffered
  EXPECT_EQ(out, "");
}

// Reverse strand: shown query positions count down from the chunk size; a block whose first query
// letter is at position 1000 starts with the label |1000.
TEST_F(Display, ReverseStrandCountsDown) {
  std::string letters = "ACGTACGTACGTACG";
  std::vector<uint8_t> q(1200, 0);
  auto lq = codes(letters);
  std::copy(lq.begin(), lq.end(), q.begin() + 200);
  auto s = codes(letters);
  MA x = record(200, 0, 215, 15, {{200, 0, 15}});
  x.reverse = 1;
  dorv::display_alignment_SG_MA(dorv_test::g_settings.scoring, qtext(q, 1200), stext(s, q), &x);
  EXPECT_EQ(out, block("|1000     |990 ", letters, std::string(15, '|'), letters, spaces(9) + "|10   "));
}

// Subject letters against a query gap: '-' in the query line, a space as marker, and no query label
// in the gap column even where the query position would carry one; the label goes with the letter.
TEST_F(Display, QueryGapColumns) {
  auto q = codes("ACGTACGTAGGGGG");
  auto s = codes("ACGTACGTATTGGGGG");
  MA x = record(0, 0, 14, 16, {{0, 0, 9}, {9, 11, 5}});
  dorv::display_alignment_SG_MA(dorv_test::g_settings.scoring, qtext(q, 1200), stext(s, q), &x);
  EXPECT_EQ(out, block(spaces(11) + "|10  ", "ACGTACGTA--GGGGG", "|||||||||  |||||", "ACGTACGTATTGGGGG",
                       spaces(9) + "|10    "));
}

// A tuple's columns are laid out as the same columns given one at a time would be, on both strands,
// from any column of a block on, across blocks, with every pair of letter codes and with positions
// of up to seven digits (labels that fit, labels cut at the block end), and on the reverse strand of
// chunks so long that the shown positions have ten to twelve digits (each label longer than the
// ten columns to the next one, which overwrites its end).
TEST_F(Display, TupleEqualsItsColumnsOneByOne) {
  const int64_t chunk = 3000000;
  dorv_test::g_inputs.seq1.chunksize = {chunk};
  std::vector<uint8_t> q(static_cast<std::size_t>(chunk), 0), s(static_cast<std::size_t>(chunk), 0);
  uint32_t r = 7;
  for (std::size_t i = 0; i < q.size(); ++i) {
    r = r * 1103515245u + 12345u;
    q[i] = static_cast<uint8_t>((r >> 16) % 32);
    s[i] = static_cast<uint8_t>(i % 3 == 0 ? (r >> 24) % 32 : q[i]);
  }
  auto marker = [](uint8_t x, uint8_t y) {
    auto base = [](uint8_t c) { return (c & 15) == 7 ? 3 : c & 15; };  // U (7) reads as T
    if (base(x) == base(y)) return '|';
    return (base(x) ^ base(y)) == 2 ? ':' : '.';
  };
  const struct {
    int64_t qs, ss, n, before;
    int reverse;
    int64_t shown_chunk = 0;  // the query text's length as the display reads it (0: chunk)
  } cases[] = {{0, 0, 250, 0, 0},
               {3, 5, 250, 17, 0},
               {991, 2000, 163, 79, 1},
               {2999000, 999990, 300, 33, 0},
               {997, 9, 400, 1, 1},
               {1999990, 999995, 90, 60, 1},
               {5, 9999, 1, 79, 0},
               {0, 0, 250, 0, 1, 9999999999},
               {10, 20, 300, 41, 1, 123456789012},
               {7, 3, 200, 5, 1, 1000000005}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    auto filler = [&] {
      for (int64_t k = 0; k < c.before; ++k) dorv::display_column('A', 7, '|', 'A', 7);
    };
    const int64_t shown = c.shown_chunk ? c.shown_chunk : chunk;
    const dorv::Text qt = qtext(q, shown), st = stext(s, q);
    out.clear();
    filler();
    for (int64_t k = 0; k < c.n; ++k) {
      const int64_t a = c.qs + k, b = c.ss + k;
      const uint8_t x = q[static_cast<std::size_t>(a)], y = s[static_cast<std::size_t>(b)];
      dorv::display_column(dorv::kAlphabet[x], c.reverse ? shown - a : a + 1, marker(x, y), dorv::kAlphabet[y], b + 1);
    }
    dorv::display_flush();
    const std::string expected = out;
    out.clear();
    filler();
    MA x = record(c.qs, c.ss, c.qs + c.n, c.ss + c.n, {{c.qs, c.ss, c.n}});
    x.reverse = static_cast<int8_t>(c.reverse);
    dorv::display_alignment_SG_MA(dorv_test::g_settings.scoring, qt, st, &x);
    EXPECT_EQ(out, expected);
  }
  dorv_test::g_inputs.seq1.chunksize = {1200};
}

TEST_F(Display, LettersShownAsGiven) {
  auto q = codes("acgUNa"), s = codes("ACGtRg");
  MA x = record(0, 0, 6, 6, {{0, 0, 6}});
  dorv::display_alignment_SG_MA(dorv_test::g_settings.scoring, qtext(q, 1200), stext(s, q), &x);
  EXPECT_EQ(out, block(spaces(6), "acgUNa", "||||::", "ACGtRg", spaces(6)));
}

}  // namespace
}  // namespace trace_test
