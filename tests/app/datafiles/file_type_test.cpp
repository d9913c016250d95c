// Module-type detection from a file: the creating-software identifier, the INFO and SETUP
// texts and the first description of hand-made containers, and the writer's own files.
#include "app/datafiles/file_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/datafiles/container_builder.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

struct TypeResult {
  int model = -7;
  std::string name = "untouched";
  std::string code = "untouched";
  int count = -7;
  int version = -7;
};

TypeResult type_of(const std::string& path) {
  char name[kTypeNameSize] = "untouched";
  char code[kTypeCodeSize] = "untouched";
  TypeResult r;
  r.model = get_tpx_type(path.c_str(), name, code, &r.count, &r.version);
  r.name = name;
  r.code = code;
  return r;
}

// Creating-software identifier bits of the header word: application `app`, module version `v`.
uint16_t ident_word(int app, int v = 0) { return static_cast<uint16_t>((v << 8 | app) << 4); }

class FileType : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  qd_test::TempDir dir;
  std::string write(const std::string& name, const Container& c) {
    const std::string path = dir.file(name);
    write_container(path, c);
    return path;
  }
  static Container setup_file(std::vector<std::string> setup) {
    Container c;
    c.ident = setup_identifier;
    c.info = {"TITLE : t", "VERSION : 1  900", "REVISION : 12 bits ADC", "DATE : 2026-05-06",
              "TIME : 10:11:12", "AUTHOR : a", "COMPANY : c", "CONTENTS : setup"};
    c.setup = std::move(setup);
    return c;
  }
};

TEST(CountSetupModules, CountsDistinctModuleNumbersOfTheModuleLines) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    int want;
  } cases[] = {
      {"none", {"SP_MODE,I,0"}, 0},
      {"modules 0, 1 and 3", {"#MP0 [", "x", "#MP1 [", "#MP3 [", "#MP1 ["}, 3},
      {"without numbers", {"#MP [", "#MPx"}, 0},
      {"beyond 3 counts as 3", {"#MP7 [", "#MP3 ["}, 1},
      {"in the middle of a line", {"  #MP2 ["}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = joined(c.lines);
    EXPECT_EQ(count_setup_modules(text.data(), text.size()), c.want);
  }
  EXPECT_EQ(count_setup_modules(nullptr), 0);
  const std::string cut = std::string("#MP1 [\0#MP2", 11);  // no terminator within the size
  EXPECT_EQ(count_setup_modules(cut.data(), cut.size()), 2);
}

TEST_F(FileType, ExtensionDecidesTheKindInLowerCaseAndOthersAreNotOpened) {
  const Container c = setup_file({"SP_CFD_LL,F,5.0"});
  EXPECT_EQ(type_of(write("upper.SET", c)).model, 164);
  // a readable container under another extension, or without one, is not looked at
  for (const char* name : {"a.txt", "noext"}) {
    SCOPED_TRACE(name);
    const TypeResult r = type_of(write(name, c));
    EXPECT_EQ(r.model, -1);
    EXPECT_EQ(r.name, "untouched");
    EXPECT_EQ(r.count, -7);
  }
  EXPECT_EQ(type_of(dir.file("missing.set")).model, -1);
  EXPECT_EQ(type_of(dir.file("missing.set")).name, "untouched");
  // a data file's identification in a setup file is not a setup file
  Container data = c;
  data.ident = data_identifier;
  EXPECT_EQ(type_of(write("wrong.set", data)).model, -1);
  EXPECT_EQ(get_tpx_type(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(FileType, OlderSetupFilesAreToldByTheirTexts) {
  const struct {
    const char* name;
    std::vector<std::string> info_override;  // replaces the CONTENTS line when given
    std::vector<std::string> setup;
    int model;
    const char* display;
    int count;
  } cases[] = {
      {"no CFD line: the lower limit defaults to 2.0", {}, {"SP_MODE,I,0"}, 164, "TPX-164", 1},
      {"CFD limit exactly 1.0", {}, {"SP_CFD_LL,F,1.0"}, 166, "TPX-166", 1},
      {"CFD limit above 1.0", {}, {"SP_CFD_LL,F,1.5"}, 164, "TPX-164", 1},
      {"module lines 0, 1 and 3",
       {},
       {"SP_CFD_LL,F,5.0", "#MP0 [", "#MP1 [", "#MP3 ["},
       164,
       "TPXK-164",
       3},
      {"module lines without numbers", {}, {"SP_CFD_LL,F,0.5", "#MP [", "#MP ["}, 166, "TPXK-166", 1},
      {"module lines before the CFD line are not looked at", {}, {"#MP1 [", "SP_CFD_LL,F,5.0"}, 164,
       "TPX-164", 1},
      {"FIFO contents name the module", {"CONTENTS : FIFO run with TPX-140 x"}, {"SP_CFD_LL,F,5.0"},
       -1, "TPX-140", 1},
      {"FIFO contents name it on the next line",
       {"CONTENTS : FIFO run", "with module TPX-184 (Ser.No. 1)"},
       {"SP_CFD_LL,F,5.0"},
       184,
       "TPX-184",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Container file = setup_file(c.setup);
    if (!c.info_override.empty()) {
      file.info.pop_back();
      for (const std::string& l : c.info_override) file.info.push_back(l);
    }
    const TypeResult r = type_of(write("old.set", file));
    EXPECT_EQ(r.model, c.model);
    EXPECT_EQ(r.name, c.display);
    EXPECT_EQ(r.count, c.count);
    if (c.model > 0) {
      EXPECT_EQ(r.code, std::to_string(c.model));
      EXPECT_EQ(r.version, 0);
    } else {
      EXPECT_EQ(r.code, "untouched");  // no row matched
    }
  }
  // the writer's " M" in the VERSION line marks a multi-module file before anything else
  Container multi = setup_file({"SP_CFD_LL,F,5.0", "#MP2 ["});
  multi.info[1] = "VERSION : 1  921 M";
  const TypeResult r = type_of(write("multi.set", multi));
  EXPECT_EQ(r.name, "TPXK-164");
  EXPECT_EQ(r.count, 1);
}

TEST_F(FileType, OlderDataFilesAreToldByTheirBlocksAndFirstDescription) {
  Container c = setup_file({"SP_CFD_LL,F,5.0"});
  c.ident = data_identifier;
  c.descriptions = {desc_of("TPX-112")};
  c.blocks = {{0u << 24 | 1}, {2u << 24 | 1}, {2u << 24 | 2}};
  TypeResult r = type_of(write("two.wfx", c));
  EXPECT_EQ(r.model, 112);
  EXPECT_EQ(r.name, "TPXK-112");  // two modules make the multi-module name without " M"
  EXPECT_EQ(r.count, 2);
  c.blocks = {{1}, {2}};
  r = type_of(write("one.wfx", c));
  EXPECT_EQ(r.name, "TPX-112");
  EXPECT_EQ(r.count, 1);
  c.blocks.clear();
  EXPECT_EQ(type_of(write("none.wfx", c)).count, 1);
  // the old model text of the TPX-13x modules, told apart by the CFD limit
  for (const float cfd : {1.0f, 2.0f}) {
    c.descriptions = {desc_of("TPX13x")};
    put_meas_info_f32(&c.descriptions[0], mi::kCfdLimitLow, cfd);
    r = type_of(write("13x.wfx", c));
    EXPECT_EQ(r.model, cfd <= 1.0f ? 2 : 1);
    EXPECT_EQ(r.code, "1312");  // from the REVISION line
  }
  // a leading blank of the model text is skipped
  c.descriptions = {desc_of(" TPX-184")};
  EXPECT_EQ(type_of(write("blank.wfx", c)).model, 184);
  c.descriptions.clear();
  r = type_of(write("nodesc.wfx", c));
  EXPECT_EQ(r.model, -1);
  EXPECT_EQ(r.name, "TPX-164");  // the name found so far
}

TEST_F(FileType, IdentifierNamesTheModuleAndItsVersion) {
  Container c;
  c.info = {"TITLE : t", "VERSION : 1  900", "REVISION : 12 bits ADC"};
  c.revision_word = ident_word(1, 5);  // TPX-132, version 5
  TypeResult r = type_of(write("132.wfx", c));
  EXPECT_EQ(r.model, 1);
  EXPECT_EQ(r.name, "TPX-132");
  EXPECT_EQ(r.code, "1312");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.version, 5);
  c.info = {"TITLE : t", "VERSION : 1  900"};
  EXPECT_EQ(type_of(write("132.wfx", c)).code, "1310");
  c.info = {"TITLE : t", "VERSION : 1  900", "REVISION : none"};
  EXPECT_EQ(type_of(write("132.wfx", c)).code, "1310");
  c.revision_word = ident_word(21);  // TPX-184
  r = type_of(write("184.set", [&] {
    Container s = c;
    s.ident = setup_identifier;
    return s;
  }()));
  EXPECT_EQ(r.model, 184);
  EXPECT_EQ(r.code, "184");
  // an identifier of no product falls back to the texts
  c.revision_word = ident_word(30);
  c.setup = {"SP_CFD_LL,F,0.8"};
  c.ident = setup_identifier;
  EXPECT_EQ(type_of(write("unknown.set", c)).model, 166);
}

TEST_F(FileType, EvtVersionOfOlderFormatsComesFromTheSetup) {
  Container c;
  c.info = {"TITLE : t", "VERSION : 2  900 M"};
  c.setup = {"SP_MODE,I,0", "SP_TAC_EH,F,50", "#MP0 [", "#MP1 ["};
  c.revision_word = ident_word(41, 3);  // EVTK-121, version 3 in the header
  const std::string path = write("evt.wfx", c);
  TypeResult r = type_of(path);
  EXPECT_EQ(r.model, 121);
  EXPECT_EQ(r.name, "EVTK-121");
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.version, 3);  // format revision 14: from the header
  edit_header(path, [](qd::qdfile_header& h) { h.revision = static_cast<uint16_t>((h.revision & 0xFFF0) | 13); });
  EXPECT_EQ(type_of(path).version, 1);
  c.setup[1] = "SP_TAC_EH,F,90";
  const std::string high = write("evt90.wfx", c);
  edit_header(high, [](qd::qdfile_header& h) { h.revision = static_cast<uint16_t>((h.revision & 0xFFF0) | 13); });
  EXPECT_EQ(type_of(high).version, 3);
  // a multi-module file without SETUP goes on to its blocks
  c.setup.clear();
  c.descriptions = {desc_of("EVT-121")};
  c.blocks = {{1}, {1u << 24 | 1}, {3u << 24 | 1}};
  r = type_of(write("evt_blocks.wfx", c));
  EXPECT_EQ(r.model, 121);
  EXPECT_EQ(r.count, 3);
}

TEST_F(FileType, BrokenFilesGiveMinusOne) {
  Container c = setup_file({"SP_CFD_LL,F,5.0"});
  const std::string path = write("sum.set", c);
  edit_header(path, [](qd::qdfile_header& h) { h.chksum ^= 1; }, true);
  EXPECT_EQ(type_of(path).model, -1);
  qd_test::write_bytes(dir.file("short.wfx"), "QD");
  EXPECT_EQ(type_of(dir.file("short.wfx")).model, -1);
  // a block list longer than the file
  c.ident = data_identifier;
  c.descriptions = {desc_of("TPX-112")};
  c.blocks = {{1}};
  const std::string cut = write("cut.wfx", c);
  edit_header(cut, [](qd::qdfile_header& h) { h.no_of_data_blocks = 5; h.ext_no_of_data_blocks = 5; });
  const TypeResult r = type_of(cut);
  EXPECT_EQ(r.model, -1);
  EXPECT_EQ(r.name, "TPX-164");
}

// The writer's files name the program's module type in their identifier.
class FileTypeOfWrittenFiles : public WriterTest {};

TEST_F(FileTypeOfWrittenFiles, SetupAndDataFilesOfOneAndTwoModules) {
  const std::string set = dir.file("auto.set");
  ASSERT_EQ(save(-1, no_of_active_tpx, kSaveSetupFile, set.c_str(), nullptr, 0), 0);
  TypeResult r = type_of(set);
  EXPECT_EQ(r.model, 112);
  EXPECT_EQ(r.name, "TPXK-112");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.code, "112");

  measured_block(0, 2, 3);
  list({3});
  std::vector<uint32_t> sel(kWBlocks, 0);
  sel[2] = 7;
  smem_block = sel.data();
  const std::string data = dir.file("run.wfx");
  ASSERT_EQ(save(0, 1, kSaveMemoryBlocks, data.c_str(), nullptr, 0), 0);
  r = type_of(data);
  EXPECT_EQ(r.model, 112);
  EXPECT_EQ(r.count, 1);
}

}  // namespace
}  // namespace tpxm_test
