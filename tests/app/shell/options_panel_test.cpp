// The options panel: its fill, every control's commit, the data-directory change with its
// questions, errors and copies; the column separator and the main panel's parameter groups.
#include "app/shell/options_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/startup.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
namespace reg = plat::registry;
using tpxm::AppAttr;

// Kinds 0 and 1 repeat a blank or a tab as often as the count says. Kind 2 takes the text as it
// stands and ignores the count: count 4 with ";|" gives ";|" once. An unknown kind gives an empty
// separator, whatever count and text hold.
TEST(AsciiSeparator, FromKindCountAndText) {
  struct Case {
    const char* name;
    uint16_t kind, count;
    const char* text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"one blank", 0, 1, "x", " "},
      {"three tabs", 1, 3, "x", "\t\t\t"},
      {"ten blanks", 0, 10, "x", std::string(10, ' ')},
      {"custom text", 2, 4, ";|", ";|"},
      {"custom text emptied", 2, 1, "", ""},
      {"unknown kind", 3, 2, ";", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppAttr.ascii_sep_kind = c.kind;
    AppAttr.ascii_sep_count = c.count;
    // strncpy below writes ten bytes, so the whole field is cleared first; otherwise a byte behind
    // the tenth could survive and the text might run on into it.
    std::memset(AppAttr.ascii_sep_text, 0, sizeof AppAttr.ascii_sep_text);
    std::strncpy(AppAttr.ascii_sep_text, c.text, 10);
    // The preset value shows that the build replaces the separator: the two cases that expect an
    // empty result would pass by accident if it were already empty.
    tpxm::ascii_separator = "old";
    tpxm::build_ascii_separator();
    EXPECT_EQ(tpxm::ascii_separator, c.want);
  }
  // A text that fills the field without its terminator stops at ten characters.
  AppAttr.ascii_sep_kind = 2;
  // Eleven letters are copied and the literal's own terminator is not, so the first eleven bytes
  // hold no zero. The expected result drops the K, which shows that the length limit ends the text
  // here.
  std::memcpy(AppAttr.ascii_sep_text, "ABCDEFGHIJK", 11);
  tpxm::build_ascii_separator();
  EXPECT_EQ(tpxm::ascii_separator, "ABCDEFGHIJ");
}

// The main panel with its menu bar, the data directory "old/" of the test's folder.
class OptionsTest : public shell_test::PanelTest {
 protected:
  // The checks in here are EXPECT and not ASSERT because GoogleTest's fatal assertions return from
  // the function, which a constructor does not allow. A failed load is therefore recorded and the
  // test body still runs.
  OptionsTest() {
    tpxm::register_program_callbacks();
    tpxm::meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    EXPECT_GT(tpxm::meas_panel, 0);
    tpxm::meas_bar = ui::load_menu_bar(tpxm::meas_panel, "tpx_meas.uir", MEASBAR);
    EXPECT_GT(tpxm::meas_bar, 0);
    std::filesystem::create_directories(dir.file("old"));
    // The trailing slash belongs to the value: the report and setup paths below are made by plain
    // concatenation, and the tests expect the directory entry and the registry to show the same
    // form.
    tpxm::pdata_dir = dir.file("old/");
    tpxm::error_out = tpxm::pdata_dir + "tpx_err.out";
    tpxm::auto_set_file = tpxm::pdata_dir + "auto.set";
    tpxm::default_setdir = dir.file("program/defaultsetups");
  }
  // These module settings are globals that outlive the fixture. Tests here set evt_module and
  // new_adc_module, and a leftover value would change which controls or setup file name a later
  // test sees.
  ~OptionsTest() override {
    tpxm::evt_module = tpxm::tpx_x30 = 0;
    tpxm::new_adc_module = 0;
  }

  // Opens the panel through the menu command, so the menu's callback is tested too. A failed
  // ASSERT leaves only this helper, not the calling test, which then goes on with whatever
  // opt_panel holds.
  void open() {
    ASSERT_EQ(ui::operate_menu(tpxm::meas_bar, MEASBAR_OPTIONS_SETTINGS), 0);
    ASSERT_GT(tpxm::opt_panel, 0);
  }
  // The start value -1 is neither state of a check box, so a read that fails cannot pass for
  // "off".
  int ival(int ctrl) const {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_val(tpxm::opt_panel, ctrl, &v), 0);
    return v;
  }
  std::string text(int ctrl) const {
    std::string v;
    EXPECT_EQ(ui::get_ctrl_val(tpxm::opt_panel, ctrl, &v), 0);
    return v;
  }
  // The panel is a parameter because the tests ask about controls of the options panel, the main
  // panel and the information panel.
  static bool visible(int panel, int ctrl) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, ui::kAttrVisible, &v), 0);
    return v != 0;
  }
  static std::string stored_data_dir() {
    std::string v;
    if (reg::get_string(reg::Hive::kUser, "Software\\QD\\TPXM", "DataDir", &v) != reg::kOk) return "<none>";
    return v;
  }
  // Commits a path typed into the directory entry.
  static void enter(const std::string& path) {
    // The commit handler runs inside this call, questions included, so a test must queue its
    // responder answers before it calls enter.
    ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_DATADIR, path), 0);
  }
};

// Presets the option record with a mix of set and clear bits, opens the panel and compares each
// control with its bit, then closes, changes the record and opens again. Both states appear among
// the boxes, so a fill that sets all of them alike fails.
TEST_F(OptionsTest, FillShowsTheOptionsAndInstallsAModalPopup) {
  AppAttr.ascii_sep_kind = 2;
  AppAttr.ascii_sep_count = 4;
  std::strcpy(AppAttr.ascii_sep_text, ";;");
  AppAttr.start_options = tpxm::kStartScan | tpxm::kStartCursorsOn;
  // Bits 1, 2 and 4 stand for TAC, CFD and SYNC; here TAC and SYNC are on and CFD is off.
  AppAttr.main_panel_groups = 1 | 4;
  // Bit 4 is the delayed stop, and the delay lies above it from bit 5 on, in tenths: 150 is shown
  // as 15.0.
  AppAttr.scanner_options = (1 << 4) | (150 << 5);
  AppAttr.setup_keep_options = 1 << 3;
  // Three independent parts share this word: 0x04 proposes the next name, 0x20 the saved
  // information text, and 0x1000 selects uncompressed files.
  AppAttr.save_options = 0x04 | 0x20 | 0x1000;
  open();
  EXPECT_EQ(ui::top_popup(), tpxm::opt_panel);
  EXPECT_EQ(text(OPT_DATADIR), tpxm::pdata_dir);
  EXPECT_EQ(ival(OPT_SEP_KIND), 2);
  EXPECT_EQ(text(OPT_SEP_TEXT), ";;");
  EXPECT_FALSE(visible(tpxm::opt_panel, OPT_SEP_COUNT));
  EXPECT_TRUE(visible(tpxm::opt_panel, OPT_SEP_TEXT));
  const std::vector<std::pair<int, int>> boxes = {
      {OPT_START_HVK, 0},    {OPT_START_SCAN, 1},   {OPT_START_SETUPS, 0},
      {OPT_START_DPAR, 0},   {OPT_START_TPAR, 0},   {OPT_CURSORS_ON, 1},
      {OPT_GROUP_TAC, 1},    {OPT_GROUP_CFD, 0},    {OPT_GROUP_SYNC, 1},
      {OPT_SCAN_START_STOP, 0}, {OPT_SCAN_WITH_MEAS, 0}, {OPT_SCAN_DELAYED_STOP, 1},
      {OPT_KEEP_BEAM, 0},    {OPT_KEEP_ZOOM, 0},    {OPT_KEEP_FIT, 0},
      {OPT_KEEP_COLORS, 1},  {OPT_KEEP_SCALES, 0},  {OPT_NAME_EMPTY, 0},
      {OPT_NAME_KEEP, 0},    {OPT_NAME_NEXT, 1},    {OPT_INFO_EMPTY, 0},
      {OPT_INFO_SAVED, 1},   {OPT_INFO_LOADED, 0},  {OPT_UNCOMPRESSED, 1}};
  for (const auto& [ctrl, want] : boxes) EXPECT_EQ(ival(ctrl), want) << ctrl;
  double delay = 0;
  ASSERT_EQ(ui::get_ctrl_val(tpxm::opt_panel, OPT_SCAN_DELAY, &delay), 0);
  EXPECT_DOUBLE_EQ(delay, 15.0);

  // Closing removes the popup; the next opening refills the kept panel from the record.
  const int first = tpxm::opt_panel;
  ASSERT_GE(ui::operate_commit(tpxm::opt_panel, OPT_CLOSE), 0);
  EXPECT_EQ(ui::top_popup(), 0);
  AppAttr.ascii_sep_kind = 1;
  AppAttr.save_options = 0x03;   // no single proposal: all three boxes off
  open();
  EXPECT_EQ(tpxm::opt_panel, first);
  EXPECT_EQ(ival(OPT_SEP_KIND), 1);
  EXPECT_TRUE(visible(tpxm::opt_panel, OPT_SEP_COUNT));
  EXPECT_FALSE(visible(tpxm::opt_panel, OPT_SEP_TEXT));
  for (const int ctrl : {OPT_NAME_EMPTY, OPT_NAME_KEEP, OPT_NAME_NEXT}) EXPECT_EQ(ival(ctrl), 0);
}

// The panel directory is pointed at the test's own folder, where the panel file is not found, so
// loading fails. The callback is called directly because open() insists on a loaded panel. One
// report naming the panel is expected, with no handle and no popup left.
TEST_F(OptionsTest, PanelThatCannotBeLoadedIsReported) {
  tpxm_test::ReportRecorder recorder;
  ui::set_panel_dir(dir.path());
  tpxm::InitOptionCallback(tpxm::meas_bar, MEASBAR_OPTIONS_SETTINGS, nullptr, tpxm::meas_panel);
  EXPECT_EQ(tpxm::opt_panel, 0);
  ASSERT_EQ(recorder.ids(), (std::vector<std::string>{"LOAD_PANEL"}));
  EXPECT_EQ(recorder.reports[0].args, (std::vector<std::string>{"OPT"}));
  EXPECT_EQ(ui::top_popup(), 0);
}

// Each case presets one field of the record, refills the panel from it, commits one control and
// compares the whole field. Comparing the whole field also proves that the neighbouring bits are
// kept.
TEST_F(OptionsTest, EachCommitStoresItsOption) {
  using Field = int32_t tpxm::app_attributes::*;
  struct Case {
    const char* name;
    int ctrl;
    ui::Value value;
    Field field;
    int32_t before, want;
  };
  // The delay is stored in tenths from bit 5 on and cut, not rounded: 2.55 becomes 25, so 0x13
  // becomes 0x13 | 800 = 0x333. An entry of 45.0 would be 450 and is limited to 300. In the name
  // group 0x1044 becomes 0x1042: bit 0x04 gives way to 0x02, while the information bit 0x40 and
  // the format bit 0x1000 stay.
  const std::vector<Case> cases = {
      {"start the detector program", OPT_START_HVK, 1, &tpxm::app_attributes::start_options, 0, 1},
      {"scan panel at start", OPT_START_SCAN, 1, &tpxm::app_attributes::start_options, 1, 3},
      {"setups at start", OPT_START_SETUPS, 1, &tpxm::app_attributes::start_options, 0, 4},
      {"display parameters off", OPT_START_DPAR, 0, &tpxm::app_attributes::start_options, 0x3F, 0x37},
      {"trace parameters", OPT_START_TPAR, 1, &tpxm::app_attributes::start_options, 0, 0x10},
      {"cursors on", OPT_CURSORS_ON, 1, &tpxm::app_attributes::start_options, 0, 0x20},
      {"scanner start and stop", OPT_SCAN_START_STOP, 1, &tpxm::app_attributes::scanner_options, 0, 1},
      {"scanner with measurement", OPT_SCAN_WITH_MEAS, 1, &tpxm::app_attributes::scanner_options, 0, 2},
      {"delayed stop keeps the delay", OPT_SCAN_DELAYED_STOP, 1, &tpxm::app_attributes::scanner_options,
       25 << 5, (25 << 5) | 0x10},
      {"delayed stop off", OPT_SCAN_DELAYED_STOP, 0, &tpxm::app_attributes::scanner_options, 0x13, 3},
      {"delay truncated", OPT_SCAN_DELAY, 2.55, &tpxm::app_attributes::scanner_options, 0x13, 0x13 | (25 << 5)},
      {"delay limited", OPT_SCAN_DELAY, 45.0, &tpxm::app_attributes::scanner_options, 1 << 5, 300 << 5},
      {"delay zero", OPT_SCAN_DELAY, 0.0, &tpxm::app_attributes::scanner_options, 0x12 | (300 << 5), 0x12},
      {"keep beam", OPT_KEEP_BEAM, 1, &tpxm::app_attributes::setup_keep_options, 0, 1},
      {"keep zoom", OPT_KEEP_ZOOM, 1, &tpxm::app_attributes::setup_keep_options, 0, 2},
      {"keep fit", OPT_KEEP_FIT, 1, &tpxm::app_attributes::setup_keep_options, 0, 4},
      {"keep colours", OPT_KEEP_COLORS, 1, &tpxm::app_attributes::setup_keep_options, 0, 8},
      {"keep scales off", OPT_KEEP_SCALES, 0, &tpxm::app_attributes::setup_keep_options, 0x1F, 0x0F},
      {"uncompressed", OPT_UNCOMPRESSED, 1, &tpxm::app_attributes::save_options, 0x21, 0x1021},
      {"compressed", OPT_UNCOMPRESSED, 0, &tpxm::app_attributes::save_options, 0x1021, 0x21},
      {"name proposal replaces another", OPT_NAME_KEEP, 1, &tpxm::app_attributes::save_options, 0x1044, 0x1042},
      {"selected proposal clicked again", OPT_NAME_NEXT, 0, &tpxm::app_attributes::save_options, 0x24, 0x20},
      {"information text", OPT_INFO_LOADED, 1, &tpxm::app_attributes::save_options, 0x12, 0x42},
      {"selected information clicked again", OPT_INFO_EMPTY, 0, &tpxm::app_attributes::save_options, 0x11, 0x01},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppAttr.*c.field = c.before;
    // Called again with the panel still open so that the controls show this case's start value;
    // without it they would still show what the previous case left.
    tpxm::InitOptionCallback(tpxm::meas_bar, MEASBAR_OPTIONS_SETTINGS, nullptr, tpxm::meas_panel);
    ASSERT_GE(ui::operate_value(tpxm::opt_panel, c.ctrl, c.value), 0);
    EXPECT_EQ(AppAttr.*c.field, c.want);
  }
}

// The name boxes use bits 0x01, 0x02 and 0x04, the information boxes 0x10, 0x20 and 0x40. Choosing
// the next name turns 0x11 into 0x14: 0x01 is replaced within its group and 0x10 is not touched.
TEST_F(OptionsTest, RadioBoxSwitchesTheOthersOfItsGroupOff) {
  AppAttr.save_options = 0x01 | 0x10;
  open();
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_NAME_NEXT, 1), 0);
  EXPECT_EQ(ival(OPT_NAME_EMPTY), 0);
  EXPECT_EQ(ival(OPT_NAME_KEEP), 0);
  EXPECT_EQ(ival(OPT_NAME_NEXT), 1);
  EXPECT_EQ(ival(OPT_INFO_EMPTY), 1);   // the other group stays
  EXPECT_EQ(AppAttr.save_options, 0x14);
}

// Follows one panel through the kinds: each commit must update the record and rebuild the
// separator at once, without closing the panel. Kind and count together give three tabs.
TEST_F(OptionsTest, SeparatorControlsRebuildTheSeparator) {
  AppAttr.ascii_sep_kind = 0;
  AppAttr.ascii_sep_count = 1;
  open();
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_SEP_KIND, 1), 0);
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_SEP_COUNT, 3), 0);
  EXPECT_EQ(AppAttr.ascii_sep_kind, 1);
  EXPECT_EQ(AppAttr.ascii_sep_count, 3);
  EXPECT_EQ(tpxm::ascii_separator, "\t\t\t");
  EXPECT_TRUE(visible(tpxm::opt_panel, OPT_SEP_COUNT));

  // The custom kind has no use for a count, so the count control gives way to the text control.
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_SEP_KIND, 2), 0);
  EXPECT_FALSE(visible(tpxm::opt_panel, OPT_SEP_COUNT));
  EXPECT_TRUE(visible(tpxm::opt_panel, OPT_SEP_TEXT));
  // The blanks around the bar are part of the separator, so the text must come through untrimmed.
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_SEP_TEXT, std::string(" | ")), 0);
  EXPECT_EQ(tpxm::ascii_separator, " | ");
  EXPECT_STREQ(AppAttr.ascii_sep_text, " | ");
  // Emptied, the separator stays empty until the next start's check.
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_SEP_TEXT, std::string()), 0);
  EXPECT_EQ(tpxm::ascii_separator, "");
  EXPECT_EQ(AppAttr.ascii_sep_text[0], '\0');
}

// Each box is switched off and on again from a record with all three bits set. For CFD the groups
// go from 7 to 7 & ~2 = 5 and back to 7, so a handler that touches another group's bit fails.
TEST_F(OptionsTest, GroupBoxesShowAndHideTheMainPanelGroups) {
  struct Case {
    const char* name;
    int ctrl, bit;
    std::vector<int> ctrls;
  };
  const std::vector<Case> cases = {
      {"TAC", OPT_GROUP_TAC, 1, {MAIN_TAC_SEL, MAIN_TAC_VAL}},
      {"CFD", OPT_GROUP_CFD, 2, {MAIN_CFD_SEL, MAIN_CFD_VAL}},
      {"SYNC", OPT_GROUP_SYNC, 4, {MAIN_SYNC_SEL, MAIN_SYNC_VAL}},
  };
  AppAttr.main_panel_groups = 7;
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(ui::operate_value(tpxm::opt_panel, c.ctrl, 0), 0);
    EXPECT_EQ(AppAttr.main_panel_groups, 7 & ~c.bit);
    for (const int ctrl : c.ctrls) EXPECT_FALSE(visible(tpxm::meas_panel, ctrl)) << ctrl;
    ASSERT_GE(ui::operate_value(tpxm::opt_panel, c.ctrl, 1), 0);
    EXPECT_EQ(AppAttr.main_panel_groups, 7);
    for (const int ctrl : c.ctrls) EXPECT_TRUE(visible(tpxm::meas_panel, ctrl)) << ctrl;
  }
}

// With new_adc_module set, the TAC box also governs the zoom control. It is made visible first, so
// that hiding it is a change that can be seen.
TEST_F(OptionsTest, TacBoxDecidesWhetherTheZoomControlsMayShow) {
  tpxm::new_adc_module = 1;
  AppAttr.main_panel_groups = 7;
  ASSERT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, MAIN_DZOOM, ui::kAttrVisible, 1), 0);
  open();
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_GROUP_TAC, 0), 0);
  EXPECT_FALSE(visible(tpxm::meas_panel, MAIN_DZOOM));
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_GROUP_TAC, 1), 0);
  EXPECT_TRUE(visible(tpxm::meas_panel, MAIN_DZOOM));
  // Another group's box leaves the zoom controls alone.
  ASSERT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, MAIN_DZOOM, ui::kAttrVisible, 0), 0);
  ASSERT_GE(ui::operate_value(tpxm::opt_panel, OPT_GROUP_CFD, 0), 0);
  EXPECT_FALSE(visible(tpxm::meas_panel, MAIN_DZOOM));
}

// The three entries differ from the current directory in letter case, in a missing trailing
// separator and in the kind of slash. All count as the same directory: the call returns false, the
// stored spelling stays and nothing is written to the registry.
TEST_F(OptionsTest, SameDirectoryInOtherLetterCaseChangesNothing) {
  tpxm::pdata_dir = "D:\\Data\\";
  for (const std::string entry : {"d:\\data", "D:\\DATA\\", "d:/data/"}) {
    SCOPED_TRACE(entry);
    EXPECT_FALSE(tpxm::change_data_dir(entry.c_str()));
    EXPECT_EQ(tpxm::pdata_dir, "D:\\Data\\");
    EXPECT_EQ(stored_data_dir(), "<none>");
  }
}

TEST_F(OptionsTest, MissingDirectoryWithCancelKeepsTheOldOne) {
  open();
  const std::string wanted = dir.file("new");
  // Button 2 is also the one Escape presses, so Escape has the same effect as Cancel: no directory
  // is made, and the entry goes back to the old path.
  responder.answer(2);   // Cancel
  enter(wanted);
  ASSERT_EQ(responder.shown().size(), 1u);
  const ui::PopupRequest& q = responder.shown()[0];
  EXPECT_EQ(q.title, "Warning");
  EXPECT_EQ(q.text, "Selected directory does not exist\n  Do you want to create it?");
  EXPECT_EQ(q.buttons[0], "Yes");
  EXPECT_EQ(q.buttons[1], "Cancel");
  EXPECT_EQ(q.enter_button, 1);
  EXPECT_EQ(q.escape_button, 2);
  EXPECT_EQ(text(OPT_DATADIR), dir.file("old/"));
  EXPECT_EQ(tpxm::pdata_dir, dir.file("old/"));
  EXPECT_FALSE(plat::fs::exists(wanted.c_str()));
  EXPECT_EQ(stored_data_dir(), "<none>");
}

// The path was typed without a trailing slash; the program, the registry and the entry must all
// hold the same form with the slash added.
TEST_F(OptionsTest, MissingDirectoryWithYesIsCreatedAndTaken) {
  open();
  responder.answer(1);
  enter(dir.file("Created"));
  EXPECT_TRUE(plat::fs::is_dir(dir.file("Created").c_str()));
  EXPECT_EQ(tpxm::pdata_dir, dir.file("Created/"));   // its case kept
  EXPECT_EQ(stored_data_dir(), dir.file("Created/"));
  EXPECT_EQ(text(OPT_DATADIR), dir.file("Created/"));
}

// Several error codes share a text, and EMLINK stands for a code that has none: the error popup
// still comes up, with empty text. After each failure the entry, the program and the registry must
// still agree on the old state, so the next case starts from the same point.
TEST_F(OptionsTest, EachCreationErrorHasItsText) {
  const struct {
    int err;
    const char* want;
  } cases[] = {
      {ENOENT, "One of the path components not found"},
      {ENOTDIR, "One of the path components not found"},
      {EIO, "General I/O error occurred"},
      {ENOMEM, "Insufficient memory to complete the operation"},
      {EINVAL, "Invalid path"},
      {ENAMETOOLONG, "Invalid path"},
      {EACCES, "Access denied"},
      {EROFS, "Access denied"},
      {ENOSPC, "Disk is full"},
      {EEXIST, "Directory or file already exists with same pathname"},
      {EMLINK, ""},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const size_t before = responder.shown().size();
    responder.answer(1);
    {
      // Makes the first directory creation fail with the case's code. The inner block ends the
      // fault before the checks and before the next case.
      plat::fs_test::FailNth fail(0, plat::fs_test::kMkdir, false, c.err);
      enter(dir.file("denied"));
      EXPECT_EQ(fail.fired(), 1);
    }
    // Two popups per case: the question whether to create the directory, then the error.
    ASSERT_EQ(responder.shown().size(), before + 2);
    EXPECT_EQ(responder.shown().back().title, "Error");
    EXPECT_EQ(responder.shown().back().text, c.want);
    EXPECT_EQ(text(OPT_DATADIR), dir.file("old/"));
    EXPECT_EQ(tpxm::pdata_dir, dir.file("old/"));
    EXPECT_EQ(stored_data_dir(), "<none>");
  }
  // Without an injected fault a missing parent gives the same first text.
  responder.answer(1);
  // Two levels are missing here, and the error shows that just the last component is created, not
  // its parents.
  enter(dir.file("no/such/parent"));
  EXPECT_EQ(responder.shown().back().text, "One of the path components not found");
}

// A move copies the files that exist and derives all paths anew from the new directory. A file
// that is missing in the old directory must not appear in the new one, and the move succeeds
// without it.
TEST_F(OptionsTest, NewDirectoryTakesTheFilesAlong) {
  struct Case {
    const char* name;
    int16_t evt;
    bool auto_set, auto_evt, err_out;
    // The setup name follows the module type and not the files present: in the EVT case
    // auto_evt.set is expected although only auto.set was there to copy.
    const char* want_auto;
  };
  const std::vector<Case> cases = {
      {"everything there, TPX modules", 0, true, true, true, "auto.set"},
      {"only auto.set, EVT modules", 136, true, false, false, "auto_evt.set"},
      {"nothing there", 0, false, false, false, "auto.set"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_dir = dir.file("src" + std::to_string(n) + "/");
    // Every case gets its own pair of folders, src0 and dst0, then src1 and dst1, so files copied
    // by an earlier case cannot satisfy or spoil a later one. The counter is raised here, after
    // both names could use it.
    const std::string new_dir = dir.file("dst" + std::to_string(n++));
    std::filesystem::create_directories(old_dir);
    std::filesystem::create_directories(new_dir);
    tpxm::pdata_dir = old_dir;
    tpxm::error_out = old_dir + "tpx_err.out";
    tpxm::evt_module = c.evt;
    if (c.auto_set) qd_test::write_bytes(old_dir + "auto.set", "plain setup");
    if (c.auto_evt) qd_test::write_bytes(old_dir + "auto_evt.set", "evt setup");
    if (c.err_out) qd_test::write_bytes(old_dir + "tpx_err.out", "old reports");
    open();
    enter(new_dir);
    const std::string nd = new_dir + "/";
    EXPECT_EQ(tpxm::pdata_dir, nd);
    EXPECT_EQ(stored_data_dir(), nd);
    EXPECT_EQ(tpxm::auto_set_file, nd + c.want_auto);
    EXPECT_EQ(tpxm::error_out, nd + "tpx_err.out");
    EXPECT_EQ(tpxm::default_setdir, nd + "defaultsetups");
    EXPECT_EQ(plat::fs::exists((nd + "auto.set").c_str()), c.auto_set);
    EXPECT_EQ(plat::fs::exists((nd + "auto_evt.set").c_str()), c.auto_evt);
    EXPECT_EQ(plat::fs::exists((nd + "tpx_err.out").c_str()), c.err_out);
    if (c.auto_set) {
      EXPECT_EQ(qd_test::read_bytes(nd + "auto.set"), "plain setup");
    }
    if (c.err_out) {
      EXPECT_EQ(qd_test::read_bytes(nd + "tpx_err.out"), "old reports");
    }
    EXPECT_FALSE(plat::fs::exists((nd + "auto.set.TMP").c_str()));
    // The entry's history holds the new directory.
    int items = 0;
    ASSERT_EQ(ui::get_num_list_items(tpxm::opt_panel, OPT_DATADIR, &items), 0);
    std::string first;
    ASSERT_EQ(ui::get_label_from_index(tpxm::opt_panel, OPT_DATADIR, 0, &first), 0);
    EXPECT_EQ(first, nd);
    ASSERT_GE(ui::operate_commit(tpxm::opt_panel, OPT_CLOSE), 0);
  }
  int history = 0;
  ASSERT_EQ(ui::get_ctrl_attr(tpxm::opt_panel, OPT_DATADIR, ui::kAttrHistoryLength, &history), 0);
  EXPECT_EQ(history, 4);
}

// The registry write comes before any copying or change of paths. When it fails, the directory,
// the setup path and the entry stay as they were, and the target folder gets no file.
TEST_F(OptionsTest, FailedRegistryWriteKeepsTheOldDirectory) {
  const std::string new_dir = dir.file("new");
  std::filesystem::create_directories(new_dir);
  // Gives the move something to copy; without this file the later check that nothing was copied
  // would prove nothing.
  qd_test::write_bytes(dir.file("old/auto.set"), "setup");
  open();
  // A hive folder below a plain file cannot be made.
  qd_test::write_bytes(dir.file("plain"), "x");
  reg::set_hive_dir(reg::Hive::kUser, dir.file("plain/hive"));
  enter(new_dir);
  // The hive must be back in the test folder before the checks, because stored_data_dir reads from
  // it.
  reg::set_hive_dir(reg::Hive::kUser, dir.path());
  EXPECT_EQ(tpxm::pdata_dir, dir.file("old/"));
  EXPECT_EQ(text(OPT_DATADIR), dir.file("old/"));
  EXPECT_EQ(tpxm::auto_set_file, dir.file("old/auto.set"));
  EXPECT_FALSE(plat::fs::exists((new_dir + "/auto.set").c_str()));
  EXPECT_EQ(stored_data_dir(), "<none>");
}

// Repeats the same move while the fault wanders from the first file operation to the last. After
// each round both target files must hold either the old or the new content in full, with no
// temporary file left, and the registry must agree with the program.
TEST_F(OptionsTest, InjectedFaultsNeverDamageAnExistingTarget) {
  const std::string new_dir = dir.file("new");
  std::filesystem::create_directories(new_dir);
  qd_test::write_bytes(dir.file("old/auto.set"), "new setup");
  qd_test::write_bytes(dir.file("old/tpx_err.out"), "new reports");
  open();
  // There is no bound because the number of operations is not known here. Once n lies beyond the
  // last one, no fault fires and the round ends the loop.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    // An earlier round may have completed the move, so the source directory, the report path, the
    // target files and the registry value are all put back before each round.
    tpxm::pdata_dir = dir.file("old/");
    tpxm::error_out = tpxm::pdata_dir + "tpx_err.out";
    qd_test::write_bytes(new_dir + "/auto.set", "kept setup");
    qd_test::write_bytes(new_dir + "/tpx_err.out", "kept reports");
    (void)reg::delete_value(reg::Hive::kUser, "Software\\QD\\TPXM", "DataDir");
    int fired = 0;
    {
      plat::fs_test::FailNth fail(n);
      (void)tpxm::change_data_dir(new_dir.c_str());
      fired = fail.fired();
    }
    const std::string setup = qd_test::read_bytes(new_dir + "/auto.set");
    const std::string reports = qd_test::read_bytes(new_dir + "/tpx_err.out");
    // Partly written content would match neither string, so a target overwritten in place and cut
    // short by the fault would be caught here.
    EXPECT_TRUE(setup == "kept setup" || setup == "new setup") << setup;
    EXPECT_TRUE(reports == "kept reports" || reports == "new reports") << reports;
    EXPECT_FALSE(plat::fs::exists((new_dir + "/auto.set.TMP").c_str()));
    EXPECT_FALSE(plat::fs::exists((new_dir + "/tpx_err.out.TMP").c_str()));
    // Either the registry took the new directory and the program follows it, or neither did.
    const bool moved = tpxm::pdata_dir == new_dir + "/";
    // Compares two truths rather than asking for one outcome, because whether the move takes place
    // depends on which operation failed.
    EXPECT_EQ(stored_data_dir() == new_dir + "/", moved);
    // A round without a fault must succeed completely. This keeps the test from passing with a
    // move that does nothing at all.
    if (fired == 0) {
      EXPECT_TRUE(moved);
      EXPECT_EQ(setup, "new setup");
      EXPECT_EQ(reports, "new reports");
      break;
    }
  }
}

// A cancelled dialog leaves the directory alone; a chosen folder goes the same way as a typed one,
// slash and registry included. The folder exists beforehand, so no question about creating it
// comes up and one queued answer is enough.
TEST_F(OptionsTest, BrowseChoosesTheDirectory) {
  const std::string chosen = dir.file("chosen");
  std::filesystem::create_directories(chosen);
  open();
  responder.answer(0);   // cancelled
  ASSERT_GE(ui::operate_commit(tpxm::opt_panel, OPT_BROWSE), 0);
  EXPECT_EQ(tpxm::pdata_dir, dir.file("old/"));
  ASSERT_EQ(responder.shown().size(), 1u);
  const ui::PopupRequest& q = responder.shown()[0];
  EXPECT_EQ(q.kind, ui::PopupKind::kDirSelect);
  EXPECT_EQ(q.title, "Select Data Files Directory");
  EXPECT_EQ(q.default_dir, dir.file("old/"));
  EXPECT_TRUE(q.allow_cancel);
  EXPECT_TRUE(q.allow_make_dir);
  responder.answer(1, chosen);
  ASSERT_GE(ui::operate_commit(tpxm::opt_panel, OPT_BROWSE), 0);
  EXPECT_EQ(tpxm::pdata_dir, chosen + "/");
  EXPECT_EQ(stored_data_dir(), chosen + "/");
}

TEST_F(OptionsTest, AboutShowsTheInformationPanelInItsAboutForm) {
  tpxm::mod_active[0] = 1;
  tpxm::no_of_active_tpx = 1;
  tpxm::act_mod = 0;
  std::string name;
  int mode_visible = -1;
  // The action is queued before the menu command because the panel is closed again by the time the
  // command returns. It therefore notes the name and visibility while the popup is up, and then
  // presses OK to close it.
  responder.act([&] {
    const int about = ui::top_popup();
    (void)ui::get_panel_attr(about, ui::kAttrResourceName, &name);
    mode_visible = visible(about, INFO_MODE) ? 1 : 0;
    EXPECT_EQ(ui::operate_commit(about, INFO_OK), 0);
  });
  ASSERT_EQ(ui::operate_menu(tpxm::meas_bar, MEASBAR_OPTIONS_ABOUT), 0);
  EXPECT_EQ(name, "INFO");
  EXPECT_EQ(mode_visible, 0);   // the About form offers no mode choice
  EXPECT_EQ(ui::top_popup(), 0);
}

// A smaller fixture for calling show_main_panel_group directly: it loads the main panel without
// the menu bar, options panel or data directory. The module settings are reset at the end because
// they are globals that the cases change.
class MainPanelGroupTest : public shell_test::PanelTest {
 protected:
  MainPanelGroupTest() {
    tpxm::register_program_callbacks();
    tpxm::meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    EXPECT_GT(tpxm::meas_panel, 0);
  }
  ~MainPanelGroupTest() override { tpxm::evt_module = tpxm::tpx_x30 = 0; }
  bool visible(int ctrl) const {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, ctrl, ui::kAttrVisible, &v), 0);
    return v != 0;
  }
};

// A group's number is its bit value, so 3 names no group and hides nothing. The value control is
// common to all module types, while the selector depends on them: EVT modules have a CFD selector
// of their own but share the SYNC selector of the x30 modules.
TEST_F(MainPanelGroupTest, EachGroupHidesItsSelectorVariantAndValue) {
  struct Case {
    const char* name;
    int16_t evt, x30;
    int group;
    std::vector<int> hidden;
  };
  const std::vector<Case> cases = {
      {"TAC", 0, 0, 1, {MAIN_TAC_SEL, MAIN_TAC_VAL}},
      {"CFD of the others", 0, 0, 2, {MAIN_CFD_SEL, MAIN_CFD_VAL}},
      {"CFD of EVT modules", 136, 0, 2, {MAIN_CFD_EVT_SEL, MAIN_CFD_VAL}},
      {"CFD of x30 modules", 0, 1, 2, {MAIN_CFD_X30_SEL, MAIN_CFD_VAL}},
      {"SYNC of the others", 0, 0, 4, {MAIN_SYNC_SEL, MAIN_SYNC_VAL}},
      {"SYNC of EVT modules", 136, 0, 4, {MAIN_SYNC_X30_SEL, MAIN_SYNC_VAL}},
      {"SYNC of x30 modules", 0, 1, 4, {MAIN_SYNC_X30_SEL, MAIN_SYNC_VAL}},
      {"no such group", 0, 0, 3, {}},
  };
  const std::vector<int> all = {MAIN_TAC_SEL,     MAIN_TAC_VAL,  MAIN_CFD_EVT_SEL,
                                MAIN_CFD_X30_SEL, MAIN_CFD_SEL,  MAIN_CFD_VAL,
                                MAIN_SYNC_X30_SEL, MAIN_SYNC_SEL, MAIN_SYNC_VAL};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All variants are made visible, even those that do not fit the case's modules. That way
    // hiding the wrong selector, or one too many, shows up in the check over the whole list.
    for (const int ctrl : all) ASSERT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, ctrl, ui::kAttrVisible, 1), 0);
    tpxm::evt_module = c.evt;
    tpxm::tpx_x30 = c.x30;
    tpxm::show_main_panel_group(0, c.group);
    for (const int ctrl : all) {
      const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), ctrl) != c.hidden.end();
      EXPECT_EQ(visible(ctrl), !hidden) << ctrl;
    }
    // Showing the group must undo exactly what hiding it did; since the other controls were not
    // touched, the whole list is visible again.
    tpxm::show_main_panel_group(1, c.group);
    for (const int ctrl : all) EXPECT_TRUE(visible(ctrl)) << ctrl;
  }
}

}  // namespace
