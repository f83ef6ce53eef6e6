// End-to-end runs of the real binary on the mistakes and surprises of a first use: results cut by
// -O, control bytes in the input, compressed inputs other than gzip, FASTQ and protein files, the
// CPU times of the run report, the triplet probability of long alignments and messages that come
// after progress marks.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::read_file;
using dorv_test::run_dorv;
using dorv_test::RunResult;
using dorv_test::ScratchDir;
using dorv_test::write_file;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) text.replace(p, from.size(), to);
  return text;
}

std::string random_bases(std::mt19937& rng, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back("ACGT"[rng() % 4]);
  return s;
}

// ---------------------------------------------------------------------------------------------
// -O: the records the limit leaves out are told on standard error.

// A subject and five query records, each a copy of a piece of the subject of a different length:
// their scores fall in different powers of two, so the search never raises its threshold and the
// sorted list holds more records than a small -O.
void write_cut_fixture(const ScratchDir& s) {
  std::mt19937 rng(3);
  const std::string subject = random_bases(rng, 3000);
  write_file(s.file("s.fa"), ">s\n" + subject + "\n");
  std::string query;
  const size_t pieces[][2] = {{0, 60}, {100, 130}, {300, 260}, {600, 520}, {1200, 1040}};
  for (size_t k = 0; k < 5; ++k)
    query += ">q" + std::to_string(k) + "\n" + subject.substr(pieces[k][0], pieces[k][1]) + "\n";
  write_file(s.file("q.fa"), query);
}

TEST(FirstUse, OutputLimitCutIsTold) {
  const ScratchDir s;
  write_cut_fixture(s);
  const RunResult all = run_dorv({"-d", "3", s.file("q.fa"), s.file("s.fa")});
  ASSERT_EQ(all.status, 0) << all.err;
  std::vector<std::string> lines;
  std::istringstream in(all.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  const long total = static_cast<long>(lines.size()) - 1;  // below the column header
  ASSERT_GE(total, 5);
  EXPECT_EQ(all.err.find("-O limit reached :"), std::string::npos);

  for (long limit : {1L, 2L, total - 1, total, total + 1}) {
    SCOPED_TRACE(limit);
    const RunResult r = run_dorv({"-O", std::to_string(limit), "-d", "3", s.file("q.fa"), s.file("s.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string head = lines[0];
    for (long k = 1; k <= limit && k <= total; ++k) head += lines[static_cast<size_t>(k)];
    EXPECT_EQ(r.out, head);
    const std::string warning = "* Warning : \"-O limit reached : " + std::to_string(limit) + " alignments written, " +
                                std::to_string(total - limit) + " not written (raise -O to write them)\"\n";
    const size_t at = r.err.find(warning);
    if (limit >= total) {
      EXPECT_EQ(r.err.find("-O limit reached :"), std::string::npos);
      continue;
    }
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << "told twice";
    // On a line of its own after the progress marks, and before the run report.
    ASSERT_GT(at, 1u);
    EXPECT_EQ(r.err.substr(at - 2, 2), ".\n");
    EXPECT_LT(at, r.err.find("-------------------------------------------------------------------------------"));
  }
  // The full format with threads prepares its records in blocks: the counts told are the same.
  for (long limit : {1L, total - 1, total}) {
    SCOPED_TRACE(limit);
    const RunResult r =
        run_dorv({"--threads", "3", "-O", std::to_string(limit), "-d", "1", s.file("q.fa"), s.file("s.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string warning = "* Warning : \"-O limit reached : " + std::to_string(limit) + " alignments written, " +
                                std::to_string(total - limit) + " not written (raise -O to write them)\"\n";
    if (limit == total)
      EXPECT_EQ(r.err.find("-O limit reached :"), std::string::npos) << r.err;
    else
      EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
  }
}

TEST(FirstUse, WriteErrorStartsItsOwnLine) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const RunResult r = run_dorv({"-o", "/dev/full", "-d", "3", data("humanMito.fa"), data("mouseMito.fa")});
  EXPECT_EQ(r.status, 1);
  const std::string error = "* Error : cannot write the results to \"/dev/full\": No space left on device\n";
  const size_t at = r.err.find(error);
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_GT(at, 1u);
  EXPECT_EQ(r.err.substr(at - 2, 2), ".\n");  // the marks, then a line end of its own
  EXPECT_EQ(at + error.size(), r.err.size());
}

// ---------------------------------------------------------------------------------------------
// Bytes of the input echoed in messages are printable.

TEST(FirstUse, EchoedBytesArePrintableOrQuestionMarks) {
  const ScratchDir s;
  // ESC [ 2 J clears a terminal; BEL rings it; 0x9B is the one-byte CSI.
  write_file(s.file("ctl.fa"), ">x\nACGT\x1b[2JAC\x07GT\x9b\x7f~ACGTACGTACGTAC\n");
  const RunResult r = run_dorv({"-d", "3", s.file("ctl.fa"), data("report_s.fa")});
  EXPECT_EQ(r.status, 0) << r.err;
  auto warning = [&](const char* shown, const char* hex, int column) {
    return "* Warning : file \"" + s.file("ctl.fa") + "\" : invalid character '" + shown + "' (\"" + hex +
           "\") on line 2, column " + std::to_string(column) + " (ignored and not reported anymore on this file)\n";
  };
  const std::string expected = warning("?", "0x1B", 5) + warning("[", "0x5B", 6) + warning("2", "0x32", 7) +
                               warning("J", "0x4A", 8) + warning("?", "0x 7", 11) + warning("?", "0x9B", 14) +
                               warning("?", "0x7F", 15) + warning("~", "0x7E", 16);
  EXPECT_EQ(r.err.substr(0, expected.size()), expected);
  for (unsigned char c : r.err) EXPECT_TRUE(c == '\n' || c == '\t' || (c >= 0x20 && c <= 0x7E)) << int(c);
}

// ---------------------------------------------------------------------------------------------
// Compressed inputs: gzip, bzip2, xz and zstd, alone or stacked, read as the plain file.

std::string gzip_of(const std::string& plain) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string bzip2_of(const std::string& plain) {
  std::string out(plain.size() + plain.size() / 100 + 700, '\0');
  unsigned len = static_cast<unsigned>(out.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(plain.data()),
                                     static_cast<unsigned>(plain.size()), 9, 0, 0),
            BZ_OK);
  out.resize(len);
  return out;
}

std::string xz_of(const std::string& plain) {
  std::string out(lzma_stream_buffer_bound(plain.size()), '\0');
  size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(plain.data()),
                                    plain.size(), reinterpret_cast<uint8_t*>(out.data()), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

// With the content checksum, as the zstd tool writes its frames.
std::string zstd_of(const std::string& plain) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  ZSTD_CCtx* cx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cx, ZSTD_c_checksumFlag, 1);
  const size_t n = ZSTD_compress2(cx, out.data(), out.size(), plain.data(), plain.size());
  ZSTD_freeCCtx(cx);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

using Packer = std::function<std::string(const std::string&)>;

struct Packing {
  const char* name;
  Packer pack;
  const char* outer;  // the format whose error a damage of the outer layer gives
};

const std::vector<Packing>& packings() {
  static const std::vector<Packing> p = {
      {"bzip2", bzip2_of, "bzip2"},
      {"xz", xz_of, "xz"},
      {"zstd", zstd_of, "zstd"},
      {"gzip twice", [](const std::string& t) { return gzip_of(gzip_of(t)); }, "gzip"},
      {"zstd of xz of bzip2 of gzip", [](const std::string& t) { return zstd_of(xz_of(bzip2_of(gzip_of(t)))); },
       "zstd"},
      {"two bzip2 streams", [](const std::string& t) { return bzip2_of(t.substr(0, 500)) + bzip2_of(t.substr(500)); },
       "bzip2"},
      {"two xz streams", [](const std::string& t) { return xz_of(t.substr(0, 500)) + xz_of(t.substr(500)); }, "xz"},
      {"two zstd frames", [](const std::string& t) { return zstd_of(t.substr(0, 500)) + zstd_of(t.substr(500)); },
       "zstd"},
  };
  return p;
}

std::string corrupt(const std::string& file, const char* format) {
  return "* Error : file \"" + file + "\" : corrupt or truncated " + format + " data\n";
}

// Standard error without its time lines.
std::string no_times(const std::string& err) {
  std::string kept;
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);)
    if (l.find("cpu-time") == std::string::npos && l.find("real-time spent") == std::string::npos) kept += l + "\n";
  return kept;
}

TEST(FirstUse, CompressedInputsReadAsThePlainFile) {
  const ScratchDir s;
  const std::string plain = read_file(data("humanMito.fa"));
  const RunResult want = run_dorv({"-d", "3", data("humanMito.fa"), data("mouseMito.fa")});
  ASSERT_EQ(want.status, 0);
  for (const Packing& p : packings()) {
    SCOPED_TRACE(p.name);
    const std::string file = s.file("packed.fa");  // the format is told by content, not by name
    write_file(file, p.pack(plain));
    const RunResult as_query = run_dorv({"-d", "3", file, data("mouseMito.fa")});
    EXPECT_EQ(as_query.status, 0);
    EXPECT_EQ(as_query.out, want.out);
    EXPECT_EQ(no_times(replace_all(as_query.err, file, data("humanMito.fa"))), no_times(want.err));
  }
}

TEST(FirstUse, DamagedCompressedInputsNameTheirFormat) {
  const ScratchDir s;
  const std::string plain = read_file(data("humanMito.fa"));
  const std::string file = s.file("damaged.fa");
  for (const Packing& p : packings()) {
    SCOPED_TRACE(p.name);
    const std::string packed = p.pack(plain);
    std::string flipped = packed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    const std::string damages[] = {packed.substr(0, packed.size() / 2), packed + "junk after the end\n", flipped};
    for (const std::string& damaged : damages) {
      write_file(file, damaged);
      const RunResult r = run_dorv({"-d", "3", file, data("mouseMito.fa")});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, corrupt(file, p.outer));
    }
  }
  // The error names the layer that failed: a damaged bzip2 file inside a sound xz stream.
  std::string inner = bzip2_of(plain);
  inner.resize(inner.size() / 2);
  write_file(file, xz_of(inner));
  const RunResult r = run_dorv({"-d", "3", data("mouseMito.fa"), file});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(r.err.size() - corrupt(file, "bzip2").size()), corrupt(file, "bzip2"));
}

// ---------------------------------------------------------------------------------------------
// FASTQ files are refused; other files that start with '@' are read as before.

TEST(FirstUse, FastqIsRefused) {
  const ScratchDir s;
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"plain FASTQ", "@r1\nACGTACGTAC\n+\nIIIIIIIIII\n@r2\nTTGCA\n+\nIIIII\n"},
      {"qualities that are IUPAC letters", "@r1\nACGTACGTAC\n+r1\nACGTKMRYBD\n"},
      {"CR LF line ends", "@r1 sample\r\nACGT\r\n+\r\nIIII\r\n"},
      {"one record without its quality line", "@r1\nACGT\n+\n"},
      {"gzip-compressed", gzip_of("@r1\nACGTACGTAC\n+\nIIIIIIIIII\n")},
      {"zstd-compressed", zstd_of("@r1\nACGTACGTAC\n+\nIIIIIIIIII\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.file("reads.fq");
    write_file(file, c.content);
    const std::string error = "* Error : file \"" + file +
                              "\" is FASTQ, which dorv does not read: convert it to FASTA first (for example with "
                              "seqtk seq -a)\n";
    RunResult r = run_dorv({file, data("report_s.fa")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, error);
    r = run_dorv({data("report_s.fa"), file});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_GE(r.err.size(), error.size());
    EXPECT_EQ(r.err.substr(r.err.size() - error.size()), error);
  }
  // Not FASTQ: the third line does not start with '+', or there is no third line.
  for (const std::string content : {"@x\nACGT\nACGT\n", "@x\nACGT\n", "ACGT\n@x\n+\n"}) {
    SCOPED_TRACE(content);
    const std::string file = s.file("at.fa");
    write_file(file, content);
    const RunResult r = run_dorv({file, data("report_s.fa")});
    EXPECT_EQ(r.err.find("is FASTQ"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("invalid character '@'"), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------------------------
// A file that is mostly ambiguity codes is warned about, after its invalid-character warnings.

TEST(FirstUse, MostlyAmbiguousLettersAreWarnedAbout) {
  const ScratchDir s;
  const struct {
    const char* what;
    std::string content;
    int percent;  // -1: no warning
  } cases[] = {
      {"half of the letters", ">x\nACGTRYKM\n", 50},
      {"exactly a quarter is not more than a quarter", ">x\nACGR\n", -1},
      {"just above a quarter, rounded down", ">x\nACGTNRY\n", 28},
      {"N and U are not ambiguous, lower case counts, headers do not", ">RYKMSWRYKM\nacgurykn\n", 37},
      {"DNA", ">x\nACGTNNNNacgtnnnnRY\n", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = s.file("x.fa");
    write_file(file, c.content);
    const RunResult r = run_dorv({"-d", "3", data("report_s.fa"), file});
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.percent < 0) {
      EXPECT_EQ(r.err.find("IUPAC"), std::string::npos) << r.err;
    } else {
      const std::string warning = "* Warning : file \"" + file + "\" : " + std::to_string(c.percent) +
                                  "% of its letters are IUPAC ambiguity codes: is it really DNA ?\n";
      EXPECT_EQ(r.err.substr(0, warning.size()), warning);
    }
  }

  // A protein file: its invalid-character warnings first, then this one (M and K are the letters).
  const std::string protein = s.file("protein.fa");
  write_file(protein, ">sp|P1\nMEEKLQ\n");
  auto invalid = [&](char c, const char* hex, int column) {
    return "* Warning : file \"" + protein + "\" : invalid character '" + std::string(1, c) + "' (\"" + hex +
           "\") on line 2, column " + std::to_string(column) + " (ignored and not reported anymore on this file)\n";
  };
  const std::string expected = invalid('E', "0x45", 2) + invalid('L', "0x4C", 5) + invalid('Q', "0x51", 6) +
                               "* Warning : file \"" + protein +
                               "\" : 100% of its letters are IUPAC ambiguity codes: is it really DNA ?\n";
  const RunResult r = run_dorv({"-d", "3", data("report_s.fa"), protein});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, expected.size()), expected);
}

// ---------------------------------------------------------------------------------------------
// Figures of the records and of the run report.

TEST(FirstUse, TripletProbabilityOfALongAlignmentIsFinite) {
  // The first record of the bundled example pair has 4118 codon-position mismatches.
  const RunResult r = run_dorv({"-d", "1", data("humanMito.fa"), data("mouseMito.fa")});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("* mutations per triplet 1273, 1360, 1485 (5.29e-08) | ts : 1960 tv : 2158 | entropy : "
                       "5.71473\n"),
            std::string::npos);
  EXPECT_EQ(r.out.find("(inf)"), std::string::npos);
}

// The total of the run report's CPU times, and the CPU time the process used (user + system).
struct CpuRun {
  double reported = 0;
  double used = 0;
  int status = -1;
};

CpuRun run_with_rusage(const std::vector<std::string>& args) {
  CpuRun c;
  const ScratchDir s;
  std::vector<char*> argv;
  const std::string program = DORV_BINARY;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string err_path = s.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen(err_path.c_str(), "w", stderr)) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  c.used = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::istringstream in(read_file(err_path));
  for (std::string l; std::getline(in, l);) {
    const size_t at = l.find("total:");
    if (l.find("cpu-time") != std::string::npos && at != std::string::npos) c.reported += std::stod(l.substr(at + 6));
  }
  return c;
}

TEST(FirstUse, ReportedCpuTimesAddUpToTheProcessCpuTime) {
  // A self comparison with repeats, long enough for both strand workers to run side by side for a
  // while: each worker times its own phases, so their total cannot exceed what the process used.
  const ScratchDir s;
  std::mt19937 rng(7);
  std::string seq = random_bases(rng, 300000);
  const std::string repeat = random_bases(rng, 300);
  for (int k = 0; k < 150; ++k) seq.replace(rng() % (seq.size() - 300), 300, repeat);
  write_file(s.file("rep.fa"), ">rep\n" + seq + "\n");
  const CpuRun c = run_with_rusage({"-d", "3", s.file("rep.fa")});
  ASSERT_EQ(c.status, 0);
  EXPECT_GT(c.reported, 0.0);
  // Eight figures rounded to hundredths.
  EXPECT_LE(c.reported, c.used + 0.04) << "reported " << c.reported << " s, process " << c.used << " s";
}

}  // namespace
