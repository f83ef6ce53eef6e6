// The man page (docs/dorv.1) documents every option of the usage screen, with its long name.
#include <gtest/gtest.h>

#include <cctype>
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
  for (std::string line; std::getline(in, line);) {  // "      -X ..." starts an option's entry
    if (line.size() < 8 || line.compare(0, 7, "      -") != 0 || !std::isalpha(static_cast<unsigned char>(line[7])))
      continue;
    if (line.size() == 8 || line[8] == ' ') options.insert(line[7]);
  }
  ASSERT_GE(options.size(), 20u) << usage.err;
  for (char c : options) {
    const std::string entry = std::string(".BR \\-") + c + " \", \" \\-\\-";
    EXPECT_NE(man.find(".TP\n" + entry), std::string::npos) << "-" << c;
  }
}

}  // namespace
