// The -O rule through the real binary on a real pair (the start of the human and mouse
// mitochondrial genomes, forward strand only): the warning block on standard error, byte for byte,
// and the alignments below the raised threshold gone from the results.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "support/run_dorv.h"

namespace {

using dorv_test::data;
using dorv_test::run_dorv;

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(BuildOutputLimit, RaisingTheThresholdWarnsAndDropsTheCrowdedClass) {
  const std::vector<std::string> files = {data("build_human_rrna.fa"), data("build_mouse_rrna.fa")};
  std::vector<std::string> plain_args = {"-r", "0", "-d", "0"};
  plain_args.insert(plain_args.end(), files.begin(), files.end());
  std::vector<std::string> limited_args = {"-r", "0", "-d", "0", "-O", "1"};
  limited_args.insert(limited_args.end(), files.begin(), files.end());

  const auto plain = run_dorv(plain_args);
  const auto limited = run_dorv(limited_args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(limited.status, 0) << limited.err;

  const std::string warning =
      "\n* Warning : \"-O limit reached => increasing score threshold\" \nthe score threshold is now = ";
  EXPECT_EQ(plain.err.find(warning), std::string::npos);
  const size_t at = limited.err.find(warning);
  ASSERT_NE(at, std::string::npos) << limited.err;
  const size_t value_end = limited.err.find('\n', at + warning.size());
  ASSERT_NE(value_end, std::string::npos);
  const std::string value = limited.err.substr(at + warning.size(), value_end - at - warning.size());
  // The raised threshold is 2^L - 1 for a bit length L.
  const long raised = std::stol(value);
  EXPECT_EQ(raised & (raised + 1), 0) << value;
  EXPECT_GT(raised, 0);

  const auto all = lines(plain.out), kept = lines(limited.out);
  ASSERT_GE(all.size(), 2u);
  EXPECT_LT(kept.size(), all.size());
  ASSERT_GE(kept.size(), 1u);  // the long ribosomal RNA alignment scores far above any raise
  std::set<std::string> all_set(all.begin(), all.end());
  for (const auto& l : kept) EXPECT_TRUE(all_set.count(l)) << l;
}

}  // namespace
