/*
 * Checks the extension rules at two levels. The plain tests feed strings straight to the
 * allow-list parser, the two literal scanners and the extension finder, and compare exact results.
 * The PlantedTree tests write a small source tree and an allow-list into temporary folders, run
 * the whole command on them, and look at its exit code and printed findings. Each fixture test
 * starts from a tree that passes and adds or changes what it needs to make the command fail.
 */
#include "tests/tree/extension_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace {

using tree_check::AllowList;
using tree_check::Finding;

// The foreign extension of the planted files is put together at run time, so that this source
// holds no literal that names it and passes the check of the real tree.
const std::string kForeign = std::string("q") + "zx";

std::vector<std::string> exts_of(std::string_view literal) {
  return tree_check::literal_extensions(literal);
}

TEST(ExtensionCheck, FindsExtensionsInLiterals) {
  // The literals stand for source text, so a doubled backslash here is one backslash to the
  // function: "x.tpx\\n" tests an escape after the extension, and the four in the folder case test
  // an escaped path separator.
  const struct {
    const char* literal;
    std::vector<std::string> want;
  } kCases[] = {
      {"photons.tpx", {"tpx"}},
      {"%s/run%03u.wfx", {"wfx"}},
      {"*.set", {"set"}},
      {".bit", {"bit"}},
      {"name_9-16.tp1", {"tp1"}},
      {"archive.tar.gz", {"gz"}},             // the last part only
      {"x.tpx\\n, y.wfx;z.set)", {"tpx", "wfx", "set"}},
      {"C:\\\\dir.d\\\\file or a.b/c", {}},     // folders
      {"file*.t?t", {}},                      // a wildcard
      {"[[menu_bar.menu.item]]", {}},         // dotted keys
      {".e#303.bit", {"bit"}},
      {"${dir}.log and x.uir", {"log", "uir"}},
      {"Run.WFX", {"WFX"}},
      {"3.5 or %5.2f or v1.0a", {}},        // numbers and format fields
      {"Done. Next step", {}},              // a full stop
      {"a.b_c", {}},                        // a name, not an extension
      {"module.serialnumber", {}},          // longer than any extension
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(exts_of(c.literal), c.want);
  }
}

TEST(ExtensionCheck, TakesLiteralsOfCppButNotCommentsOrCharacters) {
  const std::string src =
      "// a comment with \"x.tpx\"\n"
      "/* block \"y.wfx\"\n still */ int k = 1'000'000;\n"
      "char q = '\"'; const char* s = \"one.set\" \"two\\\".bit\";\n"
      "auto r = R\"xy(raw \"in.log\" )\" )xy\";\n"
      "auto w = L'a'; auto t = \"last.uir\";\n";
  const auto lits = tree_check::cpp_literals(src);
  std::vector<std::pair<int, std::string>> got;
  for (const auto& l : lits) got.emplace_back(l.line, l.text);
  // Escapes stay undecoded, so the backslash in the second literal is part of the expected text.
  const std::vector<std::pair<int, std::string>> want{
      {4, "one.set"}, {4, "two\\\".bit"}, {5, "raw \"in.log\" )\" "}, {6, "last.uir"}};
  EXPECT_EQ(got, want);
}

TEST(ExtensionCheck, TakesQuotedAndBackQuotedSpansOfOtherText) {
  const auto lits = tree_check::text_literals("a `b.tpx` c \"d.wfx\" e\nunclosed \"f.set\nlast `g`");
  std::vector<std::string> got;
  for (const auto& l : lits) got.push_back(std::to_string(l.line) + ":" + l.text);
  EXPECT_EQ(got, (std::vector<std::string>{"1:d.wfx", "1:b.tpx", "3:g"}));
}

TEST(ExtensionCheck, AllowListNeedsAPurposeForEachExtension) {
  AllowList list;
  std::string error;
  ASSERT_TRUE(tree_check::parse_allow_list("# comment\n\ntpx  photon files\n.WFX data files\n",
                                           &list, &error));
  EXPECT_EQ(list.size(), 2u);
  // The entry was written .WFX; the key has lost its dot and its capitals.
  EXPECT_EQ(list.at("wfx"), "data files");
  const struct {
    const char* name;
    // The second case differs only in case, so it is refused as a duplicate; the third fails on
    // the slash.
    const char* text;
  } kBad[] = {{"no_purpose", "tpx\n"}, {"twice", "tpx a\nTPX b\n"}, {"not_a_name", "t/x a\n"}};
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(tree_check::parse_allow_list(c.text, &list, &error));
    EXPECT_FALSE(error.empty());
  }
}

class PlantedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("src"));
    std::filesystem::create_directories(dir_.file("build/x"));
    std::filesystem::create_directories(dir_.file(".hidden"));
    // cpp and md must be listed because the planted file names are checked too, not just the
    // literals.
    qd_test::write_bytes(allow_, "tpx photon files\ncpp C++ sources\nmd documents\n");
    // The foreign extension stands only in a comment, so the passing test also shows that comments
    // of C++ files are left out.
    qd_test::write_bytes(dir_.file("src/ok.cpp"), "// \"old." + kForeign +
                                                      "\" in a comment\nauto p = \"run.tpx\";\n");
    qd_test::write_bytes(dir_.file("build/x/out." + kForeign), "");  // build output: left out
    qd_test::write_bytes(dir_.file(".hidden/HEAD." + kForeign), "");    // hidden: left out
  }
  int run(std::string* text) {
    std::ostringstream out;
    // The root is spelled through "src/.." on purpose of the path handling: findings must still be
    // printed relative to the real root, as in "src/bad.cpp:2".
    const int rc = tree_check::run_check({dir_.file("src") + "/..", allow_}, out);
    *text = out.str();
    return rc;
  }
  qd_test::TempDir dir_;
  // The allow-list lives outside the scanned tree; inside it, the name allow.txt would itself be a
  // finding, as txt is not listed. This member must stay above allow_, which is initialised from
  // it.
  qd_test::TempDir lists_;
  const std::string allow_ = lists_.file("allow.txt");
};

TEST_F(PlantedTree, PassesWhenOnlyAllowedExtensionsAppear) {
  std::string text;
  EXPECT_EQ(run(&text), 0) << text;
}

TEST_F(PlantedTree, FailsOnAPlantedLiteralWithAForeignExtension) {
  qd_test::write_bytes(dir_.file("src/bad.cpp"), "int a;\nauto p = \"/d/photons." + kForeign + "\";\n");
  std::string text;
  EXPECT_EQ(run(&text), 1);
  EXPECT_NE(text.find("src/bad.cpp:2: extension ." + kForeign), std::string::npos) << text;
}

TEST_F(PlantedTree, FailsOnAForeignNameInADocumentOrAFileName) {
  qd_test::write_bytes(dir_.file("README.md"), "Writes `a." + kForeign + "`.\n");
  // An empty file has no literals, which leaves the finding for its name, printed without a line
  // number.
  qd_test::write_bytes(dir_.file("src/seed." + kForeign), "");
  std::string text;
  EXPECT_EQ(run(&text), 1);
  EXPECT_NE(text.find("README.md:1: extension ." + kForeign), std::string::npos) << text;
  EXPECT_NE(text.find("src/seed." + kForeign + ": extension ." + kForeign), std::string::npos)
      << text;
}

TEST_F(PlantedTree, RefusesAMissingOrBadAllowList) {
  std::ostringstream out;
  // none.txt is never created, so the command stops before it parses anything.
  EXPECT_EQ(tree_check::run_check({dir_.path(), lists_.file("none.txt")}, out), 2);
  // An extension without a purpose makes the parser refuse the list, which gives 2 rather than the
  // 1 used for findings.
  qd_test::write_bytes(allow_, "tpx\n");
  EXPECT_EQ(tree_check::run_check({dir_.path(), allow_}, out), 2);
}

// The allow-list of the tree itself is well formed.
TEST(ExtensionCheck, TreeAllowListParses) {
  AllowList list;
  std::string error;
  EXPECT_TRUE(tree_check::parse_allow_list(qd_test::read_bytes(QD_EXTENSION_ALLOW_LIST), &list,
                                           &error))
      << error;
  EXPECT_TRUE(list.contains("tpx") && list.contains("wfx") && list.contains("set"));
}

}  // namespace
