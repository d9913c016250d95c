// The load action on a TPX-112 system (slot 0, 16 blocks of 8 points): which checks and
// warnings a chosen file meets, how the operator's answers end or continue it, which reader
// calls follow, where the blocks go and what the end reports.
#include "app/datafiles/load_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_state.h"
#include "app/datadisplay/rate_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_panel.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/load_panel.h"
#include "app/datafiles/load_selection.h"
#include "app/datafiles/panel_shared_state.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_setter.h"
#include "app/scanner/scan_controller_library.h"
#include "app/scanner/scanner_device.h"
#include "app/scanner/scanner_records.h"
#include "app/scanner/step_device.h"
#include "mtr/mtr_capi.h"
#include "app/shell/panel_handles.h"
#include "app/shell/startup.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/mtr_config.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// One call of the installed file reader as the load action made it, without the file name. The
// defaulted comparison lets a row compare the whole sequence of calls with one EXPECT_EQ, so order
// and number count as well as the arguments.
struct Read {
  int kind, load_part, setup_part;
  bool operator==(const Read&) const = default;
};
// Shared by record_read and the test bodies. start_case empties it, so a second load_action within
// one case adds to the calls of the first.
std::vector<Read> reads;
// The answer of record_read to each call. A negative value makes both passes of a load fail, not
// just the first.
int read_result = 0;

// Stands in for the real reader and leaves the program's data alone. Whatever a test finds changed
// after a load was therefore changed by the load action, or set by the test beforehand.
int record_read(int kind, const char*, int load_part, int setup_part) {
  reads.push_back({kind, load_part, setup_part});
  return read_result;
}

// The expected calls. The rows expect kind 16 when load_setup_file is set and 32 for a data file.
// The last argument is 0 just for chosen blocks, the one kind of load that leaves the setup
// untouched.
const Read kSetupPass{16, 3, 1};
const Read kDataWithBlocks{32, 4, 1};
const Read kDataSetupPass{32, 3, 1};
const Read kChosenBlocks{32, 4, 0};

// Popup buttons are numbered from 1 in the order shown. The third one exists while a file view is
// in progress.
constexpr int kContinue = 1, kCancel = 2, kStopFileView = 3;

// These texts are compared as prefixes from the first character on, so the leading blanks of some
// of them belong to the check. What follows the prefix, such as numbers, is not compared.
const char kUnsavedSetup[] = "Loading setup can destroy not saved measurement results !";
const char kUnsavedData[] = "Loading data will destroy not saved measurement results !";
const char kNoneFits[] = "No blocks which fit to TPX memory !";
const char kNotEverything[] = "Cannot load everything - file contains blocks which don't fit to TPX memory !";
const char kTooMany[] = "Cannot load all blocks - file contains more blocks than TPX memory !";
const char kMultiModule[] =
    "File contains blocks created in multi-module system - blocks may overlap or don't fit to TPX memory !";
const char kAdcChange[] = "                ADC resolution will change.";
const char kConversion[] =
    "           Data conversion is needed !\nYou try to load data  which were measured with 12 bits ADC";

// The inspected file's blocks: `entries`, of individual lengths when `lengths` is given.
void file_blocks(std::vector<uint32_t> entries, std::vector<uint32_t> lengths = {}) {
  // The upper byte of an entry is the module and the rest the block number, counted from 1.
  // 0x01000002 is block 2 of module 1, and a plain 2 is block 2 of module 0.
  file_block = entries;
  file_total = static_cast<int32_t>(entries.size());
  // The flag and the list of lengths have to agree: without lengths the flag is 0 and each block
  // has the standard length.
  long_bl_in_file = lengths.empty() ? 0 : 1;
  file_bl_length = lengths;
  file_bl_type.assign(entries.size(), 1);
  // Set on each call, so a row that needs a file of several modules must change file_mod_no after
  // calling file_blocks.
  file_mod_no = 1;
}

// One load with everything it should cause. arrange runs after start_case and changes just what
// differs from the default file. A popup for which no answer is queued takes its default button,
// which the row "nothing fits, Cancel is the default" relies on.
struct Case {
  const char* name;
  std::function<void()> arrange;
  std::vector<int> answers;
  std::vector<std::string> popups;   // each shown text starts with the one given
  std::vector<Read> reads;
};

// Fixture that installs the recording reader and the report hook around each load and keeps apart
// the popups of the rows that share one test. A row that loads calls start_case after its
// FreshProgram, then makes its own changes, then calls load_action.
class LoadAction : public WriterTest {
 protected:
  // The base class goes first, because the values below replace or extend what it sets up. Rows
  // depend on these defaults: unchanged, they give a load without any popup.
  void start_case() override {
    WriterTest::start_case();
    // The log has to be empty at the start of a row, since tests compare the complete list of
    // calls or count the reports in it.
    reset_display_calls();
    reads.clear();
    read_result = 0;
    (void)set_load_reader(&record_read);
    (void)set_load_rebuild([](int) {});
    // the file view's report, as the load action makes it
    (void)set_fview_call_hook([](int control, int event, int e1) {
      // The report goes into the same log as the display calls, so tests can look it up by name.
      // Arguments 0, 1002 and 4 appear there as "FviewCtrlCallback(0,1002,4)".
      log_display_call("FviewCtrlCallback", {long{control}, long{event}, long{e1}});
      return true;
    });
    // a data file of three standard blocks of module 0, written by this module type
    load_allowed = 1;
    // By default a data file is loaded in mode 0, that is its blocks together with its setup,
    // which gives two reader calls.
    load_setup_file = 0;
    load_mode = 0;
    setup_file_name = "/d/s.set";
    // The capitals matter: after a load data_name holds this name in lower case while setup_name
    // keeps it as written, and ALoadedFileBecomesTheLastLoadedOne checks both.
    data_file_name = "/d/Data.WFX";
    file_mod_type = 112;
    file_mod_name = "TPX-112";
    // Equal to the resolution of the modules, so neither the resolution warning nor the conversion
    // warning comes up unless a row changes it.
    file_adc_res = kWPoints;
    max_file_block_no = kWBlocks;
    // Short enough to raise no warning about the description block. The row with 600 goes beyond
    // the limit.
    meas_hdr_length = 512;
    file_blocks({1, 2, 3});
  }
  // The hooks are taken out before the base class clears up, so its clean-up and later tests do
  // not run into the doubles of this fixture.
  void TearDown() override {
    (void)set_load_reader(nullptr);
    (void)set_load_rebuild(nullptr);
    (void)set_fview_call_hook(nullptr);
    // A file view that was not stopped leaves this at 1 after the load, so it has to be cleared
    // here for the tests that follow.
    fileview_in_progress = 0;
    WriterTest::TearDown();
  }

  // The popups shown since the case began (the responder keeps those of the whole test).
  void begin_case() { shown_before = responder.shown().size(); }
  // Skips the popups counted by begin_case. Where begin_case was not called the count is 0 and all
  // popups of the test are returned.
  std::vector<plat::ui::PopupRequest> case_popups() const {
    return {responder.shown().begin() + static_cast<std::ptrdiff_t>(shown_before), responder.shown().end()};
  }
  std::vector<std::string> popup_texts() const {
    std::vector<std::string> t;
    for (const auto& p : case_popups()) t.push_back(p.text);
    return t;
  }
  size_t shown_before = 0;
  static const std::vector<Case>& cases();

  // The kind of file and what of it is loaded; in load_mode 1 the file's first block is chosen.
  static void choose(int setup_file, int mode) {
    // Must run after start_case, which would put both values back to their defaults.
    load_setup_file = setup_file;
    load_mode = mode;
    if (mode == 1) {
      // One destination for each of the three blocks in the file. The first goes to memory block
      // 1, the zeros leave the other two out, and load_total is the number of destinations that
      // are not zero, here 1.
      mem_block = {1, 0, 0};
      load_total = 1;
    }
  }
};

const std::vector<Case>& LoadAction::cases() {
  // Built once, at the first call. The lambdas capture nothing and act on the program's state when
  // their row runs, so the table does not depend on a particular test object.
  static const std::vector<Case> c = {
      {"setup file read twice", [] { load_setup_file = 1; }, {}, {}, {kSetupPass, kSetupPass}},
      {"setup over unsaved data, Cancel",
       [] {
         load_setup_file = 1;
         // Slot 0, description 1, first block 0, one block. A description that is not saved is
         // enough for the warning before a setup is loaded.
         description(0, 1, 0, 1);
       },
       {kCancel}, {kUnsavedSetup}, {}},
      {"setup over unsaved data, Continue",
       [] {
         load_setup_file = 1;
         description(0, 1, 0, 1);
       },
       {kContinue}, {kUnsavedSetup}, {kSetupPass, kSetupPass}},
      {"data file, mode 0", [] {}, {}, {}, {kDataWithBlocks, kDataSetupPass}},
      {"data file, mode 1",
       [] {
         // Destinations must be there before a load in mode 1. The setup part is skipped, so there
         // is a single reader call instead of two.
         load_mode = 1;
         mem_block = {1, 0, 0};
         load_total = 1;
       },
       {}, {}, {kChosenBlocks}},
      {"data file, mode 2", [] { load_mode = 2; }, {}, {}, {kDataSetupPass, kDataSetupPass}},
      {"EVT file on TPX modules",
       [] { file_mod_type = 121; }, {},
       {" The file was created in EVT-121 mode - cannot be loaded to TPX module"}, {}},
      {"TPX setup on EVT modules",
       [] {
         load_setup_file = 1;
         // The file stays of type 112 from start_case. The refusal depends on the modules being
         // EVT ones and applies to a setup file as well.
         module_type = evt_module = 136;
       },
       {}, {"The file was created in TPX-112 mode - cannot be loaded to EVT-136 module"}, {}},
      {"other module type, Yes",
       [] {
         file_mod_type = 130;
         file_mod_name = "TPXK-130";
       },
       {1}, {"The file was created in TPX-130 mode - load nevertheless ?"},
       {kDataWithBlocks, kDataSetupPass}},
      {"other module type, No",
       [] {
         file_mod_type = 130;
         file_mod_name = "TPX-130";
       },
       {2}, {"The file was created in TPX-130 mode - load nevertheless ?"}, {}},
      {"FIFO-image file on a module without scanning, Continue does not help",
       [] { fcs_data_file = 2, fifo_image_file = 1; }, {kContinue},
       {"Cannot load data from FIFO_IMAGE measurement in 112 mode"}, {}},
      {"FCS file on a module without FIFO mode",
       [] { fcs_data_file = 2; }, {kContinue}, {"Cannot load FCS data from FIFO measurement in 112 mode"}, {}},
      {"moments file on another type", [] { mom_data_file = 1; }, {kContinue},
       {"Cannot load MOMENTS data in 112 mode"}, {}},
      {"moments file, warnings suppressed",
       [] {
         // The file type differs from the module type, which would normally bring up the "load
         // nevertheless" question. With warnings suppressed the load goes through without any
         // popup.
         mom_data_file = 1;
         file_mod_type = 130;
         supress_warnings = 1;
       },
       {}, {}, {kDataWithBlocks, kDataSetupPass}},
      {"mode 0, 4096 points on 8, Cancel", [] { file_adc_res = 4096; }, {kCancel}, {kAdcChange}, {}},
      {"mode 0, 4096 points on 8, Continue", [] { file_adc_res = 4096; }, {kContinue}, {kAdcChange},
       {kDataWithBlocks, kDataSetupPass}},
      {"mode 1, 4096 points: conversion in 12 bits",
       [] {
         // 4096 points are 2 to the power of 12, hence the 12 bits in the text. Mode 1 keeps the
         // present setup, so the data must be converted, whereas modes 0 and 2 take the file's
         // setup and warn of a changed resolution.
         file_adc_res = 4096;
         load_mode = 1;
         mem_block = {1, 0, 0};
         load_total = 1;
       },
       {kContinue}, {kConversion}, {kChosenBlocks}},
      {"mode 2, another resolution", [] { file_adc_res = 4096, load_mode = 2; }, {kCancel},
       {kAdcChange}, {}},
      {"data over unsaved blocks, Cancel",
       [] {
         measured_block(0, 1, 1);
         description(0, 1, 1, 1);
       },
       {kCancel},
       {kUnsavedData}, {}},
      {"data over unsaved descriptions, range ties",
       [] {
         // No measured block is arranged here, so the warning comes from the description alone. It
         // covers three blocks from 2 on, which the file's blocks 1 to 3 overlap just in part, and
         // that suffices.
         can_use_binfo = 0;
         description(0, 1, 2, 3);
       },
       {kContinue}, {kUnsavedData}, {kDataWithBlocks, kDataSetupPass}},
      {"unsaved data elsewhere do not warn",
       [] {
         // Block 9 lies outside the range the file would overwrite, so unsaved results there are
         // not at risk and no popup may appear.
         measured_block(0, 9, 1);
         description(0, 1, 9, 1);
       },
       {}, {},
       {kDataWithBlocks, kDataSetupPass}},
      {"nothing fits, Cancel is the default", [] { file_blocks({17, 18}); }, {}, {kNoneFits}, {}},
      {"nothing fits, Continue loads the setup", [] { file_blocks({17, 18}); }, {kContinue},
       {kNoneFits}, {kDataWithBlocks, kDataSetupPass}},
      {"more blocks than memory",
       [] { file_blocks(std::vector<uint32_t>(17, 1)); }, {kContinue}, {kTooMany},
       {kDataWithBlocks, kDataSetupPass}},
      {"multi-module file on one module",
       [] {
         // Block 1 of module 0 and block 2 of module 1. Both block numbers would fit, so the one
         // warning expected is the one about modules.
         file_blocks({1, 0x01000002});
         file_mod_no = 2;
       },
       {kContinue}, {kMultiModule}, {kDataWithBlocks, kDataSetupPass}},
      {"a block that ends beyond the memory", [] { file_blocks({1, 15}, {8, 32}); }, {kContinue},
       {kNotEverything}, {kDataWithBlocks, kDataSetupPass}},
      {"a long description block", [] { meas_hdr_length = 600; }, {kCancel},
       {"Block Info in the file longer than current size !\nProbably file created in a newer software"}, {}},
      {"simulated data", [] { data_warning = 0x100; }, {kContinue},
       {"Loaded data blocks contain simulated or calculated data"}, {kDataWithBlocks, kDataSetupPass}},
  };
  return c;
}

// Runs each row of cases() as a load of its own and compares popups, reader calls and what is left
// over afterwards.
TEST_F(LoadAction, ChecksWarningsAndReaderCalls) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // start_case comes after this in each row, so the defaults are set on the state it leaves. The
    // object lives until the end of the row, beyond the last check.
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    // The responder still holds the popups of the rows before, so the count has to be taken before
    // this row's load.
    begin_case();
    c.arrange();
    // Answers are queued before the load because load_action asks and goes on within the one call.
    for (int a : c.answers) responder.answer(a);
    load_action(0);
    const std::vector<std::string> shown = popup_texts();
    // A mismatch does not end the row: the reader calls are still compared, and the loop below
    // stops at the shorter list so that it stays in range. The last popup is printed just if there
    // is one.
    EXPECT_EQ(shown.size(), c.popups.size()) << (shown.empty() ? "" : shown.back());
    // rfind with start position 0 can match at the very beginning alone, which makes this a
    // "starts with" test.
    for (size_t i = 0; i < std::min(shown.size(), c.popups.size()); ++i) EXPECT_EQ(shown[i].rfind(c.popups[i], 0), 0u) << shown[i];
    EXPECT_EQ(reads, c.reads);
    // An answer left over means that an expected popup did not ask. It would also be taken by the
    // first popup of the next row.
    EXPECT_EQ(responder.pending_answers(), 0u);
    // The command mark has to be cleared on refused and cancelled loads too, otherwise the next
    // load would be taken for that command.
    EXPECT_EQ(was_cmd_load_file, 0);
  }
}

// No answer is queued, so the popup closes with its default. Block 17 is the first number beyond
// the 16 blocks of the module.
TEST_F(LoadAction, NothingFitsPutsEnterEscapeAndFocusOnCancel) {
  file_blocks({17});
  load_action(0);
  ASSERT_EQ(responder.shown().size(), 1u);
  const auto& p = responder.shown()[0];
  EXPECT_EQ(p.title, "Warning");
  EXPECT_EQ(p.buttons, (std::vector<std::string>{"Continue", "Cancel"}));
  // Counted from 1, button 2 is Cancel. Enter therefore ends the load instead of going on without
  // any data block that fits.
  EXPECT_EQ(p.focus_button, 2);
  EXPECT_EQ(p.enter_button, 2);
  EXPECT_EQ(p.escape_button, 2);
  EXPECT_EQ(load_problems, 11);
}

// slots lists the modules in use. expected has one destination per file entry, coded like the
// entries, with 0 for a block that is left out.
struct DestCase {
  const char* name;
  std::vector<int> slots;
  std::vector<uint32_t> entries, lengths;
  std::vector<uint32_t> expected;
  int problems;
};

// Destinations are worked out by load_action itself in mode 0. With 16 blocks of 8 points, a block
// of 32 points that starts at 14 needs blocks 14 to 17. It keeps its destination because its start
// fits, but the problem is still reported.
TEST_F(LoadAction, DefaultDestinations) {
  const std::vector<DestCase> cases = {
      {"one module: every block to the current module", {0}, {1, 0x01000002}, {}, {1, 2}, 0},
      {"two modules: each to its own", {0, 1}, {1, 0x01000002}, {}, {1, 0x01000002}, 0},
      {"two modules: a block of a module not in use is left out", {0, 1}, {1, 0x02000002}, {}, {1, 0}, 0},
      {"one-module file of a module not in use, individual lengths: to the current module",
       {0, 1}, {0x02000001, 0x02000003}, {8, 16}, {1, 3}, 0},
      {"standard lengths: the same blocks are left out", {0, 1}, {0x02000001, 0x02000003}, {}, {0, 0}, 0},
      {"block numbers beyond the memory", {0}, {16, 17}, {}, {16, 0}, 11},
      {"a block that starts inside and ends outside is taken", {0}, {14}, {32}, {14}, 11},
  };
  for (const DestCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    // Clears the modules that start_case left active, so that exactly the slots of the row are in
    // use.
    mod_active.fill(0);
    for (int s : c.slots) mod_active[static_cast<size_t>(s)] = 1;
    file_blocks(c.entries, c.lengths);
    // Several rows would otherwise stop at a warning whose default is Cancel. Destinations and
    // load_problems are worked out all the same.
    supress_warnings = 1;
    load_action(0);
    EXPECT_EQ(mem_block, c.expected);
    // Just the low four bits are compared. Higher bits may be set without failing the row.
    EXPECT_EQ(load_problems & 0xF, c.problems);
    int n = 0;
    // load_total has to count the blocks really taken: {16, 0} gives 1 and {0, 0} gives 0.
    for (uint32_t d : c.expected) n += d != 0 ? 1 : 0;
    EXPECT_EQ(load_total, n);
  }
}

TEST_F(LoadAction, ALoadedFileBecomesTheLastLoadedOne) {
  info_texts[5] = {'A', 'n', 'n'};
  // Another window is made active first, so that the return to the main graph can be seen.
  active_gr = active_wnd = &grdata[3];
  load_action(0);
  EXPECT_EQ(active_gr, &grdata[0]);
  EXPECT_EQ(active_wnd, &grdata[0]);
  EXPECT_EQ(measure_data_available, 1);
  // The two names differ in case although both come from data_file_name, and setup_name does not
  // take the setup file name set in start_case.
  EXPECT_EQ(data_name, "/d/data.wfx");
  EXPECT_EQ(setup_name, "/d/Data.WFX");
  EXPECT_EQ(std::string(loaded_info_texts[5].data()), "Ann");
  EXPECT_EQ(file_loaded_in_run, 1);
}

// Data, names and texts are handed over after a successful read. The texts and names get different
// old and new values, so a copy made too early would show.
TEST_F(LoadAction, AFailedReadLeavesTheDataAndTheLastLoadedFileAsTheyWere) {
  loaded_info_texts[5] = {'O', 'l', 'd'};
  info_texts[5] = {'N', 'e', 'w'};
  data_name = "/d/before.wfx";
  read_result = -1;
  load_action(0);
  // The second pass is made even though the first one failed.
  EXPECT_EQ(reads.size(), 2u);
  EXPECT_EQ(measure_data_available, 0);
  EXPECT_EQ(data_name, "/d/before.wfx");
  EXPECT_EQ(std::string(loaded_info_texts[5].data()), "Old");
  EXPECT_EQ(file_loaded_in_run, 0);
}

// The file view waits for one report per load, whether the load succeeded, was refused or was not
// allowed at all. A missing report would leave it hanging and a second one would move it on twice.
TEST_F(LoadAction, AFileViewLoadReportsOnEveryPath) {
  struct FvCase {
    const char* name;
    std::function<void()> arrange;
    std::vector<int> answers;
    size_t reads;
    // Just the answer Stop File View ends the view. A refused file leaves it in progress, so it
    // can go on to another file.
    int in_progress_after;
  };
  const std::vector<FvCase> cases = {
      {"loaded", [] {}, {}, 2, 1},
      {"loading not allowed", [] { load_allowed = 0; }, {}, 0, 1},
      {"refused file", [] { file_mod_type = 121; }, {}, 0, 1},
      {"warning answered Stop File View", [] { file_blocks({17}); }, {kStopFileView}, 0, 0},
      {"question answered Stop File View", [] { file_mod_type = 130; }, {kStopFileView}, 0, 0},
  };
  for (const FvCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    begin_case();
    fileview_in_progress = 1;
    // Set after start_case, together with fileview_in_progress, to make the load look as if the
    // file view had started it.
    was_cmd_load_file = kCmdLoadFileView;
    c.arrange();
    for (int a : c.answers) responder.answer(a);
    load_action(0);
    EXPECT_EQ(reads.size(), c.reads);
    EXPECT_EQ(fileview_in_progress, c.in_progress_after);
    int reports = 0;
    for (const std::string& call : display_calls.log) {
      if (call.rfind("FviewCtrlCallback", 0) != 0) continue;
      EXPECT_EQ(call, "FviewCtrlCallback(0,1002,4)");
      ++reports;
    }
    EXPECT_EQ(reports, 1);
    for (const auto& p : case_popups()) {
      // A popup with a single button is a plain message. One that offers a choice must have the
      // stop button as its last, which fits its number 3.
      if (p.buttons.size() > 1) {
        EXPECT_EQ(p.buttons.back(), "Stop File View");
      }
    }
    EXPECT_EQ(was_cmd_load_file, 0);
  }
}

TEST_F(LoadAction, APredefinedSetupLoadIsReportedLoaded) {
  load_mode = 2;
  was_cmd_load_file = 2;
  set_loaded_no = 3;
  load_action(0);
  // Checked before the second load, whose calls would be added to the same list.
  EXPECT_EQ(reads.size(), 2u);
  EXPECT_EQ(set_loaded_no, 3);   // the setups panel marks its own entry
  // any other load forgets which predefined setup is in force
  was_cmd_load_file = 0;
  // The state is not set up afresh, so the command mark is the one thing that differs from the
  // first load.
  load_action(0);
  EXPECT_EQ(set_loaded_no, -1);
}

// The lookup takes an inclusive range of blocks and finds a description as soon as one block is
// shared. Range 0 to 4 meets 4 to 6 in block 4 alone and counts, 0 to 3 misses it by one, and 7 to
// 12 meets just the saved description.
TEST_F(LoadAction, UnsavedDescriptionLookup) {
  struct LookupCase {
    int32_t first, last;
    int expected;
  };
  // description 1: blocks 4..6, not saved; description 2: blocks 10..11, saved
  description(0, 1, 4, 3);
  description(0, 2, 10, 2);
  // Saved descriptions must be passed over, so this one may not be found even by the range 10 to
  // 11 that matches it exactly.
  m_minfo[0][2].not_saved = 0;
  const std::vector<LookupCase> cases = {
      {0, 3, 0}, {0, 4, 1}, {4, 4, 1}, {5, 9, 1}, {6, 6, 1}, {7, 12, 0}, {10, 11, 0},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
    EXPECT_EQ(find_unsaved_meas_info(c.first, c.last, 0), c.expected);
  }
  // Slots without descriptions give 0, also for a slot number the arranged system does not use.
  EXPECT_EQ(find_unsaved_meas_info(0, 20, 1), 0);
  EXPECT_EQ(find_unsaved_meas_info(0, 20, 7), 0);
}

// The display calls logged whose name is one of `names`, in order.
std::vector<std::string> calls_of(std::initializer_list<const char*> names) {
  // The opening bracket is part of the prefix, so a name does not match a longer one that begins
  // with it. The outer loop runs over the log, which keeps the order of the calls whatever the
  // order of the names.
  std::vector<std::string> out;
  for (const std::string& c : display_calls.log)
    for (const char* n : names)
      if (c.rfind(std::string(n) + "(", 0) == 0) out.push_back(c);
  return out;
}

// The first row meets all four conditions and each of the others breaks a single one, so a
// condition dropped from the check makes exactly its row fail.
TEST_F(LoadAction, TheScannerLimitsAreCheckedOnlyOnAControllerInHardware) {
  struct ScanCase {
    const char* name;
    int active, hw, controllers, mode;
    bool checked;
  };
  const std::vector<ScanCase> cases = {
      {"scanner used on hardware", 1, 1, 1, 0, true},
      {"scanner switched off", 0, 1, 1, 0, false},
      {"simulated modules", 1, 0, 1, 0, false},
      {"no controller active", 1, 1, 0, 0, false},
      {"controller library simulated", 1, 1, 1, 360, false},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    load_setup_file = 1;
    RSXpar.use_scanner = static_cast<int16_t>(c.active);
    // 0.004 is above the limit of 0.003 set below and must be reported, while the zoom of 2.5 is
    // within its limit of 10 and must not be.
    RSXpar.rsx.line_time = 0.004f;
    RSXpar.rsx.zoom_factor = 2.5f;
    hardware = c.hw;
    no_of_active_rsx = c.controllers;
    rsx_lib.rsx_hardware = static_cast<int16_t>(c.mode);
    rsx_adjpar.max_line_time = 0.003;   // the setup's line time is beyond the controller's
    rsx_adjpar.max_zoom = 10;
    begin_case();
    load_action(0);
    EXPECT_EQ(no_of_active_rsx, c.controllers);   // no scanner window yet: the device as it was
    std::vector<std::string> warnings;
    for (const auto& p : case_popups())
      if (p.title == "Warning") warnings.push_back(p.text);
    // Here the whole text is compared, not a prefix, and further warnings would fail the row.
    // Popups with another title are ignored.
    std::vector<std::string> want;
    if (c.checked) want.push_back("RSX Line Time   parameter  from the file was limited to RSX EEPROM limit ");
    EXPECT_EQ(warnings, want);
    // Put back before fresh_row is destroyed at the end of the row, so the clean-up runs without
    // hardware.
    hardware = 0;
  }
}

// After a load the controller has to match the stepping parameter of the setup: initialised when
// it is on, released when it is off. The 3D windows are checked again when that changed something,
// in either direction.
TEST_F(LoadAction, TheSteppingDeviceFollowsTheLoadedSetup) {
  struct StepCase {
    const char* name;
    int stepping, was_used;
    bool held_after;    // the controller is initialised after the load
    bool reinitialised; // the 3D windows re-derive the stepping axis
  };
  const std::vector<StepCase> cases = {
      {"stepping on: initialised from its file", 1, 0, true, true},
      {"stepping off after a device was used: released", 0, 1, false, true},
      {"stepping off, no device before", 0, 0, false, false},
  };
  // The directory holds the configuration file that the rows initialise from, so it has to outlive
  // the loop.
  const qd_test::TempDir dir;
  const std::string cfg = tpxm_test::write_mtr_config(dir);
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    load_setup_file = 1;
    ASSERT_EQ(set_parameter(syst_params, SP_EXTST, value_of(int32_t{c.stepping})), 0);
    parameter_value file{};
    // One byte less than the field is copied, which leaves the last one for the terminating zero.
    std::strncpy(file.s, cfg.c_str(), sizeof file.s - 1);
    ASSERT_EQ(set_parameter(prog_params, PR_MTR_FN, file), 0);
    if (c.was_used != 0) {
      // Really initialised, not just marked as used, so the load has a device to release.
      ASSERT_EQ(MTR_init(cfg.c_str()), 0);
    }
    mtr_was_used = c.was_used;
    load_action(0);
    EXPECT_EQ(mtrdata.init_marker == MTR_INIT_MARKER, c.held_after);
    EXPECT_EQ(mtr_was_used, c.held_after ? 1 : 0);
    // The parameter itself must survive: neither initialising nor releasing the device may switch
    // stepping on or off.
    EXPECT_EQ(read_parameter(syst_params, SP_EXTST).i, c.stepping);
    EXPECT_EQ(calls_of({"check_all_measure_mode"}),
              c.reinitialised ? std::vector<std::string>{"check_all_measure_mode()"}
                              : std::vector<std::string>{});
    EXPECT_EQ(can_init_mtr, 1);
  }
}

// Loads that bring a setup reset page, zoom and 3D index and close windows the parameters have
// switched off. Loading chosen blocks keeps the windows as the user left them.
TEST_F(LoadAction, TheGraphWindowsFollowTheLoadedSetup) {
  struct WndCase {
    const char* name;
    int setup_file, mode;
    bool follow;
  };
  const std::vector<WndCase> cases = {
      {"setup file", 1, 0, true},
      {"data file with its blocks", 0, 0, true},
      {"setup of a data file", 0, 2, true},
      {"chosen blocks only", 0, 1, false},
  };
  for (const WndCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    choose(c.setup_file, c.mode);
    meas_page = 3;
    graph_window& main = grdata[kMainGraph];
    // Values that differ from what the load should set, so that each reset is visible.
    main.disp_page = 1;
    main.zoom = 2;
    main.disp3d_index = 5;
    main.bank = 1;
    // the FCS and FILDA windows have plot controls, the FIDA window has none
    grdata[3].panel = 41, grdata[3].graph_ctrl = 2;
    // Panel and control numbers just have to be there: they make these two windows ones with plots
    // to clear.
    grdata[5].panel = 43, grdata[5].graph_ctrl = 2;
    // W2 is open but switched off in its parameters
    graph_window& w2 = grdata[kFirstGraphWindow];
    w2.open = 1;
    w2.zoom = 3;
    w2.trace3d_valid = 1;
    // Has to be called before the load, or the deleted plots and cleared traces would not be
    // recorded.
    tpxm_test::watch_plots();
    load_action(0);
    const std::vector<std::string> calls = calls_of({"update_all_3dtraces"});
    if (c.follow) {
      // The main graph takes over meas_page, which was set to 3 above.
      EXPECT_EQ(main.disp_page, 3);
      EXPECT_EQ(main.zoom, 0);
      EXPECT_EQ(main.disp3d_index, 0);
      EXPECT_EQ(w2.open, 0);  // the loaded parameters close it
      EXPECT_EQ(w2.zoom, 0);
      EXPECT_EQ(calls, (std::vector<std::string>{"update_all_3dtraces(0,0)", "update_all_3dtraces(2,1)"}));
      // The windows with plot controls, FCS and FILDA, are cleared for the loaded data.
      EXPECT_EQ(tpxm_test::hst_plots_deleted(), (std::vector<int>{2, 4}));
      EXPECT_EQ(tpxm_test::hst_traces_cleared(), (std::vector<int>{2, 4}));
    } else {
      EXPECT_EQ(main.disp_page, 1);
      EXPECT_EQ(main.zoom, 2);
      EXPECT_EQ(w2.open, 1);
      EXPECT_EQ(w2.zoom, 3);
      EXPECT_TRUE(calls.empty());
      // New blocks make the old 3D traces out of date even when the layout stays, so they must be
      // marked for recomputation. Plots are not deleted.
      EXPECT_TRUE(tpxm_test::windows_3d_invalidated());
      EXPECT_TRUE(tpxm_test::hst_plots_deleted().empty());
    }
  }
}

// Separates what depends on a successful read of data from what does not. Loading just the setup
// of a data file sets up no display, exactly like a failed read.
TEST_F(LoadAction, LoadedDataSetUpTheDisplays) {
  struct DispCase {
    const char* name;
    std::function<void()> arrange;
    int main_module;            // the main graph's module afterwards
    bool cursors_redone;        // 13 cursors, trace and cursor panel
    int generated;              // data3D_generated of slot 0, bank 0 afterwards
  };
  const std::vector<DispCase> cases = {
      {"2D display", [] {}, 1, false, 1},
      {"one 3D trace of a module not in use: the current module is shown",
       [] { disp3d = 1, no_of_active_3dtraces = 1; }, 0, false, 1},
      {"two 3D traces: the windows keep their module", [] { disp3d = 1, no_of_active_3dtraces = 2; }, 1,
       false, 1},
      {"cursors on", [] { grdata[kMainGraph].cursors_on = 1; }, 1, true, 1},
      {"hardware: nothing is marked generated", [] { hardware = 1; }, 1, false, 0},
      {"a failed read sets nothing up", [] { read_result = -1, grdata[kMainGraph].cursors_on = 1; }, 1,
       false, 0},
      {"setup of a data file", [] { load_mode = 2, grdata[kMainGraph].cursors_on = 1; }, 1, false, 0},
  };
  for (const DispCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    // The system has slot 0 alone, so module 1 is not in use. A single 3D trace of it would show
    // nothing new and falls back to the current module 0; otherwise the choice is kept.
    grdata[kMainGraph].module = 1;
    GRpar[0].module = 1;
    grdata[kMainGraph].cursor_reinit = 0;
    // A 3D trace that a recomputation takes along image rows.
    grdata[kMainGraph].style3d = &GRpar[0].style3d;
    grdata[kMainGraph].scale = &GRpar[0].disp1;
    GRpar[0].style3d.mode3d = 2;
    // -1 serves as a mark. A recomputation in this 3D mode sets it to 2, so the value tells later
    // whether one took place.
    grdata[kMainGraph].trace3d->x_source = -1;
    c.arrange();
    load_action(0);
    EXPECT_EQ(grdata[kMainGraph].module, c.main_module);
    EXPECT_EQ(GRpar[0].module, c.main_module);
    // Read from the program's state after the load, so that rows need no column of their own for
    // it.
    const bool loaded = read_result == 0 && load_mode != 2;
    EXPECT_EQ(grdata[kMainGraph].cursor_reinit, loaded ? 1 : 0);
    const std::vector<std::string> cursor_calls =
        calls_of({"set_number_of_cursors", "init_cur_panel"});
    const bool recomputed = grdata[kMainGraph].trace3d->x_source == 2;
    if (c.cursors_redone) {
      EXPECT_EQ(cursor_calls, (std::vector<std::string>{"set_number_of_cursors()", "init_cur_panel()"}));
      EXPECT_TRUE(recomputed);
    } else {
      // front() is evaluated just when the expectation fails, and then the list has an element.
      EXPECT_TRUE(cursor_calls.empty()) << cursor_calls.front();
      EXPECT_FALSE(recomputed);
    }
    EXPECT_EQ(data3D_generated[0][0], c.generated);
    hardware = 0;
  }
}

TEST_F(LoadAction, AFifoImageLoadShowsTheProgressBarInPlaceOfItsNeighbours) {
  struct ProgressCase {
    const char* name;
    int fifo_image;
  };
  // Static because the reader installed below is a lambda without captures and can reach the panel
  // and the list in no other way.
  static int panel = 0;
  struct Seen {
    int progress, select, page;
  };
  static std::vector<Seen> seen;
  const std::vector<ProgressCase> cases = {{"FIFO-image file", 1}, {"FCS file", 0}};
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    panel = plat::ui::load_panel(0, "tpx_meas.uir", LOAD);
    ASSERT_GT(panel, 0);
    // One neighbour starts visible and the other hidden, which tells restoring the earlier state
    // from simply showing both again.
    ASSERT_EQ(plat::ui::set_ctrl_attr(panel, LOAD_SELECT, plat::ui::kAttrVisible, 1), 0);
    ASSERT_EQ(plat::ui::set_ctrl_attr(panel, LOAD_PAGE, plat::ui::kAttrVisible, 0), 0);
    seen.clear();
    (void)set_load_reader([](int, const char*, int, int) {
      auto vis = [](int ctrl) {
        // Stays -1 if the attribute cannot be read, which none of the expected values matches.
        int v = -1;
        (void)plat::ui::get_ctrl_attr(panel, ctrl, plat::ui::kAttrVisible, &v);
        return v;
      };
      // The visibility has to be taken inside the reader, because after the load the bar is hidden
      // again.
      seen.push_back({vis(LOAD_PROGRESS), vis(LOAD_SELECT), vis(LOAD_PAGE)});
      return 0;
    });
    fcs_data_file = 2;
    fifo_image_file = c.fifo_image;
    // Without scanning and FIFO mode these files would be refused before any reader call, as the
    // table of cases() shows.
    scan_module = fifo_module = 1;
    load_action(panel);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
      EXPECT_EQ(s.progress, c.fifo_image);
      EXPECT_EQ(s.select, c.fifo_image != 0 ? 0 : 1);
      // The page control was hidden before the load and has to stay so during and after it.
      EXPECT_EQ(s.page, 0);
    }
    int progress = -1, select = -1, page = -1;
    (void)plat::ui::get_ctrl_attr(panel, LOAD_PROGRESS, plat::ui::kAttrVisible, &progress);
    (void)plat::ui::get_ctrl_attr(panel, LOAD_SELECT, plat::ui::kAttrVisible, &select);
    (void)plat::ui::get_ctrl_attr(panel, LOAD_PAGE, plat::ui::kAttrVisible, &page);
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(select, 1);
    EXPECT_EQ(page, 0);
    (void)plat::ui::discard_panel(panel);
    panel = 0;
  }
}

// Three conditions have to come together: a revision up to 810, a 3D display and a style other
// than curves. Each later row breaks one of them.
TEST_F(LoadAction, OldRevisionsSwitchTheAutomaticMaximumOnForA3DStyle) {
  struct AscaleCase {
    const char* name;
    int revision, display3d, style;
    int expected;
  };
  const std::vector<AscaleCase> cases = {
      {"revision 810, 3D intensity style", 810, 1, 1, 1},
      {"revision 811", 811, 1, 1, 0},
      {"2D display", 810, 0, 1, 0},
      {"curve style", 810, 1, 0, 0},
  };
  for (const AscaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    load_setup_file = 1;
    file_soft_revision = c.revision;
    disp3d = c.display3d;
    grdata[kMainGraph].style3d = &GRpar[0].style3d;
    GRpar[0].style3d.style = c.style;
    GRpar[0].style3d.ascale = 0;
    load_action(0);
    EXPECT_EQ(GRpar[0].style3d.ascale, c.expected);
    // The parameter set must agree with the window's own value, or the next use of the set would
    // undo the change.
    EXPECT_EQ(read_parameter(disp_params, DI_ASCALE).i, c.expected);
    // Takes back the pointer set above, so the window does not keep it into the clean-up of the
    // row.
    grdata[kMainGraph].style3d = nullptr;
  }
}

// These steps depend on the reader having been called, not on its success, so a failed read still
// takes over the displayed range.
TEST_F(LoadAction, StepsOfEveryLoadThatReachedTheReader) {
  struct ReachCase {
    const char* name;
    std::function<void()> arrange;
    int first, last;      // displayed points afterwards
    bool rates_reset;
  };
  // Revision 861 is the first whose range is used. For a file of another module type the whole
  // block is shown instead, with 8 points that is 0 to 7.
  const std::vector<ReachCase> cases = {
      {"revision 861, this module type: the file's range", [] { file_soft_revision = 861; }, 2, 5, true},
      {"revision 861, another type: the whole block",
       [] {
         file_soft_revision = 861;
         file_mod_type = 130;
         supress_warnings = 1;
       },
       0, kWPoints - 1, true},
      {"revision 860: the range stays", [] { file_soft_revision = 860; }, 1, 3, true},
      {"a failed read still takes the range",
       [] {
         file_soft_revision = 900;
         read_result = -1;
       },
       2, 5, true},
      {"setup file: the rates stay", [] { load_setup_file = 1; }, 1, 3, false},
      {"hardware: the rates stay", [] { hardware = 1; }, 1, 3, false},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    // Stands for the range the file would bring, since the reader double loads nothing. 2 to 5
    // differs from the present 1 to 3, so the rows can tell which one won.
    GRpar[0].disp1.x_first.set_count(2);
    GRpar[0].disp1.x_last.set_count(5);
    first_disp_point = 1;
    last_disp_point = 3;
    rates_stay_time = 7;
    rate_meas_no = {2, 3, 4, 5};
    c.arrange();
    load_action(0);
    EXPECT_EQ(first_disp_point, c.first);
    EXPECT_EQ(last_disp_point, c.last);
    EXPECT_EQ(rates_stay_time, c.rates_reset ? 0 : 7);
    // First and last entry are checked: -1 in both means the reset ran over the whole list.
    EXPECT_EQ(rate_meas_no[0], c.rates_reset ? -1 : 2);
    EXPECT_EQ(rate_meas_no[3], c.rates_reset ? -1 : 5);
    hardware = 0;
  }
}

// A refused file clears the mark as well, but a load that is not allowed ends before that step.
// With a conversion pending the mark stays and the results go to the current module.
TEST_F(LoadAction, TheCalculationErrorMarkIsClearedUnlessAConversionIsPending) {
  struct MarkCase {
    const char* name;
    std::function<void()> arrange;
    int mark_after;
    bool copied;
  };
  const std::vector<MarkCase> cases = {
      {"loaded", [] {}, 0, false},
      {"refused file", [] { file_mod_type = 121; }, 0, false},
      {"FCS conversion pending", [] { conv_and_load_fcs = 1; }, 1, true},
      {"loading not allowed", [] { load_allowed = 0; }, 1, false},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    was_calc_err = 1;
    // a conversion's results, which the module takes over only when they are pending
    FCSconv.calc_flags = 4;
    // An unusual value, so finding it in FCSmod proves that the conversion's results were copied.
    FCSconv.mt_clock = 4321;
    c.arrange();
    load_action(0);
    EXPECT_EQ(was_calc_err, c.mark_after);
    EXPECT_EQ(FCSmod[static_cast<size_t>(act_mod)].mt_clock == 4321u, c.copied);
    // The request holds for one load and must not be left for the next.
    EXPECT_EQ(conv_and_load_fcs, 0);
  }
}

// The message belongs to applying the setup, so loading chosen blocks alone does not show it even
// though the error is set.
TEST_F(LoadAction, AnFpgaConfigurationErrorIsShownAfterTheSetupWasApplied) {
  struct FpgaCase {
    const char* name;
    int setup_file, mode;
    bool shown;
  };
  const std::vector<FpgaCase> cases = {
      {"setup file", 1, 0, true}, {"data file", 0, 0, true}, {"chosen blocks only", 0, 1, false}};
  for (const FpgaCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    begin_case();
    choose(c.setup_file, c.mode);
    mode_err = 40;
    load_action(0);
    const std::vector<std::string> shown = popup_texts();
    if (c.shown) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], "Xilinx not configured - reduced TPX functionality");
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
}

}  // namespace
}  // namespace tpxm_test
