// End-to-end runs of the real binary on inputs a user may hand it by mistake or that arrive damaged:
// each ends with its exact message and exit status, never with a crash, a hang or a silent success.
// Large fixtures (a 10 MB header line, a 100 MB line without line end) are made at test time in a
// scratch directory under /tmp and removed afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_dorv.h"
#include "support/sanitizers.h"

namespace {

using dorv_test::data;
using dorv_test::read_file;
using dorv_test::run_dorv;
using dorv_test::run_program;
using dorv_test::RunResult;
using dorv_test::ScratchDir;
using dorv_test::write_file;

using dorv_test::kSanitized;

const std::string& usage_default() {
  static const std::string u = read_file(data("cli_usage_default.txt"));
  return u;
}

std::string command_line_error(const std::string& message) {
  return "** ERROR:\n  " + message + "\n" + usage_default();
}

// The letters of a FASTA file without its header lines and line ends.
std::string sequence_of(const std::string& fasta) {
  std::string s;
  bool header = false;
  for (char c : fasta) {
    if (c == '\n') {
      header = false;
    } else if (c == '>') {
      header = true;
    } else if (!header) {
      s.push_back(c);
    }
  }
  return s;
}

std::string gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string invalid_char_warning(const std::string& file, unsigned char c, int line, int column) {
  char hex[16], where[64];
  std::snprintf(hex, sizeof hex, "0x%2X", c);
  std::snprintf(where, sizeof where, " on line %d, column %d", line, column);
  const char shown = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?';  // printable ASCII only
  return "* Warning : file \"" + file + "\" : invalid character '" + std::string(1, shown) + "' (\"" + hex + "\")" +
         where + " (ignored and not reported anymore on this file)\n";
}

// Inputs that end the run before any search: the whole standard error is known.
TEST(BadInput, FatalInputsGiveTheirMessageAndStatusOne) {
  const ScratchDir s;
  std::filesystem::create_directory(s.file("a_directory"));
  write_file(s.file("empty.fa"), "");
  write_file(s.file("headers.fa"), ">first\n>second\n#third\r\n:fourth");
  write_file(s.file("blanks.fa"), "\n\n  \t\n\r\n");
  // Binary junk without a sequence letter nor a header start: one warning per distinct byte value
  // (the first time it is met), then the empty-file error.
  std::string junk;
  std::string junk_err;
  for (int b = 0x80; b <= 0xFF; ++b) junk.push_back(static_cast<char>(b));
  junk += "0123456789*-.0x\x01\x7f\x80\xfe";
  {
    bool seen[256] = {};
    int column = 1;
    for (unsigned char c : junk) {
      if (!seen[c]) junk_err += invalid_char_warning(s.file("junk.bin"), c, 1, column);
      seen[c] = true;
      ++column;
    }
    junk_err += "* Error : empty file \"" + s.file("junk.bin") + "\"\n";
  }
  write_file(s.file("junk.bin"), junk);
  // A gzip file cut in the middle of its compressed data.
  std::string text = ">x\n";
  for (int i = 0; i < 4000; ++i) text += "ACGGTCATTGCA"[(i * 7 + i / 13) % 12];
  const std::string gz = gzip(text + "\n");
  write_file(s.file("cut.fa.gz"), gz.substr(0, gz.size() / 2));
  // A header start that is not in column 1.
  write_file(s.file("late_header.fa"), ">ok\nACGTACGTACGTACGT\n  >late\nACGT\n");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"missing file", {s.file("missing.fa")}, command_line_error("Can't open file \"" + s.file("missing.fa") + "\"")},
      {"missing second file",
       {data("report_q.fa"), s.file("missing.fa")},
       command_line_error("Can't open file \"" + s.file("missing.fa") + "\"")},
      {"directory", {s.file("a_directory")}, "* Error : empty file \"" + s.file("a_directory") + "\"\n"},
      {"empty file", {s.file("empty.fa")}, "* Error : empty file \"" + s.file("empty.fa") + "\"\n"},
      {"headers only", {s.file("headers.fa")}, "* Error : empty file \"" + s.file("headers.fa") + "\"\n"},
      {"blank lines only", {s.file("blanks.fa")}, "* Error : empty file \"" + s.file("blanks.fa") + "\"\n"},
      {"empty second file",
       {data("report_q.fa"), s.file("empty.fa")},
       "* Error : empty file \"" + s.file("empty.fa") + "\"\n"},
      {"binary junk", {s.file("junk.bin")}, junk_err},
      {"truncated gzip",
       {s.file("cut.fa.gz")},
       "* Error : file \"" + s.file("cut.fa.gz") + "\" : corrupt or truncated gzip data\n"},
      {"header not in column 1",
       {s.file("late_header.fa")},
       "* Error : file \"" + s.file("late_header.fa") + "\" : invalid header char '>' on line 3, column 3\n"},
      {"output into a missing directory",
       {"-o", s.file("no/such/dir/out.txt"), data("report_q.fa")},
       command_line_error("Can't create file \"" + s.file("no/such/dir/out.txt") + "\"")},
  };
  for (const Case& c : cases) {
    const RunResult r = run_dorv(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(s.file("no")));
}

// NUL bytes and carriage returns are not sequence: the letters around them are read as if they
// were absent (NUL with one warning), so the results are those of the clean file.
TEST(BadInput, NulBytesAndCarriageReturnsLeaveTheLettersIntact) {
  const ScratchDir s;
  const std::string q = sequence_of(read_file(data("report_q.fa")));
  const std::string subject = read_file(data("report_s.fa"));
  write_file(s.file("clean.fa"), ">query\n" + q + "\n");
  std::string with_nul = ">query\n";
  for (std::size_t i = 0; i < q.size(); ++i) {
    with_nul.push_back(q[i]);
    if (i % 50 == 7) with_nul.push_back('\0');
  }
  write_file(s.file("nul.fa"), with_nul + "\n");
  std::string cr_only = ">query\r";
  for (std::size_t i = 0; i < q.size(); i += 60) cr_only += q.substr(i, 60) + "\r";
  write_file(s.file("cr.fa"), cr_only);
  write_file(s.file("subject_cr.fa"), [&] {
    std::string t = subject;
    for (char& c : t)
      if (c == '\n') c = '\r';
    return t;
  }());

  for (const char* format : {"3", "5"}) {
    const RunResult clean = run_dorv({"-d", format, s.file("clean.fa"), data("report_s.fa")});
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_NE(clean.out.find('\n', clean.out.find('\n') + 1), std::string::npos) << "no alignment found";

    const RunResult nul = run_dorv({"-d", format, s.file("nul.fa"), data("report_s.fa")});
    EXPECT_EQ(nul.status, 0) << nul.err;
    EXPECT_EQ(nul.out, clean.out) << format;
    const std::string warning = invalid_char_warning(s.file("nul.fa"), 0, 2, 9);
    EXPECT_EQ(nul.err.substr(0, warning.size()), warning);
    EXPECT_EQ(nul.err.find("invalid character", warning.size()), std::string::npos) << "reported twice";

    const RunResult cr = run_dorv({"-d", format, s.file("cr.fa"), s.file("subject_cr.fa")});
    EXPECT_EQ(cr.status, 0) << cr.err;
    EXPECT_EQ(cr.out, clean.out) << format;
  }
  // With carriage returns alone, line numbers still advance at each of them.
  write_file(s.file("cr_bad.fa"), ">a\rACGTACGTACGTACGT\rACGTX\r");
  const RunResult r = run_dorv({"-d", "3", s.file("cr_bad.fa")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find(invalid_char_warning(s.file("cr_bad.fa"), 'X', 3, 5)), 0u) << r.err;
}

// A 10 MB header line gives a 1024-character name; a 100 MB sequence line without a line end is
// read whole, and an alignment at its very end is found at its exact position.
TEST(BadInput, HugeLinesAreReadWhole) {
  const ScratchDir s;
  const std::string q = sequence_of(read_file(data("report_q.fa")));
  const std::string subj = sequence_of(read_file(data("report_s.fa")));
  {
    std::string big(10 * 1000 * 1000, 'x');
    big[0] = 'n';
    big[2000] = ' ';  // beyond the kept 1024 characters: not seen
    std::FILE* f = std::fopen(s.file("long_header.fa").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(">", f);
    std::fwrite(big.data(), 1, big.size(), f);
    std::fputs(("\n" + q + "\n").c_str(), f);
    std::fclose(f);
  }
  const RunResult h = run_dorv({"-d", "5", s.file("long_header.fa"), data("report_s.fa")});
  ASSERT_EQ(h.status, 0) << h.err.substr(0, 2000);
  const RunResult ref = run_dorv({"-d", "5", data("report_q.fa"), data("report_s.fa")});
  ASSERT_EQ(ref.status, 0);
  const std::string name = "n" + std::string(1023, 'x');
  std::string expected = ref.out;
  for (std::size_t at = 0; (at = expected.find("query", at)) != std::string::npos; at += name.size())
    expected.replace(at, 5, name);
  EXPECT_EQ(h.out, expected);

  const std::size_t total = 100 * 1000 * 1000;
  {
    std::FILE* f = std::fopen(s.file("long_line.fa").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(">s\n", f);
    const std::string block(1 << 20, 'N');
    std::size_t left = total - subj.size();
    while (left > 0) {
      const std::size_t n = left < block.size() ? left : block.size();
      std::fwrite(block.data(), 1, n, f);
      left -= n;
    }
    std::fwrite(subj.data(), 1, subj.size(), f);  // no line end at the end of the file
    std::fclose(f);
  }
  const RunResult near = run_dorv({"-d", "3", data("report_q.fa"), data("report_s.fa")});
  const RunResult far = run_dorv({"-d", "3", data("report_q.fa"), s.file("long_line.fa")});
  ASSERT_EQ(near.status, 0);
  ASSERT_EQ(far.status, 0) << far.err.substr(0, 2000);
  // Same alignment, shifted by the N prefix on the subject (the E-value changes with the size).
  auto columns = [](const std::string& out) {
    std::vector<std::vector<long long>> rows;
    std::size_t line_start = out.find('\n') + 1;
    while (line_start < out.size()) {
      const std::size_t e = out.find('\n', line_start);
      long long v[6];
      if (std::sscanf(out.c_str() + line_start, "%lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4],
                      &v[5]) == 6)
        rows.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
      line_start = e == std::string::npos ? out.size() : e + 1;
    }
    return rows;
  };
  const auto a = columns(near.out), b = columns(far.out);
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size()) << far.out;
  const long long shift = static_cast<long long>(total - subj.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(b[i][0], a[i][0]);
    EXPECT_EQ(b[i][1], a[i][1]);
    EXPECT_EQ(b[i][2], a[i][2] + shift);
    EXPECT_EQ(b[i][3], a[i][3] + shift);
  }
}

// Input that cannot be read twice from the start (a pipe), plain or compressed, gives the results
// of the same bytes read from a file.
TEST(BadInput, PipedInputIsReadLikeAFile) {
  const RunResult file = run_dorv({"-d", "3", data("report_q.fa"), data("report_s.fa")});
  ASSERT_EQ(file.status, 0);
  for (const char* feed : {"cat", "gzip -c"}) {
    const std::string script = std::string(feed) + " \"$1\" | exec \"$0\" -d 3 /dev/stdin \"$2\"";
    const RunResult piped =
        run_program("/bin/sh", {"-c", script, DORV_BINARY, data("report_q.fa"), data("report_s.fa")});
    EXPECT_EQ(piped.status, 0) << feed << "\n" << piped.err;
    EXPECT_EQ(piped.out, file.out) << feed;
  }
}

// A results stream that refuses the bytes is reported as a failure, not as a complete run.
TEST(BadInput, FullDeviceIsAWriteError) {
  const RunResult r = run_dorv({"-d", "2", "-o", "/dev/full", data("report_q.fa"), data("report_s.fa")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string msg = "* Error : cannot write the results to \"/dev/full\": No space left on device\n";
  ASSERT_GE(r.err.size(), msg.size());
  EXPECT_EQ(r.err.substr(r.err.size() - msg.size()), msg) << "the error must be the last word";
}

RunResult run_limited(long kib, const std::vector<std::string>& args) {
  std::vector<std::string> sh = {"-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", DORV_BINARY};
  sh.insert(sh.end(), args.begin(), args.end());
  return run_program("/bin/sh", sh);
}

bool is_allocation_error(const std::string& err) {
  const std::size_t at = err.find("* Allocation Error :\"");
  return at != std::string::npos && err.find("\", function \"", at) != std::string::npos && err.size() >= 4 &&
         err.compare(err.size() - 4, 4, "()\"\n") == 0;
}

// Memory exhausted under a virtual memory limit: the allocation error and status 1, whichever
// allocation fails first, and never a signal.
TEST(BadInput, MemoryExhaustionIsReportedNotCrashed) {
  if (kSanitized) GTEST_SKIP() << "sanitizer runtimes need more address space than the limits used here";
  const RunResult small = run_limited(60000, {"-S", "1", "-d", "3", data("report_q.fa"), data("report_s.fa")});
  EXPECT_EQ(small.status, 1);
  EXPECT_EQ(small.out, "");
  EXPECT_EQ(small.err, "* Allocation Error :\"feature->buffer01\", function \"initialise_aligment()\"\n");

  // A larger input under a range of limits: the run fails in the reader, the index, the threads
  // or the search, or completes; every failure is a clean status 1 with its message.
  const ScratchDir s;
  std::string text = ">a\n";
  uint32_t x = 12345;
  std::string base;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    base.push_back("ACGT"[(x >> 16) & 3]);
  }
  text += base + "\n>b\n" + base.substr(5000, 200000) + "\n";
  write_file(s.file("mid.fa"), text);
  struct Input {
    std::vector<std::string> args;
    std::vector<long> limits;  // KiB
  };
  // Two worker threads whatever the machine: each thread's stack and allocator arena reserve
  // address space, so with one thread per processor the limits below would mean something else on
  // every machine (on 15 processors even the largest failed most of the time).
  const std::vector<Input> inputs = {
      {{"--threads", "2", "-d", "3", s.file("mid.fa")}, {20000, 100000, 140000, 150000, 160000, 170000, 180000, 200000, 400000}},
      // Grouping, trace and display allocations of a repeat-rich self comparison.
      {{"--threads", "2", "-d", "1", data("determinism_chr22_slice.fa")}, {175000, 185000, 195000, 205000, 215000, 400000}},
  };
  bool saw_failure = false, saw_success = false;
  for (const Input& in : inputs) {
    const RunResult full = run_dorv(in.args);
    ASSERT_EQ(full.status, 0);
    for (long kib : in.limits) {
      const RunResult r = run_limited(kib, in.args);
      ASSERT_TRUE(r.status == 0 || r.status == 1) << kib << " KiB: status " << r.status << "\n" << r.err;
      if (r.status == 0) {
        saw_success = true;
        EXPECT_EQ(r.out, full.out) << kib;
      } else {
        saw_failure = true;
        EXPECT_EQ(r.out, "") << kib;
        const bool thread_error =
            r.err.size() >= 30 && r.err.compare(r.err.size() - 30, 30, "please use mono-threaded dorv\n") == 0;
        EXPECT_TRUE(is_allocation_error(r.err) || thread_error) << kib << " KiB:\n" << r.err;
      }
    }
  }
  EXPECT_TRUE(saw_failure);
  EXPECT_TRUE(saw_success);
}

}  // namespace
