// The data-file exports over files written by the container's writer: the dispatch, the ASCII
// table's bytes for every block layout, the walk over the chosen blocks, the EI and FCS
// correlogram files with the operator's prompts, and the failures, which leave no partial file
// and an existing destination as it was.
#include "app/conversion/data_file_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/conversion/ei_export.h"
#include "app/conversion/fcs_export.h"
#include "app/conversion/wfx_conversion.h"
#include "app/conversion/wfx_conversion_panel.h"
#include "app/datafiles/file_info.h"
#include "app/measure/measure_state.h"
#include "app/shell/app_attr.h"
#include "platform/fs/fs_fault.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/app/support/export_file_builder.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tpxm;
using tpxm_test::ExportBlock;
using tpxm_test::ExportFile;
using tpxm_test::ExportFileSpec;
using tpxm_test::FcsFacts;
namespace ui = plat::ui;

// The bits from 20 up tell what kind of data a block holds and the low bits carry its number, so
// kFcs | 1 is 0x200001. A block without such bits, plain 1 for instance, is a decay curve.
constexpr uint32_t kFcs = 2u << 20, kFida = 3u << 20, kFilda = 4u << 20, kMcs = 5u << 20,
                   kMcsta = 7u << 20;

// The scripted answers, and the mouse cursor at each popup.
class CursorAtPopups : public ui::ScriptedResponder {
 public:
  // Gets one entry for each popup, in the order shown, and keeps growing until a case clears it.
  std::vector<int> cursors;
  ui::PopupAnswer popup(const ui::PopupRequest& r) override {
    // Taken before the base class answers, so it is the cursor that stands while the prompt is up.
    cursors.push_back(ui::get_mouse_cursor());
    return ScriptedResponder::popup(r);
  }
};

// Gives each case its own folder for source and results, its own registry hives and a scripted
// operator. A case builds a spec, calls take() to make it the export job, adjusts globals such as
// columns, file_format or ctotal, and runs convert_file(), which takes no arguments. The helpers
// below then read back the three things an export leaves: files, popups and reports.
class DataFileExport : public ::testing::Test {
 protected:
  tpxm_test::FreshProgram fresh_;
  qd_test::TempDir dir_, hive_;
  CursorAtPopups responder_;
  tpxm_test::ReportRecorder reports_;

  DataFileExport() {
    // the destination history goes to a registry of the case
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, hive_.path());
    // Both hives may share one folder, because the cases only need to stay away from the real
    // registry.
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, hive_.path());
    ui::reset();
    ui::set_responder(&responder_);
    // The expected tables below are spelled with tabs, so the separator must not depend on a
    // stored setting.
    ascii_separator = "\t";
  }
  // Runs before the members are destroyed, so the UI lets go of responder_ and the registry of the
  // hive_ folder while both still exist.
  ~DataFileExport() override {
    ui::set_responder(nullptr);
    ui::reset();
    plat::registry::set_hive_dir(plat::registry::Hive::kUser, "");
    plat::registry::set_hive_dir(plat::registry::Hive::kMachine, "");
  }

  // Writes the source and makes it the export job's, every block chosen, the destination
  // `dest` in the case's folder.
  std::string take(const ExportFileSpec& s, const std::string& dest = "out.asc", const std::string& name = "src.wfx") {
    const std::string path = dir_.file(name);
    tpxm_test::write_export_file(path, s);
    // Changes to columns, file_format, ctotal or the block selection belong after this call, which
    // sets up the job they modify.
    tpxm_test::take_export_source(path, dir_.file(dest), s.points);
    return path;
  }
  // The ASCII table from its first block on.
  std::string blocks() const {
    const std::string t = qd_test::read_bytes(d_fname);
    const size_t at = t.find("*BLOCK");
    // substr() would throw for npos. The empty string makes the comparison in the case fail with a
    // readable difference instead.
    return at == std::string::npos ? "" : t.substr(at);
  }
  // Lists the whole folder, the source included, so a leftover temporary or partial file shows up
  // as an extra name. Sorted, because the directory iterator gives no fixed order.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The titles and texts of the popups shown, errors of the reports aside.
  std::vector<std::string> prompts() const {
    // Collects from the start of the case, not from the last export. A case that runs several
    // exports has to compare the size before and after.
    std::vector<std::string> out;
    for (const ui::PopupRequest& r : responder_.shown())
      if (r.kind == ui::PopupKind::kGeneric) out.push_back(r.title + ": " + r.text);
    return out;
  }
  std::vector<std::string> report_texts() const {
    std::vector<std::string> out;
    // Only the first argument is kept, as in "BLOCK_N_FOUND 2097154" for block kFcs | 2. A report
    // without arguments gives its id alone.
    for (const auto& r : reports_.reports) out.push_back(r.id + (r.args.empty() ? "" : " " + r.args[0]));
    return out;
  }
};

// Fields not named here keep the spec's defaults. The block's fourth field, its description index,
// then stays at the default too, which the cases rely on to be the first description.
ExportFileSpec one_block(ExportFile kind, int points, ExportBlock b,
                         std::vector<meas_info_block> descriptions = {}) {
  ExportFileSpec s;
  s.kind = kind;
  s.points = points;
  s.blocks = {std::move(b)};
  s.descriptions = std::move(descriptions);
  return s;
}

// The pairs of an FCS part: times, then values.
std::vector<uint8_t> fcs_part(const std::vector<double>& times, const std::vector<double>& values) {
  // The values follow the whole run of times instead of alternating with them: {1.5, 3.25} and
  // {1.125, 0.5} become 32 bytes in the order 1.5, 3.25, 1.125, 0.5. The export has to pair entry
  // i with entry i + n.
  return tpxm_test::joined_bytes(tpxm_test::f64_bytes(times), tpxm_test::f64_bytes(values));
}

// ---- ASCII tables ----

TEST_F(DataFileExport, AsciiBlockLayouts) {
  // Holds 0 to 7. With several columns each 16-bit value is padded to five places and each 32-bit
  // value to eleven, and every value is followed by the separator. With one column there is
  // neither padding nor separator.
  const auto counts8 = tpxm_test::u16_bytes(tpxm_test::counting(8));
  const auto pairs = fcs_part({1.5, 3.25}, {1.125, 0.5});
  // The mean count rate comes from photons over time: 1000 photons in 2 s are 500 per second,
  // printed as 0.5 kHz.
  const meas_info_block auto_2s = tpxm_test::fcs_description({.photons = 1000, .seconds = 2.0f, .points = 2});
  // For a cross correlation the rate is the mean of both channels: (1000 + 3000) / 2 photons in 2
  // s give 1.0 kHz.
  const meas_info_block cross_2s = tpxm_test::fcs_description(
      {.partner_channel = 1, .photons = 1000, .partner_photons = 3000, .seconds = 2.0f, .points = 2});
  // Differs from auto_2s only in the module type, so the change from six to ten decimals of the
  // time can come from nothing else.
  const meas_info_block evt = tpxm_test::fcs_description({.photons = 1000, .seconds = 2.0f, .points = 2, .module_type = 121});
  // Two points are announced but marked as not calculated, so a combined block must end with its
  // curve even though the point count is not zero.
  const meas_info_block no_fcs = tpxm_test::fcs_description({.points = 2, .calculated = 0});
  // One description serves every histogram kind, with point counts that partly fall short of the
  // stored data. FILDA has three doubles and a count of 2, MCS three counts and a count of 2, so
  // the third value must not be printed: the description's count decides, not the block's size.
  meas_info_block hist = tpxm_test::fcs_description({});
  put_meas_info_i32(&hist, mi::kFidaPoints, 3);
  put_meas_info_i32(&hist, mi::kFildaPoints, 2);
  put_meas_info_i32(&hist, mi::kMcsPoints, 2);
  put_meas_info_u16(&hist, mi::kMcstaPoints, 3);
  const std::string heading_2s = "Measurement time [s] : 2.0000000000\r\nMean countrate [kHz] : ";
  // The bytes C2 B5 are the micro sign in UTF-8.
  const std::string columns_head = "\r\n\r\n( Time[\xC2\xB5s]  FCS_value )\r\n";
  const struct Case {
    const char* name;
    ExportFileSpec spec;
    uint16_t columns;
    std::string table;
  } cases[] = {
      {"16-bit values in three columns, the last line holds the rest",
       one_block(ExportFile::kOrdinary, 8, {1, counts8}), 3,
       "*BLOCK 1\r\n    0\t    1\t    2\t\r\n    3\t    4\t    5\t\r\n    6\t    7\t\r\n*END\r\n"},
      {"one column has no separator", one_block(ExportFile::kOrdinary, 8, {2, counts8}), 1,
       "*BLOCK 2\r\n0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n*END\r\n"},
      {"32-bit values of a long block", one_block(ExportFile::kLong, 8, {1, tpxm_test::u32_bytes({70000, 4294967295u}), 0x100}), 2,
       "*BLOCK 1\r\n      70000\t 4294967295\t\r\n*END\r\n"},
      {"32-bit values alone on their lines", one_block(ExportFile::kLong, 8, {1, tpxm_test::u32_bytes({70000, 4294967295u}), 0x100}), 1,
       "*BLOCK 1\r\n70000\r\n4294967295\r\n*END\r\n"},
      {"separate FCS block, auto correlation: 0.5 kHz, six decimals of the time",
       one_block(ExportFile::kFcsSeparate, 8, {kFcs | 1, pairs}, {auto_2s}), 1,
       "*BLOCK 1 Fcs\r\n" + heading_2s + "0.5000000000" + columns_head +
           "1.500000\t1.1250000000\r\n3.250000\t0.5000000000\r\n*END\r\n"},
      {"separate FCS block, cross correlation: 1.0 kHz, pairs in columns",
       one_block(ExportFile::kFcsSeparate, 8, {kFcs | 2, pairs}, {cross_2s}), 2,
       "*BLOCK 1-2 Fcs\r\n" + heading_2s + "1.0000000000" + columns_head +
           "1.500000\t1.1250000000\t3.250000\t0.5000000000\t\r\n*END\r\n"},
      {"separate FCS block of an EVT module: ten decimals of the time",
       one_block(ExportFile::kFcsSeparate, 8, {kFcs | 1, pairs}, {evt}), 1,
       "*BLOCK 1 Fcs\r\n" + heading_2s + "0.5000000000" + columns_head +
           "1.5000000000\t1.1250000000\r\n3.2500000000\t0.5000000000\r\n*END\r\n"},
      {"FIDA doubles", one_block(ExportFile::kFcsSeparate, 8, {kFida | 1, tpxm_test::f64_bytes({0.125, 2, 3.5})}, {hist}), 1,
       "*BLOCK 1 Fida\r\n0.12500000\r\n2.00000000\r\n3.50000000\r\n*END\r\n"},
      {"FILDA doubles", one_block(ExportFile::kFcsSeparate, 8, {kFilda | 1, tpxm_test::f64_bytes({1, -2.5, 9})}, {hist}), 2,
       "*BLOCK 1 Filda\r\n1.00000000\t-2.50000000\t\r\n*END\r\n"},
      {"MCS counts", one_block(ExportFile::kFcsSeparate, 8, {kMcs | 1, tpxm_test::u32_bytes({7, 8, 9})}, {hist}), 1,
       "*BLOCK 1 Mcs\r\n7\r\n8\r\n*END\r\n"},
      {"MCS_TA counts", one_block(ExportFile::kFcsSeparate, 8, {kMcsta | 1, tpxm_test::u32_bytes({7, 8, 9})}, {hist}), 1,
       "*BLOCK 1 Mcs_TA\r\n7\r\n8\r\n9\r\n*END\r\n"},
      {"decay block of a separate FCS file: the curve alone",
       one_block(ExportFile::kFcsSeparate, 8, {1, tpxm_test::u16_bytes({5, 6})}, {hist}), 1,
       "*BLOCK 1 Decay\r\n5\r\n6\r\n*END\r\n"},
      {"combined block with FCS: the curve, then the pairs behind it",
       one_block(ExportFile::kFcsCombined, 4,
                 {1, tpxm_test::joined_bytes(tpxm_test::u16_bytes({10, 11, 12, 13}), pairs)}, {auto_2s}),
       2,
       "*BLOCK 1Fcs_Dec\r\n   10\t   11\t\r\n   12\t   13\t\r\n\r\nFCS data of block 1Fcs_Dec  ( Time[\xC2\xB5s]  FCS_value )\r\n\r\n"
       "1.500000\t1.1250000000\t3.250000\t0.5000000000\t\r\n*END\r\n"},
      {"combined block without FCS: the curve alone",
       one_block(ExportFile::kFcsCombined, 4, {1, tpxm_test::u16_bytes({10, 11, 12, 13})}, {no_fcs}), 1,
       "*BLOCK 1Fcs_Dec\r\n10\r\n11\r\n12\r\n13\r\n*END\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes source and job anew under the same names, so each case replaces the table of the one
    // before.
    take(c.spec);
    columns = c.columns;
    EXPECT_EQ(convert_file(), 1);
    EXPECT_EQ(blocks(), c.table);
    // The message is evaluated only when the expectation fails, and then there is a first report
    // to show.
    EXPECT_TRUE(reports_.reports.empty()) << report_texts()[0];
  }
}

// Checks the line breaks around a full last line at eight columns: 1000 values fill exactly 125
// lines, 1001 need a 126th for the last value. The 32-bit block covers one value a line over 1024
// lines.
TEST_F(DataFileExport, AsciiLineCounts) {
  const auto lines_of = [](const std::string& t) {
    return std::count(t.begin(), t.end(), '\n') - 2;   // without the *BLOCK and *END lines
  };
  ExportFileSpec s;
  s.kind = ExportFile::kLong;
  s.blocks = {{1, tpxm_test::u16_bytes(tpxm_test::counting(1000))},
              {2, tpxm_test::u16_bytes(tpxm_test::counting(1001))},
              {3, tpxm_test::u32_bytes(std::vector<uint32_t>(1024, 70000)), 0x100}};
  take(s);
  columns = 8;
  ASSERT_EQ(convert_file(), 3);
  const std::string t = blocks();
  // b1 starts at the table's first block, so its size is also the offset of block 2, and b2 is cut
  // from there up to block 3.
  const std::string b1 = t.substr(0, t.find("*BLOCK 2")), b2 = t.substr(b1.size(), t.find("*BLOCK 3") - b1.size());
  EXPECT_EQ(lines_of(b1), 125);
  // 1000 divides evenly by 8, so "*END" must follow the full line at once, without an empty line
  // between them.
  EXPECT_NE(b1.find("  992\t  993\t  994\t  995\t  996\t  997\t  998\t  999\t\r\n*END"), std::string::npos);
  EXPECT_EQ(lines_of(b2), 126);
  // 125 lines of eight take the values 0 to 999. The value 1000 is left alone on its line, still
  // followed by the separator.
  EXPECT_NE(b2.find("  999\t\r\n 1000\t\r\n*END"), std::string::npos);
  columns = 1;
  ASSERT_EQ(convert_file(), 3);
  // Block 3 is the last one, so its text runs to the end of the table and needs no upper cut.
  const std::string b3 = blocks().substr(blocks().find("*BLOCK 3"));
  EXPECT_EQ(lines_of(b3), 1024);
}

// The INFO lines lead the table; format 1 adds the setup text up to its binary part, which
// becomes "*END"; flow and library files have none.
TEST_F(DataFileExport, AsciiInfoAndSetupText) {
  const struct Case {
    const char* name;
    ExportFile kind;
    int32_t format;
    bool binary;
    std::string setup;   // what stands between the INFO lines and the first block
  } cases[] = {
      {"no setup text in format 0", ExportFile::kLong, 0, true, ""},
      {"setup text up to its binary part", ExportFile::kLong, 1, true, "  SP_MODE,I,0\r\n  SP_ADC_RE,I,16\r\n*END\r\n"},
      {"setup text without a binary part", ExportFile::kLong, 1, false, "  SP_MODE,I,0\r\n  SP_ADC_RE,I,16\r\n"},
      {"a flow file has none", ExportFile::kFlow, 1, true, ""},
      {"a library file has none", ExportFile::kLibrary, 1, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExportFileSpec s = one_block(c.kind, 16, {1, tpxm_test::u16_bytes({1, 2})});
    s.info = {"AUTHOR : me"};
    s.setup = {"SP_MODE,I,0", "SP_ADC_RE,I,16"};
    // Bytes that must not reach the table. Their presence alone decides whether the setup text is
    // closed by "*END".
    if (c.binary) s.setup_binary = {1, 2, 3, 4, 5};
    take(s);
    file_format = c.format;
    ASSERT_EQ(convert_file(), 1);
    const std::string t = qd_test::read_bytes(d_fname);
    const size_t setup_at = t.find("  Author : me\r\n");
    // The offsets below build on this position, so the case stops here if the line is missing.
    ASSERT_NE(setup_at, std::string::npos) << t;
    EXPECT_EQ(t.substr(0, 2), "  ");
    // Only the place of the Version line, right after the title, is checked and not what it says.
    EXPECT_EQ(t.substr(0, t.find("  Version")), "  Title : export\r\n");
    const size_t after = setup_at + std::string("  Author : me\r\n").size();
    // Compares everything between the last INFO line and the first block, so a stray blank line or
    // a byte of the binary part fails the case as well.
    EXPECT_EQ(t.substr(after, t.find("*BLOCK") - after), c.setup);
  }
}

// The walk ends at the ctotal-th block; a block not found, or whose description's counts do
// not fit its data, is reported and passed by.
TEST_F(DataFileExport, AsciiWalkOverTheChosenBlocks) {
  ExportFileSpec s;
  s.kind = ExportFile::kFcsSeparate;
  // 1000 pairs of doubles would take 16000 bytes, while the block holds one pair of 16.
  meas_info_block too_many = tpxm_test::fcs_description({.points = 1000});
  s.descriptions = {tpxm_test::fcs_description({.points = 1}), too_many};
  const auto pair = fcs_part({1}, {2});
  s.blocks = {{kFcs | 1, pair}, {kFcs | 2, pair, 0, 1}, {kFcs | 3, pair}, {kFcs | 4, pair}};
  take(s);
  // the second block's description wants 1000 points; the third is not in the file
  file_block[2] = kFcs | 9;
  // Counts the blocks written, the first and the fourth. The two that are passed by add reports,
  // not to the result.
  EXPECT_EQ(convert_file(), 2);
  EXPECT_EQ(report_texts(), (std::vector<std::string>{"BLOCK_N_FOUND " + std::to_string(kFcs | 2),
                                                      "BLOCK_N_FOUND " + std::to_string(kFcs | 9)}));
  const std::string t = blocks();
  EXPECT_NE(t.find("*BLOCK 1 Fcs\r\n"), std::string::npos);
  EXPECT_NE(t.find("*BLOCK 1-4 Fcs\r\n"), std::string::npos);
  // The refused block must not leave even its heading in the table.
  EXPECT_EQ(t.find("1-2 Fcs"), std::string::npos);
  // with ctotal 1 the walk ends behind the first block
  ctotal = 1;
  // The job is otherwise unchanged, and the new table replaces the one with two blocks.
  EXPECT_EQ(convert_file(), 1);
  EXPECT_EQ(blocks(), "*BLOCK 1 Fcs\r\nMeasurement time [s] : 1.0000000000\r\nMean countrate [kHz] : 0.0000000000"
                      "\r\n\r\n( Time[\xC2\xB5s]  FCS_value )\r\n1.000000\t2.0000000000\r\n*END\r\n");
  // Still the two reports of the first run, because this walk ended before it came to the bad
  // blocks.
  EXPECT_EQ(reports_.reports.size(), 2u);
}

// Old text-format files are read strictly in file order; blocks not chosen are passed over.
TEST_F(DataFileExport, AsciiOldTextFileInFileOrder) {
  ExportFileSpec s;
  s.kind = ExportFile::kOldText;
  s.points = 4;
  // The numbers 3, 12, 7 are deliberately out of order, so a walk sorted by number would give a
  // different table.
  s.blocks = {{3, tpxm_test::u16_bytes({3, 3, 3, 3})}, {12, tpxm_test::u16_bytes({12, 0, 0, 12})},
              {7, tpxm_test::u16_bytes({7, 7, 7, 7})}};
  take(s);
  ASSERT_EQ(old_tpx_file, 1);
  // The block list keeps the order of the file. A read that only goes forward depends on that.
  ASSERT_EQ(file_block, (std::vector<uint32_t>{3, 12, 7}));
  (*sel_block)[1] = 0;
  // Lowered together with the deselection, because it counts chosen blocks: 3 and 7 remain.
  ctotal = 2;
  columns = 4;
  EXPECT_EQ(convert_file(), 2);
  // Block 7 must still be found behind the deselected block 12, whose data have to be read past.
  EXPECT_EQ(blocks(), "*BLOCK 3\r\n    3\t    3\t    3\t    3\t\r\n*END\r\n*BLOCK 7\r\n    7\t    7\t    7\t    7\t\r\n*END\r\n");
}

// ---- The dispatch ----

TEST_F(DataFileExport, EachFormatWritesItsOwnFilesOnly) {
  ExportFileSpec s;
  s.kind = ExportFile::kFcsSeparate;
  s.points = 2048;   // a decay block that compresses
  s.descriptions = {tpxm_test::fcs_description({.points = 1})};
  s.blocks = {{1, tpxm_test::u16_bytes(std::vector<uint16_t>(2048, 7)), 0x1000}, {kFcs | 1, fcs_part({1}, {2})}};
  const struct Case {
    // The source has one decay block and one FCS block. The ASCII formats 0 and 3 put both into
    // one table and return 2. Format 2 writes a file for the decay curve only and format 4 one for
    // the correlogram only, so each returns 1.
    int32_t format;
    const char* dest;
    std::vector<std::string> files;
    int result;
  } cases[] = {
      {0, "out.asc", {"out.asc", "src.wfx"}, 2},
      {3, "out.asc", {"out.asc", "src.wfx"}, 2},
      {2, "out.eai", {"out_1.eai", "src.wfx"}, 1},
      {4, "out.fcs", {"out_1.fcs", "src.wfx"}, 1},
      {5, "out_uz.wfx", {"out_uz.wfx", "src.wfx"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Emptied so that files() shows this format's output alone. remove_all() deletes the folder
    // itself too, so it has to be created again before take() writes into it.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    take(s, c.dest);
    file_format = c.format;
    EXPECT_EQ(convert_file(), c.result);
    EXPECT_EQ(files(), c.files);
  }
}

// A destination that is the source itself, by any name, is refused for every format.
TEST_F(DataFileExport, TheSourceIsNeverTheDestination) {
  ExportFileSpec s;
  s.kind = ExportFile::kFcsSeparate;
  s.points = 2048;   // a decay block that compresses
  s.descriptions = {tpxm_test::fcs_description({.points = 1})};
  s.blocks = {{3, tpxm_test::u16_bytes(std::vector<uint16_t>(2048, 7)), 0x1000}, {kFcs | 1, fcs_part({1}, {2})}};
  // "./src.wfx" names the source with a different string, so comparing names would miss it.
  // Formats 2 and 4 derive their names from the block: decay block 3 turns "out.eai" into
  // "out_3.eai", and FCS block 1 turns "out.fcs" into "out_1.fcs", which is the source in each
  // case.
  const struct Case {
    int32_t format;
    const char* source;   // the source's name, which a destination file takes
    const char* dest;
  } cases[] = {
      {0, "src.wfx", "./src.wfx"},
      {1, "src.asc", "src.asc"},
      {2, "out_3.eai", "out.eai"},
      {4, "out_1.fcs", "out.fcs"},
      {5, "src.wfx", "./src.wfx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = take(s, c.dest, c.source);
    // Taken after take() and before the export, to prove that a refusal does not touch a byte of
    // the source.
    const std::string before = qd_test::read_bytes(path);
    file_format = c.format;
    reports_.reports.clear();
    EXPECT_EQ(convert_file(), 0);
    ASSERT_FALSE(reports_.reports.empty());
    EXPECT_EQ(reports_.reports[0].id, "BFILE_CREATE");
    EXPECT_EQ(qd_test::read_bytes(path), before);
    // The next case has a source of another name, so this one would otherwise stay in its folder.
    std::filesystem::remove(path);
  }
}

// ---- Failures ----

TEST_F(DataFileExport, AsciiFailuresLeaveTheOldTable) {
  ExportFileSpec s = one_block(ExportFile::kLong, 16, {1, tpxm_test::u16_bytes({1, 2, 3})});
  s.setup = {"SP_MODE,I,0"};
  take(s);
  file_format = 1;
  ASSERT_EQ(convert_file(), 1);
  // The table of an undisturbed run is the reference for "complete" in the loops below.
  const std::string whole = qd_test::read_bytes(d_fname);
  // The folder listing matters as much as the bytes: a temporary file left beside the old table
  // would be a failure too.
  const auto expect_old = [&]() {
    EXPECT_EQ(qd_test::read_bytes(d_fname), "old");
    EXPECT_EQ(files(), (std::vector<std::string>{"out.asc", "src.wfx"}));
  };
  // every failing write, sync, rename or close: a complete table, or none and the old one kept
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    // Written again for each n, since a round that succeeded has replaced it.
    qd_test::write_bytes(d_fname, "old");
    int result = 0;
    int fired = 0;
    {
      using namespace plat::fs_test;
      // Fails the n-th matching call and lives only in this scope, so that the checks below read
      // the files undisturbed. fired has to be fetched before the scope ends.
      FailNth fail(n, kWrite | kSync | kRename | kClose);
      result = convert_file();
      fired = fail.fired();
    }
    // n has passed the last matching call, so each of them has failed once. Nothing failed in this
    // round, and the export must succeed.
    if (fired == 0) {
      EXPECT_EQ(result, 1);
      break;
    }
    // A failed call need not fail the export, but then the result 1 has to mean a whole table.
    if (result == 1) {
      EXPECT_EQ(qd_test::read_bytes(d_fname), whole);
    } else {
      EXPECT_EQ(result, 0);
      expect_old();
    }
  }
  // every failing open: the source or the destination not opened is reported; a table is
  // whole, or the old one is kept, or a block that could not be read is reported
  std::vector<std::string> seen;
  // The same sweep over the open calls, this time gathering the reports of all rounds to see which
  // failures were met.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    qd_test::write_bytes(d_fname, "old");
    reports_.reports.clear();
    int result = 0;
    int fired = 0;
    {
      plat::fs_test::FailNth fail(n, plat::fs_test::kOpen);
      result = convert_file();
      fired = fail.fired();
    }
    if (fired == 0) break;
    const std::vector<std::string> r = report_texts();
    seen.insert(seen.end(), r.begin(), r.end());
    if (result == 1) {
      EXPECT_EQ(qd_test::read_bytes(d_fname), whole);
    } else if (r.size() == 1 && r[0].starts_with("BLOCK_N_FOUND")) {
      EXPECT_EQ(files(), (std::vector<std::string>{"out.asc", "src.wfx"}));
    } else {
      EXPECT_EQ(result, 0);
      expect_old();
      // reported, or shown as the run-time's write error
      EXPECT_TRUE(r.size() == 1 || (r.empty() && responder_.shown().back().title == "Writing File Error"));
    }
  }
  // Proves that the sweep really reached the open of the source and, below, that of the
  // destination. Without this, rounds that met neither would pass unnoticed.
  EXPECT_NE(std::find(seen.begin(), seen.end(), "BFILE_OPEN " + std::string(wfx_fname)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "BFILE_OPEN " + std::string(d_fname)), seen.end());
  // the source missing: nothing, no report
  reports_.reports.clear();
  qd_test::write_bytes(d_fname, "old");
  std::filesystem::rename(wfx_fname, dir_.file("gone.wfx"));
  EXPECT_EQ(convert_file(), 0);
  EXPECT_TRUE(reports_.reports.empty());
  EXPECT_EQ(qd_test::read_bytes(d_fname), "old");
  // Put back, because the next step has to get as far as allocating its buffer.
  std::filesystem::rename(dir_.file("gone.wfx"), wfx_fname);
  // no block buffer
  {
    // Fails the first allocation inside the export, within a scope of its own so that the checks
    // afterwards can allocate.
    qd_test::FailNthAlloc fail(0);
    EXPECT_EQ(convert_file(), 0);
  }
  // A single entry, since the list was cleared before the step with the missing source, which
  // reported nothing.
  EXPECT_EQ(report_texts(), (std::vector<std::string>{"NOT_ALLOC conversion data buffer"}));
  EXPECT_EQ(qd_test::read_bytes(d_fname), "old");
}

// A write that fails shows the run-time's error and removes the partial table.
TEST_F(DataFileExport, AsciiWriteErrorIsShown) {
  take(one_block(ExportFile::kLong, 16, {1, tpxm_test::u16_bytes({1, 2, 3})}));
  {
    // ENOSPC makes the write fail as on a full disk.
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite, true, ENOSPC);
    EXPECT_EQ(convert_file(), 0);
  }
  ASSERT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(responder_.shown()[0].title, "Writing File Error");
  // There was no earlier table here, so the source must be the only file left.
  EXPECT_EQ(files(), (std::vector<std::string>{"src.wfx"}));
}

// ---- EI files ----

TEST_F(DataFileExport, EiFilesPerCurve) {
  meas_info_block d = tpxm_test::desc_of("TPX-150", 0, 4);
  put_meas_info_f32(&d, mi::kCollectTime, 2.5f);
  put_meas_info_f32(&d, mi::kTacRange, 50e-9f);
  put_meas_info_i16(&d, mi::kTacGain, 5);
  ExportFileSpec s;
  s.kind = ExportFile::kLong;
  s.points = 4;
  s.descriptions = {d};
  // With 4 points a curve, block 3 holds 16 / 4 = 4 curves, written as files 3 to 6. Block 7 has
  // less than one curve and gives no file, block 9 gives one: 5 files in all.
  s.blocks = {{3, tpxm_test::u16_bytes(tpxm_test::counting(16, 100))},      // four curves
              {7, tpxm_test::u16_bytes({1, 2})},                           // shorter than a curve
              {9, tpxm_test::u32_bytes({70000, 1, 2, 4000000000u}), 0x100}};  // one 32-bit curve
  take(s, "name.eai");
  file_format = kConvFormatEi;
  EXPECT_EQ(convert_file(), 5);
  EXPECT_EQ(files(), (std::vector<std::string>{"name_3.eai", "name_4.eai", "name_5.eai", "name_6.eai", "name_9.eai",
                                               "src.wfx"}));
  // The third curve of block 3: it skips 8 values, and counting from 100 that makes 108 to 111.
  const std::string b = qd_test::read_bytes(dir_.file("name_5.eai"));
  // 48 bytes of headers, then four floats of 4 bytes each.
  ASSERT_EQ(b.size(), 48u + 4 * 4);
  // Builds the expected headers in the globals ihdr and rhdr. This has to wait until the export is
  // done, and the values that come from the description are then set by hand.
  ei_start_headers(4);
  rhdr[0] = 2.5f;
  // Time per point in ns: the range of 50 ns over gain 5 and 4 points is 2.5. It starts from the
  // float 50e-9f, as the description stores it, so that the result matches bit for bit.
  rhdr[1] = float(1e9 * double(50e-9f) / 5 / 4);
  EXPECT_EQ(b, ei_file_bytes(ihdr, rhdr, std::vector<float>{108, 109, 110, 111}));
  // 4000000000 is beyond a signed 32-bit integer, so the counts have to be read as unsigned. A
  // float holds it exactly, as 1953125 times 2048.
  EXPECT_EQ(qd_test::read_bytes(dir_.file("name_9.eai")),
            ei_file_bytes(ihdr, rhdr, std::vector<float>{70000, 1, 2, 4000000000.0f}));
}

// The module stands from bit 24 up and is named counting from 1: 5 becomes "1_5", 1 << 24 | 5
// becomes "2_5" and 9 << 24 | 6 becomes "10_6".
TEST_F(DataFileExport, EiNamesOfTwoModulesAndTheLabelPrompt) {
  ExportFileSpec s;
  s.kind = ExportFile::kOrdinary;
  s.points = 4;
  s.blocks = {{5, tpxm_test::u16_bytes({1, 2, 3, 4})}, {1u << 24 | 5, tpxm_test::u16_bytes({5, 6, 7, 8})},
              {9u << 24 | 6, tpxm_test::u16_bytes({1, 1, 1, 1})}, {1u << 24 | 7, tpxm_test::u16_bytes({1, 1, 1, 1})}};
  take(s, "name.eai");
  // File names carry the module only when the file has more than one, so the names below depend on
  // this.
  ASSERT_GT(file_mod_no, 1);
  file_format = kConvFormatEi;
  // "10_6" has no number behind its two-character module prefix: skipped, then stopped
  responder_.answer(1);
  // Of four blocks only the one with the unusable label is lost, and the export goes on to "2_7".
  EXPECT_EQ(convert_file(), 3);
  EXPECT_EQ(files(), (std::vector<std::string>{"name_1_5.eai", "name_2_5.eai", "name_2_7.eai", "src.wfx"}));
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_EQ(prompts()[0], "Warning: Can't get block number from the string - ' 10_6 '");
  // Escape and the preselected button are both 2, which stops the export.
  EXPECT_EQ(responder_.shown().back().escape_button, 2);
  EXPECT_EQ(responder_.shown().back().focus_button, 2);
  // Removes the source as well, which take() writes again. The old results have to go, or the
  // second run would ask about overwriting them and use up the queued answer.
  for (const auto& f : files()) std::filesystem::remove(dir_.file(f));
  take(s, "name.eai");
  file_format = kConvFormatEi;
  responder_.answer(2);
  // The two files written before the stop stay and are counted.
  EXPECT_EQ(convert_file(), 2);
  EXPECT_EQ(files(), (std::vector<std::string>{"name_1_5.eai", "name_2_5.eai", "src.wfx"}));
}

// "Overwrite All" holds for the rest of the call; "Skip Block" leaves the rest of the block
// and counts it once, so the export still reaches the last chosen block.
TEST_F(DataFileExport, EiOverwritePrompts) {
  // At 2 points a curve, block 1 makes n_1 to n_3 and block 4 makes n_4 and n_5.
  ExportFileSpec s;
  s.kind = ExportFile::kLong;
  s.points = 2;
  s.blocks = {{1, tpxm_test::u16_bytes({1, 2, 3, 4, 5, 6})}, {4, tpxm_test::u16_bytes({7, 8, 9, 10})}};
  const std::vector<std::string> names = {"n_1.eai", "n_2.eai", "n_3.eai", "n_4.eai", "n_5.eai"};
  // Button 1 overwrites one file, 2 overwrites it and the rest without asking again, 3 skips the
  // block. With {3, 1, 1} the first prompt drops n_1 to n_3 together, and the other two answers go
  // to n_4 and n_5.
  const struct Case {
    const char* name;
    std::vector<int> answers;
    int result;
    std::vector<std::string> replaced;   // the files no longer "old"
  } cases[] = {
      {"overwrite all at the first", {2}, 5, names},
      {"overwrite one, then all", {1, 2}, 5, names},
      {"skip the first block, overwrite the second", {3, 1, 1}, 2, {"n_4.eai", "n_5.eai"}},
      {"overwrite one, skip the rest of the block, skip the next", {1, 3, 3}, 1, {"n_1.eai"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& n : names) qd_test::write_bytes(dir_.file(n), "old");
    take(s, "n.eai");
    // Counts blocks, not files: two blocks here, though up to five files are written.
    ctotal = 2;
    file_format = kConvFormatEi;
    const size_t shown = prompts().size();
    for (int a : c.answers) responder_.answer(a);
    EXPECT_EQ(convert_file(), c.result);
    // Exactly one prompt for each answer, which shows that "Overwrite All" asks no more and that a
    // skipped block does not ask for its other curves.
    EXPECT_EQ(prompts().size() - shown, c.answers.size());
    // An answer left over would be given to the first prompt of the next case.
    EXPECT_EQ(responder_.pending_answers(), 0u);
    for (const auto& n : names) {
      const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), n) != c.replaced.end();
      EXPECT_EQ(qd_test::read_bytes(dir_.file(n)) != "old", replaced) << n;
    }
  }
  EXPECT_EQ(prompts()[0], "Warning:  File " + dir_.file("n_1.eai") + " exists");
  // Escape takes the button that replaces nothing, while the preselected one overwrites.
  EXPECT_EQ(responder_.shown()[0].escape_button, 3);
  EXPECT_EQ(responder_.shown()[0].focus_button, 1);
  // the busy cursor gives way to the ordinary one while a prompt is up
  take(s, "n.eai");
  file_format = kConvFormatEi;
  // Drops what the cases above recorded, so that the one prompt below stands alone.
  responder_.cursors.clear();
  responder_.answer(2);
  ui::set_mouse_cursor(ui::kMouseBusy);
  EXPECT_EQ(convert_file(), 5);
  EXPECT_EQ(responder_.cursors, (std::vector<int>{ui::kMouseNormal}));
  // The export has to bring back the cursor it found, not just any.
  EXPECT_EQ(ui::get_mouse_cursor(), ui::kMouseBusy);
}

// A file that cannot be written: the error prompt; "Skip Block" goes on with the next block,
// "Stop Convertion" ends the export; the old file under that name stays whole.
TEST_F(DataFileExport, EiWriteErrorPrompt) {
  ExportFileSpec s;
  s.kind = ExportFile::kLong;
  s.points = 2;
  s.blocks = {{1, tpxm_test::u16_bytes({1, 2, 3, 4})}, {4, tpxm_test::u16_bytes({7, 8})}};
  for (const int answer : {1, 2}) {
    SCOPED_TRACE(answer);
    qd_test::write_bytes(dir_.file("n_1.eai"), "old");
    take(s, "n.eai");
    file_format = kConvFormatEi;
    // Goes to the overwrite prompt, which comes first. The answer queued below goes to the error
    // prompt.
    responder_.answer(1);   // overwrite n_1.eai
    int result = 0;
    {
      // the first rename (n_1.eai into place) fails
      plat::fs_test::FailNth fail(0, plat::fs_test::kRename);
      responder_.answer(answer);
      result = convert_file();
    }
    EXPECT_EQ(prompts().back(), "Error: Error during creating file for block 1");
    EXPECT_EQ(responder_.shown().back().escape_button, 1);
    // The new file is only renamed into place at the end, so a failed rename leaves the old
    // contents alone.
    EXPECT_EQ(qd_test::read_bytes(dir_.file("n_1.eai")), "old");
    // Skipping gives up block 1 and writes n_4, so one file is counted. Stopping gives none.
    EXPECT_EQ(result, answer == 1 ? 1 : 0);
    EXPECT_EQ(std::filesystem::exists(dir_.file("n_4.eai")), answer == 1);
    // Skipping covers the whole block, so its second curve is not tried even though only the first
    // one failed.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("n_2.eai")));
    // Written in the round with answer 1. Left there, it would break the check for answer 2, which
    // expects no such file.
    std::filesystem::remove(dir_.file("n_4.eai"));
  }
}

// ---- FCS correlogram files ----

TEST_F(DataFileExport, FcsCorrelogramFiles) {
  ExportFileSpec s;
  s.kind = ExportFile::kFcsSeparate;
  s.points = 4;
  s.descriptions = {
      tpxm_test::fcs_description({.photons = 100, .seconds = 2.0f, .points = 2}),
      tpxm_test::fcs_description({.channel = 0, .partner_channel = 1, .photons = 1000, .partner_photons = 3000,
                                  .seconds = 2.0f, .points = 2}),
      tpxm_test::fcs_description({.channel = 2, .partner_channel = 3, .module = 0, .partner_module = 1, .points = 2}),
  };
  // The times are written divided by 1000: 1500 becomes 1.5 and 2 becomes 0.002.
  const auto pairs = fcs_part({1500, 2}, {1.25, 0.5});
  s.blocks = {{kFcs | 1, pairs},
              {kFcs | 2, pairs, 0, 1},
              {kFcs | 1u << 16 | 2u << 8 | 4, pairs, 0, 2},
              {1, tpxm_test::u16_bytes({1, 2, 3, 4})}};   // a decay block: no file, no report
  take(s, "name.fcs");
  file_format = kConvFormatFcs;
  // Three of four blocks: the decay curve is passed by without being counted.
  EXPECT_EQ(convert_file(), 3);
  EXPECT_TRUE(reports_.reports.empty());
  ASSERT_GT(file_mod_no, 1);
  // In this sorted list the cross correlation comes first, because "-" sorts before ".".
  EXPECT_EQ(files(), (std::vector<std::string>{"name_1_1-1_2.fcs", "name_1_1.fcs", "name_1_3-2_4.fcs", "src.wfx"}));
  // Each file ends with the heading of a count rate section that has no data lines, so the tail is
  // the same for all three.
  const std::string tail = "##NPOINTS=2\r\n##XYPOINTS=(XY..XY)\r\n1.500000000, 1.2500000000\r\n0.002000000, 0.5000000000\r\n"
                           "##DATA TYPE=FCS Count Rates\r\n##XYPOINTS=(XY..XY)\r\n";
  const struct {
    const char* file;
    std::string lines;
  } expected[] = {
      {"name_1_1.fcs", "##DATA TYPE=FCS Correlogram\r\nComment =  Auto correlation Ch1\r\n"
                       "Comment = Measurement time [s] : 2.0000000000\r\nComment = Mean countrate [kHz] : 0.0500000000\r\n\r\n"},
      {"name_1_1-1_2.fcs", "##DATA TYPE=FCS Correlogram\r\nComment =  Cross correlation Ch1 - Ch2\r\n"
                           "Comment = Measurement time [s] : 2.0000000000\r\nComment = Mean countrate [kHz] : 1.0000000000\r\n\r\n"},
      {"name_1_3-2_4.fcs", "##DATA TYPE=FCS Correlogram\r\nComment =  Cross correlation M1 Ch3 - M2 Ch4\r\n"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.file);
    const std::string t = qd_test::read_bytes(dir_.file(e.file));
    // Date and time change from run to run, so only their keywords are checked.
    EXPECT_EQ(t.substr(0, 7), "##DATE=");
    EXPECT_NE(t.find("\r\n##TIME="), std::string::npos);
    EXPECT_NE(t.find(e.lines), std::string::npos) << t;
    // Guards the subtraction below, which would wrap around for a shorter file.
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
  }
  // EVT modules: thirteen decimals of the time
  evt_module = 136;
  // No answers are queued, so files left from the first run would bring up overwrite prompts. The
  // source has to stay, because the job is run again without take().
  for (const auto& f : files()) if (f != "src.wfx") std::filesystem::remove(dir_.file(f));
  EXPECT_EQ(convert_file(), 3);
  EXPECT_NE(qd_test::read_bytes(dir_.file("name_1_1.fcs")).find("\r\n1.5000000000000, 1.2500000000\r\n"), std::string::npos);
}

// The prompts of the FCS export: "Skip Block" at the overwrite prompt counts the block; a file
// that cannot be written asks with the cut label; "Stop Convertion" ends the export.
TEST_F(DataFileExport, FcsPrompts) {
  ExportFileSpec s;
  s.kind = ExportFile::kFcsSeparate;
  s.points = 4;
  s.descriptions = {tpxm_test::fcs_description({.points = 1})};
  s.blocks = {{kFcs | 1, fcs_part({1}, {2})}, {kFcs | 2, fcs_part({1}, {2})}};
  // Only the first block's file exists, so the second one is written without a prompt.
  qd_test::write_bytes(dir_.file("f_1.fcs"), "old");
  take(s, "f.fcs");
  ctotal = 2;
  file_format = kConvFormatFcs;
  responder_.answer(3);
  // One file written, that of the second block. The skipped block counts towards ctotal but not
  // towards the result.
  EXPECT_EQ(convert_file(), 1);
  EXPECT_EQ(qd_test::read_bytes(dir_.file("f_1.fcs")), "old");
  EXPECT_TRUE(std::filesystem::exists(dir_.file("f_1-2.fcs")));
  std::filesystem::remove(dir_.file("f_1-2.fcs"));
  // Overwrites f_1.fcs, whose rename then fails. The second answer, 2, goes to the error prompt
  // and stops the export.
  responder_.answer(1);
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kRename);
    responder_.answer(2);
    EXPECT_EQ(convert_file(), 0);
  }
  EXPECT_EQ(prompts().back(), "Error: Error during creating file for block 1");
  EXPECT_EQ(qd_test::read_bytes(dir_.file("f_1.fcs")), "old");
  // Absent because the export stopped before the second block. The file of the first run was
  // removed above, so this check means something.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("f_1-2.fcs")));
}

}  // namespace
