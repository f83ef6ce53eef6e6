// The BED, BLAST-like tabular and PSL outputs read by the field's own tools: bedtools and
// Biopython's SearchIO.  Each test is skipped where its tool is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "formats_fixture.h"

using namespace formats_test;
using dorv_test::RunResult;

namespace {

const char* kPython = "/usr/bin/python3";

bool have_program(const char* path) { return access(path, X_OK) == 0; }

bool have_biopython() {
  if (!have_program(kPython)) return false;
  return dorv_test::run_program(kPython, {"-c", "import Bio.SearchIO"}).status == 0;
}

std::string bedtools() {
  for (const char* p : {"/usr/bin/bedtools", "/usr/local/bin/bedtools"})
    if (have_program(p)) return p;
  return "";
}

// A scratch directory (removed with what the tools write there, such as bedtools' .fai index)
// that writes its files on request.
struct TempDir : dorv_test::ScratchDir {
  // Writes `content` to a file of the directory and returns its path.
  std::string file(const std::string& name, const std::string& content) const {
    const std::string path = ScratchDir::file(name);
    dorv_test::write_file(path, content);
    return path;
  }
};

TEST(Consumers, BedtoolsReadsTheBedOutput) {
  const std::string tool = bedtools();
  if (tool.empty()) GTEST_SKIP() << "bedtools is not installed";
  const RunResult r = run_fixture({"-d", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  TempDir tmp;
  const std::string bed = tmp.file("out.bed", r.out);
  // getfasta checks every interval against the query chunks and returns their letters.
  const std::string fasta = tmp.file("query.fa", dorv_test::read_file(dorv_test::data("fmt_query.fa")));
  const RunResult g = dorv_test::run_program(tool, {"getfasta", "-fi", fasta, "-bed", bed});
  ASSERT_EQ(g.status, 0) << g.err;
  auto q = read_fasta(dorv_test::data("fmt_query.fa"));
  EXPECT_EQ(g.out, ">qf:20-260\n" + q["qf"].substr(20, 240) + "\n>qr:25-325\n" + q["qr"].substr(25, 300) + "\n");
  EXPECT_EQ(g.err.find("rror"), std::string::npos) << g.err;
  const RunResult s = dorv_test::run_program(tool, {"sort", "-i", bed});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(s.out,
            "qf\t20\t260\t+\t100\t338\t166\t6.1e-45\t97.92\n"
            "qr\t25\t325\t-\t50\t350\t215\t1e-59\t99.33\n");
}

// Biopython reads the lines of the tabular formats; the comment and track lines are left out,
// as that reader expects bare rows.
const char* kBlastTabScript = R"(
import sys, warnings
warnings.simplefilter("ignore")
from Bio import SearchIO
for q in SearchIO.parse(sys.argv[1], "blast-tab"):
    for h in q:
        for s in h:
            print(q.id, h.id, "%.2f" % s.ident_pct, s.aln_span, s.mismatch_num, s.gapopen_num,
                  s.query_start, s.query_end, s.hit_start, s.hit_end, s.evalue, s.bitscore)
)";

TEST(Consumers, BiopythonReadsTheBlastTabular) {
  if (!have_biopython()) GTEST_SKIP() << "Biopython is not installed";
  const RunResult r = run_fixture({"-d", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string rows;
  for (const auto& line : lines_of(r.out))
    if (line.rfind("#", 0) != 0) rows += line + "\n";
  TempDir tmp;
  const std::string path = tmp.file("out.tsv", rows);
  const RunResult p = dorv_test::run_program(kPython, {"-c", kBlastTabScript, path});
  ASSERT_EQ(p.status, 0) << p.err;
  // 0-based half-open starts and ends; the reverse record's subject pair comes back in order.
  EXPECT_EQ(p.out,
            "qf sbj1 97.92 240 3 1 20 260 100 338 6.1e-45 166.0\n"
            "qr sbj2 99.33 300 2 0 25 325 50 350 1e-59 215.0\n");
}

const char* kPslScript = R"(
import sys, warnings
warnings.simplefilter("ignore")
from Bio import SearchIO
for q in SearchIO.parse(sys.argv[1], "blat-psl"):
    for h in q:
        for s in h:
            blocks = " ".join("%d-%d/%d-%d" % (f.query_start, f.query_end, f.hit_start, f.hit_end) for f in s.fragments)
            print(q.id, h.id, s.query_start, s.query_end, s.hit_start, s.hit_end, s.match_num, s.mismatch_num,
                  s.query_gapopen_num, s.query_gap_num, s.query_strand_all[0], blocks)
)";

TEST(Consumers, BiopythonReadsThePsl) {
  if (!have_biopython()) GTEST_SKIP() << "Biopython is not installed";
  const RunResult r = run_fixture({"-d", "5"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string rows;
  for (const auto& line : lines_of(r.out))
    if (line.rfind("track ", 0) != 0) rows += line + "\n";
  TempDir tmp;
  const std::string path = tmp.file("out.psl", rows);
  const RunResult p = dorv_test::run_program(kPython, {"-c", kPslScript, path});
  ASSERT_EQ(p.status, 0) << p.err;
  // Blocks in forward query coordinates: the reverse record's qStarts (on the reverse strand)
  // convert back to [25, 325).
  EXPECT_EQ(p.out,
            "qf sbj1 20 260 100 338 235 3 1 2 1 20-200/100-280 202-260/280-338\n"
            "qr sbj2 25 325 50 350 298 2 0 0 -1 25-325/50-350\n");
}

}  // namespace
