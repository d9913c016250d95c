/*
 * Checks how a family and model number become an application identifier, how that identifier
 * becomes a model name, and how a file is assigned to a family by its extension and identification
 * text. The file tests write small files into a temporary directory, mostly through the container
 * writer, and compare the family number that check_qd_file_type returns. That number is also the
 * index into the application table, where names come first and program files follow. A result of
 * -1 means not recognised, while a file that cannot be opened gives a lower code.
 */
#include "common/app_ident.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_class.h"
#include "common/qd_file.h"
#include "tests/support/temp_dir.h"

namespace {

using qd_test::TempDir;

TEST(AppIdent, IdentifiersByFamilyAndModel) {
  // An unlisted model falls back to its family's default, so 0/999 and 0/0 both give 17. Families
  // without identifiers and numbers outside the range give 0, whatever the model: -1/184 gives 0
  // although 0/184 gives 21.
  const struct { int32_t family, model, want; } kCases[] = {
      {0, 184, 21},  {0, 1, 1},     {0, 136, 28},  {0, 113, 26},  {0, 999, 17},  {0, 0, 17},
      {1, 112, 32},  {1, 136, 44},  {1, 999, 32},  {2, 750, 72},  {2, 781, 75},  {2, 1, 72},
      {3, 55, 50},   {3, 1, 48},    {4, 97, 57},   {4, 1, 56},    {5, 480, 66},  {5, 42, 64},
      {5, 1, 65},    {6, 0, 80},    {6, 610, 80},  {7, 5, 84},    {8, 0, 88},    {11, 0, 92},
      {12, 0, 96},   {13, 0, 100},  {9, 0, 0},     {10, 0, 0},    {14, 0, 0},    {15, 0, 0},
      {16, 0, 0},    {17, 0, 0},    {18, 0, 0},    {-1, 184, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.family << "/" << c.model);
    EXPECT_EQ(qd::get_app_ident(c.family, c.model), c.want);
  }
}

TEST(AppIdent, ModelNamesByIdentifier) {
  // Numbers in the gaps between the families' ranges, such as 29 or 58, give an empty name, and so
  // do 0 and negative numbers.
  const struct { int32_t ident; const char* want; } kCases[] = {
      {21, "TPX-184"},  {1, "TPX-132"},      {26, "TPX-112-EM"}, {28, "EVT-136"}, {29, ""},
      {31, ""},         {32, "TPXK-112"},    {42, "TPXK-112-EM"}, {44, "EVTK-136"}, {45, ""},
      {48, "RVN-520"},  {50, "RVN-540A"},    {51, ""},           {57, "LWA-962"}, {58, ""},
      {64, "KSV-420"},  {66, "KSV-4800"},    {72, "HRN-750"},    {75, "HRP-780A"}, {76, ""},
      {80, "WDX-610"},  {81, ""},            {84, "LKN-610"},    {88, "PGV-410"}, {92, "HVK-410"},
      {96, "JSP-570"},  {100, "FDL-760"},    {103, ""},          {104, ""},       {0, ""},
      {-7, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ident);
    char name[30];
    // The fill makes sure that even an empty name is really written with its terminator, since a
    // buffer left alone would hold only x characters.
    std::memset(name, 'x', sizeof name);
    qd::get_srv_name(c.ident, name);
    EXPECT_STREQ(name, c.want);
  }
  qd::get_srv_name(21, nullptr);  // ignored
}

TEST(AppIdent, EveryTableRowNamesItsOwnModel) {
  // The identifier found for a model leads back to a name that carries the model's number.
  const struct { int32_t family, model; const char* name; } kCases[] = {
      {0, 172, "TPX-172"}, {0, 121, "EVT-121"}, {1, 194, "TPXK-194"}, {2, 751, "HRN-750A"},
      {3, 54, "RVN-540"},  {4, 96, "LWM-962"},  {5, 46, "KSV-460"}};
  for (const auto& c : kCases) {
    char name[30];
    qd::get_srv_name(qd::get_app_ident(c.family, c.model), name);
    EXPECT_STREQ(name, c.name);
  }
}

TEST(AppIdent, ApplicationTableHoldsNamesThenProgramFiles) {
  EXPECT_STREQ(qd::qd_app_str[0], "TPX");
  EXPECT_STREQ(qd::qd_app_str[10], "TAUVIS");
  EXPECT_STREQ(qd::qd_app_str[17], "WTPXMOD");
  // The table has 18 names and then 18 program files, so the file of family f stands at 18 + f;
  // the last one is 18 + 17 = 35.
  EXPECT_STREQ(qd::qd_app_str[18 + 10], "Tauvis.exe");
  EXPECT_STREQ(qd::qd_app_str[18 + 11], "hvk.exe");
  EXPECT_STREQ(qd::qd_app_str[35], "wtpx_mod.exe");
}

// Writes a container file with the given identification text, as the programs write theirs.
void write_container(const std::string& path, const std::string& ident) {
  // A fatal assertion in this helper leaves only the helper, not the calling test, which then goes
  // on and checks a missing or incomplete file.
  qd::file_class f;
  ASSERT_EQ(qd::create_qdfile(&f, path.c_str(), nullptr), 1);
  ASSERT_EQ(qd::put_info(&f, ident.c_str(), 0x00E0, "TITLE : test\0\0"), 0);
  ASSERT_EQ(qd::put_body(&f, "SYS_PARA_BEGIN:\0SYS_PARA_END:\0\0"), 0);
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
}

// The byte 4 on both sides is part of what is recognised: the same text without it gives -1 in the
// unframed case below.
std::string framed(const std::string& s) { return "\x04" + s + "\x04"; }

size_t open_descriptors() {
  size_t n = 0;
  // The iterator's own open directory is counted too. It adds the same to each count, so only
  // differences between two calls mean anything.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(AppIdent, RecognisesTheFamilyOfContainerFiles) {
  TempDir dir;
  // Extension and text must agree: a setup text in a .wfx file or a data text in a .set file gives
  // -1. The extension is compared without regard to case, as upper.WFX shows.
  const struct { const char* name; std::string ident; int32_t want; } kCases[] = {
      {"a.wfx", framed("TPX Setup & Data File"), 0},
      {"flow.wfx", framed("TPX Flow Data File"), 0},
      {"dll.wfx", framed("TPX DLL Data File"), 0},
      {"fcs.wfx", framed("TPX FCS Data File"), 0},
      {"upper.WFX", framed("TPX Setup & Data File"), 0},
      {"a.set", framed("TPX Setup Script File"), 0},
      {"tpxm.set", framed("TPXM Setup File"), -1},          // family 1 is never tested
      {"tpxm.wfx", framed("TPXM Setup & Data File"), -1},
      {"dravik.set", framed("Dravik Setup Script File"), 2},
      {"dravik.wfx", framed("Dravik Setup & Data File"), 2},
      {"hrn.wfx", framed("HRN Setup & Data File"), -1},     // family 2 goes by its other name
      {"rvn.set", framed("RVN Setup File"), 3},
      {"lwm.wfx", framed("LWM Setup & Data File"), 4},
      {"ksv.wfx", framed("KSV Setup & Data File"), 5},
      {"wdx.set", framed("WDX Setup File"), 6},
      {"lkn_container.set", framed("LKN Setup File"), -1},   // the family has its own header
      {"pgv.set", framed("PGV Setup File"), -1},
      {"tauvis.wfx", framed("TAUVIS Setup & Data File"), -1},
      {"hvk.wfx", framed("HVK Setup & Data File"), 11},
      {"jsp.set", framed("JSP Setup File"), 12},
      {"fdl.wfx", framed("FDL Setup & Data File"), -1},
      {"hist.set", framed("TPXHIST Setup File"), 14},
      {"host.wfx", framed("WTPXHOST Setup & Data File"), 15},
      {"init.set", framed("WTPXINIT Setup File"), 16},
      {"mod.wfx", framed("WTPXMOD Setup & Data File"), 17},
      {"setup_text_in_data.wfx", framed("TPX Setup Script File"), -1},
      {"data_text_in_setup.set", framed("TPX Setup & Data File"), -1},
      {"unframed.wfx", "TPX Setup & Data File", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    write_container(path, c.ident);
    EXPECT_EQ(qd::check_qd_file_type(path.c_str()), c.want);
  }
}

TEST(AppIdent, FileTypeOfOtherFiles) {
  TempDir dir;
  qd_test::write_bytes(dir.file("fdl.set"), "[FDL-760 SETUP]\r\nkey = 1\r\n");
  qd_test::write_bytes(dir.file("text.set"), "[OTHER]\r\nkey = 1\r\n");
  // The lock-in family's files: a header of 26 bytes of its own, then the sections.
  const std::string lkn_header(26, '\0');
  // These files are written as raw bytes because the family does not use the container format; the
  // same text inside a container gives -1 in the test above.
  qd_test::write_bytes(dir.file("lkn.set"), lkn_header + "*IDENTIFICATION\r\n  ID        : " +
                                                framed("LKN Setup File") + "\r\n*END\r\n");
  qd_test::write_bytes(dir.file("lkn.wfx"), lkn_header + "*IDENTIFICATION\r\n  ID        : " +
                                                framed("LKN Setup & Data File") + "\r\n*END\r\n");
  qd_test::write_bytes(dir.file("lkn_other.wfx"), lkn_header + "*IDENTIFICATION\r\n  ID : " +
                                                      framed("LKN Setup & Data File") + " more\r\n*END\r\n");
  write_container(dir.file("x.txt"), framed("TPX Setup & Data File"));
  write_container(dir.file("noext"), framed("TPX Setup & Data File"));
  write_container(dir.file("bad.wfx"), framed("TPX Setup & Data File"));
  std::string bytes = qd_test::read_bytes(dir.file("bad.wfx"));
  bytes[5] ^= 0x40;  // the checksum no longer holds
  qd_test::write_bytes(dir.file("bad.wfx"), bytes);

  // A missing file gives the negated open error, not -1, so callers can tell it from an unknown
  // file. In the last path the .wfx belongs to a directory; the file name itself has no extension,
  // so the answer is plain -1.
  const struct { std::string path; int32_t want; } kCases[] = {
      {dir.file("fdl.set"), 13},            // FDL setup files carry their tag line only
      {dir.file("text.set"), -1},
      {dir.file("lkn.set"), 7},
      {dir.file("lkn.wfx"), 7},
      {dir.file("lkn_other.wfx"), -1},      // the text must end its line
      {dir.file("x.txt"), -1},
      {dir.file("noext"), -1},
      {dir.file("bad.wfx"), -1},
      {dir.file("missing.wfx"), -qd::BFILE_OPEN},
      {dir.path() + "/sub.wfx/file", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(qd::check_qd_file_type(c.path.c_str()), c.want);
  }
  EXPECT_EQ(qd::check_qd_file_type(nullptr), -1);
}

TEST(AppIdent, FileTypeTestLeavesNoFileOpen) {
  TempDir dir;
  write_container(dir.file("a.wfx"), framed("KSV Setup & Data File"));
  write_container(dir.file("b.set"), framed("nobody's"));
  // The count is taken after both files are written, so only what the type test itself leaves open
  // can change it.
  const size_t before = open_descriptors();
  // Each round takes the three ways out: recognised, readable but unknown, and not there. A
  // descriptor left open on one of them would raise the final count.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(qd::check_qd_file_type(dir.file("a.wfx").c_str()), 5);
    EXPECT_EQ(qd::check_qd_file_type(dir.file("b.set").c_str()), -1);
    EXPECT_LT(qd::check_qd_file_type(dir.file("c.wfx").c_str()), -1);
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
