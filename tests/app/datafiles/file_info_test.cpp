// File information for the dialogs: flag sets, INFO tables and status of every caller over the
// writer's files and hand-made containers, the block check, and crafted files refused safely.
#include "app/datafiles/file_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/datafiles/file_view_state.h"
#include "app/datafiles/load_command.h"
#include "platform/ui/ui.h"
#include "tests/app/datafiles/container_builder.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// The order of the eight lines matters: tests overwrite index 1 for the version and index 2 for
// the revision, append from index 8, and expect author, company and contents at 5, 6 and 7 of the
// stored text tables.
std::vector<std::string> standard_info(const char* version = "1  900", const char* revision = "3 bits ADC") {
  return {"TITLE : t",         std::string("VERSION : ") + version, std::string("REVISION : ") + revision,
          "DATE : 2026-05-06", "TIME : 10:11:12",                   "AUTHOR : Ann",
          "COMPANY : Lab",     "CONTENTS : blocks"};
}

// Gives the tests cleared file state and a panel holding one text box. The helpers chain:
// data_file builds a container in memory, write puts it on disk, info inspects it and fills
// status, and lines or shows read back what reached the box.
class FileInfo : public WriterTest {
 protected:
  // The base fixture runs first, then the globals are cleared. Both handles must be above 0,
  // because info passes 0 as the panel to mean that there is none.
  void SetUp() override {
    WriterTest::SetUp();
    file_info_reset();
    data_file_state_reset();
    panel = ui::new_panel(0, "model", 0, 0, 300, 300);
    ASSERT_GT(panel, 0);
    box = ui::new_ctrl(panel, ui::ControlType::kTextBox, "info", 10, 10);
    ASSERT_GT(box, 0);
  }
  // Clears the global file state before the base fixture goes away, so flags and texts of one test
  // do not reach the next.
  void TearDown() override {
    file_info_reset();
    data_file_state_reset();
    WriterTest::TearDown();
  }
  // Tests write the same name again with changed contents, for example dates.wfx, so they count on
  // the container replacing the earlier file.
  std::string write(const std::string& name, const Container& c) {
    const std::string path = dir.file(name);
    write_container(path, c);
    return path;
  }
  // A data file of 8-point blocks under `revision` (3 bits: 8 points, the plain list).
  static Container data_file(std::vector<BuiltBlock> blocks, const char* revision = "3 bits ADC") {
    // The single description means that blocks of this container can refer to description 0 and
    // nothing else. A test that needs more replaces the descriptions before writing.
    Container c;
    c.info = standard_info("1  900", revision);
    c.setup = {"SP_MODE,I,0"};
    c.descriptions = {desc_of("TPX-112")};
    c.blocks = std::move(blocks);
    return c;
  }
  int info(int which, int is_setup, const std::string& path, bool with_panel = true) {
    // The value -5 marks a status that was not written. The empty name and the wildcard expect to
    // find it still there after the call, so it has to be set anew for each one.
    status = -5;
    return get_file_info(which, is_setup, path.c_str(), with_panel ? panel : 0, box, &status);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::string l;
    // The box is read line by line until the call returns non-zero, so an empty box gives an empty
    // vector and no line count is needed.
    for (int i = 0; ui::get_text_box_line(panel, box, i, &l) == 0; ++i) out.push_back(l);
    return out;
  }
  bool shows(const std::string& text) const {
    for (const std::string& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  int panel = 0;
  int box = 0;
  int status = -5;
};

TEST_F(FileInfo, EveryCallerOverTheWritersSetupAndDataFiles) {
  const std::string set = dir.file("auto.set");
  ASSERT_EQ(save(-1, no_of_active_tpx, kSaveSetupFile, set.c_str(), nullptr, 0), 0);
  measured_block(0, 2, 3);
  measured_block(0, 5, 4);
  list({4, 3});
  const std::string data = dir.file("run.wfx");
  std::vector<uint32_t> sel(kWBlocks, 0);
  sel[2] = sel[5] = 7;
  // The global points straight into the local vector, so sel must stay alive and must not be
  // resized until save has run. The two non-zero entries, 2 and 5, pick the blocks to be written.
  smem_block = sel.data();
  ASSERT_EQ(save(0, 1, kSaveMemoryBlocks, data.c_str(), nullptr, 0), 0);

  // The three callers keep separate results: 0 fills the plain file_ variables and info_texts, 1
  // fills save_info_texts, and 2 fills the c_ variables. The i_ variables and the text box are
  // common to them.
  for (const int which : {0, 1, 2}) {
    for (const int is_setup : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "which " << which << " setup " << is_setup);
      // Without this reset the author text stored by an earlier caller would still be in the
      // tables, and the expected empty strings for the other callers would fail.
      file_info_reset();
      // The value -9 is none that a file yields here, so finding it afterwards proves that the
      // call left the variables of the other callers alone.
      file_mod_type = c_file_mod_type = -9;
      file_total = c_file_total = -9;
      EXPECT_EQ(info(which, is_setup, is_setup != 0 ? set : data), panel);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(file_identifier, is_setup != 0 ? setup_identifier : data_identifier);
      EXPECT_EQ(file_mod_type, which == 0 ? 112 : -9);
      EXPECT_EQ(c_file_mod_type, which == 2 ? 112 : -9);
      EXPECT_EQ(file_mod_name, "TPXK-112");
      // A setup file holds no data blocks, and caller 1 does not count them even in a data file.
      // That leaves callers 0 and 2 with the two blocks saved above.
      const int32_t blocks = is_setup == 0 && which != 1 ? 2 : 0;
      EXPECT_EQ(i_file_total, blocks);
      EXPECT_EQ(file_total, which == 0 && is_setup == 0 ? blocks : -9);
      EXPECT_EQ(c_file_total, which == 2 && is_setup == 0 ? blocks : -9);
      EXPECT_STREQ(info_texts[5].data(), which == 0 ? "System" : "");
      EXPECT_STREQ(save_info_texts[5].data(), which == 1 ? "System" : "");
      EXPECT_TRUE(shows("Author : System"));
      if (which != 1) {
        EXPECT_EQ(file_version, 1);
        EXPECT_EQ(file_soft_revision, 921);
        EXPECT_EQ(setup_warning, 1);
        EXPECT_EQ(file_adc_res, 4096);  // 12 bits ADC
        EXPECT_EQ(file_date, "2026-05-06");
        EXPECT_EQ(file_time, "10:11:12");
      }
      if (is_setup == 0 && which != 1) {
        EXPECT_EQ(file_block_length, kWPoints);
        EXPECT_EQ(long_bl_in_file, 1);  // 8 points against 4096 of the ADC
        ASSERT_EQ(file_block.size(), 2u);
        // Block numbers in the file count from 1 while the selection counts from 0, so entries 2
        // and 5 come back as 3 and 6.
        EXPECT_EQ(file_block[0], 3u);
        EXPECT_EQ(file_block[1], 6u);
        EXPECT_EQ(file_mod_no, 1);
      }
    }
  }
}

// The software revision falls back to 410 when it is absent, zero or not reached: in "2.5  900"
// reading stops at the point, which gives version 2 and no revision. File version 1 sets the
// warning, also when it is the default for "x". The points are two to the power of the ADC bits,
// so 12 gives 4096 and 8 gives 256, and an unusable number gives the current block length.
TEST_F(FileInfo, VersionAndRevisionLines) {
  const struct {
    const char* version;
    const char* revision;
    int32_t file_version, soft_revision;
    int16_t warning;
    int32_t points;
  } cases[] = {
      {"1", "12 bits ADC", 1, 410, 1, 4096},
      {"2  823", "8 bits ADC", 2, 823, 0, 256},
      {"3  0 M", "no number", 3, 410, 0, kWPoints},    // the current block length
      {"x", "40 bits ADC", 1, 410, 1, kWPoints},       // beyond 16 bits counts as none
      {"2.5  900", "0 bits", 2, 410, 0, kWPoints},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Container f = data_file({{1}});
    f.info[1] = std::string("VERSION : ") + c.version;
    f.info[2] = std::string("REVISION : ") + c.revision;
    info(0, 0, write("v.wfx", f));
    EXPECT_EQ(file_version, c.file_version);
    EXPECT_EQ(file_soft_revision, c.soft_revision);
    EXPECT_EQ(setup_warning, c.warning);
    EXPECT_EQ(file_adc_res, c.points);
    // The number of blocks that fit follows from the whole memory divided by the curve length of
    // the file, so it shrinks as the ADC resolution grows.
    EXPECT_EQ(max_file_block_no, max_bank * bank_length / c.points);
  }
}

// Kind 1 needs both an old format and an old software revision: format 12 with 822 gives 1, while
// raising either the format to 14 or the revision to 823 gives 2.
TEST_F(FileInfo, FcsKindFollowsFormatAndSoftwareRevision) {
  const struct {
    int format;
    const char* version;
    int16_t kind;
  } cases[] = {{12, "2  822", 1}, {14, "2  822", 2}, {12, "2  823", 2}, {13, "2  900", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.version);
    Container f = data_file({{1, 0x105}});
    f.ident = fcs_data_identifier;
    f.info[1] = std::string("VERSION : ") + c.version;
    const std::string path = write("fcs.wfx", f);
    edit_header(path, [&](qd::qdfile_header& h) {
      // The format number sits in the low four bits of the revision word. The mask keeps the upper
      // twelve bits, which carry the identifier of the creating software.
      h.revision = static_cast<uint16_t>((h.revision & 0xFFF0) | c.format);
    });
    info(0, 0, path);
    EXPECT_EQ(fcs_data_file, c.kind);
    EXPECT_EQ(i_fcs_data_file, c.kind);
    EXPECT_EQ(file_identifier, fcs_data_identifier);
    EXPECT_EQ(long_bl_in_file, 1);  // FCS files keep their block kinds
  }
  // flow and library files
  Container flow = data_file({{1}});
  flow.ident = flow_data_identifier;
  info(2, 0, write("flow.wfx", flow));
  EXPECT_EQ(c_flow_data_file, 1);
  EXPECT_EQ(i_flow_data_file, 1);
  Container dll = data_file({{1}});
  dll.ident = dll_data_identifier;
  info(2, 0, write("dll.wfx", dll));
  EXPECT_EQ(c_dll_data_file, 1);
  // No reset runs between the two files, so the second call itself has to clear the flow flag that
  // the first one set.
  EXPECT_EQ(c_flow_data_file, 0);
}

TEST_F(FileInfo, CrossCorrelationBetweenModulesCountsBoth) {
  // Both block numbers have module 0 in their top byte. The count of 2 below therefore comes from
  // the second module packed into the lower fields of the first number, which is looked at because
  // of the block kind 0x225.
  Container f = data_file({{0u << 24 | 2u << 20 | 2u << 16 | 1u << 8 | 3u, 0x225}, {1, 0x105}});
  f.ident = fcs_data_identifier;
  info(0, 0, write("cross.wfx", f));
  EXPECT_EQ(file_mod_no, 2);
  EXPECT_EQ(i_fifo_image_file, 0);
  // a photon-stream image block makes a FIFO-image file
  f.blocks.push_back({3, 0x1065});
  info(0, 0, write("image.wfx", f));
  EXPECT_EQ(fifo_image_file, 1);
  // without the kind the second module does not count in the newer layout
  f.blocks = {{0u << 24 | 1u << 20 | 2u << 16 | 5u, 0x105}};
  info(0, 0, write("auto.wfx", f));
  EXPECT_EQ(file_mod_no, 1);
}

TEST_F(FileInfo, NewestBlockAndLengthMismatches) {
  Container f = data_file({}, "12 bits ADC");  // 4096 points: individual lengths
  f.descriptions = {desc_of("TPX-112", 1, 8, "2024-01-31", "23:59:59"),
                    desc_of("TPX-112", 1, 8, "2024-02-01", "00:00:00"),
                    desc_of("TPX-112", 1, 8, "2024-02-30", "12:00:00"),
                    desc_of("TPX-112", 1, 8, "124-02-02", "00:00:00")};
  // The fields are block number, kind, description index and length in bytes, with two bytes to a
  // point. Sixteen bytes are the 8 points of the description and pass; the third block has 32
  // bytes, so 16 points, and gets the mark 2.
  f.blocks = {{1, 1, 0, 16}, {2, 1, 1, 16}, {3, 1, 1, 32}, {4, 1, 1, 16}, {5, 1, 2, 16}};
  info(0, 0, write("dates.wfx", f));
  ASSERT_EQ(file_bl_modified.size(), 5u);
  EXPECT_EQ(file_bl_modified, (std::vector<int16_t>{0, 0, 2, 0, 0}));  // 16 points against 8
  // Blocks at index 1 to 3 share description 1, one second later than description 0, and the first
  // of them wins. The last block is dated 30 February, which is no calendar day, so it does not
  // win although its text sorts later.
  EXPECT_EQ(newest_idx, 1);  // the first of two equal moments stays
  // a year counted from 1900 is a calendar year
  f.blocks.push_back({6, 1, 3, 16});
  info(0, 0, write("dates.wfx", f));
  // The year 124 becomes 2024, which makes 2 February one day later than the moment that won
  // before.
  EXPECT_EQ(newest_idx, 5);
  // images of a scanning module: four sizes and the points
  Container img = data_file({}, "12 bits ADC");
  meas_info_block d = desc_of("TPX-184", 12, 4);
  put_meas_info_i32(&d, mi::kImgSizeX, 3);   // 4
  put_meas_info_i32(&d, mi::kImgSizeY, 2);
  put_meas_info_i32(&d, mi::kImgRoutX, 1);
  put_meas_info_i32(&d, mi::kImgRoutY, 1);
  img.descriptions = {d};
  // The X size of 3 counts as 4, so the expected curve is 4 * 2 pixels * 1 * 1 routing * 4 points
  // = 32 points, or 64 bytes. The first block has exactly that; the second has 128 bytes and is
  // marked.
  img.blocks = {{1, 1, 0, 4 * 2 * 4 * 2}, {2, 1, 0, 4 * 4 * 4 * 2}};
  info(0, 0, write("img.wfx", img));
  EXPECT_EQ(file_bl_modified, (std::vector<int16_t>{0, 2}));
}

TEST_F(FileInfo, WithoutPanelOnlyIdentificationTypeAndInfoLength) {
  const std::string path = write("quiet.wfx", data_file({{1}, {2}}));
  EXPECT_EQ(info(0, 0, path, false), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(file_mod_type, 112);
  EXPECT_EQ(i_file_total, 0);
  EXPECT_TRUE(lines().empty());
  // a file-view load reads the blocks without a panel
  fileview_in_progress = 1;
  info(0, 0, path, false);
  // This global changes how calls without a panel treat the blocks, so it is put back right after
  // the one call that needs it.
  fileview_in_progress = 0;
  EXPECT_EQ(i_file_total, 2);
  EXPECT_EQ(file_total, 2);
}

// A missing file gives status 0 to caller 0 and 2 to callers 1 and 2, and a wrong format follows
// the same split. An empty name or a wildcard is no error: the box is emptied and the status stays
// unwritten.
TEST_F(FileInfo, FailureTable) {
  const std::string good = write("good.wfx", data_file({{1}}));
  Container bad_kind = data_file({{1}});
  // A hex escape takes in all hex digits that follow it. The letter O ends it here, but a text
  // starting with A to F would be swallowed into the first character.
  bad_kind.ident = "\x04Other Program File\x04";
  const std::string other = write("other.wfx", bad_kind);
  const struct {
    const char* name;
    int which;
    int is_setup;
    std::string path;
    int status;
    const char* text;
  } cases[] = {
      {"empty name", 0, 0, "", -5, nullptr},
      {"wildcard", 1, 0, dir.file("*.wfx"), -5, nullptr},
      {"missing file", 0, 0, dir.file("missing.wfx"), 0, "Selected file doesn't exist"},
      {"missing file, save panel", 1, 0, dir.file("missing.wfx"), 2, "Selected file doesn't exist"},
      {"missing file, file view", 2, 1, dir.file("missing.set"), 2, "Selected file doesn't exist"},
      {"data file as a setup file", 0, 1, good, 0, "Selected file has not correct TPX format"},
      {"another program's file", 2, 0, other, 2, "Selected file has not correct TPX format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)ui::reset_text_box(panel, box, "old text");
    // The recorder lives for one pass of the loop, so the identifiers compared below belong to
    // this call alone.
    ReportRecorder rec;
    EXPECT_EQ(info(c.which, c.is_setup, c.path), panel);
    EXPECT_EQ(status, c.status);
    if (c.text == nullptr) {
      EXPECT_TRUE(lines().empty());
    } else {
      EXPECT_TRUE(shows(c.text)) << testing::PrintToString(lines());
    }
    // Wrong formats are reported as well as shown, with an identifier that depends on the kind of
    // file asked for. A missing file is just shown in the box, without a report.
    const bool format = c.text != nullptr && std::string(c.text).find("format") != std::string::npos;
    EXPECT_EQ(rec.ids(), format ? std::vector<std::string>{c.is_setup != 0 ? "INV_SETUP" : "INV_DATA"}
                                : std::vector<std::string>{});
  }
  // a panel-less call that finds no correct file returns 0 as well
  EXPECT_EQ(info(0, 0, other, false), 0);
  // a file whose header gives its INFO section no length: no status 1, the blocks still read
  const std::string no_info = write("noinfo.wfx", data_file({{1}, {2}}));
  edit_header(no_info, [](qd::qdfile_header& h) { h.info_length = 0; });
  (void)ui::reset_text_box(panel, box, "");
  info(0, 0, no_info);
  EXPECT_EQ(file_identifier, data_identifier);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(shows("Selected file has no INFO section")) << testing::PrintToString(lines());
  EXPECT_EQ(i_file_total, 2);
  // no memory for the INFO lines: the file is refused at once, its blocks not read
  const size_t old = set_section_buffer_limit(16);
  (void)ui::reset_text_box(panel, box, "");
  EXPECT_EQ(info(0, 0, good, false), 0);
  EXPECT_EQ(info(0, 0, good), panel);
  (void)set_section_buffer_limit(old);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(shows("Selected file has not correct TPX format")) << testing::PrintToString(lines());
  // The file before this one left 2 in the count, so the refusal has to clear it and not merely
  // skip the blocks.
  EXPECT_EQ(i_file_total, 0);
}

TEST_F(FileInfo, InfoTablesKeepTwentyEntriesAndEditedSavePanelFields) {
  Container f = data_file({{1}});
  // Seventeen lines join the standard eight, 25 in all. The box shows them all, while the tables
  // end at index 19, so the last five are not stored.
  for (int i = 8; i < 25; ++i) f.info.push_back("further line " + std::to_string(i));
  f.info[9] = "long " + std::string(300, 'x');
  info(0, 0, write("long.wfx", f));
  EXPECT_EQ(lines().size(), 25u);  // the text box shows every line
  // A line without a label is indented by 16 blanks in the box, but the table keeps the bare text,
  // as the next check shows.
  EXPECT_EQ(lines()[8], std::string(16, ' ') + "further line 8");
  EXPECT_EQ(std::string(info_texts[8].data()), "further line 8");
  // The line has 305 characters and is cut to 127 in the table.
  EXPECT_EQ(std::string(info_texts[9].data()).size(), 127u);
  EXPECT_EQ(std::string(info_texts[19].data()), "further line 19");
  EXPECT_STREQ(info_texts[6].data(), "Lab");
  EXPECT_STREQ(info_texts[7].data(), "blocks");
  // fewer lines empty the entries behind them
  info(0, 0, write("short.wfx", data_file({{1}})));
  EXPECT_STREQ(info_texts[8].data(), "");
  EXPECT_STREQ(info_texts[19].data(), "");
  // the save panel keeps what the operator edited; the contents mark keeps 8 to 19 too
  {
    save_info_texts = {};
    std::snprintf(save_info_texts[5].data(), kInfoTextSize, "typed author");
    std::snprintf(save_info_texts[8].data(), kInfoTextSize, "typed line");
    save_author_edited = true;
    save_contents_edited = true;
    info(1, 0, write("long.wfx", f));
    EXPECT_STREQ(save_info_texts[5].data(), "typed author");
    EXPECT_STREQ(save_info_texts[6].data(), "Lab");
    // The file offers "blocks" for this entry. It stays empty because the contents mark protects
    // the table from index 7 on, even where the operator's text is empty.
    EXPECT_STREQ(save_info_texts[7].data(), "");
    EXPECT_STREQ(save_info_texts[8].data(), "typed line");
    EXPECT_STREQ(info_texts[8].data(), "");  // the load side is not touched by the save panel
  }
  // the file view and the conversion panels store no texts
  info_texts = {};
  info(2, 0, write("long.wfx", f));
  EXPECT_STREQ(info_texts[5].data(), "");
}

TEST_F(FileInfo, OldBlockFormatListsItsBlockRecords) {
  Container c = data_file({});
  c.descriptions.clear();  // the old format has none: its blocks follow the SETUP text
  const std::string path = write("old.wfx", c);
  qd::file_class f{};
  ASSERT_EQ(qd::open_qdfile(&f, path.c_str(), nullptr), 1);
  const std::vector<uint16_t> points(kWPoints, 0x2A2A);  // bytes that are no line end
  // The records are appended to the closed container in the old layout, without a block list. The
  // numbers 3, 7 and 12 leave gaps, so the result shows that they are read from the records and
  // not counted up.
  for (int n : {3, 7, 12}) ASSERT_EQ(put_old_data_block(&f, n, points.data()), 0);
  ASSERT_EQ(qd::unlink_qdfile(&f), 0);
  // The header is marked bad last, once the records have been added through the normal open call.
  edit_header(path, [](qd::qdfile_header& h) { h.header_valid = qd::kQdHeaderBad; });
  // Inspected first, or after a file of another resolution: its records are of the memory's
  // curve length either way.
  const std::string twelve_bits = write("twelve.wfx", data_file({{1, 1, 0, 8192}}, "12 bits ADC"));
  for (const bool after_other : {false, true}) {
    SCOPED_TRACE(after_other ? "after a 12-bit file" : "first");
    if (after_other) {
      // This leaves a resolution of 4096 points in the globals. The old file brings no INFO
      // section to replace it, so the call under test must return to the curve length of the
      // memory, or it would step over the records with the wrong size.
      info(0, 0, twelve_bits);
      ASSERT_EQ(file_adc_res, 4096);
    }
    info(0, 0, path);
    // the container reads no INFO section behind a header marked bad
    EXPECT_EQ(lines(), std::vector<std::string>{"Selected file has no INFO section"});
    EXPECT_EQ(old_tpx_file, 1);
    // Only this one bit is compared, so other warnings may be set beside it.
    EXPECT_EQ(data_warning & qd::kQdFlagBadHeader, qd::kQdFlagBadHeader);
    EXPECT_EQ(file_block, (std::vector<uint32_t>{3, 7, 12}));
    EXPECT_EQ(i_file_total, 3);
    EXPECT_EQ(file_total, 3);
    EXPECT_EQ(file_bl_modified, (std::vector<int16_t>{0, 0, 0}));
    EXPECT_EQ(file_block_length, kWPoints);
    EXPECT_EQ(file_adc_res, kWPoints);
    EXPECT_EQ(max_file_block_no, max_bank * bank_length / kWPoints);
  }
}

// Files nobody writes: each is refused, or its bad blocks are, without an access out of range.
TEST_F(FileInfo, CraftedFilesAreRefusedSafely) {
  struct Crafted {
    const char* name;
    Container file;
    // A plain function pointer, so the lambdas in the table cannot capture anything. A null
    // pointer means that the file is used as written.
    void (*edit)(const std::string& path);
    bool refused;                       // as a file of the wrong format
    std::vector<int16_t> modified;      // else: the blocks marked
  };
  // With 12 bits the files say 4096 points, more than the blocks have, so each block is checked
  // against its own description and not against one common length.
  auto long_blocks = [](std::vector<BuiltBlock> b) {
    Container c = data_file(std::move(b), "12 bits ADC");
    return c;
  };
  Container desc0 = long_blocks({{1, 1, 0, 16}});
  desc0.description_length = 0;
  // The description is declared longer than usual but must still be usable: the first block, with
  // 16 bytes, fits its 8 points and passes, while the second, with 32 bytes, does not.
  Container desc600 = long_blocks({{1, 1, 0, 16}, {2, 1, 0, 32}});
  desc600.description_length = 600;
  desc600.descriptions[0] = desc_of("TPX-112", 1, 8);
  const std::vector<Crafted> cases = {
      {"module byte 7", long_blocks({{7u << 24 | 1, 1, 0, 16}, {1, 1, 0, 16}}), nullptr, false, {2, 0}},
      {"module byte 7 in the plain list", data_file({{7u << 24 | 1}, {1}}), nullptr, false, {2, 0}},
      {"description number beyond the table", long_blocks({{1, 1, 5, 16}, {2, 1, -1, 16}, {3, 1, 0, 16}}),
       nullptr, false, {2, 2, 0}},
      {"description length 0", desc0, nullptr, false, {2}},
      {"description length 600", desc600, nullptr, false, {0, 2}},
      {"truncated block list", data_file({{1}, {2}}),
       [](const std::string& p) {
         // Cutting the last 20 bytes leaves the counts in the header as they were, so the block
         // list they announce no longer fits the file.
         std::string b = qd_test::read_bytes(p);
         qd_test::write_bytes(p, b.substr(0, b.size() - 20));
       },
       true, {}},
      {"block count beyond the file", data_file({{1}}),
       [](const std::string& p) {
         // This is the largest signed 32-bit value, so a size computed as count times entry length
         // would overflow in 32 bits. The count has to be held against the file size first.
         edit_header(p, [](qd::qdfile_header& h) { h.ext_no_of_data_blocks = 0x7FFFFFFF; });
       },
       true, {}},
      {"bad checksum", data_file({{1}}),
       [](const std::string& p) {
         // The extra argument is passed where the checksum itself is the thing edited. Edits made
         // without it leave a file that can still be opened.
         edit_header(p, [](qd::qdfile_header& h) { h.chksum ^= 0x100; }, true);
       },
       true, {}},
  };
  for (const Crafted& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("crafted.wfx", c.file);
    if (c.edit != nullptr) c.edit(path);
    ReportRecorder rec;
    info(0, 0, path);
    if (c.refused) {
      EXPECT_NE(status, 1);
      EXPECT_TRUE(shows("Selected file has not correct TPX format")) << testing::PrintToString(lines());
      // Nothing is reset between the cases, and the case before the first refusal left two blocks,
      // so these zeros prove that a refusal clears the totals.
      EXPECT_EQ(i_file_total, 0);
      EXPECT_EQ(file_total, 0);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(file_bl_modified, c.modified);
      EXPECT_EQ(file_mod_no, 1);  // module 7 is not one of the program's
    }
  }
}

}  // namespace
}  // namespace tpxm_test
