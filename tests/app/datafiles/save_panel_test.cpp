// The save panel driven as the operator drives it: opening, the file kind, names and their
// proposals, description texts, the item list and its buttons, and the calls of the writer it
// makes (recorded, and with the real writer the files it gets).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/panel_shared_state.h"
#include "app/datafiles/save_panel.h"
#include "app/datafiles/save_selection_lists.h"
#include "app/params/parameter_sets.h"
#include "app/params/predefined_setups.h"
#include "app/shell/command_line.h"
#include "app/shell/panel_handles.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "common/qd_file.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// One call of the writer as the panel made it.
struct Call {
  // A deep copy of what the writer was given: the pointers in SaveArgs and the global block lists
  // may change after the call, so a test can compare these values once the panel has gone on or
  // been reset.
  int16_t module = 0, modules = 0, mode = 0;
  std::string name;
  std::vector<std::string> lines;   // entries 0 .. 19, "<null>" when missing
  std::vector<uint32_t> entries;    // file_info_blocks in use
  // The index counts rows of active modules, not slots. With slots 0 and 2 in use and 16 blocks
  // each, block 1 of module 2 has index 16 + 1 = 17.
  std::vector<int> blocks;          // indices of selected states behind smem_block
};
std::vector<Call> g_calls;

// Installed with set_save_observer, this watches the writer without replacing it, so the file is
// written as well. The entries and block states come from globals, which have to be read during
// the call. A state above 4 counts as selected, and smem_block is looked at only in the
// single-block mode.
void record(const SaveArgs& a) {
  Call c{a.module, a.no_of_modules, a.mode, a.file_name, {}, {}, {}};
  for (int i = 0; i < kDescriptionLines; ++i)
    c.lines.push_back(a.info_lines != nullptr && a.info_lines[i] != nullptr ? a.info_lines[i] : "<null>");
  c.entries.assign(file_info_blocks.begin(), file_info_blocks.begin() + no_of_file_info_blocks);
  if (a.mode == kSaveMemoryBlocks && smem_block != nullptr)
    for (int i = 0; i < a.no_of_modules * max_block_no; ++i)
      if (smem_block[i] > 4) c.blocks.push_back(i);
  g_calls.push_back(c);
}

// Tests that loop over cases call TearDown and SetUp themselves, so each of those cases begins
// with a new panel, an empty call record and no files of the case before.
class SavePanel : public WriterTest {
 public:
  void SetUp() override {
    WriterTest::SetUp();
    save_panel_reset();
    predefined_setups_reset();
    g_calls.clear();
    // Set after the base class has started the case and the panel has been reset. A test that
    // needs another observer must set its own after this, as the compression test does.
    set_save_observer(record);
    default_setdir.clear();
    overwrite_default_set = 0;
    // each case starts without the files of the one before
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (e.path().extension() == ".wfx" || e.path().extension() == ".set") std::filesystem::remove(e.path());
  }
  void TearDown() override {
    // The observer is taken away first, so that nothing done during the rest of the clean-up is
    // recorded.
    set_save_observer(nullptr);
    save_panel_reset();
    default_setdir.clear();
    overwrite_default_set = 0;
    WriterTest::TearDown();
  }

  // The handle is read anew at each use, because save_panel_reset followed by an opening can give
  // the panel another one.
  int p() const { return savepnl_panel; }
  // Calls the menu callback directly with item 0. The tests of Save and Save Setup pass the menu
  // item themselves, since the kind of file depends on it.
  void open() { InitSaveCallback(0, 0, nullptr, 0); }
  // A negative result fails the test, so a control that refuses the operator does not go
  // unnoticed. The control number is printed to tell which one it was.
  void press(int ctrl) { EXPECT_GE(ui::operate_commit(p(), ctrl), 0) << ctrl; }
  void type_name(const std::string& name) { EXPECT_GE(ui::operate_value(p(), SAVE_FILE_NAME, name), 0); }
  void choose(int ctrl, int value) { EXPECT_GE(ui::operate_value(p(), ctrl, value), 0) << ctrl; }
  // Opens the panel on file `name` of the test folder.
  void open_on(const std::string& name) {
    open();
    type_name(dir.file(name));
  }
  int attr(int ctrl, int a) const {
    int v = 0;
    (void)ui::get_ctrl_attr(p(), ctrl, a, &v);
    return v;
  }
  bool visible(int ctrl) const { return attr(ctrl, ui::kAttrVisible) != 0; }
  bool dimmed(int ctrl) const { return attr(ctrl, ui::kAttrDimmed) != 0; }
  bool panel_shown() const {
    int v = 0;
    (void)ui::get_panel_attr(p(), ui::kAttrVisible, &v);
    return v != 0;
  }
  std::string text(int ctrl) const {
    std::string s;
    (void)ui::get_ctrl_val(p(), ctrl, &s);
    return s;
  }
  int value(int ctrl) const {
    // No test expects -99, so a read that sets nothing cannot pass for a real value.
    int v = -99;
    (void)ui::get_ctrl_val(p(), ctrl, &v);
    return v;
  }
  std::vector<std::string> items() const {
    std::vector<std::string> out;
    int n = 0;
    (void)ui::get_num_list_items(p(), SAVE_ITEMS, &n);
    for (int i = 0; i < n; ++i) {
      std::string l;
      bool c = false;
      (void)ui::get_label_from_index(p(), SAVE_ITEMS, i, &l);
      (void)ui::is_list_item_checked(p(), SAVE_ITEMS, i, &c);
      // Drops the first four characters of the label and appends the check state, so one string
      // comparison covers both text and selection. A label shorter than four characters would make
      // substr throw.
      out.push_back(l.substr(4) + (c ? " [x]" : " [ ]"));
    }
    return out;
  }
  int count_items() const {
    int n = 0;
    (void)ui::get_num_list_items(p(), SAVE_ITEMS, &n);
    return n;
  }
  // Stores the kind of save in the program parameters. It has to come before the panel is opened,
  // as the opening takes the ring's value from there.
  static void save_type(int t) {
    parameter_value v{};
    v.i = t;
    ASSERT_EQ(set_parameter(prog_params, PR_SAVE_T, v), 0);
  }
  // From a fresh state: `arrange`, open the panel, `operate` it, save as `path`. The one call
  // of the writer, or null (a failure has been recorded).
  const Call* save_fresh(void (*arrange)(), void (*operate)(SavePanel*), const std::string& path) {
    // The reset comes before `arrange`, which would otherwise lose what it sets up. The order
    // after that matters too: state first, then the opening that reads it, then the operator's
    // choices.
    TearDown();
    SetUp();
    arrange();
    open();
    operate(this);
    // Typed after `operate`, so that a change of file kind made there cannot replace the name
    // before the save.
    type_name(path);
    press(SAVE_SAVE);
    // An EXPECT, since the ASSERT macros can only be used in functions returning void. The pointer
    // returned goes into g_calls and holds until the next recorded call or SetUp, so a caller that
    // restarts the case must copy the Call first.
    EXPECT_EQ(g_calls.size(), 1u);
    return g_calls.size() == 1 ? &g_calls[0] : nullptr;
  }
  // Two descriptions with one block each on module 0 (blocks 3 and 5).
  static void two_sets() {
    // Blocks count from 0 here and from 1 in the list: these two sets appear as "4" and "6", named
    // after the first block of each description.
    measured_block(0, 3, 1);
    measured_block(0, 5, 2);
    description(0, 1, 3, 1);
    description(0, 2, 5, 1);
  }
};

TEST_F(SavePanel, OpensCentredWithoutStoredSettingsAndWhereItWasWithThem) {
  two_sets();
  open();
  ASSERT_GT(p(), 0);
  EXPECT_TRUE(panel_shown());
  EXPECT_EQ(save_visible, 1);
  int top = 0, left = 0;
  (void)ui::get_panel_attr(p(), ui::kAttrTop, &top);
  (void)ui::get_panel_attr(p(), ui::kAttrLeft, &left);
  // On a screen of 1920 x 1080 a panel 700 wide and 560 high is centred at top 260, left 610.
  EXPECT_EQ(top, (1080 - 560) / 2);
  EXPECT_EQ(left, (1920 - 700) / 2);
  EXPECT_EQ(text(SAVE_VERSION), "1  921 M");
  EXPECT_EQ(text(SAVE_AUTHOR), "");  // proposed texts are shown over the start values
  EXPECT_EQ(save_panel_status(), 0);  // "*.wfx" names no file
  EXPECT_TRUE(dimmed(SAVE_SAVE));

  // a save puts the name into the recent files; the geometry is stored at exit
  type_name(dir.file("kept.wfx"));
  press(SAVE_SAVE);
  ASSERT_EQ(g_calls.size(), 1u);
  // The first two values are top and left, chosen to differ from the centred 260 and 610 so that
  // the second opening shows which of the two it used.
  pnldata[kSlotSavepnl].attr = {100, 200, 560, 700, 0};
  pnldata[kSlotSavepnl].state = qd::kPanelCaptured;
  ASSERT_EQ(qd::SavePanelSettings(kAppAttrApp, kNoOfPanelSlots, pnldata.data()), 0);
  // The slot is marked as not read again after the storing, so that the next opening starts as it
  // would in a new run of the program.
  pnldata[kSlotSavepnl].state = qd::kPanelNotRead;

  save_panel_reset();
  open();
  (void)ui::get_panel_attr(p(), ui::kAttrTop, &top);
  (void)ui::get_panel_attr(p(), ui::kAttrLeft, &left);
  EXPECT_EQ(top, 100);
  EXPECT_EQ(left, 200);
  EXPECT_EQ(save_panel_names().name, dir.file("kept.wfx"));
  // The status is 1 for a name whose file exists, 2 for a usable name without a file and 0 for a
  // name that cannot be used.
  EXPECT_EQ(save_panel_status(), 1);
}

TEST_F(SavePanel, ModuleRingHiddenForOneModuleAndHoldsOnlyActiveModules) {
  open();
  EXPECT_FALSE(visible(SAVE_MODULE));
  save_panel_reset();
  // The second module is made active while no panel exists, so the ring is filled from the new
  // slots at the next opening.
  use_slots({0, 2});
  open();
  EXPECT_TRUE(visible(SAVE_MODULE));
  std::vector<int> values;
  int n = 0;
  (void)ui::get_num_list_items(p(), SAVE_MODULE, &n);
  for (int i = 0; i < n; ++i) {
    ui::Value v;
    (void)ui::get_value_from_index(p(), SAVE_MODULE, i, &v);
    values.push_back(std::get<int>(v));
  }
  // The entry -1 stands for all active modules and is the one selected at first. The others are
  // slot numbers, so the unused slot 1 is left out instead of the list being numbered through.
  EXPECT_EQ(values, (std::vector<int>{-1, 0, 2}));
  EXPECT_EQ(value(SAVE_MODULE), -1);
  // One flag per slot: with all modules chosen, the flags of the active slots 0 and 2 are set and
  // the other two stay clear.
  EXPECT_EQ(mod_save, (std::array<int, kModuleSlots>{1, 0, 1, 0}));
}

TEST_F(SavePanel, SingleBlocksRefusedWhereTheyAreNotAvailable) {
  const struct {
    const char* name;
    void (*arrange)();
  } cases[] = {
      {"fifo mode", [] { fifo_mode = 1; }},
      {"moments mode", [] { moments_mode = 1; }},
      {"no block information", [] { can_use_binfo = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    c.arrange();
    save_type(2);
    open();
    EXPECT_EQ(value(SAVE_SAVE_TYPE), 0);  // a stored 2 shown as 0
    // The opening changes only what is shown. The stored 2 stays, so it applies again where single
    // blocks are available.
    EXPECT_EQ(read_parameter(prog_params, PR_SAVE_T).i, 2);
    // Kind 1 is chosen first so that the refusal of 2 can be told apart from a reset: the ring has
    // to return to the previous choice 1, not to 0.
    choose(SAVE_SAVE_TYPE, 1);
    choose(SAVE_SAVE_TYPE, 2);
    EXPECT_EQ(value(SAVE_SAVE_TYPE), 1);
    EXPECT_EQ(data_save_type, 1);
    EXPECT_EQ(read_parameter(prog_params, PR_SAVE_T).i, 1);
  }
  // The same choice in the normal state, where it is accepted, stored, and changes the label of
  // the item list.
  TearDown();
  SetUp();
  open();
  choose(SAVE_SAVE_TYPE, 2);
  EXPECT_EQ(data_save_type, 2);
  EXPECT_EQ(read_parameter(prog_params, PR_SAVE_T).i, 2);
  std::string l;
  (void)ui::get_ctrl_attr(p(), SAVE_ITEMS, ui::kAttrLabelText, &l);
  EXPECT_EQ(l, "Block No");
}

TEST_F(SavePanel, NameProposals) {
  const struct {
    const char* name;
    // The value of save_options: 1 empties the name, 2 proposes the saved one, 4 advances its
    // number and 0 leaves the name last typed.
    int option;
    // `typed_after` is a name entered after the save and left with Cancel, so it never gets a
    // file. It separates the name last saved from the name last typed; empty means that this step
    // is skipped.
    std::string saved, typed_after, proposed;
  } cases[] = {
      {"empty name", 1, "run_009.wfx", "", ""},
      {"number advanced", 4, "run_009.wfx", "", "run_010.wfx"},
      {"number added", 4, "run.wfx", "", "run_001.wfx"},
      {"saved name kept over a typed one", 2, "a.wfx", "b.wfx", "a.wfx"},
      {"the name last typed", 0, "a.wfx", "b.wfx", "b.wfx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    two_sets();
    AppAttr.save_options = c.option;
    open_on(c.saved);
    press(SAVE_SAVE);
    ASSERT_EQ(g_calls.size(), 1u);
    open();
    if (!c.typed_after.empty()) {
      type_name(dir.file(c.typed_after));
      press(SAVE_CANCEL);
      open();
    }
    EXPECT_EQ(text(SAVE_FILE_NAME), c.proposed);
    // Files are removed between cases, so the saved name is the one that exists. "a.wfx" proposed
    // after "b.wfx" was typed gives 1, while "run_010.wfx" after "run_009.wfx" gives 2.
    EXPECT_EQ(save_panel_status(), c.proposed.empty() ? 0 : c.proposed == c.saved ? 1 : 2);
  }
}

TEST_F(SavePanel, DescriptionProposals) {
  // Each case saves first.wfx with the operator's texts, then the file is written again with
  // other texts, and the panel opens on it afresh.
  const std::string first = dir.file("first.wfx");
  auto rewrite_with_other_texts = [&] {
    std::vector<std::string> texts(kDescriptionLines);
    texts[5] = "Bob";
    texts[6] = "Lab";
    texts[7] = "old contents";
    std::vector<char*> lines(kDescriptionLines, nullptr);
    for (int i = 5; i < 8; ++i) lines[static_cast<size_t>(i)] = texts[static_cast<size_t>(i)].data();
    list({1});
    ASSERT_EQ(save(0, 1, kSaveDataFile, first.c_str(), lines.data(), 0), 0);
  };
  const struct {
    const char* name;
    int option;
    std::string author, contents;
  } cases[] = {
      {"emptied", 0x10, "", ""},
      {"from the last save, kept over the file's texts", 0x20, "Ann", "new contents"},
      {"from the last loaded file", 0x40, "Carl", "loaded contents"},
      {"as the operator left them", 0x00, "Ann", "new contents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    two_sets();
    open_on("first.wfx");
    EXPECT_GE(ui::operate_value(p(), SAVE_AUTHOR, std::string("Ann")), 0);
    EXPECT_GE(ui::operate_value(p(), SAVE_CONTENTS, std::string("new contents")), 0);
    press(SAVE_SAVE);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].lines[5], "Ann");
    EXPECT_EQ(g_calls[0].lines[7], "new contents");
    rewrite_with_other_texts();
    AppAttr.save_options = c.option;
    // The texts of a loaded file are present in each case, not just for option 0x40, so the other
    // options also prove that they leave them alone.
    file_loaded_in_run = 1;
    std::snprintf(loaded_info_texts[5].data(), kInfoTextSize, "Carl");
    std::snprintf(loaded_info_texts[7].data(), kInfoTextSize, "loaded contents");
    // The panel has not been reset since the save, so it still knows the operator's texts. The
    // option alone decides whether they stay, are emptied or are replaced.
    open();
    EXPECT_EQ(save_panel_status(), 1);
    EXPECT_EQ(text(SAVE_AUTHOR), c.author);
    std::string line;
    (void)ui::get_text_box_line(p(), SAVE_CONTENTS, 0, &line);
    EXPECT_EQ(line, c.contents);
    // naming the file again takes its own texts
    type_name(first);
    EXPECT_EQ(text(SAVE_AUTHOR), "Bob");
    (void)ui::get_text_box_line(p(), SAVE_CONTENTS, 0, &line);
    EXPECT_EQ(line, "old contents");
  }
}

TEST_F(SavePanel, ContentsKeepTwelveLinesAndEndAtAnEmptyOne) {
  const struct {
    const char* name;
    int empty_line;  // 0 none, else the line (from 1) left empty
    int last_written;
  } cases[] = {{"fifteen lines", 0, 12}, {"an empty fourth line", 4, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    two_sets();
    std::string contents;
    for (int i = 1; i <= 15; ++i) contents += (i > 1 ? "\n" : "") + (i == c.empty_line ? "" : "line " + std::to_string(i));
    open_on("contents.wfx");
    EXPECT_GE(ui::operate_value(p(), SAVE_CONTENTS, contents), 0);
    press(SAVE_SAVE);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].lines[7 + 11], "line 12");
    EXPECT_EQ(g_calls[0].lines[19], "<null>");
    // the INFO section holds the contents up to the first empty line
    const wfx_check::Report r = check(dir.file("contents.wfx"));
    for (int i = 1; i <= 15; ++i)
      EXPECT_EQ(r.info.find("line " + std::to_string(i) + "\r\n") != std::string::npos, i <= c.last_written) << i;
  }
}

TEST_F(SavePanel, OverwriteQuestionAndPredefinedSetups) {
  two_sets();
  const std::string name = dir.file("exists.wfx");
  list({1});
  ASSERT_EQ(save(0, 1, kSaveDataFile, name.c_str(), nullptr, 0), 0);
  // The file was made by calling the writer directly, so the record is emptied before the panel's
  // own calls are counted.
  g_calls.clear();

  open_on("exists.wfx");
  EXPECT_EQ(save_panel_status(), 1);
  // Answers are queued before the press, because the question is asked and answered while the
  // press is being handled. With 0 the panel stays open and nothing is written; with 1 it saves
  // and closes.
  responder.answer(0);
  press(SAVE_SAVE);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_TRUE(panel_shown());
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().text, "File exists - Overwrite ?");
  EXPECT_EQ(responder.shown().back().title, "");
  responder.answer(1);
  press(SAVE_SAVE);
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_FALSE(panel_shown());
  EXPECT_EQ(save_visible, 0);

  // a file of the default-setups folder is refused unless the expert switch is given
  default_setdir = dir.path() + "/";
  g_calls.clear();
  open();
  press(SAVE_SAVE);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(popups("Warning"), 1);
  EXPECT_TRUE(panel_shown());
  overwrite_default_set = 1;
  // The switch lifts the refusal only. The file still exists, so the overwrite question needs its
  // answer.
  responder.answer(1);
  press(SAVE_SAVE);
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(SavePanel, SaveDimmedWithoutSelectedItems) {
  two_sets();
  open_on("sets.wfx");
  EXPECT_FALSE(dimmed(SAVE_SAVE));
  EXPECT_EQ(items(), (std::vector<std::string>{"4 [x]", "6 [x]"}));
  press(SAVE_DESELECT_ALL);
  EXPECT_TRUE(dimmed(SAVE_SAVE));
  EXPECT_EQ(value(SAVE_SELECTED), 0);
  EXPECT_EQ(items(), (std::vector<std::string>{"4 [ ]", "6 [ ]"}));
  EXPECT_GE(ui::operate_check(p(), SAVE_ITEMS, 1), 0);
  EXPECT_FALSE(dimmed(SAVE_SAVE));
  EXPECT_EQ(value(SAVE_SELECTED), 1);
  press(SAVE_SAVE);
  ASSERT_EQ(g_calls.size(), 1u);
  // The entry is the number of the description, not the index of the item or its block: item 1,
  // labelled "6", is description 2.
  EXPECT_EQ(g_calls[0].entries, (std::vector<uint32_t>{2}));
}

TEST_F(SavePanel, CallsOfTheWriter) {
  struct Case {
    const char* name;
    void (*arrange)();
    void (*operate)(SavePanel* t);
    // Holds the bare file name, to which the test adds the folder, and no text lines; the two
    // lines of interest are compared separately below.
    Call want;
  };
  const Case cases[] = {
      {"setup of one of two modules",
       [] { use_slots({0, 2}); },
       [](SavePanel* t) {
         t->choose(SAVE_KIND, 1);
         t->choose(SAVE_MODULE, 2);
       },
       {2, 1, kSaveSetupFile, "f.set", {}, {}, {}}},
      {"setup of all modules",
       [] { use_slots({0, 2}); },
       [](SavePanel* t) { t->choose(SAVE_KIND, 1); },
       {0, 2, kSaveSetupFile, "f.set", {}, {}, {}}},
      {"histogram sets of module 2",
       [] {
         // Of three descriptions only one may reach the writer: the second of module 2 has no
         // blocks, and that of module 0 belongs to a module not chosen. The entry carries the slot
         // from bit 24 up, so description 1 of slot 2 is 0x02000001.
         use_slots({0, 2});
         measured_block(2, 1, 1);
         description(2, 1, 1, 1);
         description(2, 2, 4, 1);
         m_minfo[2][2].no_of_blocks = 0;
         description(0, 1, 0, 1);
       },
       [](SavePanel* t) { t->choose(SAVE_MODULE, 2); },
       {2, 1, kSaveDataFile, "f.wfx", {}, {2u << 24 | 1}, {}}},
      {"moments sets",
       [] {
         // One description can give several sets. Bit 0x100 gives the set marked 1 << 20 and bit
         // 0x200 the one marked 2 << 20, with the description number in the low bits. So 0x30A
         // gives two entries and 0x20A one, three in all.
         moments_mode = 1;
         description(0, 1, 0, 1, 0x30A);
         description(0, 2, 1, 1, 0x20A);
       },
       [](SavePanel*) {},
       {0, 1, kSaveDataFile, "f.wfx", {}, {1u << 20 | 1, 2u << 20 | 1, 2u << 20 | 2}, {}}},
      {"fifo sets, one deselected",
       [] {
         fifo_mode = 1;
         m_fcs_minfo[0] = {{0x108, 7, 1, 0 << 8, 1}, {0x308, 7, 1, 1 << 8 | 1, 1}};
         no_of_fcs_info_blocks[0] = 2;
       },
       [](SavePanel* t) {
         // The list is checked before the item is switched off: index 1 is "2 Decay", so the
         // entries left are the first set of description 1 and the second set of description 2.
         ASSERT_EQ(t->items(), (std::vector<std::string>{"1 Decay [x]", "2 Decay [x]", "2 Fcs [x]"}));
         EXPECT_GE(ui::operate_check(t->p(), SAVE_ITEMS, 1), 0);
       },
       {0, 1, kSaveDataFile, "f.wfx", {}, {1u << 20 | 1, 2u << 20 | 2}, {}}},
      {"single blocks of both modules",
       [] {
         // Two blocks of module 2 share description 4, which is to be named once in the entries
         // while both blocks are selected. In smem_block module 2 is the second row, so its blocks
         // 1 and 2 are at 17 and 18.
         use_slots({0, 2});
         save_type(2);
         measured_block(0, 3, 1);
         measured_block(2, 1, 4);
         measured_block(2, 2, 4);
       },
       [](SavePanel*) {},
       {0, 2, kSaveMemoryBlocks, "f.wfx", {}, {1, 2u << 24 | 4}, {3, kWBlocks + 1, kWBlocks + 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Call* call = save_fresh(c.arrange, c.operate, dir.file(c.want.name));
    ASSERT_NE(call, nullptr);
    const Call& got = *call;
    EXPECT_EQ(got.module, c.want.module);
    EXPECT_EQ(got.modules, c.want.modules);
    EXPECT_EQ(got.mode, c.want.mode);
    EXPECT_EQ(got.name, dir.file(c.want.name));
    EXPECT_EQ(got.entries, c.want.entries);
    EXPECT_EQ(got.blocks, c.want.blocks);
    // The leading number of the version line depends on the measurement mode. fifo_mode can be
    // asked here because the state set by `arrange` lasts until the next case starts.
    EXPECT_EQ(got.lines[1], fifo_mode != 0 ? "2  921 M" : "1  921 M");
    EXPECT_EQ(got.lines[5], "");  // the writer writes "Unknown" for it
  }
}

TEST_F(SavePanel, SingleBlocksOnTwoPages) {
  use_slots({0, 1});
  // More than the 1024 blocks that one page of the list holds. The block tables have to grow with
  // it before the panel is opened, since the fixture's own are made for 16 blocks.
  max_block_no = 1500;
  for (int m : {0, 1}) {
    m_block_used[static_cast<size_t>(m)].assign(1501, 0);
    m_block_info[static_cast<size_t>(m)].assign(1501, nullptr);
  }
  // The only used block is in the second module and on the second page, so an error in either
  // offset would select another one.
  m_block_used[1][1400] = 7;
  m_total_block_used[1] = 1;
  save_type(2);
  open_on("pages.wfx");
  EXPECT_TRUE(visible(SAVE_PAGE));
  EXPECT_TRUE(visible(SAVE_BLOCK_LIST));
  EXPECT_TRUE(dimmed(SAVE_ITEMS));
  EXPECT_TRUE(dimmed(SAVE_PAGE));
  std::vector<std::string> pages;
  int n = 0;
  (void)ui::get_num_list_items(p(), SAVE_PAGE, &n);
  for (int i = 0; i < n; ++i) {
    std::string l;
    (void)ui::get_label_from_index(p(), SAVE_PAGE, i, &l);
    pages.push_back(l);
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"1 .. 1024", "1025 .. 2048"}));
  // The list of single blocks stays dimmed until it is asked for; only then can a page be chosen.
  choose(SAVE_BLOCK_LIST, 1);
  EXPECT_FALSE(dimmed(SAVE_ITEMS));
  choose(SAVE_PAGE, 1);
  // The second page holds blocks 1025 to 1500 of each module, 476 apiece, with those of the first
  // module in front. Block 1401 of module 2 is therefore item 476 + 376 = 852.
  EXPECT_EQ(count_items(), 2 * 476);
  EXPECT_EQ(items()[476], "2_1025 [ ]");
  EXPECT_EQ(items()[476 + 376], "2_1401 [x]");
  press(SAVE_SAVE);
  ASSERT_EQ(g_calls.size(), 1u);
  // The index is independent of the page shown: one row of 1500 for the first module plus block
  // 1400, which is 2900.
  EXPECT_EQ(g_calls[0].blocks, (std::vector<int>{1500 + 1400}));
  EXPECT_EQ(g_calls[0].mode, kSaveMemoryBlocks);
  EXPECT_EQ(g_calls[0].modules, 2);
}

TEST_F(SavePanel, FilesEqualTheWritersOwnForTheSameChoice) {
  struct Case {
    const char* name;
    void (*arrange)();
    void (*operate)(SavePanel* t);
    int16_t module, modules, mode;
    std::vector<uint32_t> entries;
    // Written by hand, not taken from the recorded call, so a wrong selection by the panel shows
    // up as a difference between the two files.
    std::vector<size_t> blocks;  // selected states behind smem_block
  };
  const Case cases[] = {
      {"modules_0_and_2.wfx",
       [] {
         use_slots({0, 2});
         measured_block(0, 0, 1);
         measured_block(2, 4, 1);
         save_type(2);
       },
       [](SavePanel*) {}, 0, 2, kSaveMemoryBlocks, {1, 2u << 24 | 1}, {0, kWBlocks + 4}},
      {"descriptions.wfx",
       [] {
         measured_block(0, 3, 1);
         description(0, 1, 3, 1);
         description(0, 2, 0, 16);
         save_type(0);
       },
       [](SavePanel*) {}, 0, 1, kSaveDataFile, {1, 2}, {}},
      {"two_modules.set",
       [] {
         // A setup of both modules needs a parameter set for module 1 too. The test for null is
         // needed because `arrange` runs twice in each case, once for the panel and once for the
         // writer alone.
         if (mod_par[1] == nullptr)
           mod_par[1] = create_parameter_set(nullptr, "module_parameters", module_par_table.data(),
                                             nullptr, mod_discrete_table.data(), kNoOfModParameters);
         use_slots({0, 1});
       },
       [](SavePanel* t) { t->choose(SAVE_KIND, 1); }, 0, 2, kSaveSetupFile, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    const Call* made_by_panel = save_fresh(c.arrange, c.operate, path);
    ASSERT_NE(made_by_panel, nullptr);
    // A copy, since the coming SetUp empties g_calls. The bytes of the file are read now for the
    // same reason: SetUp removes the files of the folder.
    const Call call = *made_by_panel;
    const std::string made = qd_test::read_bytes(path);
    check(path);

    // the same file straight from the writer, with the texts the panel gave it
    TearDown();
    SetUp();
    c.arrange();
    std::vector<std::string> texts(kDescriptionLines);
    std::vector<char*> lines(kDescriptionLines, nullptr);
    for (size_t i = 0; i < texts.size(); ++i) {
      // A line the panel did not give stays a null pointer. An empty one is passed on as an empty
      // string, because the writer may treat the two differently.
      if (call.lines[i] == "<null>") continue;
      texts[i] = call.lines[i];
      lines[i] = texts[i].data();
    }
    file_info_blocks = c.entries;
    no_of_file_info_blocks = static_cast<uint32_t>(c.entries.size());
    // One row of 16 states for each module saved, all unselected. The value 7 set below is above 4
    // and so selects a block.
    std::vector<uint32_t> sel(static_cast<size_t>(c.modules) * kWBlocks, 0);
    for (size_t b : c.blocks) sel[b] = 7;
    smem_block = sel.data();
    ASSERT_EQ(save(c.module, c.modules, c.mode, path.c_str(), lines.data(), 0), 0);
    EXPECT_EQ(qd_test::read_bytes(path), made);
  }
}

TEST_F(SavePanel, HistoryRingAndSelectAll) {
  two_sets();
  for (const char* name : {"old.wfx", "new.wfx"}) {
    open_on(name);
    press(SAVE_SAVE);
  }
  ASSERT_EQ(g_calls.size(), 2u);
  open();
  int n = 0;
  (void)ui::get_num_list_items(p(), SAVE_HISTORY, &n);
  ASSERT_EQ(n, 2);
  std::string older;
  (void)ui::get_label_from_index(p(), SAVE_HISTORY, 1, &older);
  // The newest name comes first, so index 1 is the file saved before the last one.
  EXPECT_EQ(older, dir.file("old.wfx"));
  EXPECT_GE(ui::operate_index(p(), SAVE_HISTORY, 1), 0);
  EXPECT_EQ(save_panel_names().name, dir.file("old.wfx"));
  EXPECT_EQ(save_panel_status(), 1);

  press(SAVE_DESELECT_ALL);
  EXPECT_TRUE(dimmed(SAVE_SAVE));
  press(SAVE_SELECT_ALL);
  EXPECT_EQ(items(), (std::vector<std::string>{"4 [x]", "6 [x]"}));
  EXPECT_EQ(value(SAVE_SELECTED), 2);
  EXPECT_FALSE(dimmed(SAVE_SAVE));
}

struct InfoCall {
  int mode = 0;
  uint32_t selected = 0;
  int32_t count = 0;
  std::vector<uint32_t> blocks;
};
std::vector<InfoCall> g_info;
void note_info(int, int mode, const uint32_t* blocks, uint32_t selected, int32_t count, int, const char*) {
  // Keeps at most four values, and fewer when the list is shorter: for an unused block the count
  // is 1 and a single value is copied.
  g_info.push_back({mode, selected, count, std::vector<uint32_t>(blocks, blocks + std::min(count, 4))});
}

TEST_F(SavePanel, InfoButtonOpensTheBlockPanelOnTheCurrentItem) {
  (void)set_save_info_action(note_info);
  g_info.clear();
  two_sets();
  open_on("info.wfx");
  EXPECT_GE(ui::operate_index(p(), SAVE_ITEMS, 1), 0);
  press(SAVE_INFO);
  choose(SAVE_SAVE_TYPE, 2);
  // Block 5 is in use, so the whole list of 16 blocks is handed over with 5 as the selected index.
  // The unused block at index 2 is handed over alone, by its number 3 counted from 1.
  EXPECT_GE(ui::operate_index(p(), SAVE_ITEMS, 5), 0);
  press(SAVE_INFO);
  EXPECT_GE(ui::operate_index(p(), SAVE_ITEMS, 2), 0);  // an unused block
  press(SAVE_INFO);
  ASSERT_EQ(g_info.size(), 3u);
  EXPECT_EQ(g_info[0].mode, 0x11);
  EXPECT_EQ(g_info[0].selected, 2u);  // description 2, value 3
  EXPECT_EQ(g_info[0].count, no_of_meas_info_blocks);
  EXPECT_EQ(g_info[1].mode, 1);
  EXPECT_EQ(g_info[1].selected, 5u);
  EXPECT_EQ(g_info[1].count, kWBlocks);
  EXPECT_EQ(g_info[2].count, 1);
  EXPECT_EQ(g_info[2].blocks, (std::vector<uint32_t>{3}));
  EXPECT_EQ(AfterFileSelect, p());
}

// Info on a block of the module chosen in the module ring: the block panel lists the used
// blocks of that module, with the block asked for preselected.
TEST_F(SavePanel, InfoOnABlockOfTheChosenModuleListsThatModulesBlocks) {
  use_slots({0, 2});
  save_type(2);
  measured_block(0, 3, 1);
  measured_block(2, 1, 4);
  measured_block(2, 2, 4);
  open_on("chosen.wfx");
  choose(SAVE_MODULE, 2);
  EXPECT_GE(ui::operate_index(p(), SAVE_ITEMS, 1), 0);  // block 2 of module 2
  std::vector<std::string> labels;
  int row = -1;
  // Queued before the press, as it has to run while the block panel is up. It reads the list and
  // then closes the panel, which lets the press come to its end.
  responder.act([&] {
    int n = 0;
    (void)ui::get_num_list_items(block_panel, BLOCK_LIST, &n);
    for (int i = 0; i < n; ++i) {
      std::string l;
      (void)ui::get_label_from_index(block_panel, BLOCK_LIST, i, &l);
      labels.push_back(l);
    }
    (void)ui::get_ctrl_index(block_panel, BLOCK_LIST, &row);
    (void)ui::operate_commit(block_panel, BLOCK_CLOSE);
  });
  press(SAVE_INFO);
  // Module and block both count from 1 in these labels, so slot 2 with blocks 1 and 2 reads "3_2"
  // and "3_3". Block 3 of module 0 must not appear.
  EXPECT_EQ(labels, (std::vector<std::string>{"3_2", "3_3"}));
  EXPECT_EQ(row, 0);
}

TEST_F(SavePanel, ShiftRangeOnTheListInvertsItems) {
  save_type(2);
  open_on("range.wfx");
  ASSERT_EQ(count_items(), kWBlocks);
  // No block has been measured, so the items start unchecked. The click gives the range its start,
  // and the moves to items 1, 2 and 3 are made with Shift held.
  EXPECT_GE(ui::operate_click(p(), SAVE_ITEMS, ui::kEventLeftClick), 0);
  EXPECT_GE(ui::operate_pointer(0, 0, false, ui::kKeyShift), 0);
  for (int i : {1, 2, 3}) EXPECT_GE(ui::operate_index(p(), SAVE_ITEMS, i), 0);
  EXPECT_EQ(value(SAVE_SELECTED), 2);
  EXPECT_EQ(items()[1], "2 [x]");
  EXPECT_EQ(items()[2], "3 [x]");
  EXPECT_EQ(items()[3], "4 [ ]");
  EXPECT_FALSE(dimmed(SAVE_SAVE));
  // Shift is released before Save is pressed, so that the button gets a plain press.
  EXPECT_GE(ui::operate_pointer(0, 0, false, 0), 0);
  press(SAVE_SAVE);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].blocks, (std::vector<int>{1, 2}));
}

TEST_F(SavePanel, RefreshOnFocusOffersDeselectedSetsAgainButKeepsBlocks) {
  two_sets();
  // A third used block that starts no set: it is not in the list of sets, but appears as item 7
  // once single blocks are listed.
  measured_block(0, 7, 1);
  open_on("focus.wfx");
  EXPECT_GE(ui::operate_check(p(), SAVE_ITEMS, 0), 0);
  EXPECT_EQ(items(), (std::vector<std::string>{"4 [ ]", "6 [x]"}));
  // A second panel is needed to take the focus. The save panel is made active first, so that the
  // step to the other one is a real loss of focus.
  const int other = ui::new_panel(0, "other", 0, 0, 100, 100);
  (void)ui::display_panel(other);
  (void)ui::set_active_panel(p());
  EXPECT_GE(ui::operate_focus(other), 0);
  // Losing the focus marks the panel as not initialised, and getting it back builds the list
  // again. Sets are then all selected anew, while the choice of single blocks survives the
  // rebuild.
  EXPECT_EQ(save_init_done, 0);
  EXPECT_GE(ui::operate_focus(p()), 0);
  EXPECT_EQ(save_init_done, 1);
  EXPECT_EQ(items(), (std::vector<std::string>{"4 [x]", "6 [x]"}));

  choose(SAVE_SAVE_TYPE, 2);
  EXPECT_GE(ui::operate_check(p(), SAVE_ITEMS, 3), 0);
  EXPECT_EQ(items()[3], "4 [ ]");
  EXPECT_GE(ui::operate_focus(other), 0);
  EXPECT_GE(ui::operate_focus(p()), 0);
  EXPECT_EQ(items()[3], "4 [ ]");
  EXPECT_EQ(items()[7], "8 [x]");
}

TEST_F(SavePanel, BrowseTakesTheChosenFile) {
  two_sets();
  open();
  responder.answer(2, dir.file("browsed.wfx"));
  press(SAVE_BROWSE);
  EXPECT_EQ(save_panel_names().name, dir.file("browsed.wfx"));
  EXPECT_EQ(save_panel_status(), 2);
  EXPECT_FALSE(dimmed(SAVE_SAVE));
  EXPECT_EQ(AfterFileSelect, p());
  // An answer of 0 stands for a cancelled file dialog, after which the name and its status must be
  // unchanged.
  responder.answer(0);
  press(SAVE_BROWSE);
  EXPECT_EQ(save_panel_names().name, dir.file("browsed.wfx"));
  EXPECT_EQ(save_panel_status(), 2);
}

TEST_F(SavePanel, NamesWithoutFilePartOrTooLongCannotBeSaved) {
  two_sets();
  open_on("good.wfx");
  EXPECT_FALSE(dimmed(SAVE_SAVE));
  type_name(std::string(300, 'a') + ".wfx");
  EXPECT_EQ(save_panel_status(), 0);
  EXPECT_TRUE(dimmed(SAVE_SAVE));
  EXPECT_EQ(ui::operate_commit(p(), SAVE_SAVE), ui::kErrNotOperable);
  (void)SaveControlCallback(p(), SAVE_SAVE, ui::kEventCommit, nullptr, 0, 0);  // even if it came
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(SavePanel, FinishedSaveRestoresTheMinimisedPanel) {
  open();
  (void)ui::set_panel_attr(p(), ui::kAttrMinimized, 1);
  // Set by hand to give the state after a save that ended while the panel was minimised. The next
  // opening has to use the flag up as well as restore the panel.
  save_finished = 1;
  open();
  EXPECT_EQ(save_finished, 0);
  int minimized = 1;
  (void)ui::get_panel_attr(p(), ui::kAttrMinimized, &minimized);
  EXPECT_EQ(minimized, 0);
}

// Save Setup opens the panel on setup files, when it opens the panel and when it is open on
// data files; Save keeps the kind last chosen.
TEST_F(SavePanel, SaveSetupOpensThePanelOnSetupFiles) {
  InitSaveCallback(0, MEASBAR_FILE_SAVE_SETUP, nullptr, 0);
  int kind = -1;
  ASSERT_EQ(ui::get_ctrl_val(p(), SAVE_KIND, &kind), 0);
  EXPECT_EQ(kind, 1);
  EXPECT_NE(text(SAVE_FILE_NAME).find(".set"), std::string::npos) << text(SAVE_FILE_NAME);
  // Back to data files, so that the following Save shows that it leaves the kind alone and the
  // second Save Setup has something to change while the panel is open.
  choose(SAVE_KIND, 0);
  InitSaveCallback(0, MEASBAR_FILE_SAVE, nullptr, 0);
  ASSERT_EQ(ui::get_ctrl_val(p(), SAVE_KIND, &kind), 0);
  EXPECT_EQ(kind, 0);
  InitSaveCallback(0, MEASBAR_FILE_SAVE_SETUP, nullptr, 0);
  ASSERT_EQ(ui::get_ctrl_val(p(), SAVE_KIND, &kind), 0);
  EXPECT_EQ(kind, 1);
  EXPECT_NE(text(SAVE_FILE_NAME).find(".set"), std::string::npos) << text(SAVE_FILE_NAME);
}

// Events are processed while a file is being compressed, so the panel can get some in the middle
// of a save. A result of 1 stops them there; with the flag cleared the same event passes with 0.
TEST_F(SavePanel, EventsAreSwallowedWhileSaving) {
  open();
  save_in_progress = 1;
  EXPECT_EQ(Save_Callback(p(), 0, ui::kEventGotFocus, nullptr, 0, 0), 1);
  save_in_progress = 0;
  EXPECT_EQ(Save_Callback(p(), 0, ui::kEventGotFocus, nullptr, 0, 0), 0);
}

}  // namespace
}  // namespace tpxm_test

namespace tpxm_test {
namespace {

// What the progress bar showed while the writer ran, and the events processed meanwhile.
struct ZipSeen {
  bool bar_visible = false;
  std::vector<double> shown;
  int events = 0;         // event processing runs that found a queued call
  // Keeps at most one call waiting, so `events` counts the runs of event processing and not the
  // number of progress reports.
  bool queued = false;
  plat::clock::FakeClock* clock = nullptr;
} g_zip;

// Takes the place of `record` as the observer, so it runs inside the save, when the bar is up and
// the progress hook is in place. It plays the compressor with 251 reports and moves the simulated
// clock itself, so the test needs no real waiting.
void drive_compression(const SaveArgs&) {
  int v = 0;
  (void)ui::get_ctrl_attr(savepnl_panel, SAVE_ZIP_PROGRESS, ui::kAttrVisible, &v);
  g_zip.bar_visible = v != 0;
  // the compressor reports its progress: 0.4 % steps, 0.3 s apart
  for (int i = 0; i <= 250; ++i) {
    if (!g_zip.queued) {
      g_zip.queued = true;
      ui::post_deferred_call([](void*) {
        ++g_zip.events;
        g_zip.queued = false;
      }, nullptr);
    }
    qd::update_zip_progress(i / 250.0);
    g_zip.clock->advance(0.3);
  }
}

TEST_F(SavePanel, CompressionProgressDuringAFifoImageSave) {
  // With option 0 the progress is shown; with 0x1000 the same save must leave the bar hidden and
  // its value untouched.
  for (const int option : {0, 0x1000}) {
    SCOPED_TRACE(option);
    TearDown();
    SetUp();
    fifo_mode = 1;
    fifo_image_mode = 1;
    AppAttr.save_options = option;
    m_fcs_minfo[0] = {{0x2008, 7, 1, 0, 1}};
    no_of_fcs_info_blocks[0] = 1;
    g_zip = ZipSeen{};
    g_zip.clock = &clock;
    set_save_observer(drive_compression);
    // Collects the values the bar is given. It is added before the panel is opened, to catch the
    // reset to 0, and removed after the save so that it does not act on later cases.
    const int watch = ui::add_observer([](const ui::Change& c) {
      if (c.kind != ui::ChangeKind::kCtrlValue || c.ctrl != SAVE_ZIP_PROGRESS || c.panel != savepnl_panel) return;
      double v = 0;
      (void)ui::get_ctrl_val(c.panel, c.ctrl, &v);
      g_zip.shown.push_back(v);
    });
    open_on("image.wfx");
    EXPECT_EQ(text(SAVE_VERSION), "3  921 M");
    press(SAVE_SAVE);
    ui::remove_observer(watch);
    EXPECT_FALSE(visible(SAVE_ZIP_PROGRESS));
    if (option != 0) {
      EXPECT_FALSE(g_zip.bar_visible);
      EXPECT_TRUE(g_zip.shown.empty());
      continue;
    }
    EXPECT_TRUE(g_zip.bar_visible);
    ASSERT_GE(g_zip.shown.size(), 50u);
    EXPECT_EQ(g_zip.shown.front(), 0.0);  // reset before the save
    // Reports come in steps of 0.4, but the bar moves only when at least 1 has been gained. That
    // is each third report, 1.2 at a time, or about 83 changes, well above the 50 asked for.
    for (size_t i = 1; i < g_zip.shown.size(); ++i) EXPECT_GE(g_zip.shown[i] - g_zip.shown[i - 1], 1.0) << i;
    EXPECT_GE(g_zip.shown.back(), 99.0);
    // 75 s of compression reported 250 times: events about once a second
    EXPECT_GE(g_zip.events, 55);
    // The simulated time is 251 x 0.3 s, a little over 75 s. Processing events at each report
    // would give some 250 runs, so the upper limit proves that they are held back.
    EXPECT_LE(g_zip.events, 76);
    // the hook is gone after the save
    const size_t before = g_zip.shown.size();
    qd::update_zip_progress(0.5);
    EXPECT_EQ(g_zip.shown.size(), before);
  }
}

}  // namespace
}  // namespace tpxm_test

namespace tpxm_test {
namespace {

// The refresh after parameters changed while the panel is shown: new sets appear, the name
// the operator typed stays (proposals belong to a fresh opening only).
TEST_F(SavePanel, RefreshWhileShownKeepsTheTypedNameAndShowsNewSets) {
  // Option 1 empties the name at an opening, so a refresh that wrongly made proposals would wipe
  // out the typed name and be noticed.
  AppAttr.save_options = 1;
  two_sets();
  open_on("typed.wfx");
  EXPECT_EQ(items(), (std::vector<std::string>{"4 [x]", "6 [x]"}));
  measured_block(0, 9, 3);
  description(0, 3, 9, 1);
  // Called directly, as after a change of parameters, while the panel stays open. The new set of
  // block 9 appears as "10" and is selected at once.
  init_save_panel();
  EXPECT_EQ(text(SAVE_FILE_NAME), "typed.wfx");
  EXPECT_EQ(items(), (std::vector<std::string>{"4 [x]", "6 [x]", "10 [x]"}));
  EXPECT_EQ(value(SAVE_SELECTED), 3);
  press(SAVE_CANCEL);
  open();
  EXPECT_EQ(text(SAVE_FILE_NAME), "");  // a fresh opening proposes the empty name
}

}  // namespace
}  // namespace tpxm_test
