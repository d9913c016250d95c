// The SET panel: one row per predefined setup, a name control and a load button, copied at run
// time from the panel's templates; the row of the setup in force stays marked.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/datafiles/load_command.h"
#include "app/params/predefined_setups.h"
#include "app/params/predefined_setups_internal.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_writer.h"
#include "common/app_settings.h"
#include "common/balloon_help.h"
#include "common/limits.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

using namespace setups_detail;
namespace ui = plat::ui;

namespace {

constexpr int kRowHeight = 25;
constexpr int kNameTop = 5;
constexpr int kButtonTop = 8;

struct SetPanelState {
  int first_name = 0;    // id of the first name copy; the row is the id minus it
  int first_button = 0;  // id of the first button copy
  int name_color = 0;    // normal and marked name colours
  int marked_color = 0;
  int button_color = 0;  // normal and loaded button colours
  int loaded_color = 0;
  int last_row = 0;      // row chosen last (load or right click)
  int chosen = -1;       // row whose load is under way or ended last
  int remembered = -1;   // the entry that was marked before that load
  int load_running = 0;  // 1 while a load started here runs
  std::unique_ptr<qd::control_help> help;
  qd::panel_settings_record geometry;
};
SetPanelState g_set;

int color_of(int ctrl) {
  int c = 0;
  (void)ui::get_ctrl_attr(set_panel, ctrl, ui::kAttrTextBgColor, &c);
  return c;
}

void paint(int ctrl, int color) { PanelWriter(set_panel).attr(ctrl, ui::kAttrTextBgColor, color); }
void paint_name(int row, int color) { paint(g_set.first_name + row, color); }
void paint_button(int row, int color) { paint(g_set.first_button + row, color); }

// Loads the panel, makes the ten rows and their help. False after reporting a failure.
bool load_set_panel() {
  const int panel = load_setups_panel(SET, "SET", "SetupsPanel", &g_set.geometry);
  if (panel == 0) return false;
  set_panel = panel;
  if (g_set.geometry.state == qd::kPanelRead && default_size == 0) {
    int height = 0;
    (void)ui::get_panel_attr(panel, ui::kAttrHeight, &height);
    (void)ui::set_panel_size(panel, height, g_set.geometry.attr.width);
  }
  g_set.name_color = color_of(SET_NAME);
  g_set.marked_color = color_of(SET_MARKED);
  g_set.button_color = color_of(SET_LOAD);
  g_set.loaded_color = color_of(SET_LOADED);
  int name_left = 0, button_left = 0;
  (void)ui::get_ctrl_attr(panel, SET_NAME, ui::kAttrLeft, &name_left);
  (void)ui::get_ctrl_attr(panel, SET_LOAD, ui::kAttrLeft, &button_left);
  std::string button_label;
  (void)ui::get_ctrl_attr(panel, SET_LOAD, ui::kAttrLabelText, &button_label);
  // Copies of one template are made one after the other, so their ids are consecutive.
  for (int i = 0; i < kMaxSetups; ++i) {
    const int id =
        ui::duplicate_ctrl(panel, SET_NAME, panel, "", kRowHeight * i + kNameTop, name_left);
    if (i == 0) g_set.first_name = id;
  }
  for (int i = 0; i < kMaxSetups; ++i) {
    const int id = ui::duplicate_ctrl(panel, SET_LOAD, panel, button_label,
                                      kRowHeight * i + kButtonTop, button_left);
    if (i == 0) g_set.first_button = id;
  }
  PanelWriter(panel).show({SET_LOAD, SET_LOADED, SET_NAME, SET_MARKED}, false);
  (void)create_set_help();
  return true;
}

// The row of a name copy or a button copy, -1 for any other control.
int row_of(int first, int ctrl) {
  const int row = ctrl - first;
  return first > 0 && row >= 0 && row < kMaxSetups ? row : -1;
}

void load_row(int s) {
  if (s < 0 || s >= no_of_setups) return;
  g_set.chosen = s;
  g_set.last_row = s;
  if (set_loaded_no >= 0 && set_loaded_no < kMaxSetups)
    paint_button(set_loaded_no, g_set.button_color);
  g_set.remembered = -1;
  for (int i = 0; i < kMaxSetups; ++i) {
    if (set_loaded[i] == 0) continue;
    set_loaded[i] = 0;
    paint_name(i, g_set.name_color);
    g_set.remembered = i;
  }
  paint_button(s, g_set.loaded_color);
  client_fname = set_paths[s];
  cmd_load_file = 2;
  load_predefined_setup = set_data_flag[s] == 1 ? -1 : 1;
  g_set.load_running = 1;
  InitLoadCallback(0, 0, nullptr, 0);
  g_set.load_running = 0;
  cmd_load_file = 0;
}

void load_ended(int state) {
  const int s = g_set.chosen;
  if (s < 0 || s >= kMaxSetups) return;
  if ((state & kSetLoadDone) != 0) {
    paint_name(s, g_set.marked_color);
    set_loaded_no = s;
    set_loaded[s] = 1;
    return;
  }
  paint_button(s, g_set.button_color);
  if (set_loaded_no >= 0 && set_loaded_no < kMaxSetups)
    paint_button(set_loaded_no, g_set.loaded_color);
  if (g_set.remembered >= 0) {
    set_loaded[g_set.remembered] = 1;
    paint_name(g_set.remembered, g_set.marked_color);
  }
}

}  // namespace

namespace setups_detail {
void set_panel_reset() { g_set = SetPanelState{}; }
}  // namespace setups_detail

int32_t create_set_help() {
  if (set_panel <= 0 || g_set.first_name <= 0) return 0;
  std::vector<int32_t> ids;
  std::vector<std::string> texts;
  for (int i = 0; i < kMaxSetups; ++i) {
    ids.push_back(g_set.first_name + i);
    texts.push_back(i < no_of_setups ? set_paths[i] : std::string());
  }
  if (g_set.help != nullptr) (void)qd::ControlHelp_Discard(&g_set.help);
  return qd::ControlHelp_New(set_panel, std::move(ids), std::move(texts), &g_set.help, 0);
}

const qd::control_help* set_help() { return g_set.help.get(); }

void InitSetupsCallback(int /*menubar*/, int item, void* /*data*/, int /*panel*/) {
  if (no_of_setups == 0 && item == 0) return;
  if (set_panel <= 0 && !load_set_panel()) return;
  if (no_of_setups == 0) {
    create_setup_list();
    return;
  }
  if (set_visible != 0) {
    (void)ui::display_panel(set_panel);
    return;
  }
  init_set_panel();
  (void)ui::set_panel_attr(set_panel, ui::kAttrDimmed, 0);
  (void)ui::display_panel(set_panel);
  set_visible = 1;
}

void init_set_panel() {
  if (set_panel <= 0 || g_set.first_name <= 0) return;
  const PanelWriter w(set_panel);
  for (int i = 0; i < kMaxSetups; ++i) {
    const int name = g_set.first_name + i;
    const int button = g_set.first_button + i;
    const bool shown = i < no_of_setups;
    if (shown) w.value(name, set_names[i]);
    w.show({name, button}, shown);
    if (g_set.help != nullptr && static_cast<size_t>(i) < g_set.help->texts.size())
      g_set.help->texts[i] = shown ? set_paths[i] : std::string();
    paint_name(i, set_loaded[i] != 0 ? g_set.marked_color : g_set.name_color);
    paint_button(
        i, set_loaded[i] != 0 && i == set_loaded_no ? g_set.loaded_color : g_set.button_color);
  }
  int width = 0;
  (void)ui::get_panel_attr(set_panel, ui::kAttrWidth, &width);
  (void)ui::set_panel_size(set_panel, kRowHeight * no_of_setups + kNameTop, width);
}

int SetupsCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  follow_panel_conventions(panel, event);
  switch (event) {
    case ui::kEventGotFocus:
      if (g_set.load_running == 0) init_set_panel();
      break;
    case ui::kEventRightClick: open_mset_panel(qd::lim(g_set.last_row, 0, kMaxSetups - 1)); break;
    default: break;
  }
  return 0;
}

int SetCtrlCallback(int /*panel*/, int control, int event, void* /*data*/, int e1, int /*e2*/) {
  if (event == kEventSetLoadEnded) {
    load_ended(e1);
    return 0;
  }
  if (control == SET_HIDE) {
    if (event == ui::kEventCommit && set_panel > 0) {
      (void)ui::hide_panel(set_panel);
      set_visible = 0;
    }
    return 0;
  }
  const int button_row = row_of(g_set.first_button, control);
  const int name_row = row_of(g_set.first_name, control);
  if ((button_row >= 0 && event == ui::kEventCommit) ||
      (name_row >= 0 && event == ui::kEventLeftDoubleClick)) {
    load_row(button_row >= 0 ? button_row : name_row);
  } else if (name_row >= 0 && event == ui::kEventRightClick) {
    g_set.last_row = name_row;
    open_mset_panel(name_row);
    return 1;
  }
  return 0;
}

}  // namespace tpxm
