// The six output formats through the real binary, byte for byte, on the format fixtures.
#include <gtest/gtest.h>

#include <cstdio>

#include "formats_fixture.h"

using namespace formats_test;
using dorv_test::RunResult;

namespace {

const std::string kBlastHeader =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, s. "
    "start, s. end, e-value, bit score\n";
const std::string kLightHeader =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
const std::string kBedHeader =
    "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n";
const std::string kTrackQf = "track name=\"qf\" description=\"empty\"\n";
const std::string kTrackQr = "track name=\"qr\" description=\"empty\"\n";

// The two records in each format (E-values over the whole first file, -S 0).
const std::string kPosQf = "*(21-260)(101-338) Ev: 6.06681e-45 s: 240/238 f\n";
const std::string kPosQr = "*(325-26)(51-350) Ev: 1.0398e-59 s: 300/300 r\n";
const std::string kBlastQf = "qf\tsbj1\t97.92\t240\t3\t1\t21\t260\t101\t338\t6.1e-45\t166\n";
const std::string kBlastQr = "qr\tsbj2\t99.33\t300\t2\t0\t26\t325\t350\t51\t1e-59\t215\n";
const std::string kLightQf = "21\t260\t101\t338\t240\t238\tf\t165.9\t6.06681e-45\n";
const std::string kLightQr = "26\t325\t51\t350\t300\t300\tr\t214.952\t1.0398e-59\n";
const std::string kBedQf = "qf\t20\t260\t+\t100\t338\t166\t6.1e-45\t97.92\n";
const std::string kBedQr = "qr\t25\t325\t-\t50\t350\t215\t1e-59\t99.33\n";
const std::string kPslQf =
    "235\t3\t6\t1\t1\t2\t0\t0\t+\tqf\t275\t20\t260\tsbj1\t418\t100\t338\t2\t180,58,\t20,202,\t100,280,\n";
const std::string kPslQr = "298\t2\t0\t0\t0\t0\t0\t0\t-\tqr\t335\t25\t325\tsbj2\t450\t50\t350\t1\t300,\t10,\t50,\n";

TEST(Formats, EveryFormatByteForByte) {
  const struct {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{"-d", "0"}, kPosQf + kPosQr},
      {{"-d", "2"}, kBlastHeader + kBlastQf + kBlastQr},
      {{"-d", "3"}, kLightHeader + kLightQf + kLightQr},
      {{"-d", "4"}, kBedHeader + kTrackQf + kBedQf + kTrackQr + kBedQr},
      {{"-d", "5"}, kTrackQf + kPslQf + kTrackQr + kPslQr},
      // the order of the result list decides the order of the records and of the track lines
      {{"-d", "4", "-s", "0"}, kBedHeader + kTrackQr + kBedQr + kTrackQf + kBedQf},
      {{"-d", "5", "-s", "0"}, kTrackQr + kPslQr + kTrackQf + kPslQf},
      {{"-d", "3", "-s", "5"}, kLightHeader + kLightQr + kLightQf},
      {{"-d", "3", "-s", "4"}, kLightHeader + kLightQf + kLightQr},
      {{"-d", "3", "-s", "10"}, kLightHeader + kLightQf + kLightQr},
      // groups 4, 6 and 8 reorder the whole list by blocks at the end; 7 keeps query-chunk order
      {{"-d", "3", "-s", "85"}, kLightHeader + kLightQr + kLightQf},
      {{"-d", "3", "-s", "40"}, kLightHeader + kLightQr + kLightQf},
      {{"-d", "3", "-s", "60"}, kLightHeader + kLightQr + kLightQf},
      {{"-d", "3", "-s", "70"}, kLightHeader + kLightQf + kLightQr},
      // -O caps the number of records written, after sorting
      {{"-d", "2", "-O", "1"}, kBlastHeader + kBlastQf},
      {{"-d", "2", "-O", "1", "-s", "0"}, kBlastHeader + kBlastQr},
      // one strand at a time
      {{"-d", "0", "-r", "0"}, kPosQf},
      {{"-d", "0", "-r", "1"}, kPosQr},
      // one query chunk: its own length is the E-value's m
      {{"-d", "0", "-S", "2"}, "*(325-26)(51-350) Ev: 5.71035e-60 s: 300/300 r\n"},
      {{"-d", "5", "-S", "2"}, kTrackQr + kPslQr},
  };
  for (const auto& c : cases) {
    const RunResult r = run_fixture(c.options);
    std::string shown;
    for (const auto& o : c.options) shown += o + " ";
    EXPECT_EQ(r.status, 0) << shown << r.err;
    EXPECT_EQ(r.out, c.expected) << shown;
  }
}

TEST(Formats, FullRecordsWithAlignmentText) {
  const RunResult r = run_fixture({"-d", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  // Record heads: the position line, names, score and statistics lines and an empty line; the
  // alignment text follows in blocks of five lines and an empty line.
  struct Head {
    std::vector<std::string> lines;
    std::string query, subject;  // query and subject lines of the blocks, joined
  };
  std::vector<Head> heads;
  for (std::size_t i = 0; i < lines.size();) {
    ASSERT_EQ(lines[i].rfind("*(", 0), 0u) << "line " << i << ": " << lines[i];
    ASSERT_LE(i + 5, lines.size());
    Head h;
    h.lines.assign(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i) + 5);
    i += 5;
    while (i < lines.size() && lines[i].rfind("*(", 0) != 0) {
      ASSERT_LE(i + 6, lines.size());
      EXPECT_EQ(lines[i + 5], "");
      h.query += lines[i + 1];
      h.subject += lines[i + 3];
      i += 6;
    }
    heads.push_back(h);
  }
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].lines, (std::vector<std::string>{
                                "*(21-260)(101-338) Ev: 6.06681e-45 s: 240/238 f",
                                "* \"qf\" (275 bp) / \"sbj1\" (418 bp)",
                                "* score = 1143 : bitscore = 165.90",
                                "* mutations per triplet 0, 0, 3 (3.70e-02) | ts : 1 tv : 2 | entropy : 5.78377",
                                "",
                            }));
  EXPECT_EQ(heads[1].lines, (std::vector<std::string>{
                                "*(325-26)(51-350) Ev: 1.0398e-59 s: 300/300 r",
                                "* \"qr\" (335 bp) / \"sbj2\" (450 bp)",
                                "* score = 1483 : bitscore = 214.95",
                                "* mutations per triplet 1, 0, 1 (2.22e-01) | ts : 1 tv : 1 | entropy : 5.82086",
                                "",
                            }));
  // The text shown is the record's query interval on its strand (lower case kept) and its subject
  // interval, read from the right chunks.
  auto q = read_fasta(dorv_test::data("fmt_query.fa"));
  auto s = read_fasta(dorv_test::data("fmt_subject.fa"));
  auto strip = [](std::string t) {
    std::erase(t, '-');
    return t;
  };
  EXPECT_EQ(strip(heads[0].query), q["qf"].substr(20, 240));
  EXPECT_EQ(strip(heads[0].subject), s["sbj1"].substr(100, 238));
  EXPECT_EQ(strip(heads[1].query), reverse_complement(q["qr"]).substr(10, 300));
  EXPECT_EQ(strip(heads[1].subject), s["sbj2"].substr(50, 300));
}

TEST(Formats, NoAlignmentWritesOnlyTheHeader) {
  const struct {
    const char* display;
    std::string expected;
  } cases[] = {
      {"0", ""}, {"1", ""}, {"2", kBlastHeader}, {"3", kLightHeader}, {"4", kBedHeader}, {"5", ""},
  };
  for (const auto& c : cases) {
    const RunResult r = run_fixture({"-d", c.display}, "fmt_unrelated.fa");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << "-d " << c.display;
  }
}

TEST(Formats, OutputFileHoldsTheSameBytes) {
  const dorv_test::ScratchDir dir;
  const std::string path = dir.file("results.psl");
  const RunResult r = run_fixture({"-d", "5", "-o", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dorv_test::read_file(path), kTrackQf + kPslQf + kTrackQr + kPslQr);
}

}  // namespace
