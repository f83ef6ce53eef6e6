// The six record formats, their headers and track lines, the -O cap and the E-value length rule,
// written to a captured result stream.
#include <gtest/gtest.h>

#include "output/writer.h"
#include "support/test_settings.h"
#include "writer_world.h"

using dorv_test::g_inputs;
using dorv_test::g_settings;

using namespace dorv;

namespace {

class Formats : public writer_test::WriterWorld {
 protected:
  // Query chunk of size 100; (10, 20) on the query, (5, 15) on the subject; one transition and
  // one transversion, so identity 80 and PSL matches 8.
  MA example(int8_t reverse) {
    // Ends are exclusive and positions count from 0 on the traced strand, so both intervals have
    // length 10. The two mismatches set below give the identity as 100 - 200 * 2 / (10 + 10) = 80.
    MA x = record(0, reverse, 10, 20, 5, 15);
    x.transitions = 1;
    x.transversions = 1;
    x.mutations[0] = 1;
    x.mutations[1] = 1;
    x.entropy = 2.5f;
    return x;
  }
  std::string write(int64_t display, std::vector<MA> v) {
    g_settings.opt.display = display;
    // The captured text accumulates, so it is emptied to make each call return only its own
    // output.
    out.clear();
    output_MA_list(g_settings, g_inputs, link(v));
    return out;
  }
};

// Forward [10, 20) is printed as 11-20 where positions count from 1, and as 10 and 20 in formats 4
// and 5. On the reverse strand of the 100-letter chunk it becomes 90-81 in format 0 and 80 to 90
// in formats 4 and 5. Format 2 keeps the query ascending and swaps the subject to 15, 6 instead,
// while format 3 leaves both ascending and marks the strand with r. The PSL qStarts entry stays 10
// on both strands, because it counts on the traced strand.
TEST_F(Formats, CoordinatesOnBothStrands) {
  struct Case {
    int64_t display;
    int8_t reverse;
    std::string expected;
  };
  const std::string ev = "0.0190735";  // 100 * 200 * 2^-20
  const std::vector<Case> cases = {
      {0, 1, "*(90-81)(6-15) Ev: " + ev + " s: 10/10 r\n"},
      {0, 0, "*(11-20)(6-15) Ev: " + ev + " s: 10/10 f\n"},
      {2, 1,
       "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, "
       "s. start, s. end, e-value, bit score\n"
       "q0\ts0\t80.00\t10\t2\t0\t81\t90\t15\t6\t0.019\t20\n"},
      {2, 0,
       "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, "
       "s. start, s. end, e-value, bit score\n"
       "q0\ts0\t80.00\t10\t2\t0\t11\t20\t6\t15\t0.019\t20\n"},
      {3, 1,
       "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n"
       "81\t90\t6\t15\t10\t10\tr\t20\t" +
           ev + "\n"},
      {3, 0,
       "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n"
       "11\t20\t6\t15\t10\t10\tf\t20\t" +
           ev + "\n"},
      {4, 1,
       "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n"
       "track name=\"q0\" description=\"empty\"\n"
       "q0\t80\t90\t-\t5\t15\t20\t0.019\t80.00\n"},
      {4, 0,
       "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n"
       "track name=\"q0\" description=\"empty\"\n"
       "q0\t10\t20\t+\t5\t15\t20\t0.019\t80.00\n"},
      {5, 1,
       "track name=\"q0\" description=\"empty\"\n"
       "8\t2\t0\t0\t0\t0\t0\t0\t-\tq0\t100\t80\t90\ts0\t200\t5\t15\t1\t10,\t10,\t5,\n"},
      {5, 0,
       "track name=\"q0\" description=\"empty\"\n"
       "8\t2\t0\t0\t0\t0\t0\t0\t+\tq0\t100\t10\t20\ts0\t200\t5\t15\t1\t10,\t10,\t5,\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(write(c.display, {example(c.reverse)}), c.expected)
        << "-d " << c.display << " reverse " << int(c.reverse);
}

TEST_F(Formats, FullRecordLines) {
  // The number in parentheses agrees with the chance of that split over three equally likely
  // positions: for 1, 1, 0 it is 2! / (1! 1! 0!) / 3^2 = 2/9, printed as 2.22e-01. No mutations
  // give 1.
  const std::string text = write(1, {example(1)});
  const std::string head =
      "*(90-81)(6-15) Ev: 0.0190735 s: 10/10 r\n"
      "* \"q0\" (100 bp) / \"s0\" (200 bp)\n"
      "* score = 20 : bitscore = 20.00\n"
      "* mutations per triplet 1, 1, 0 (2.22e-01) | ts : 1 tv : 1 | entropy : 2.5\n\n";
  ASSERT_GE(text.size(), head.size());
  // Only the head is compared byte for byte; the alignment text after it is merely required to
  // exist.
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_GT(text.size(), head.size()) << "the alignment text follows";

  MA clean = record(1, 0, 0, 30, 100, 130);
  clean.score = 40;
  clean.entropy = 3.25f;
  const std::string t2 = write(1, {clean});
  const std::string head2 =
      "*(1-30)(101-130) Ev: 9.09495e-09 s: 30/30 f\n"  // 50 * 200 * 2^-40 with -S 1
      "* \"q1\" (50 bp) / \"s0\" (200 bp)\n"
      "* score = 40 : bitscore = 40.00\n"
      "* mutations per triplet 0, 0, 0 (1.00e+00) | ts : 0 tv : 0 | entropy : 3.25\n\n";
  EXPECT_EQ(t2.substr(0, head2.size()), head2);

  // 216 mutations in all: 216! is beyond the range of a double, so this probability cannot come
  // from plain double factorials. The ts and tv counts stay at 1, showing that they are printed
  // from their own fields and not derived from the triplet counts.
  MA many = example(0);
  many.mutations[0] = 72;
  many.mutations[1] = 72;
  many.mutations[2] = 72;
  const std::string t3 = write(1, {many});
  EXPECT_NE(t3.find("* mutations per triplet 72, 72, 72 (3.82e-03) | ts : 1 tv : 1 | entropy : 2.5\n\n"),
            std::string::npos)
      << t3;
}

// Column headers do not depend on there being a record, but track lines do: format 4 keeps only
// its header and format 5 writes nothing.
TEST_F(Formats, EmptyListWritesOnlyHeaders) {
  const struct {
    int64_t display;
    std::string expected;
  } cases[] = {
      {0, ""},
      {1, ""},
      {2,
       "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, "
       "s. start, s. end, e-value, bit score\n"},
      {3, "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n"},
      {4, "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n"},
      {5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.display, {}), c.expected) << "-d " << c.display;
}

TEST_F(Formats, OutputLimit) {
  // The cap counts records over the whole list, not per query chunk: a limit of 2 is used up by
  // chunk 0, and the record of chunk 1 is left out.
  std::vector<MA> v = {record(0, 0, 0, 10, 0, 10), record(0, 0, 20, 30, 20, 30), record(1, 0, 0, 10, 0, 10)};
  g_settings.opt.nb_output = 1;
  EXPECT_EQ(write(0, v), "*(1-10)(1-10) Ev: 0.0190735 s: 10/10 f\n");
  g_settings.opt.nb_output = 2;
  EXPECT_EQ(write(0, v),
            "*(1-10)(1-10) Ev: 0.0190735 s: 10/10 f\n"
            "*(21-30)(21-30) Ev: 0.0190735 s: 10/10 f\n");
}

TEST_F(Formats, TrackLineAtEveryQueryChunkChange) {
  // The list returns to chunk 0 at its end, so q0 gets a second track line: the change from the
  // previous record counts, not whether the chunk was seen before. The strand change between the
  // first two records adds no track line.
  std::vector<MA> v = {record(0, 0, 0, 10, 0, 10), record(0, 1, 0, 10, 0, 10), record(1, 0, 0, 10, 0, 10),
                       record(0, 0, 0, 10, 0, 10)};
  const std::string bed = write(4, v);
  const std::string t0 = "track name=\"q0\" description=\"empty\"\n";
  const std::string t1 = "track name=\"q1\" description=\"empty\"\n";
  EXPECT_EQ(bed, "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n" + t0 +
                     "q0\t0\t10\t+\t0\t10\t20\t0.019\t100.00\n"
                     "q0\t90\t100\t-\t0\t10\t20\t0.019\t100.00\n" +
                     t1 + "q1\t0\t10\t+\t0\t10\t20\t0.0095\t100.00\n" + t0 +
                     "q0\t0\t10\t+\t0\t10\t20\t0.019\t100.00\n");
  const std::string psl = write(5, v);
  std::vector<std::string> lines;
  // Collects lines without their line feed; text after the last line feed would not be collected.
  for (std::size_t at = 0, nl; (nl = psl.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(psl.substr(at, nl - at));
  // Three track lines and four records. The tracks are at 0, 3 and 5, and the fixed indexes below
  // rely on this count.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0] + "\n", t0);
  EXPECT_EQ(lines[3] + "\n", t1);
  EXPECT_EQ(lines[5] + "\n", t0);
  // matches = length for a record without mismatches and gaps
  EXPECT_EQ(lines[1].substr(0, 3), "10\t");
}

TEST_F(Formats, EvalueLengthRule) {
  // The record lies on chunk 1, which has 50 letters, and scores 20 against a subject of 200. All
  // chunks give 150 * 200 * 2^-20 = 0.0286102, one chunk gives 50 * 200 * 2^-20 = 0.00953674.
  std::vector<MA> v = {record(1, 0, 0, 10, 0, 10)};
  g_settings.opt.selected_chunk = 0;  // all chunks: m is the whole first file (150)
  EXPECT_EQ(write(0, v), "*(1-10)(1-10) Ev: 0.0286102 s: 10/10 f\n");
  g_settings.opt.selected_chunk = 2;  // one chunk: m is that chunk's size (50)
  EXPECT_EQ(write(0, v), "*(1-10)(1-10) Ev: 0.00953674 s: 10/10 f\n");
  // qSize of the PSL line is the chunk's own size whatever -S is
  g_settings.opt.selected_chunk = 0;
  EXPECT_NE(write(5, v).find("\tq1\t50\t0\t10\t"), std::string::npos);
}

TEST_F(Formats, PslCountsLowerCaseAndNOverTheQueryInterval) {
  // Reverse strand: the counts read the reverse-complement slot of chunk 0, positions [10, 20).
  for (int i = 0; i < 150; ++i) rev1_[i] = 1;
  // Codes from 16 up are lower case, so 22 is a lower-case 6 and counts both as lower case and as
  // N. Inside the interval, 17 and 22 make two lower-case letters, and 6 and 22 make two N.
  // Positions 9 and 20 sit just outside and would raise the counts if either bound were off by
  // one.
  rev1_[9] = 16;   // before the interval
  rev1_[10] = 17;  // c
  rev1_[12] = 6;   // N
  rev1_[15] = 22;  // n: lower case and N
  rev1_[19] = 3;
  rev1_[20] = 22;   // after the last aligned letter
  text1_[12] = 22;  // forward text is not read for a reverse record
  // Its two mismatches leave 8 matches of 10; lower-case letters and N are counted in their own
  // columns without lowering the matches.
  MA x = example(1);
  const std::string psl = write(5, {x});
  EXPECT_NE(psl.find("\n8\t2\t2\t2\t0\t0\t0\t0\t-\t"), std::string::npos) << psl;
}

// The counters fit together: 1 + 3 inserted bases are the 4 gaps, and 11 - 1 = 13 - 3 = 10 aligned
// pairs, of which 2 are mismatches. Format 2 prints the sum of both insert counts, 1 + 2 = 3, as
// gap openings, while PSL prints count and bases for each side.
TEST_F(Formats, GapColumnsAndInsertCounters) {
  MA x = record(0, 0, 10, 20, 5, 15);
  x.transitions = 2;
  x.gaps = 4;
  x.q_base_insert = 1;
  x.q_num_insert = 1;
  x.t_base_insert = 3;
  x.t_num_insert = 2;
  x.right1 = 21;  // q-length 11, s-length 10 (hand-made: the statistics fields are what is read)
  x.right2 = 18;  // s-length 13
  // columns = (11 + 13 + 4) / 2 = 14; identity = 100 - 200 * 6 / 28; PSL matches = (24 - 4) / 2 - 2 = 8
  const std::string blast = write(2, {x});
  EXPECT_NE(blast.find("\nq0\ts0\t57.14\t14\t2\t3\t11\t21\t6\t18\t"), std::string::npos) << blast;
  const std::string psl = write(5, {x});
  // The searched text stops at the subject end, so the block lists, which the hand-set ends could
  // affect, are not compared.
  EXPECT_NE(psl.find("\n8\t2\t0\t0\t1\t1\t2\t3\t+\tq0\t100\t10\t21\ts0\t200\t5\t18\t"), std::string::npos) << psl;
}

}  // namespace
