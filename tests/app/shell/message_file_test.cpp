// The installed message file: every definition line is well formed, every id is defined once,
// and every id that the program reports is defined.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "app/shell/error_report.h"
#include "tests/app/support/report_files.h"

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

// Ids named in calls of error("ID", ...) in a source text.
std::set<std::string> ids_in(const std::string& text) {
  static const std::regex kCall(R"re(\berror\(\s*"([^"\\]*)")re");
  std::set<std::string> ids;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kCall); it != std::sregex_iterator(); ++it)
    ids.insert((*it)[1].str());
  return ids;
}

TEST(MessageFile, EveryIdTheProgramReportsIsDefined) {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  // the scan finds calls as the program writes them, and only those
  EXPECT_EQ(ids_in("x = error(\"NOT_ALLOC\", \"buf\");\n tpxm::error( \"LOAD_PANEL\", n);\n"
                   "my_error(\"NOPE\"); error(id);\n"),
            (std::set<std::string>{"NOT_ALLOC", "LOAD_PANEL"}));
  // the installed file is the one the program reads
  tpxm::error_dat = tpxm_test::installed_message_file();
  const std::filesystem::path root = std::filesystem::path(src) / "app";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const std::string& id : ids_in(text)) {
      std::string format, message;
      EXPECT_NE(tpxm::search_error_id(id, &format, &message), '0')
          << id << " reported in " << entry.path().lexically_relative(root).string();
    }
  }
}

}  // namespace
