// Alignment display: block cutting at 80 columns, ruler labels (fit rule, cut at the block end,
// reverse-strand positions), gap columns, letters shown as given.
#include "output/display.h"

#include <gtest/gtest.h>

#include "align/trace_fixture.h"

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

TEST_F(Display, LettersShownAsGiven) {
  auto q = codes("acgUNa"), s = codes("ACGtRg");
  MA x = record(0, 0, 6, 6, {{0, 0, 6}});
  dorv::display_alignment_SG_MA(dorv_test::g_settings.scoring, qtext(q, 1200), stext(s, q), &x);
  EXPECT_EQ(out, block(spaces(6), "acgUNa", "||||::", "ACGtRg", spaces(6)));
}

}  // namespace
}  // namespace trace_test
