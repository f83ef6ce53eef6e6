// The reader's warnings and fatal errors, byte for byte, with the line and column rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "reader_support.h"

using namespace reader_test;

namespace {

// "@" in an expected message stands for the fixture's path.
std::string with_name(std::string text, const std::string& name) {
  // The result is built in a new string, so an '@' inside the path itself is copied as it stands
  // and not expanded again.
  std::string out;
  for (char c : text) {
    if (c == '@')
      out += name;
    else
      out.push_back(c);
  }
  return out;
}

// hex is passed as finished text because the reader pads small codes with a blank: byte 1 gives
// "0x 1", not "0x01". The "@" stays in place until with_name puts in the path.
std::string warning(const std::string& ch, const char* hex, int line, int column) {
  return "* Warning : file \"@\" : invalid character '" + ch + "' (\"" + hex + "\") on line " + std::to_string(line) +
         ", column " + std::to_string(column) + " (ignored and not reported anymore on this file)\n";
}

std::string header_error(char ch, int line, int column) {
  return std::string("* Error : file \"@\" : invalid header char '") + ch + "' on line " + std::to_string(line) +
         ", column " + std::to_string(column) + "\n";
}

const std::string kEmpty = "* Error : empty file \"@\"\n";

struct MessageCase {
  const char* what;
  std::string input;
  // Warnings are joined in the order the reader meets the bytes, with the fatal message last.
  std::string err;
  int status;  // -1: the reader returned
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.what; }

class ReaderMessages : public ::testing::TestWithParam<MessageCase> {};

// Both checks are EXPECT, so a wrong status still shows the text that was written. The fixture has
// to outlive the read, since its file goes away with it.
TEST_P(ReaderMessages, ExactStandardError) {
  const MessageCase& c = GetParam();
  Fixture f(c.input);
  ReadOutcome r = read_path(f.path);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, with_name(c.err, f.path));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderMessages,
    ::testing::Values(
        MessageCase{"once per byte value: the second X is silent, the Z is reported", "ACGTX\nACXZ\n",
                    warning("X", "0x58", 1, 5) + warning("Z", "0x5A", 2, 4), -1},
        MessageCase{"CR and LF each end a line, also after a header", ">h\r\nAC\r\nX\n", warning("X", "0x58", 5, 1),
                    -1},
        MessageCase{"lines and columns after long lines of plain bases",
                    ">x\n" + std::string(70, 'A') + "\n" + std::string(33, 'c') + "\n" + std::string(40, 'T') + "X\n",
                    warning("X", "0x58", 4, 41), -1},
        MessageCase{"CR alone ends a line", ">h\rAC\rGX", warning("X", "0x58", 3, 2), -1},
        MessageCase{"blanks and invalid characters advance the column", " \t*-.\n",
                    warning("*", "0x2A", 1, 3) + warning("-", "0x2D", 1, 4) + warning(".", "0x2E", 1, 5) + kEmpty, 1},
        MessageCase{"digits", "AC12\n3\n1\n",
                    warning("1", "0x31", 1, 3) + warning("2", "0x32", 1, 4) + warning("3", "0x33", 2, 1), -1},
        MessageCase{"a control byte shows as ? and its code is padded to two places", "AC\x01",
                    warning("?", "0x 1", 1, 3), -1},
        MessageCase{"a NUL byte shows as ?", std::string("A\0C", 3), warning("?", "0x 0", 1, 2), -1},
        MessageCase{"a byte above 127 shows as ? and its unsigned value", "A\xe9", warning("?", "0xE9", 1, 2), -1},
        MessageCase{"escape, bell and delete never reach the terminal", "A\x1b\x07\x7f~ ",
                    warning("?", "0x1B", 1, 2) + warning("?", "0x 7", 1, 3) + warning("?", "0x7F", 1, 4) +
                        warning("~", "0x7E", 1, 5),
                    -1},
        MessageCase{"lower-case letters outside the alphabet", "ACefx",
                    warning("e", "0x65", 1, 3) + warning("f", "0x66", 1, 4) + warning("x", "0x78", 1, 5), -1},
        MessageCase{"nothing in a header line is checked", ">x 123 *\xe9\nAC\n", "", -1},
        MessageCase{"a header after blanks is fatal", " >x\nAC\n", header_error('>', 1, 2), 1},
        MessageCase{"a header inside a sequence line is fatal", "ACGT\nAC#x\n", header_error('#', 2, 3), 1},
        MessageCase{"warnings before a fatal header are kept", "AC\n\r\n\tX:x\n",
                    warning("X", "0x58", 4, 2) + header_error(':', 4, 3), 1},
        MessageCase{"lines after headers count", ">a\nAC\n>b\r\n\r\nAC >", header_error('>', 7, 4), 1},
        MessageCase{"an empty file", "", kEmpty, 1}, MessageCase{"only headers", ">a\n>b\n", kEmpty, 1},
        MessageCase{"only blanks and line ends", "  \n\r\n\t", kEmpty, 1},
        MessageCase{"only invalid characters", "123\n",
                    warning("1", "0x31", 1, 1) + warning("2", "0x32", 1, 2) + warning("3", "0x33", 1, 3) + kEmpty, 1}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return "case" + std::to_string(info.index); });

// Reading the same path twice in one process shows that the record of reported bytes is not kept
// between calls: a leftover would silence the second X.
TEST(ReaderMessages, WarningsStartAfreshForEachFile) {
  Fixture f("ACX\n");
  std::string expected = with_name(warning("X", "0x58", 1, 3), f.path);
  EXPECT_EQ(read_path(f.path).err, expected);
  EXPECT_EQ(read_path(f.path).err, expected);
}

TEST(ReaderMessages, UnopenableInputs) {
  const dorv_test::ScratchDir scratch;
  const std::string& dir = scratch.path;
  std::string missing = dir + "/missing.fa";
  ReadOutcome r = read_path(missing);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "* Error : unable to open \"" + missing + "\": errno = 2 \n");

  // A directory opens but holds no byte to read: an empty file.
  r = read_path(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "* Error : empty file \"" + dir + "\"\n");

  if (geteuid() != 0) {  // root reads everything
    std::string locked = dir + "/locked.fa";
    dorv_test::write_file(locked, ">a\nAC\n");
    // With no permission bits left the open fails with EACCES, which is 13; root is not held back
    // by these bits.
    chmod(locked.c_str(), 0);
    r = read_path(locked);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "* Error : unable to open \"" + locked + "\": errno = 13 \n");
  }
}

}  // namespace

#include <sys/resource.h>

namespace {

// Caps the address space a little above what the process uses, then reads `path`.
[[noreturn, maybe_unused]] void read_with_capped_memory(const std::string& path) {
  // The first number in statm is the total program size, counted in pages and not in bytes.
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // The room left is 16 MiB beyond the present size, too little for the text of about 48 MiB that
  // the test feeds in.
  rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
  struct rlimit lim = {cap, cap};
  // An unprivileged process cannot raise its hard limit again, so this has to run in the child
  // process that EXPECT_EXIT starts.
  setrlimit(RLIMIT_AS, &lim);
  dorv::SequenceData seq;
  int64_t base[4] = {}, tri[64] = {};
  dorv::CreateData(path.c_str(), &seq, base, tri);
  // Reached when the read succeeds in spite of the cap; status 0 then fails the test, which
  // expects 1.
  std::_Exit(0);
}

// With the address space capped, growing the text fails: the reader's allocation message, exit 1.
TEST(ReaderMessagesDeathTest, TextAllocationFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve the address space themselves";
#else
  std::string line(79, 'A');
  line += '\n';
  std::string content = ">big\n";
  while (content.size() < (size_t{48} << 20)) content += line;
  // The content string is already in memory when the child measures its size, so it does not use
  // up the 16 MiB.
  Fixture f(content);
  EXPECT_EXIT(read_with_capped_memory(f.path), ::testing::ExitedWithCode(1),
              "^\\* Allocation Error :\"data\", function \"CreateData\\(\\)\"\n$");
#endif
}

}  // namespace
