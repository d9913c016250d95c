// The SET panel through the UI model: its rows, their colours for loaded and marked setups, the
// load through the load command and its end event, and the panel's own events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/params/predefined_setups.h"
#include "common/balloon_help.h"
#include "tests/app/support/predefined_setups_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using tpxm::set_panel;
using tpxm_test::load_command_double;

class SetPanel : public tpxm_test::PredefinedSetups {
 protected:
  // Shows the SET panel over `n` listed setup files; entry 1 (when there) is a data file.
  void open(int n) {
    fill_files(n);
    if (n > 1) tpxm::set_data_flag[1] = 1;
    tpxm::InitSetupsCallback(0, 1, nullptr, 0);
    ASSERT_GT(set_panel, 0);
    first_name = SET_HIDE + 1;
    first_button = first_name + tpxm::kMaxSetups;
    name_color = attr(set_panel, SET_NAME, ui::kAttrTextBgColor);
    marked_color = attr(set_panel, SET_MARKED, ui::kAttrTextBgColor);
    button_color = attr(set_panel, SET_LOAD, ui::kAttrTextBgColor);
    loaded_color = attr(set_panel, SET_LOADED, ui::kAttrTextBgColor);
    ASSERT_NE(name_color, marked_color);
    ASSERT_NE(button_color, loaded_color);
  }
  int name_of(int row) const { return first_name + row; }
  int button_of(int row) const { return first_button + row; }
  // Name and button colour of a row: 'm' marked / 'n' normal, 'l' loaded / 'n' normal.
  std::string colours(int row) const {
    const int n = attr(set_panel, name_of(row), ui::kAttrTextBgColor);
    const int b = attr(set_panel, button_of(row), ui::kAttrTextBgColor);
    std::string out;
    out += n == marked_color ? 'm' : n == name_color ? 'n' : '?';
    out += b == loaded_color ? 'l' : b == button_color ? 'n' : '?';
    return out;
  }
  void load(int row) { ASSERT_EQ(ui::operate_commit(set_panel, button_of(row)), 0); }

  int first_name = 0, first_button = 0;
  int name_color = 0, marked_color = 0, button_color = 0, loaded_color = 0;
};

TEST_F(SetPanel, TenRowsOfConsecutiveIdsWithTheListedSetups) {
  open(3);
  EXPECT_EQ(tpxm::set_visible, 1);
  int visible = 0;
  ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrVisible, &visible), 0);
  EXPECT_EQ(visible, 1);
  for (int i = 0; i < tpxm::kMaxSetups; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attr(set_panel, name_of(i), ui::kAttrTop), 25 * i + 5);
    EXPECT_EQ(attr(set_panel, button_of(i), ui::kAttrTop), 25 * i + 8);
    EXPECT_EQ(attr(set_panel, name_of(i), ui::kAttrLeft), attr(set_panel, SET_NAME, ui::kAttrLeft));
    EXPECT_EQ(attr(set_panel, button_of(i), ui::kAttrCtrlType),
              static_cast<int>(ui::ControlType::kCommandButton));
    EXPECT_EQ(attr(set_panel, name_of(i), ui::kAttrVisible), i < 3 ? 1 : 0);
    EXPECT_EQ(attr(set_panel, button_of(i), ui::kAttrVisible), i < 3 ? 1 : 0);
  }
  for (int ctrl : {SET_LOAD, SET_LOADED, SET_NAME, SET_MARKED})
    EXPECT_EQ(attr(set_panel, ctrl, ui::kAttrVisible), 0) << ctrl;
  EXPECT_EQ(text(set_panel, name_of(0)), "s0");
  EXPECT_EQ(text(set_panel, name_of(2)), "s2");
  int height = 0;
  ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrHeight, &height), 0);
  EXPECT_EQ(height, 25 * 3 + 5);

  const qd::control_help* help = tpxm::set_help();
  ASSERT_NE(help, nullptr);
  ASSERT_EQ(help->ctrl_ids.size(), 10u);
  EXPECT_EQ(help->ctrl_ids[0], name_of(0));
  EXPECT_EQ(help->ctrl_ids[9], name_of(9));
  EXPECT_EQ(help->texts[1], tpxm::set_paths[1]);
  EXPECT_EQ(help->texts[5], "");

  // A fourth entry shows on the next redraw, with its path in the help.
  tpxm::set_names[3] = "new";
  tpxm::set_paths[3] = data.file("new.set");
  tpxm::no_of_setups = 4;
  tpxm::init_set_panel();
  EXPECT_EQ(attr(set_panel, name_of(3), ui::kAttrVisible), 1);
  EXPECT_EQ(help->texts[3], data.file("new.set"));
  ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrHeight, &height), 0);
  EXPECT_EQ(height, 25 * 4 + 5);
}

TEST_F(SetPanel, LoadingAsksTheLoadCommandForTheEntrysFile) {
  open(3);
  load(0);
  ASSERT_EQ(load_command_double.load_calls.size(), 1u);
  EXPECT_EQ(load_command_double.load_calls[0].client_fname, tpxm::set_paths[0]);
  EXPECT_EQ(load_command_double.load_calls[0].cmd_load_file, 2);
  EXPECT_EQ(load_command_double.load_calls[0].load_predefined_setup, 1);
  EXPECT_EQ(tpxm::cmd_load_file, 0);
  // the data file is loaded for its setup; a double click on the name loads too
  ASSERT_EQ(ui::operate_click(set_panel, name_of(1), ui::kEventLeftDoubleClick), 0);
  ASSERT_EQ(load_command_double.load_calls.size(), 2u);
  EXPECT_EQ(load_command_double.load_calls[1].client_fname, tpxm::set_paths[1]);
  EXPECT_EQ(load_command_double.load_calls[1].load_predefined_setup, -1);
}

TEST_F(SetPanel, LoadedAndMarkedColoursFollowLoadsAndParameterChanges) {
  open(3);
  EXPECT_EQ(colours(0) + colours(1) + colours(2), "nnnnnn");
  load(1);
  EXPECT_EQ(colours(0) + colours(1) + colours(2), "nnmlnn");
  EXPECT_EQ(tpxm::set_loaded_no, 1);
  EXPECT_EQ(tpxm::set_loaded[1], 1);

  load(2);
  EXPECT_EQ(colours(0) + colours(1) + colours(2), "nnnnml");
  EXPECT_EQ(tpxm::set_loaded[1], 0);
  EXPECT_EQ(tpxm::set_loaded_no, 2);

  // A parameter changed on a parameter panel: the settings are no longer the setup's.
  tpxm::check_set_panel();
  EXPECT_EQ(tpxm::set_loaded_no, -1);
  EXPECT_EQ(colours(2), "mn");

  // Another file through the load panel clears the mark too.
  tpxm::InitLoadCallback(0, 0, nullptr, 0);
  EXPECT_EQ(colours(0) + colours(1) + colours(2), "nnnnnn");
  EXPECT_EQ(tpxm::set_loaded[2], 0);
}

TEST_F(SetPanel, FailedLoadPutsTheFormerMarksBack) {
  open(3);
  load(0);
  load_command_double.load_ok = false;
  load(2);
  EXPECT_EQ(colours(0) + colours(1) + colours(2), "mlnnnn");
  EXPECT_EQ(tpxm::set_loaded_no, 0);
  EXPECT_EQ(tpxm::set_loaded[0], 1);
  EXPECT_EQ(tpxm::set_loaded[2], 0);

  // After a parameter change only the name was marked; a failed load keeps just that.
  tpxm::check_set_panel();
  load(1);
  EXPECT_EQ(colours(0) + colours(1) + colours(2), "mnnnnn");
  EXPECT_EQ(tpxm::set_loaded_no, -1);
}

TEST_F(SetPanel, LoadEndedEventDecidesByItsDoneBit) {
  open(2);
  load_command_double.load_ok = false;
  load(1);
  EXPECT_EQ(colours(1), "nn");
  // the load command reports later that it went through after all
  EXPECT_EQ(tpxm::SetCtrlCallback(set_panel, 0, tpxm::kEventSetLoadEnded, nullptr,
                                  tpxm::kSetLoadDone | 0x3, 0),
            0);
  EXPECT_EQ(tpxm::set_loaded_no, 1);
  EXPECT_EQ(colours(1), "mn");
}

TEST_F(SetPanel, FailingPanelFileIsReported) {
  qd_test::TempDir empty;
  ui::set_panel_dir(empty.path());
  fill_files(2);
  tpxm::InitSetupsCallback(0, 1, nullptr, 0);
  EXPECT_EQ(set_panel, 0);
  EXPECT_EQ(tpxm::set_visible, 0);
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(reports.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(reports.reports[0].args, std::vector<std::string>{"SET"});
}

TEST_F(SetPanel, StartUpReopeningNeedsSetups) {
  tpxm::InitSetupsCallback(0, 0, nullptr, 0);
  EXPECT_EQ(set_panel, 0);
  fill_files(1);
  tpxm::InitSetupsCallback(0, 0, nullptr, 0);
  EXPECT_GT(set_panel, 0);
  EXPECT_EQ(tpxm::set_visible, 1);
}

TEST_F(SetPanel, HideCloseAndFocus) {
  open(2);
  tpxm::print_sel_panel = set_panel;
  ASSERT_EQ(ui::operate_close(set_panel), 0);
  EXPECT_EQ(tpxm::print_sel_panel, 0);   // printing forgot the closed panel
  EXPECT_EQ(tpxm::set_visible, 0);
  tpxm::InitSetupsCallback(0, 1, nullptr, 0);
  EXPECT_EQ(tpxm::set_visible, 1);

  // getting the focus redraws the rows
  const int other = ui::new_panel(0, "other", 0, 0, 100, 100);
  ASSERT_GT(other, 0);
  ASSERT_EQ(ui::display_panel(other), 0);
  tpxm::set_names[0] = "renamed";
  ASSERT_EQ(ui::operate_focus(set_panel), 0);
  EXPECT_EQ(text(set_panel, name_of(0)), "renamed");

  // a click after the program lost the focus restores the panel file's floating style
  tpxm::app_lost_focus = 1;
  ASSERT_EQ(ui::set_panel_attr(set_panel, ui::kAttrFloating, ui::kFloatNever), 0);
  ASSERT_EQ(ui::operate_click(set_panel, 0, ui::kEventLeftClick), 0);
  int floating = -1;
  ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrFloating, &floating), 0);
  EXPECT_EQ(floating, ui::kFloatAppActive);
  EXPECT_EQ(tpxm::app_lost_focus, 0);
}

TEST_F(SetPanel, RightClicksOpenTheListEditor) {
  open(3);
  ASSERT_EQ(ui::operate_click(set_panel, name_of(2), ui::kEventRightClick), 1);
  ASSERT_GT(tpxm::mset_panel, 0);
  int index = -1;
  ASSERT_EQ(ui::get_ctrl_index(tpxm::mset_panel, MSET_LIST, &index), 0);
  EXPECT_EQ(index, 2);
  ASSERT_EQ(ui::hide_panel(tpxm::mset_panel), 0);

  // on the background: the row chosen last
  load(1);
  ASSERT_EQ(ui::operate_click(set_panel, 0, ui::kEventRightClick), 0);
  ASSERT_EQ(ui::get_ctrl_index(tpxm::mset_panel, MSET_LIST, &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(text(tpxm::mset_panel, MSET_SETUP_NAME), "s1");
}

TEST_F(SetPanel, SavedPlaceIsRestoredUnlessDefaultSizesAreAsked) {
  qd::panel_settings_record saved;
  std::strncpy(saved.name, "SetupsPanel", sizeof saved.name - 1);
  saved.state = qd::kPanelCaptured;
  saved.attr = {300, 400, 500, 250, 1};
  ASSERT_EQ(qd::SavePanelSettings(1, 1, &saved), 0);
  for (int defaults : {0, 1}) {
    SCOPED_TRACE(defaults);
    tpxm::predefined_setups_reset();
    ui::reset();
    tpxm::default_size = defaults;
    open(2);
    int top = 0, left = 0, width = 0, height = 0;
    ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrTop, &top), 0);
    ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrLeft, &left), 0);
    ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrWidth, &width), 0);
    ASSERT_EQ(ui::get_panel_attr(set_panel, ui::kAttrHeight, &height), 0);
    EXPECT_EQ(top == 300 && left == 400 && width == 250, defaults == 0);
    EXPECT_EQ(height, 25 * 2 + 5);  // the rows decide the height
  }
}

}  // namespace
