// The man page (docs/dorv.1) documents every option of the usage screen, with its long name.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/run_dorv.h"

namespace {

TEST(ManPage, DocumentsEveryOptionOfTheUsageScreen) {
  const std::string man = dorv_test::read_file(std::string(DORV_TEST_DATA) + "/../../docs/dorv.1");
  ASSERT_FALSE(man.empty());
  const dorv_test::RunResult usage = dorv_test::run_dorv({"-h"});
  ASSERT_EQ(usage.status, 0);
  std::set<char> options;
  std::istringstream in(usage.err);
  const std::regex option_line("^      -([A-Za-z]) .*|^      -([A-Za-z])$");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, option_line)) options.insert((m[1].matched ? m[1] : m[2]).str()[0]);
  }
  ASSERT_GE(options.size(), 20u) << usage.err;
  for (char c : options) {
    const std::string entry = std::string(".BR \\-") + c + " \", \" \\-\\-";
    EXPECT_NE(man.find(".TP\n" + entry), std::string::npos) << "-" << c;
  }
}

}  // namespace
