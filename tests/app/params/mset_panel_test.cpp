// The MSET panel through the UI model: choosing files, adding, replacing, deleting and moving
// entries with the loaded mark kept on its setup, and closing with the list stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/params/predefined_setups.h"
#include "common/app_settings.h"
#include "tests/app/support/predefined_setups_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using tpxm::mset_panel;

// Drives the panel through its controls as an operator would and then reads both the controls and
// the tpxm arrays, so a test sees that the two agree. The helpers that press or type use ASSERT
// when the UI model refuses the action; in gtest that leaves only the helper, and the test goes
// on.
class MsetPanel : public tpxm_test::PredefinedSetups {
 protected:
  void open(int index = 0) {
    tpxm::open_mset_panel(index);
    ASSERT_GT(mset_panel, 0);
  }
  int dimmed(int ctrl) const { return attr(mset_panel, ctrl, ui::kAttrDimmed); }
  int visible(int ctrl) const { return attr(mset_panel, ctrl, ui::kAttrVisible); }
  std::string info() const { return text(mset_panel, MSET_INFO); }
  // The path goes in as operator input, so the panel has already judged the file when the caller
  // looks at the other controls.
  void type_file(const std::string& path) {
    ASSERT_GE(ui::operate_value(mset_panel, MSET_FILE, path), 0);
  }
  void commit(int ctrl) { ASSERT_GE(ui::operate_commit(mset_panel, ctrl), 0); }
  void select(int index) { ASSERT_GE(ui::operate_index(mset_panel, MSET_LIST, index), 0); }
  // Reads the labels out of the list control itself; comparing them with names() shows that the
  // control was refreshed together with the stored entries.
  std::vector<std::string> list_labels() const {
    int n = 0;
    EXPECT_EQ(ui::get_num_list_items(mset_panel, MSET_LIST, &n), 0);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      std::string label;
      EXPECT_EQ(ui::get_label_from_index(mset_panel, MSET_LIST, i, &label), 0);
      out.push_back(label);
    }
    return out;
  }
};

TEST_F(MsetPanel, AddsTypedFilesUntilTheListIsFull) {
  open();
  EXPECT_EQ(dimmed(MSET_ADD) + dimmed(MSET_REPLACE) + dimmed(MSET_DELETE), 3);
  EXPECT_EQ(dimmed(MSET_UP) + dimmed(MSET_DOWN), 2);
  for (int i = 0; i < tpxm::kMaxSetups; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "run" + std::to_string(i);
    make_file(data.file(name + ".set"));
    type_file(data.file(name));  // the extension of a setup file is added
    EXPECT_EQ(text(mset_panel, MSET_FILE), data.file(name + ".set"));
    EXPECT_EQ(text(mset_panel, MSET_SETUP_NAME), name);
    EXPECT_EQ(dimmed(MSET_ADD), 0);
    commit(MSET_ADD);
  }
  EXPECT_EQ(tpxm::no_of_setups, 10);
  EXPECT_EQ(list_labels().back(), "run9");
  EXPECT_EQ(tpxm::set_paths[9], data.file("run9.set"));
  EXPECT_EQ(dimmed(MSET_ADD), 1);  // the eleventh cannot be added
  EXPECT_EQ(dimmed(MSET_REPLACE) + dimmed(MSET_DELETE) + dimmed(MSET_UP), 0);
  make_file(data.file("extra.set"));
  type_file(data.file("extra.set"));
  EXPECT_EQ(dimmed(MSET_ADD), 1);
  // A dimmed control refuses the operator, but a direct call of the callback gets past the
  // dimming. The count of 10 afterwards shows that the callback guards the limit itself.
  EXPECT_EQ(ui::operate_commit(mset_panel, MSET_ADD), ui::kErrNotOperable);
  EXPECT_EQ(ui::call_ctrl_callback(mset_panel, MSET_ADD, ui::kEventCommit, 0, 0), 0);
  EXPECT_EQ(tpxm::no_of_setups, 10);
}

TEST_F(MsetPanel, FileKindAndValidityDecideWhatCanBeAdded) {
  make_file(data.file("run.wfx"));
  make_file(data.file("notes.txt"));
  // Right extension but, through the second argument, content that the panel refuses; it separates
  // the check of the content from that of the extension.
  make_file(data.file("broken.set"), false);
  make_file(setdir() + "/plain.set");
  open();
  struct Case {
    std::string typed;
    std::string message;  // in the text box
    bool addable;
    int ring_data;        // ring 13 visible
  };
  const Case cases[] = {
      {"plain", "Contents : setup file", true, 0},  // the start directory
      {data.file("run.wfx"), "Contents : data file", true, 1},
      {data.file("notes.txt"), "Selected file has not correct TPX format", false, 0},
      {data.file("missing.set"), "Selected file doesn't exist", false, 0},
      {data.file("broken.set"), "Selected file has not correct TPX format", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    type_file(c.typed);
    EXPECT_NE(info().find(c.message), std::string::npos) << info();
    EXPECT_EQ(dimmed(MSET_ADD), c.addable ? 0 : 1);
    if (c.addable) {
      EXPECT_EQ(visible(MSET_DATA_FILES), c.ring_data);
    }
  }
  // The last row left a refused file in the control, so the data file is typed again before it is
  // added. Its flag comes up as 1 without the operator touching it, and stays open to change.
  type_file(data.file("run.wfx"));
  EXPECT_EQ(attr(mset_panel, MSET_DATA_FLAG, ui::kAttrDimmed), 0);
  int flag = 0;
  ASSERT_EQ(ui::get_ctrl_val(mset_panel, MSET_DATA_FLAG, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(visible(MSET_SET_FILES), 0);
  commit(MSET_ADD);
  EXPECT_EQ(tpxm::set_data_flag[0], 1);
  EXPECT_EQ(tpxm::set_names[0], "run");
}

TEST_F(MsetPanel, PathTooLongForTheStoredListCannotBeAdded) {
  open();
  const std::string dir = data.path() + "/";
  // The 4 is the length of .set: with a directory of 20 characters and a wanted length of 100, 76
  // letters are filled in. The subtraction is unsigned, so the length must be at least the
  // directory plus 4.
  const auto path_of = [&dir](size_t length) {
    return dir + std::string(length - dir.size() - 4, 'p') + ".set";
  };
  const std::string longest = make_file(path_of(tpxm::kMaxSetupText));
  type_file(longest);
  EXPECT_EQ(text(mset_panel, MSET_FILE), longest);
  EXPECT_EQ(dimmed(MSET_ADD), 0);
  // the file dialog can hand over one character more
  const std::string too_long = make_file(path_of(tpxm::kMaxSetupText + 1));
  // The answer has to be queued before Browse is pressed, because the dialog is shown and answered
  // inside that commit.
  responder.answer(1, too_long);
  commit(MSET_BROWSE);
  EXPECT_EQ(dimmed(MSET_ADD), 1);
  EXPECT_EQ(dimmed(MSET_REPLACE), 1);
}

TEST_F(MsetPanel, EntryWithoutTpxExtensionIsNotValid) {
  fill_list({{"odd", data.file("odd.dat"), 0}});
  open();
  EXPECT_NE(info().find("Selected file has not correct TPX format"), std::string::npos);
  EXPECT_EQ(dimmed(MSET_REPLACE), 1);
  EXPECT_EQ(dimmed(MSET_DELETE), 0);
}

TEST_F(MsetPanel, ReplaceOverwritesTheSelectedEntryAndDropsItsLoadedState) {
  fill_files(3);
  // The loaded state is held twice, as a flag per entry and as the index of the loaded entry with
  // -1 for none. Both must change together, so the tests set and check both.
  tpxm::set_loaded[1] = 1;
  tpxm::set_loaded_no = 1;
  open(1);
  EXPECT_EQ(text(mset_panel, MSET_SETUP_NAME), "s1");
  make_file(data.file("other.set"));
  type_file(data.file("other.set"));
  // The name is typed after the file, since choosing a file puts its base name into this control
  // and would overwrite an earlier entry.
  ASSERT_GE(ui::operate_value(mset_panel, MSET_SETUP_NAME, "Other one"), 0);
  commit(MSET_REPLACE);
  EXPECT_EQ(names(), (std::vector<std::string>{"s0", "Other one", "s2"}));
  EXPECT_EQ(tpxm::set_paths[1], data.file("other.set"));
  EXPECT_EQ(tpxm::set_loaded[1], 0);
  EXPECT_EQ(tpxm::set_loaded_no, -1);
  EXPECT_EQ(list_labels(), names());
}

TEST_F(MsetPanel, DeleteKeepsTheMarkOnItsSetup) {
  fill_files(4);
  tpxm::set_loaded[2] = 1;
  tpxm::set_loaded_no = 2;
  open(0);
  // The loaded setup s2 moves from position 2 to 1, so its index drops by one and the flag has to
  // leave position 2 as well.
  commit(MSET_DELETE);  // in front of the loaded entry
  EXPECT_EQ(names(), (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(tpxm::set_loaded_no, 1);
  EXPECT_EQ(tpxm::set_loaded[1], 1);
  EXPECT_EQ(tpxm::set_loaded[2], 0);
  EXPECT_EQ(list_labels(), names());

  select(2);
  commit(MSET_DELETE);  // behind it
  EXPECT_EQ(tpxm::set_loaded_no, 1);
  select(1);
  commit(MSET_DELETE);  // the loaded entry itself
  EXPECT_EQ(names(), std::vector<std::string>{"s1"});
  EXPECT_EQ(tpxm::set_loaded_no, -1);
  EXPECT_EQ(tpxm::set_loaded[0], 0);
  // With one entry left there is nowhere to move to. With three entries, as in the next test, the
  // button accepts a press at the end of the list and changes nothing.
  EXPECT_EQ(dimmed(MSET_UP), 1);
  // No select() is needed: after a deletion the panel has an entry selected by itself, here the
  // remaining s1.
  commit(MSET_DELETE);
  EXPECT_EQ(tpxm::no_of_setups, 0);
  EXPECT_EQ(dimmed(MSET_DELETE), 1);
  EXPECT_EQ(text(mset_panel, MSET_FILE), "");
}

TEST_F(MsetPanel, MovesKeepTheLoadedEntryWithItsSetup) {
  fill_files(3);
  // The data flag is a second marker on s2: a move has to carry name, path, flag and loaded state
  // together.
  tpxm::set_data_flag[2] = 1;
  tpxm::set_loaded[2] = 1;
  tpxm::set_loaded_no = 2;
  open(2);
  commit(MSET_DOWN);  // the last cannot move down
  EXPECT_EQ(names(), (std::vector<std::string>{"s0", "s1", "s2"}));
  commit(MSET_UP);
  EXPECT_EQ(names(), (std::vector<std::string>{"s0", "s2", "s1"}));
  EXPECT_EQ(tpxm::set_loaded_no, 1);
  EXPECT_EQ(tpxm::set_loaded[1], 1);
  EXPECT_EQ(tpxm::set_data_flag[1], 1);
  EXPECT_EQ(tpxm::set_paths[1], data.file("s2.set"));
  // The selection follows the moved entry, so a second press of Up moves the same setup on.
  int index = -1;
  ASSERT_EQ(ui::get_ctrl_index(mset_panel, MSET_LIST, &index), 0);
  EXPECT_EQ(index, 1);
  commit(MSET_UP);
  commit(MSET_UP);  // the first cannot move up
  EXPECT_EQ(names(), (std::vector<std::string>{"s2", "s0", "s1"}));
  EXPECT_EQ(tpxm::set_loaded_no, 0);
  // moving a neighbour past it moves the mark too
  select(1);
  // Position 1 is s0. Its move up swaps it with the loaded s2, whose index goes from 0 to 1
  // although s2 was not selected.
  commit(MSET_UP);
  EXPECT_EQ(names(), (std::vector<std::string>{"s0", "s2", "s1"}));
  EXPECT_EQ(tpxm::set_loaded_no, 1);
  EXPECT_EQ(list_labels(), names());
}

TEST_F(MsetPanel, ListSelectionShowsTheEntryAndTheFlagControlStoresAtOnce) {
  fill_list({{"a", make_file(data.file("a.set")), 0}, {"b", make_file(data.file("b.wfx")), 1}});
  open(0);
  EXPECT_EQ(visible(MSET_SET_FILES), 1);
  select(1);
  EXPECT_EQ(text(mset_panel, MSET_FILE), data.file("b.wfx"));
  EXPECT_EQ(text(mset_panel, MSET_SETUP_NAME), "b");
  EXPECT_EQ(visible(MSET_DATA_FILES), 1);
  EXPECT_EQ(visible(MSET_SET_FILES), 0);
  ASSERT_GE(ui::operate_value(mset_panel, MSET_DATA_FLAG, 0), 0);
  EXPECT_EQ(tpxm::set_data_flag[1], 0);
}

TEST_F(MsetPanel, FileDialogChoosesOrKeepsTheFile) {
  fill_files(1);
  open(0);
  make_file(data.file("chosen.wfx"));
  responder.answer(1, data.file("chosen.wfx"));
  commit(MSET_BROWSE);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().title, "Select a File to Load");
  EXPECT_EQ(responder.shown().back().type_list, "*.set;*.wfx");
  EXPECT_EQ(text(mset_panel, MSET_FILE), data.file("chosen.wfx"));
  EXPECT_EQ(text(mset_panel, MSET_SETUP_NAME), "chosen");
  EXPECT_EQ(tpxm::AfterFileSelect, mset_panel);

  responder.answer(0);  // cancelled: the file stays
  commit(MSET_BROWSE);
  EXPECT_EQ(text(mset_panel, MSET_FILE), data.file("chosen.wfx"));

  // the focus after the dialog clears its note
  const int other = ui::new_panel(0, "other", 0, 0, 50, 50);
  ASSERT_EQ(ui::display_panel(other), 0);
  ASSERT_EQ(ui::operate_focus(mset_panel), 0);
  EXPECT_EQ(tpxm::AfterFileSelect, 0);
}

TEST_F(MsetPanel, RecentSetupFilesRingPicksAFile) {
  char recent[qd::kPathBuf] = {};
  std::snprintf(recent, sizeof recent, "%s", make_file(data.file("recent.set")).c_str());
  open();
  ASSERT_EQ(qd::update_filehistlist(1, mset_panel, MSET_SET_FILES, "*.set", recent, 0), 0);
  tpxm::update_mset_panel(0);
  int n = 0;
  ASSERT_EQ(ui::get_num_list_items(mset_panel, MSET_SET_FILES, &n), 0);
  ASSERT_EQ(n, 1);
  ASSERT_GE(ui::operate_index(mset_panel, MSET_SET_FILES, 0), 0);
  EXPECT_EQ(text(mset_panel, MSET_FILE), data.file("recent.set"));
  EXPECT_EQ(dimmed(MSET_ADD), 0);
}

TEST_F(MsetPanel, CloseStoresTheList) {
  fill_files(2);
  open(0);
  commit(MSET_CLOSE);
  int shown = 1;
  // The handle is still good after Close: the panel is hidden, not discarded, and can be asked for
  // its visibility.
  ASSERT_EQ(ui::get_panel_attr(mset_panel, ui::kAttrVisible, &shown), 0);
  EXPECT_EQ(shown, 0);
  tpxm::init_predifined_setups();
  EXPECT_EQ(names(), (std::vector<std::string>{"s0", "s1"}));
}

TEST_F(MsetPanel, FailingPanelFileIsReported) {
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  // Called directly and not through open(), whose ASSERT demands a handle above 0; here the load
  // must fail and leave 0.
  tpxm::open_mset_panel(0);
  EXPECT_EQ(mset_panel, 0);
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(reports.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(reports.reports[0].args, std::vector<std::string>{"MSET"});
}

}  // namespace
