// The installed message file: every definition line is well formed and every id is defined once.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

TEST(MessageFile, EveryDefinitionIsWellFormedAndUnique) {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/app/shell/tpx_err.dat");
  ASSERT_TRUE(in);
  std::set<std::string> ids;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    SCOPED_TRACE("line " + std::to_string(n) + ": " + line);
    if (line.empty() || !std::isalpha(static_cast<unsigned char>(line[0]))) continue;
    EXPECT_LT(line.size(), 512u);
    const size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_TRUE(ids.insert(line.substr(0, blank)).second) << "defined twice";
    const size_t sev = line.find_first_not_of(" \t", blank);
    ASSERT_NE(sev, std::string::npos);
    EXPECT_NE(std::string("EWF").find(line[sev]), std::string::npos);
    const size_t q1 = line.find('"', sev);
    ASSERT_NE(q1, std::string::npos);
    EXPECT_NE(line.find('"', q1 + 1), std::string::npos);
  }
}

}  // namespace
