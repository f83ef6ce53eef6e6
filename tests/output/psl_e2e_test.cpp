// Format 5 block columns through the real binary: a small pair on both strands byte for byte, and
// block consistency on every line of the mitochondria pair.
#include <gtest/gtest.h>

#include <sstream>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::run_dorv;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> r;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) r.push_back(item);
  return r;
}

// The PSL lines of an output (track lines left out).
std::vector<std::vector<std::string>> psl_rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : split(out, '\n'))
    if (line.rfind("track ", 0) != 0 && !line.empty()) rows.push_back(split(line, '\t'));
  return rows;
}

TEST(PslEndToEnd, SmallPairBothStrands) {
  struct Case {
    const char* subject;
    const char* tail;  // columns 18 to 21
  } cases[] = {
      {"trace_s.fa", "3\t59,48,40,\t0,62,110,\t0,59,109,"},
      {"trace_s_rc.fa", "3\t40,45,62,\t0,40,88,\t0,42,87,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    auto r = run_dorv({"-d", "5", data("trace_q.fa"), data(c.subject)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("PSL_Border"), std::string::npos);
    auto lines = split(r.out, '\n');
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0], "track name=\"tq\" description=\"empty\"");
    auto cols = split(lines[1], '\t');
    ASSERT_EQ(cols.size(), 21u);
    EXPECT_EQ(cols[17] + "\t" + cols[18] + "\t" + cols[19] + "\t" + cols[20], c.tail);
  }
}

std::vector<long> numbers(const std::string& list) {
  std::vector<long> v;
  for (const std::string& x : split(list, ',')) v.push_back(std::stol(x));
  return v;
}

// Every line of the real pair: blockCount is the length of each list, the lists end with a comma,
// blocks increase without overlapping, qEnd - qStart = sum(blockSizes) + qBaseInsert (and the same
// for the subject), the first block starts at the alignment's start on the traced strand and the
// last one ends within the alignment.
TEST(PslEndToEnd, MitochondriaBlocksAreConsistent) {
  auto r = run_dorv({"-d", "5", data("humanMito.fa"), data("mouseMito.fa")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("PSL_Border"), std::string::npos);
  auto rows = psl_rows(r.out);
  ASSERT_GT(rows.size(), 0u);
  for (const auto& c : rows) {
    ASSERT_EQ(c.size(), 21u);
    SCOPED_TRACE(c[11] + " " + c[12] + " " + c[8]);
    const long q_base = std::stol(c[5]), t_base = std::stol(c[7]);
    const long q_size = std::stol(c[10]), q_start = std::stol(c[11]), q_end = std::stol(c[12]);
    const long t_start = std::stol(c[15]), t_end = std::stol(c[16]);
    const long count = std::stol(c[17]);
    for (int k = 18; k <= 20; ++k) ASSERT_EQ(c[k].back(), ',');
    auto sizes = numbers(c[18]), qs = numbers(c[19]), ts = numbers(c[20]);
    ASSERT_EQ(static_cast<long>(sizes.size()), count);
    ASSERT_EQ(static_cast<long>(qs.size()), count);
    ASSERT_EQ(static_cast<long>(ts.size()), count);
    long sum = 0;
    for (long k = 0; k < count; ++k) {
      sum += sizes[k];
      if (k > 0) {
        ASSERT_GE(qs[k], qs[k - 1] + sizes[k - 1]);
        ASSERT_GE(ts[k], ts[k - 1] + sizes[k - 1]);
      }
    }
    EXPECT_EQ(q_end - q_start, sum + q_base);
    EXPECT_EQ(t_end - t_start, sum + t_base);
    const long left1 = c[8] == "+" ? q_start : q_size - q_end;
    EXPECT_EQ(qs[0], left1);
    EXPECT_EQ(ts[0], t_start);
    EXPECT_LE(qs.back() + sizes.back(), left1 + (q_end - q_start));
    EXPECT_LE(ts.back() + sizes.back(), t_end);
  }
}

}  // namespace
