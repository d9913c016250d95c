// The load panel driven as the operator and the command-load sources drive it: files of one
// and more list pages, block choices and their destinations, the FIFO channel rules, Shift
// ranges, the four ways of choosing a file, command loads through the event loop, warnings and
// the panel's stored place.
#include "app/datafiles/load_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/file_view_state.h"
#include "app/datafiles/load_action.h"
#include "app/params/predefined_setups.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "tests/app/datafiles/container_builder.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Only the VERSION line can differ. data_file and setup_file use the default "1  900", while
// fcs_file passes "2  900" to get the newer FCS layout.
std::vector<std::string> info_lines(const char* version = "1  900") {
  return {"TITLE : t",         std::string("VERSION : ") + version, "REVISION : 3 bits ADC",
          "DATE : 2026-05-06", "TIME : 10:11:12",                   "AUTHOR : Ann",
          "COMPANY : Lab",     "CONTENTS : blocks"};
}

// What the Load button made the load action read: one entry per call of the reader, with the
// panel's state at that moment.
struct ReaderCall {
  int kind;
  std::string file;
  int load_part, setup_part;
  // Copies of the panel's globals, because the tests look at the entries after the event loop has
  // run. By then the panel may have changed them back: after a command load was_cmd_load_file
  // reads 0 again, while the entry still holds 1.
  int load_setup_file, load_mode, was_cmd_load_file;
};
// Lives at namespace scope because record_read captures nothing and needs a place to write to.
// SetUp empties it, so a test counts its own calls only.
std::vector<ReaderCall> reads;

// Stands in for the real reader: it reads nothing from the file and reports success with 0, so the
// panel goes through its whole Load sequence. The initialisers follow the field order of
// ReaderCall, and the last three are the globals, not parameters.
int record_read(int kind, const char* name, int load_part, int setup_part) {
  reads.push_back({kind, name, load_part, setup_part, load_setup_file, load_mode, was_cmd_load_file});
  return 0;
}

class LoadPanel : public WriterTest {
 protected:
  // Puts the panel, command, file and setup state back to the start before each test, then gives
  // the panel a known memory size and directory. Tests that need another limit or mode set it
  // after this and before open_on, since opening the panel takes the limits over.
  void SetUp() override {
    WriterTest::SetUp();
    (void)set_load_command_hook(nullptr);
    load_panel_reset();
    load_command_reset();
    file_info_reset();
    data_file_state_reset();
    predefined_setups_reset();
    reads.clear();
    (void)set_load_reader(&record_read);
    (void)set_load_rebuild([](int) {});
    // Large enough that files of up to four 1024-row pages have a destination for each block. Some
    // tests lower it to 16 to reach the limit with few blocks; bank_length keeps the value
    // computed here.
    max_block_no = 4096;
    bank_length = max_block_no * kWPoints;   // the memory the files' blocks are measured against
    max_fifo_rchan = 8;
    // The trailing slash matters: names and patterns are appended to data_dir without a separator,
    // here and in the paths the tests expect.
    data_dir = dir.path() + "/";
    setup_file_name = data_dir + "*.set";
    data_file_name = data_dir + "*.wfx";
  }
  void TearDown() override {
    (void)set_load_reader(nullptr);
    (void)set_load_rebuild(nullptr);
    load_panel_reset();
    load_command_reset();
    file_info_reset();
    WriterTest::TearDown();
  }

  // A data file of `n` 8-point blocks; entry k is entries[k] when given, else block k + 1 of
  // module 0.
  std::string data_file(const std::string& name, int n, std::vector<uint32_t> entries = {}) {
    // An entry holds the 0-based module from bit 24 up and the 1-based block number in the low
    // bits, so 1u << 24 | 1 is listed as "2_1". With n = 3 and entries {5} the file holds blocks
    // 5, 2 and 3; entries beyond n are ignored. Calling it again with the same name writes over
    // the file, which the focus test relies on.
    Container c;
    c.info = info_lines();
    c.setup = {"SP_MODE,I,0"};
    c.descriptions = {desc_of("TPX-112")};
    for (int k = 0; k < n; ++k)
      c.blocks.push_back({k < static_cast<int>(entries.size()) ? entries[static_cast<size_t>(k)]
                                                               : static_cast<uint32_t>(k + 1)});
    const std::string path = dir.file(name);
    write_container(path, c);
    return path;
  }
  // An FCS data file of the newer layout holding `entries`.
  std::string fcs_file(const std::string& name, std::vector<uint32_t> entries) {
    // The identifier, the version line, SP_MODE 5 and the mode in the description together make
    // the file one the panel reports as fcs_data_file 2. An entry packs the kind of curve at bit
    // 20, the 0-based first channel at bit 8 and the 1-based second or single channel in the low
    // byte.
    Container c;
    c.ident = fcs_data_identifier;
    c.info = info_lines("2  900");
    c.setup = {"SP_MODE,I,5"};
    c.descriptions = {desc_of("TPX-112", 5)};
    for (const uint32_t e : entries) c.blocks.push_back({e, 1, 0, 64});
    const std::string path = dir.file(name);
    write_container(path, c);
    return path;
  }
  std::string setup_file(const std::string& name) {
    // No descriptions and no blocks are added: with the setup identifier the container carries its
    // info and setup text only.
    Container c;
    c.ident = setup_identifier;
    c.info = info_lines();
    c.setup = {"SP_MODE,I,0"};
    const std::string path = dir.file(name);
    write_container(path, c);
    return path;
  }

  // Opens the panel as the operator does, on data file `path`.
  void open_on(const std::string& path) {
    data_file_name = path;
    InitLoadCallback(0, 0, nullptr, 0);
    // An ASSERT in a helper leaves the helper, not the test, so after a failure here the caller
    // goes on without a panel and its later checks fail too.
    ASSERT_GT(loadpnl_panel, 0);
  }
  // Reads the global at each call, so it stays right when a test resets the panel and opens it a
  // second time.
  int P() const { return loadpnl_panel; }
  int attr(int ctrl, int a) const {
    // Starts at a value that is neither 0 nor 1, so a read that fails cannot pass for a visible or
    // dimmed state.
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(P(), ctrl, a, &v), 0);
    return v;
  }
  int visible(int ctrl) const { return attr(ctrl, ui::kAttrVisible); }
  int dimmed(int ctrl) const { return attr(ctrl, ui::kAttrDimmed); }
  int ival(int ctrl) const {
    // A value no test expects, so a failed read shows up in the comparison as well.
    int v = -999;
    EXPECT_EQ(ui::get_ctrl_val(P(), ctrl, &v), 0);
    return v;
  }
  // The labels of the rows in list order. A count that cannot be read leaves n at 0 and gives an
  // empty vector, and the label string is made anew for each row so a failed read cannot repeat
  // the row before.
  std::vector<std::string> rows(int list) const {
    std::vector<std::string> out;
    int n = 0;
    (void)ui::get_num_list_items(P(), list, &n);
    for (int i = 0; i < n; ++i) {
      std::string l;
      (void)ui::get_label_from_index(P(), list, i, &l);
      out.push_back(l);
    }
    return out;
  }
  std::vector<std::string> info_box() const {
    std::vector<std::string> out;
    std::string l;
    // The number of lines is not asked for: reading goes on until the box refuses an index, which
    // marks its end.
    for (int i = 0; ui::get_text_box_line(P(), LOAD_INFO, i, &l) == 0; ++i) out.push_back(l);
    return out;
  }
  // Looks for the text inside single lines, so a message that the box breaks over two lines would
  // not be found.
  bool info_shows(const std::string& text) const {
    for (const std::string& l : info_box())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Value 1 of LOAD_WHAT becomes load_mode 1, in which the destination list decides what is
  // loaded. It checks only that the control could be operated; whether the panel accepted the
  // choice is for the test to check.
  void choose_blocks() { ASSERT_EQ(ui::operate_value(P(), LOAD_WHAT, 1), 0); }
  void select_row(int list, int row, bool shift = false) {
    // The list operation carries no modifier, so the key state is sent first through a pointer
    // event. It is sent without Shift as well, otherwise a Shift from an earlier call would still
    // be held.
    ASSERT_EQ(ui::operate_pointer(0, 0, false, shift ? ui::kKeyShift : 0), 0);
    ASSERT_EQ(ui::operate_index(P(), list, row), 0);
  }
  void commit(int ctrl) { ASSERT_EQ(ui::operate_commit(P(), ctrl), 0); }
  // n must not exceed the size of mem_block, since the end iterator is formed without a check.
  std::vector<uint32_t> dest(size_t n) const { return {mem_block.begin(), mem_block.begin() + static_cast<long>(n)}; }
};

TEST_F(LoadPanel, OnePageAllowsSelectionAtOnceAndMorePagesStartWithItOff) {
  // A page holds 1024 rows, so these two counts lie on either side of the limit. Page labels name
  // the full range: the second one ends at 2048 although the file has a single block there.
  const struct {
    int blocks;
    int select;
    std::vector<std::string> pages;
  } kCases[] = {{1024, 1, {}}, {1025, 0, {"1 .. 1024", "1025 .. 2048"}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.blocks);
    const std::string path = data_file("f" + std::to_string(c.blocks) + ".wfx", c.blocks);
    // The first case opens the panel; the second types its name into the open panel, so the change
    // from a one-page to a two-page file is covered too.
    if (P() <= 0) open_on(path);
    ASSERT_EQ(ui::operate_value(P(), LOAD_NAME, std::string("f") + std::to_string(c.blocks) + ".wfx"), 0);
    EXPECT_EQ(data_file_name, path);
    EXPECT_EQ(load_select, c.select);
    EXPECT_EQ(ival(LOAD_IN_FILE), c.blocks);
    EXPECT_EQ(visible(LOAD_SELECT), c.select == 0 ? 1 : 0);
    EXPECT_EQ(visible(LOAD_PAGE), c.select == 0 ? 1 : 0);
    EXPECT_EQ(rows(LOAD_PAGE), c.pages);
    EXPECT_EQ(dimmed(LOAD_FILE_BLOCKS), c.select == 0 ? 1 : 0);
    if (c.select == 0) {
      EXPECT_EQ(dimmed(LOAD_PAGE), 1);
    }
    // While selection is off the list stays empty, although LOAD_IN_FILE already shows the full
    // count.
    EXPECT_EQ(rows(LOAD_FILE_BLOCKS).size(), c.select == 0 ? 0u : 1024u);
    // The whole file is to be loaded at this point, so an empty list does not keep Load from being
    // available.
    EXPECT_EQ(dimmed(LOAD_LOAD), 0);
  }
}

TEST_F(LoadPanel, ARowOfTheSecondPageTogglesItsOwnEntry) {
  open_on(data_file("p.wfx", 2048));
  choose_blocks();
  // With two pages selection starts switched off, and the page list is dimmed until this is set.
  ASSERT_EQ(ui::operate_value(P(), LOAD_SELECT, 1), 0);
  ASSERT_EQ(ui::operate_index(P(), LOAD_PAGE, 1), 0);
  EXPECT_EQ(load_page, 1);
  ASSERT_EQ(rows(LOAD_FILE_BLOCKS).size(), 1024u);
  EXPECT_EQ(rows(LOAD_FILE_BLOCKS)[0], "1025");
  // Row 0 of page 1 is entry 1 * 1024 + 0 = 1024, which holds block 1025. Selecting only moves the
  // row; the commit after it toggles the assignment. Entry 0 is checked as well, since it would
  // change if the page were left out of the index.
  select_row(LOAD_DEST, 0);
  commit(LOAD_DEST);
  EXPECT_EQ(mem_block[1024], 1025u);
  EXPECT_EQ(mem_block[0], 0u);
  EXPECT_EQ(load_total, 1);
  EXPECT_EQ(ival(LOAD_DEST_BLOCK), 1025);
  EXPECT_EQ(ival(LOAD_TO_LOAD), 1);
  EXPECT_EQ(rows(LOAD_DEST)[0], "1025");
  EXPECT_EQ(dimmed(LOAD_LOAD), 0);
  // the same row again unassigns it, and with nothing chosen Load is dimmed
  commit(LOAD_DEST);
  EXPECT_EQ(mem_block[1024], 0u);
  EXPECT_EQ(load_total, 0);
  EXPECT_EQ(rows(LOAD_DEST)[0], "");
  EXPECT_EQ(dimmed(LOAD_LOAD), 1);
}

TEST_F(LoadPanel, AllBlocksIgnoresTheOffsetAndApplyOffsetShiftsAndDrops) {
  // Has to come before the panel opens, where it becomes load_limit.
  max_block_no = 16;
  open_on(data_file("o.wfx", 16));
  choose_blocks();
  EXPECT_EQ(load_limit, 16);
  // Set before All is pressed to show that All takes the blocks as they are in the file: block 10
  // stays 10 until Apply adds the 3 and makes it 13.
  ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, 3), 0);
  commit(LOAD_ALL);
  EXPECT_EQ(load_total, 16);
  EXPECT_EQ(mem_block[9], 10u);
  EXPECT_EQ(mem_block[15], 16u);
  commit(LOAD_APPLY);
  EXPECT_EQ(mem_block[9], 13u);
  EXPECT_EQ(mem_block[12], 16u);
  EXPECT_EQ(mem_block[13], 0u);   // 14 + 3 lies beyond the memory
  // Blocks 1 to 13 move to 4 to 16; 14, 15 and 16 would become 17 to 19 and lose their
  // destination, which leaves 13 of the 16.
  EXPECT_EQ(load_total, 13);
  EXPECT_EQ(ival(LOAD_TO_LOAD), 13);
  EXPECT_EQ(ival(LOAD_DEST_BLOCK), 4);   // the page's first destination
  // the offset is limited to the memory
  ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, 99), 0);
  // Both the variable and the control have to show the limited value, otherwise the operator would
  // see 99 while 16 is used.
  EXPECT_EQ(load_offset, 16);
  EXPECT_EQ(ival(LOAD_OFFSET), 16);
  commit(LOAD_NONE);
  EXPECT_EQ(load_total, 0);
  EXPECT_EQ(dest(16), std::vector<uint32_t>(16, 0));
  EXPECT_EQ(dimmed(LOAD_LOAD), 1);
}

TEST_F(LoadPanel, FifoOffsetsShiftChannelsByTheKindOfCorrelation) {
  // Set before opening, because the panel compares the file with the operating mode and takes its
  // limit from the FIFO channels instead of the memory blocks.
  fifo_mode = 2;
  const uint32_t kAuto = 2u << 20 | 1u << 8 | 2u;    // channel 2 with itself (first 1, 0-based)
  const uint32_t kCross = 2u << 20 | 0u << 8 | 3u;   // channel 1 with channel 3
  const uint32_t kDecay = 0u << 20 | 4u;             // decay of channel 4
  open_on(fcs_file("fcs.wfx", {kAuto, kCross, kDecay}));
  EXPECT_EQ(fcs_data_file, 2);
  EXPECT_EQ(rows(LOAD_FILE_BLOCKS), (std::vector<std::string>{"2 Fcs", "1-3 Fcs", "4 Decay"}));
  choose_blocks();
  // The limit is max_fifo_rchan from SetUp, not max_block_no, as destinations are routing channels
  // here.
  EXPECT_EQ(load_limit, 8);
  EXPECT_EQ(dimmed(LOAD_DEST_BLOCK), 1);
  commit(LOAD_ALL);
  ASSERT_EQ(load_total, 3);
  // With 2 added, the auto-correlation goes from channel 2 to 4 in both of its fields, stored as 3
  // (0-based) and 4 (1-based). The decay goes from 4 to 6.
  ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, 2), 0);
  commit(LOAD_APPLY);
  EXPECT_EQ(mem_block[0], 2u << 20 | 3u << 8 | 4u);   // both channels of the auto-correlation
  // The cross one shifts its first channel only: 1-3 would become 3-3, an auto-correlation of
  // data that are none, so it is not assigned.
  EXPECT_EQ(mem_block[1], 0u);
  EXPECT_EQ(mem_block[2], 6u);
  EXPECT_EQ(load_total, 2);
  ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, 1), 0);
  // All puts the file's own entries back first, so Apply starts again from 1-3 and not from what
  // the former shift left.
  commit(LOAD_ALL);
  commit(LOAD_APPLY);
  EXPECT_EQ(mem_block[1], 2u << 20 | 1u << 8 | 3u);   // 1-3 becomes 2-3, still a cross pair
  ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, 2), 0);
  // A click in the destination list shifts the routing channel of a cross entry only.
  select_row(LOAD_DEST, 1);
  commit(LOAD_DEST);   // unassign
  commit(LOAD_DEST);   // default destination with the offset
  // Unlike Apply, the click leaves the first channel at 1 and adds the offset to the second: 3 + 2
  // = 5.
  EXPECT_EQ(mem_block[1], 2u << 20 | 0u << 8 | 5u);
  EXPECT_EQ(rows(LOAD_DEST)[1], "1-5 Fcs");
  // with offset -2 its partner would land on its first channel: not assigned
  ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, -2), 0);
  commit(LOAD_DEST);   // unassign
  commit(LOAD_DEST);   // no default destination
  // 3 - 2 gives 1, the same as the first channel, so the pair would turn into an auto-correlation.
  EXPECT_EQ(mem_block[1], 0u);
  // A shift past the last channel drops the entries whose shifted channels leave the range.
  commit(LOAD_ALL);
  ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, 7), 0);
  commit(LOAD_APPLY);
  // The limit is channel 8. The auto-correlation would reach 2 + 7 = 9 and the decay 4 + 7 = 11,
  // so both go; the cross entry moves its first channel to 1 + 7 = 8, stored as 7, and stays.
  EXPECT_EQ(dest(3), (std::vector<uint32_t>{0, 2u << 20 | 7u << 8 | 3u, 0}));
  EXPECT_EQ(load_total, 1);
  EXPECT_EQ(rows(LOAD_DEST)[1], "8-3 Fcs");
}

TEST_F(LoadPanel, AsInFileLeavesBlocksOfModulesNotInUse) {
  // Slots are 0-based, so modules 1 and 2 are in use while the file also holds a block of module
  // 3.
  use_slots({0, 1});
  open_on(data_file("m.wfx", 4, {1, 1u << 24 | 1, 2u << 24 | 1, 2}));
  EXPECT_EQ(load_module, -1);
  // Counts the modules found in the file, not those in use. Being above 1, it also puts the module
  // in front of the block number in the rows.
  EXPECT_EQ(file_mod_no, 3);
  EXPECT_EQ(visible(LOAD_LEGEND), 1);
  EXPECT_EQ(rows(LOAD_FILE_BLOCKS), (std::vector<std::string>{"1_1", "2_1", "3_1", "1_2"}));
  choose_blocks();
  EXPECT_EQ(visible(LOAD_MODULE), 1);
  EXPECT_EQ(rows(LOAD_MODULE), (std::vector<std::string>{"As in file", "Module 1", "Module 2"}));
  commit(LOAD_ALL);
  // The third block belongs to module 3, which is not in use, so "As in file" has no destination
  // for it and it does not count in load_total.
  EXPECT_EQ(dest(4), (std::vector<uint32_t>{1, 1u << 24 | 1, 0, 2}));
  EXPECT_EQ(load_total, 3);
  EXPECT_EQ(rows(LOAD_DEST)[1], "2_1");
  // into module 2 every block is taken
  ASSERT_EQ(ui::operate_value(P(), LOAD_MODULE, 1), 0);
  commit(LOAD_ALL);
  // load_total counts file entries with a destination, not distinct destinations: it reaches 4
  // although three of the blocks have the number 1.
  EXPECT_EQ(load_total, 4);
  EXPECT_EQ(mem_block[2], 1u << 24 | 1);
}

TEST_F(LoadPanel, TheDestinationBlockSetsTheSelectedRowsDestination) {
  max_block_no = 16;
  open_on(data_file("n.wfx", 10));
  choose_blocks();
  select_row(LOAD_FILE_BLOCKS, 2);
  // The cases work on the same row one after another, so their order matters: "unchanged" expects
  // the 16 left by the case before it. With offset 2 the typed 5 gives 5 + 2 = 7 while the control
  // keeps showing 5; 20 is cut to 16; 15 + 3 = 18 is beyond the memory and alters nothing; 0
  // removes the destination.
  const struct {
    const char* name;
    int offset, value;
    uint32_t entry;
    int shown;
  } kCases[] = {{"as typed", 0, 7, 7, 7},
                {"with the offset", 2, 5, 7, 5},
                {"limited to the memory", 0, 20, 16, 16},
                {"shifted past the memory: unchanged", 3, 15, 16, 15},
                {"below 1: unassigned", 0, 0, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The offset goes first because it is added at the moment the destination is typed.
    ASSERT_EQ(ui::operate_value(P(), LOAD_OFFSET, c.offset), 0);
    ASSERT_EQ(ui::operate_value(P(), LOAD_DEST_BLOCK, c.value), 0);
    EXPECT_EQ(mem_block[2], c.entry);
    EXPECT_EQ(load_total, c.entry != 0 ? 1 : 0);
    EXPECT_EQ(ival(LOAD_DEST_BLOCK), c.shown);
    EXPECT_EQ(rows(LOAD_DEST)[2], c.entry != 0 ? std::to_string(c.entry) : "");
    EXPECT_EQ(dimmed(LOAD_LOAD), c.entry != 0 ? 0 : 1);
  }
}

TEST_F(LoadPanel, AChoiceOutlivesClosingButNotAnotherFile) {
  const std::string a = data_file("a.wfx", 4);
  const std::string b = data_file("b.wfx", 4);
  open_on(a);
  choose_blocks();
  commit(LOAD_ALL);
  // Closing hides the panel and keeps mode and destinations, so opening it again on the same file
  // brings the choice back.
  commit(LOAD_CLOSE);
  EXPECT_EQ(load_visible, 0);
  InitLoadCallback(0, 0, nullptr, 0);
  EXPECT_EQ(load_visible, 1);
  EXPECT_EQ(load_mode, 1);
  EXPECT_EQ(load_total, 4);
  EXPECT_EQ(rows(LOAD_DEST), (std::vector<std::string>{"1", "2", "3", "4"}));
  commit(LOAD_CLOSE);
  // The second file has as many blocks as the first, so the zeros checked below come from the
  // change of file and not from a different length.
  client_fname = b;
  cmd_load_file = 1;
  InitLoadCallback(0, 0, nullptr, 0);
  cmd_load_file = 0;
  EXPECT_EQ(load_mode, 0);
  EXPECT_EQ(load_total, 0);
  EXPECT_EQ(dest(4), std::vector<uint32_t>(4, 0));
}

TEST_F(LoadPanel, ChosenBlocksOfAHistogramFileAreRefusedInAFifoMode) {
  fifo_mode = 2;
  open_on(data_file("h.wfx", 4));
  EXPECT_EQ(load_compatible, 0);
  // Operating the control succeeds; the panel then turns the choice down by setting the control
  // back to 0. Value 2, the setup alone, is still accepted below, since it does not depend on the
  // blocks.
  ASSERT_EQ(ui::operate_value(P(), LOAD_WHAT, 1), 0);
  EXPECT_EQ(ival(LOAD_WHAT), 0);
  EXPECT_EQ(load_mode, 0);
  EXPECT_EQ(visible(LOAD_DEST), 0);
  ASSERT_EQ(ui::operate_value(P(), LOAD_WHAT, 2), 0);
  EXPECT_EQ(load_mode, 2);
}

TEST_F(LoadPanel, ShiftRangesToggleFromTheAnchorToTheNewRow) {
  open_on(data_file("r.wfx", 10));
  choose_blocks();
  select_row(LOAD_FILE_BLOCKS, 2);
  // the first Shift move makes the row after the previous one the anchor, the next toggles
  select_row(LOAD_FILE_BLOCKS, 3, true);
  EXPECT_EQ(load_total, 0);
  // The anchor is row 2 + 1 = 3, so rows 3 to 6 toggle and get blocks 4 to 7. The destination
  // control follows the row reached last, which is why it shows 7.
  select_row(LOAD_FILE_BLOCKS, 6, true);
  EXPECT_EQ(dest(8), (std::vector<uint32_t>{0, 0, 0, 4, 5, 6, 7, 0}));
  EXPECT_EQ(load_total, 4);
  EXPECT_EQ(ival(LOAD_DEST_BLOCK), 7);
  EXPECT_EQ(ival(LOAD_TO_LOAD), 4);
  int other = -1;
  ASSERT_EQ(ui::get_ctrl_index(P(), LOAD_DEST, &other), 0);
  EXPECT_EQ(other, 6);   // the other list follows
  // A range upwards after a Shift click: the pending anchor 4, then rows 0 .. 4 toggle.
  select_row(LOAD_FILE_BLOCKS, 6);
  // The click call takes no modifier either, so Shift has to be held through the pointer event.
  ASSERT_EQ(ui::operate_pointer(0, 0, false, ui::kKeyShift), 0);
  ASSERT_EQ(ui::operate_click(P(), LOAD_FILE_BLOCKS, ui::kEventLeftClick), 0);
  select_row(LOAD_FILE_BLOCKS, 4, true);   // pending anchor 4
  select_row(LOAD_FILE_BLOCKS, 0, true);   // toggles 0 .. 4
  // Toggling rows 0 to 4 assigns 0, 1 and 2 and takes away 3 and 4, which the first range had
  // assigned. Rows 5 and 6 lie outside and stay, so the total is 4 + 3 - 2 = 5.
  EXPECT_EQ(dest(8), (std::vector<uint32_t>{1, 2, 3, 0, 0, 6, 7, 0}));
  EXPECT_EQ(load_total, 5);
}

TEST_F(LoadPanel, TheFourWaysOfChoosingAFile) {
  // The files differ in their number of blocks, so LOAD_IN_FILE tells which of them was really
  // read and not just named.
  const std::string a = data_file("a.wfx", 3);
  const std::string b = data_file("b.wfx", 5);
  const std::string c = data_file("c.wfx", 7);
  open_on(a);
  EXPECT_EQ(ival(LOAD_IN_FILE), 3);
  // typed: a bare name goes into the data directory
  ASSERT_EQ(ui::operate_value(P(), LOAD_NAME, std::string("b")), 0);
  // The typed "b" gained both the directory and the .wfx extension.
  EXPECT_EQ(data_file_name, b);
  EXPECT_EQ(ival(LOAD_IN_FILE), 5);
  // browse: the popup's choice
  responder.answer(1, c);
  // The popup's answer is queued before this commit, as the popup comes up and is answered while
  // the commit runs.
  commit(LOAD_BROWSE);
  EXPECT_EQ(data_file_name, c);
  EXPECT_EQ(ival(LOAD_IN_FILE), 7);
  EXPECT_EQ(responder.shown().back().title, "Select a File to Load");
  // history: the newest file is on top, "b" after it
  std::vector<std::string> history = rows(LOAD_HISTORY);
  // Stops the test before it reads rows that are not there; files beyond the two newest are not
  // looked at.
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history[0], c);
  EXPECT_EQ(history[1], b);
  ASSERT_EQ(ui::operate_index(P(), LOAD_HISTORY, 1), 0);
  EXPECT_EQ(data_file_name, b);
  EXPECT_EQ(ival(LOAD_IN_FILE), 5);
  // a choice drops the blocks chosen for the file before
  choose_blocks();
  commit(LOAD_ALL);
  EXPECT_EQ(load_total, 5);
  ASSERT_EQ(ui::operate_value(P(), LOAD_NAME, std::string("a.wfx")), 0);
  EXPECT_EQ(load_total, 0);
  EXPECT_EQ(dest(5), std::vector<uint32_t>(5, 0));
  // command: the load named in client_fname
  client_fname = c;
  cmd_load_file = 1;
  InitLoadCallback(0, 0, nullptr, 0);
  cmd_load_file = 0;
  EXPECT_EQ(data_file_name, c);
  // The names change places: client_fname receives the data file that was current before the
  // command.
  EXPECT_EQ(client_fname, a);
  EXPECT_EQ(ival(LOAD_IN_FILE), 7);
}

TEST_F(LoadPanel, MissingAndForeignFilesDimLoad) {
  open_on(data_file("a.wfx", 3));
  ASSERT_EQ(ui::operate_value(P(), LOAD_NAME, std::string("gone.wfx")), 0);
  EXPECT_TRUE(info_shows("Selected file doesn't exist"));
  // The rows of the file shown before have to go, otherwise blocks of a file that cannot be read
  // would still be offered.
  EXPECT_TRUE(rows(LOAD_FILE_BLOCKS).empty());
  EXPECT_EQ(ival(LOAD_IN_FILE), 0);
  EXPECT_EQ(dimmed(LOAD_LOAD), 1);
  EXPECT_EQ(load_data_ok, 0);

  qd_test::write_bytes(dir.file("foreign.wfx"), "not a container of ours");
  ASSERT_EQ(ui::operate_value(P(), LOAD_NAME, std::string("foreign.wfx")), 0);
  EXPECT_TRUE(info_shows("Selected file has not correct TPX format"));
  EXPECT_EQ(dimmed(LOAD_LOAD), 1);
  // Load is not reached while dimmed
  EXPECT_EQ(ui::operate_commit(P(), LOAD_LOAD), ui::kErrNotOperable);
  EXPECT_TRUE(reads.empty());
}

TEST_F(LoadPanel, BlockInfoOpensTheBlockPanelOrTellsOfTheOldFormat) {
  const std::string a = data_file("a.wfx", 3);
  open_on(a);
  // Block Info is available while the focus is on a block list, so the focus has to go there
  // before the button is tried.
  ASSERT_EQ(ui::operate_ctrl_focus(P(), LOAD_FILE_BLOCKS), 0);
  EXPECT_EQ(dimmed(LOAD_BLOCK_INFO), 0);
  // a file with block headers: the block information panel on the file's blocks
  ASSERT_EQ(ui::operate_index(P(), LOAD_FILE_BLOCKS, 2), 0);
  std::string shown_file, shown_row;
  // Queued before the commit and run while the block panel is up. It has to read what it needs and
  // then close the panel itself, as nothing else in the test does. The strings it captures by
  // reference are still alive, since it runs inside the commit.
  responder.act([&] {
    shown_file = info_fname;
    (void)ui::get_ctrl_display_text(block_panel, BLOCK_LIST, &shown_row);
    (void)ui::operate_commit(block_panel, BLOCK_CLOSE);
  });
  commit(LOAD_BLOCK_INFO);
  EXPECT_EQ(shown_file, a);
  EXPECT_EQ(shown_row, "3");   // the row chosen on the load panel
  // The focus has to return to the list, or the second commit below would find the button dimmed.
  EXPECT_EQ(ui::get_active_ctrl(P()), LOAD_FILE_BLOCKS);
  old_tpx_file = 1;   // as get_file_info leaves it for a file of the old block format
  commit(LOAD_BLOCK_INFO);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().text, "File doesn't contain block information headers");
  // the focus leaving the list dims the button
  ASSERT_EQ(ui::operate_ctrl_focus(P(), LOAD_NAME), 0);
  EXPECT_EQ(dimmed(LOAD_BLOCK_INFO), 1);
}

TEST_F(LoadPanel, ACommandLoadPressesLoadOnceThroughTheLoop) {
  const std::string a = data_file("a.wfx", 3);
  const std::string s = setup_file("s.set");
  client_fname = a;
  cmd_load_file = 1;
  load_predefined_setup = 1;   // left from a load of the predefined-setups panel
  InitLoadCallback(0, 0, nullptr, 0);
  // Cleared before the loop runs, so the pending load cannot depend on it: the reader sees the
  // request through was_cmd_load_file.
  cmd_load_file = 0;
  ASSERT_GT(P(), 0);
  EXPECT_EQ(load_predefined_setup, 0);
  EXPECT_TRUE(reads.empty());   // the key waits for the loop
  EXPECT_EQ(load_hide_after, 1);
  // Handles queued events until none is left, which delivers the posted Load key and runs the load
  // it starts.
  while (ui::process_system_events() > 0) {
  }
  ASSERT_EQ(reads.size(), 2u);   // a data file: its blocks and setup, then its setup again
  EXPECT_EQ(reads[0].file, a);
  EXPECT_EQ(reads[0].was_cmd_load_file, 1);
  EXPECT_EQ(reads[0].load_mode, 0);
  int shown = 1;
  ASSERT_EQ(ui::get_panel_attr(P(), ui::kAttrVisible, &shown), 0);
  EXPECT_EQ(shown, 0);   // opened for the command only
  EXPECT_EQ(was_cmd_load_file, 0);

  // A setup file by command switches the kind; its extension's case does not matter.
  const std::string upper = dir.file("S2.SET");
  // The copy has the same content under an upper-case extension, so the name alone is tested.
  std::filesystem::copy_file(s, upper);
  client_fname = upper;
  cmd_load_file = 1;
  // Value 1 is Continue; it has to be queued before the loop, where the question comes up.
  responder.answer(1);   // the setup was written for another module type: load it nevertheless
  InitLoadCallback(0, 0, nullptr, 0);
  cmd_load_file = 0;
  while (ui::process_system_events() > 0) {
  }
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().text, "The file was created in TPX-164 mode - load nevertheless ?");
  ASSERT_EQ(reads.size(), 4u);   // a setup file is read twice
  EXPECT_EQ(reads[2].file, upper);
  EXPECT_EQ(reads[2].load_setup_file, 1);
  // Setup files have no blocks to choose, so the list is hidden along with the change of kind.
  EXPECT_EQ(visible(LOAD_FILE_BLOCKS), 0);

  // Any other extension is refused: nothing shown, nothing loaded.
  load_panel_reset();
  client_fname = dir.file("notes.txt");
  cmd_load_file = 1;
  InitLoadCallback(0, 0, nullptr, 0);
  // Called directly as well, because the refusal shows in its return value.
  EXPECT_EQ(init_load_panel(), -1);
  cmd_load_file = 0;
  while (ui::process_system_events() > 0) {
  }
  EXPECT_EQ(reads.size(), 4u);
  ASSERT_EQ(ui::get_panel_attr(P(), ui::kAttrVisible, &shown), 0);
  EXPECT_EQ(shown, 0);
  // A refused file leaves client_fname alone; the names change places only for a load that is
  // accepted.
  EXPECT_EQ(client_fname, dir.file("notes.txt"));
}

TEST_F(LoadPanel, TheFileViewPressesLoadItselfSoNoKeyIsPosted) {
  const std::string a = data_file("a.wfx", 3);
  client_fname = a;
  // Stays set through the whole test. This value tells the panel that the caller will run Load
  // itself, so running the loop below must not produce a read.
  cmd_load_file = kCmdLoadFileView;
  InitLoadCallback(0, 0, nullptr, 0);
  while (ui::process_system_events() > 0) {
  }
  EXPECT_TRUE(reads.empty());
  EXPECT_EQ(was_cmd_load_file, kCmdLoadFileView);
  // The callback is called directly, with no event through the loop, and it makes the same two
  // reads as a command load.
  EXPECT_EQ(LoadControlCallback(P(), LOAD_LOAD, ui::kEventCommit, nullptr, 0, 0), 0);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].file, a);
  EXPECT_EQ(reads[0].was_cmd_load_file, kCmdLoadFileView);
  cmd_load_file = 0;
  // events other than the commit do nothing
  EXPECT_EQ(LoadControlCallback(P(), LOAD_LOAD, ui::kEventLeftClick, nullptr, 0, 0), 0);
  EXPECT_EQ(reads.size(), 2u);
}

TEST_F(LoadPanel, ThePredefinedSetupsPanelLoadsADataFileForItsSetupOnly) {
  const std::string own = data_file("own.wfx", 2);
  const std::string listed = data_file("listed.wfx", 3);
  // The list of setups is filled by hand before its panel opens, so that entry 0 can be loaded
  // without a setups file.
  set_names[0] = "listed";
  set_paths[0] = listed;
  set_data_flag[0] = 0;   // its setup only
  no_of_setups = 1;
  InitSetupsCallback(0, 1, nullptr, 0);
  ASSERT_GT(set_panel, 0);
  open_on(own);
  // The opposite kind from the listed data file, so the load has to switch it and the checks below
  // can see that it was put back.
  ASSERT_EQ(ui::operate_value(P(), LOAD_KIND, 1), 0);   // the operator looks at setup files
  ASSERT_EQ(ui::operate_commit(set_panel, SET_HIDE + 1 + kMaxSetups), 0);
  while (ui::process_system_events() > 0) {
  }
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].file, listed);
  EXPECT_EQ(reads[0].load_mode, 2);
  // 2 marks a load from the setups panel, where a command load gives 1.
  EXPECT_EQ(reads[0].was_cmd_load_file, 2);
  // The mode is not restored, in contrast to the name and the kind checked next.
  EXPECT_EQ(load_mode, 2);   // kept
  // the operator's name and kind are back, and the setups panel marked the loaded entry
  EXPECT_EQ(data_file_name, own);
  EXPECT_EQ(load_setup_file, 1);
  EXPECT_EQ(ival(LOAD_KIND), 1);
  EXPECT_EQ(set_loaded[0], 1);
  EXPECT_EQ(set_loaded_no, 0);
}

TEST_F(LoadPanel, DefaultDestinationsAndTheirRowTexts) {
  use_slots({0, 1});
  open_on(data_file("d.wfx", 3, {5, 1u << 24 | 7, 2u << 24 | 2}));
  choose_blocks();
  // want is both the return value and the expected load_total, which starts at 0 for each case.
  // For the limits, block 7 + 4095 = 4102 is above 4096 and 7 - 7 = 0 is below the first block, so
  // neither gets a destination.
  const struct {
    const char* name;
    int module;
    int offset;
    int32_t index;
    int want;
    uint32_t entry;
    const char* text;
  } kCases[] = {{"as in file", -1, 0, 1, 1, 1u << 24 | 7, "2_7"},
                {"with offset", -1, 2, 0, 1, 7, "1_7"},
                {"to a module", 1, 0, 0, 1, 1u << 24 | 5, "2_5"},
                {"module not in use", -1, 0, 2, 0, 0, ""},
                {"past the memory", -1, 4095, 1, 0, 0, ""},
                {"below block 1", -1, -7, 1, 0, 0, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, so the cases do not depend on their order.
    std::fill(mem_block.begin(), mem_block.end(), 0u);
    load_total = 0;
    load_module = c.module;
    load_offset = c.offset;
    // Starts with other text, so a call that assigns a destination without writing the label is
    // noticed. When nothing is assigned the text is not compared.
    char text[32] = "x";
    EXPECT_EQ(set_default_dest(c.index, text), c.want);
    EXPECT_EQ(mem_block[static_cast<size_t>(c.index)], c.entry);
    EXPECT_EQ(load_total, c.want);
    if (c.want != 0) {
      EXPECT_STREQ(text, c.text);
    }
  }
}

TEST_F(LoadPanel, WarningsAskUnlessACommandLoadOrTheFileViewRuns) {
  const std::string adc =
      "                ADC resolution will change.\nChanging ADC resolution requires reconfiguration of TPX "
      "memory - \n          - memory contents will be lost. \n\n    Save your measurement results before "
      "proceeding !\n";
  const std::string flow =
      "You try to load flow data collected with 12 bits ADC -\n  Without adjusting current ADC resolution "
      "memory contents will be not correct";
  // Without a popup the functions return 1, the same as Continue, whatever answer the row names.
  // The last case also has the file view running and shows that suppressing goes before it.
  const struct {
    const char* name;
    int cmd, suppress, view, answer;
    int want;
    size_t buttons;   // 0: no popup
  } kCases[] = {{"asks", 0, 0, 0, 2, 2, 2},
                {"continue", 0, 0, 0, 1, 1, 2},
                {"file view running", 0, 0, 1, 3, 3, 3},
                {"command load", 1, 0, 0, 2, 1, 0},
                {"suppressed", 0, 1, 1, 2, 1, 0}};
  for (const auto& c : kCases) {
    for (const bool is_flow : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (is_flow ? " flow" : " adc"));
      was_cmd_load_file = c.cmd;
      supress_warnings = c.suppress;
      fileview_in_progress = c.view;
      const size_t before = responder.shown().size();
      // Queued only when a popup is due; an answer left over would otherwise be taken by the next
      // case that asks.
      if (c.buttons != 0) responder.answer(c.answer);
      char text[kWarningTextSize] = "";
      EXPECT_EQ(is_flow ? flow_warning(text, 12) : adc_warning(), c.want);
      if (is_flow) {
        // Checked before the cases without a popup leave the loop: flow_warning fills the caller's
        // buffer even when it does not ask.
        EXPECT_EQ(text, flow);
      }
      if (c.buttons == 0) {
        EXPECT_EQ(responder.shown().size(), before);
        continue;
      }
      ASSERT_EQ(responder.shown().size(), before + 1);
      const ui::PopupRequest& r = responder.shown().back();
      EXPECT_EQ(r.title, "Warning");
      EXPECT_EQ(r.text, is_flow ? flow : adc);
      std::vector<std::string> buttons{"Continue", "Cancel"};
      // The third button is there only while the file view runs, and its answer 3 is handed back
      // to the caller.
      if (c.buttons == 3) buttons.push_back("Stop File View");
      EXPECT_EQ(r.buttons, buttons);
      EXPECT_EQ(r.enter_button, 1);
      EXPECT_EQ(r.escape_button, 2);
    }
  }
  fileview_in_progress = 0;
}

TEST_F(LoadPanel, AFileChangedWhileThePanelHadNoFocusIsShownAnew) {
  const std::string a = data_file("a.wfx", 3);
  open_on(a);
  EXPECT_EQ(ival(LOAD_IN_FILE), 3);
  (void)data_file("a.wfx", 5);   // saved over meanwhile
  // Takes the focus away from the panel. The file name does not change, so the return of the focus
  // is what makes the panel read the file again.
  ASSERT_EQ(ui::operate_focus(0), 0);
  EXPECT_EQ(load_panel_active, 0);
  ASSERT_EQ(ui::operate_focus(P()), 0);
  EXPECT_EQ(ival(LOAD_IN_FILE), 5);
  EXPECT_EQ(rows(LOAD_FILE_BLOCKS).size(), 5u);
  // while a save runs the panel takes no event
  (void)data_file("a.wfx", 2);
  ASSERT_EQ(ui::operate_focus(0), 0);
  save_in_progress = 1;
  // The 1 tells that the event was taken before the panel acted on it, so the count stays at 5
  // although the file now holds 2 blocks.
  EXPECT_EQ(ui::operate_focus(P()), 1);
  save_in_progress = 0;
  EXPECT_EQ(ival(LOAD_IN_FILE), 5);
}

TEST_F(LoadPanel, BlocksBeyondTheDestinationTableAreNotOffered) {
  // Three more than the table can take, so the count left out is known exactly.
  const int n = kMemBlockEntries + 3;
  Container c;
  c.info = info_lines();
  c.descriptions = {desc_of("TPX-112")};
  // Block numbers wrap round within 1 to 4096 so that none exceeds the memory; each offered block
  // can then get a destination, and a missing one could only come from the table's size.
  for (int k = 0; k < n; ++k) c.blocks.push_back({static_cast<uint32_t>(k % 4096 + 1), 1, 0, 16});
  const std::string path = dir.file("huge.wfx");
  write_container(path, c);
  open_on(path);
  // The total still counts the blocks that are not offered. The page list covers the table alone:
  // 262144 / 1024 = 256 pages.
  EXPECT_EQ(file_total, n);
  EXPECT_EQ(blocks_left_out, 3);
  EXPECT_TRUE(info_shows("3 blocks of the file are not offered (at most 262144)"));
  EXPECT_EQ(rows(LOAD_PAGE).size(), static_cast<size_t>(kMemBlockEntries / 1024));
  choose_blocks();
  ASSERT_EQ(ui::operate_value(P(), LOAD_SELECT, 1), 0);
  commit(LOAD_ALL);
  EXPECT_EQ(mem_block.size(), static_cast<size_t>(kMemBlockEntries));
  EXPECT_EQ(load_total, kMemBlockEntries);
  // The last offered entry has index 262143, and 262143 % 4096 + 1 = 4096.
  EXPECT_EQ(mem_block.back(), 4096u);
}

TEST_F(LoadPanel, APanelFileWithoutThePanelIsReportedAndNothingOpens) {
  const qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  // open_on is not used here because it demands an open panel.
  data_file_name = data_file("a.wfx", 1);
  InitLoadCallback(0, 0, nullptr, 0);
  EXPECT_EQ(loadpnl_panel, 0);
  EXPECT_EQ(load_visible, 0);
  bool reported = false;
  // Searches all popups shown so far, so the report is found whatever its position.
  for (const auto& r : responder.shown()) reported = reported || r.text.find("Cannot load panel LOAD") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(LoadPanel, RowsNameModulesChannelsAndKindsAsTheFileHoldsThem) {
  // Only needed for an open panel with lists to fill; the cases below set the file's state
  // directly.
  open_on(data_file("a.wfx", 1));
  // The first channel is 0-based at bit 8 with its module at bit 24, and the second is 1-based in
  // the low byte with its module at bit 16. Hence 4 and 6 read as channels 5 and 6, and the row is
  // "2_5-3_6 Fcs".
  const uint32_t kCrossPair = 1u << 24 | 2u << 20 | 2u << 16 | 4u << 8 | 6u;   // module 2 ch 5 with module 3 ch 6
  const uint32_t kAuto = 2u << 20 | 2u << 8 | 3u;
  const uint32_t kMcs = 1u << 24 | 5u << 20 | 7u;
  // The kind at bit 20 picks the word, and an unknown kind such as 7 or 9 falls back to Decay; in
  // the older FCS layout each row ends in Fcs_Dec. For histograms the module prefix depends on the
  // modules in the file, so two in use do not add it, while for moments two in use are enough.
  const struct {
    const char* name;
    int16_t fcs, mom;
    int32_t file_modules;
    std::vector<int> slots;
    std::vector<uint32_t> entries;
    std::vector<std::string> want;
  } kCases[] = {
      {"histogram, one module", 0, 0, 1, {0, 1}, {3, 9}, {"3", "9"}},
      {"histogram, two modules", 0, 0, 2, {0}, {3, 1u << 24 | 9}, {"1_3", "2_9"}},
      {"moments", 0, 1, 1, {0}, {1u << 20 | 4, 2u << 20 | 4, 7u << 20 | 5}, {"4 Decay", "4 Moments", "5 Decay"}},
      {"moments, two in use", 0, 1, 1, {0, 1}, {2u << 20 | 4}, {"1_4 Moments"}},
      {"fcs newer layout", 2, 0, 1, {0}, {kAuto, 2u << 20 | 0u << 8 | 3u, 3u << 20 | 2u, 9u << 20 | 2u},
       {"3 Fcs", "1-3 Fcs", "2 Fida", "2 Decay"}},
      {"fcs older layout", 1, 0, 1, {0}, {kAuto, 5u}, {"3Fcs_Dec", "1-5Fcs_Dec"}},
      {"fcs, several modules", 2, 0, 3, {0, 1}, {kCrossPair, kAuto, kMcs}, {"2_5-3_6 Fcs", "1_3 Fcs", "2_7 Mcs"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mod_active.fill(0);
    for (const int m : c.slots) mod_active[static_cast<size_t>(m)] = 1;
    fcs_data_file = c.fcs;
    mom_data_file = c.mom;
    file_mod_no = c.file_modules;
    // The entries, their count and the page have to agree before the lists are filled, as no file
    // is read here to set them.
    file_block = c.entries;
    file_total = static_cast<int32_t>(c.entries.size());
    load_page = 0;
    fill_load_lists();
    EXPECT_EQ(rows(LOAD_FILE_BLOCKS), c.want);
  }
}

TEST_F(LoadPanel, TheKindSwitchKeepsEachKindsLastFile) {
  const std::string a = data_file("a.wfx", 3);
  // Set before the panel opens, so each kind has a file of its own to return to.
  setup_file_name = setup_file("s.set");
  open_on(a);
  ASSERT_EQ(ui::operate_value(P(), LOAD_KIND, 1), 0);
  EXPECT_EQ(load_setup_file, 1);
  for (const int c : {LOAD_FILE_BLOCKS, LOAD_WHAT, LOAD_IN_FILE, LOAD_BLOCK_INFO, LOAD_DEST})
    EXPECT_EQ(visible(c), 0);
  std::string name;
  ASSERT_EQ(ui::get_ctrl_val(P(), LOAD_NAME, &name), 0);
  EXPECT_EQ(name, "s.set");
  // Setup files have a flag of their own beside load_data_ok, and it is the one that counts for
  // Load while this kind is shown.
  EXPECT_EQ(load_setup_ok, 1);
  EXPECT_EQ(dimmed(LOAD_LOAD), 0);
  ASSERT_EQ(ui::operate_value(P(), LOAD_KIND, 0), 0);
  ASSERT_EQ(ui::get_ctrl_val(P(), LOAD_NAME, &name), 0);
  EXPECT_EQ(name, "a.wfx");
  EXPECT_EQ(visible(LOAD_FILE_BLOCKS), 1);
  // Going back reads the data file's blocks again without the operator naming the file a second
  // time.
  EXPECT_EQ(ival(LOAD_IN_FILE), 3);
  EXPECT_EQ(rows(LOAD_FILE_BLOCKS).size(), 3u);
}

TEST_F(LoadPanel, ItsPlaceIsStoredAndComesBack) {
  open_on(data_file("a.wfx", 1));
  ASSERT_EQ(ui::set_panel_pos(P(), 111, 222), 0);
  save_panel_positions();
  load_panel_reset();
  // Wipes the record in memory after the position was saved. Without this the old values would
  // still be there and the test would pass even if nothing had been stored.
  pnldata[kSlotLoadpnl] = qd::panel_settings_record{};
  (void)qd::init_panel_structures(&pnldata[kSlotLoadpnl], 1, &panel_names_strings[kSlotLoadpnl]);
  open_on(data_file("a.wfx", 1));
  int top = 0, left = 0;
  ASSERT_EQ(ui::get_panel_attr(P(), ui::kAttrTop, &top), 0);
  ASSERT_EQ(ui::get_panel_attr(P(), ui::kAttrLeft, &left), 0);
  EXPECT_EQ(top, 111);
  EXPECT_EQ(left, 222);
}

}  // namespace
}  // namespace tpxm_test
