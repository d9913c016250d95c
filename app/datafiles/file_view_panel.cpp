// The file-view panel: opening, the settings, the list commands and the panel's events.
#include "app/datafiles/file_view_panel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_view_internal.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/load_panel.h"
#include "app/shell/app_attr.h"
#include "app/shell/main_menu_bar.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;
using namespace file_view_detail;

namespace {

// The switches and their settings.
struct Switch {
  int ctrl;
  // Pointer to the member of app_attributes that keeps this switch, so one loop or lookup can read
  // and write any of the settings.
  int32_t app_attributes::* field;
};
// Used in both directions: show_fileview_settings copies settings to controls, and
// FviewCtrlCallback finds the row of a committed control. Direction and delay need a conversion
// and are handled apart.
constexpr std::array<Switch, 8> kSwitches{{
    {FVIEW_LOAD_SELECTED, &app_attributes::fview_show_selected},
    {FVIEW_FULL_PATH, &app_attributes::fview_full_path},
    {FVIEW_SHOW_INFO, &app_attributes::fview_info_box},
    {FVIEW_TIMED, &app_attributes::fview_timed_step},
    {FVIEW_KEY_NEXT, &app_attributes::fview_step_on_click},
    {FVIEW_REPEAT, &app_attributes::fview_repeat},
    {FVIEW_PARTIAL, &app_attributes::fview_short_load},
    {FVIEW_NO_WARNINGS, &app_attributes::fview_no_warnings},
}};

bool show_running() { return fileview_in_progress != 0; }

// A failed query leaves the 0 it starts from, so it reads as a switch that is off.
int ctrl_int(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(P(), ctrl, &v);
  return v;
}

int ctrl_attr(int ctrl, int attr) {
  int v = 0;
  (void)ui::get_ctrl_attr(P(), ctrl, attr, &v);
  return v;
}

// The panel ends at the information box's top while the box is hidden, 20 below it otherwise.
int height_for_box(bool shown) {
  // With the box's top at 300 and its height 120, the panel is 440 high with the box and 300
  // without it.
  const int top = ctrl_attr(FVIEW_INFO, ui::kAttrTop);
  return shown ? top + ctrl_attr(FVIEW_INFO, ui::kAttrHeight) + 20 : top;
}

// Shows or hides the box and fits the height, with scaling off so the controls keep their size.
void show_box(bool shown) {
  // The present scaling setting is kept here and put back after the resize.
  int scale = 0;
  (void)ui::get_panel_attr(P(), ui::kAttrScaleContentsOnResize, &scale);
  (void)ui::set_panel_attr(P(), ui::kAttrScaleContentsOnResize, 0);
  (void)ui::set_ctrl_attr(P(), FVIEW_INFO, ui::kAttrVisible, shown ? 1 : 0);
  (void)ui::set_panel_attr(P(), ui::kAttrHeight, height_for_box(shown));
  (void)ui::set_panel_attr(P(), ui::kAttrScaleContentsOnResize, scale);
}

// Once per load of the panel: the saved geometry with the box as the settings want it, and the
// first-use state.
void first_load(int panel) {
  // Must come first: P() returns fview_panel, and every control call below, also those inside
  // height_for_box, goes through P().
  fview_panel = panel;
  const qd::panel_settings_record& saved = pnldata[kSlotQdfview];
  // Without a saved record, or when default sizes are asked for, the panel keeps the size and box
  // state of its resource until show_fileview_settings compares the box with its setting.
  if (saved.state == qd::kPanelRead && default_size == 0) {
    const bool box = AppAttr.fview_info_box != 0;
    (void)ui::set_ctrl_attr(P(), FVIEW_INFO, ui::kAttrVisible, box ? 1 : 0);
    // Measured before the panel is resized, while the box still has its unscaled top and height.
    int height = height_for_box(box);
    (void)ui::set_panel_attr(P(), ui::kAttrScaleContentsOnResize, scale_on_resize);
    // Without scaling the panel must be high enough for the box: if the box needs 440, a saved 400
    // becomes 440 and a saved 500 stays. With scaling on, or with the box hidden, the saved height
    // is taken as it is.
    if (scale_on_resize == 0 && box) height = std::max(height, saved.attr.height);
    else height = saved.attr.height;
    (void)ui::set_panel_size(P(), height, saved.attr.width);
  }
  // A '*' means that the name is still a pattern and no file has been chosen yet. A stored name
  // then replaces it, and data_dir follows only if the result is free of '*'.
  if (std::strchr(data_file_name.c_str(), '*') != nullptr) {
    char name[qd::kPathBuf] = {};
    std::snprintf(name, sizeof name, "%s", data_file_name.c_str());
    if (qd::InitFilenameFromRegistry(kAppAttrApp, name, "*.wfx") == 0) data_file_name = name;
    char dir[qd::kPathBuf] = {};
    std::snprintf(dir, sizeof dir, "%s", data_dir.c_str());
    qd::get_dir(name, dir, nullptr);
    if (std::strchr(name, '*') == nullptr && dir[0] != '\0') data_dir = dir;
  }
  fileview_status = 0;
  fileview_in_progress = 0;
  (void)ui::clear_list_ctrl(P(), FVIEW_TREE);
  (void)ui::set_ctrl_val(P(), FVIEW_COUNT, std::string());
  // A panel loaded anew starts with an empty tree: the files of an earlier panel are gone.
  g_fv.paths.clear();
  g_fv.file_count = 0;
  g_fv.position = 0;
  // Off at every load of the panel, so that choosing an item does not load it until the switch is
  // set; before_show turns it on when cmd_load_file is set.
  AppAttr.fview_show_selected = 0;
  char drive[qd::kDriveBuf] = {};
  char dir[qd::kDirBuf] = {};
  (void)qd::fnsplit(auto_set_file.c_str(), drive, dir, nullptr, nullptr);
  // The default list lies in the directory of auto_set_file; before_show reads it from there.
  g_fv.default_list = std::string(drive) + dir + kFviewListName;
  g_fv.first_use_done = false;
}

// Before a hidden panel is shown.
void before_show() {
  (void)ui::set_input_mode(P(), -1, 1);
  // Set before show_fileview_settings, which copies the setting to its control.
  if (cmd_load_file != 0) AppAttr.fview_show_selected = 1;
  show_fileview_settings();
  if (!g_fv.first_use_done) {
    // Set whether or not a list is read, so the default list gets one chance per load of the
    // panel. After an opening with cmd_load_file set, or without the list file, later openings do
    // not read it either.
    g_fv.first_use_done = true;
    if (cmd_load_file == 0 && plat::fs::exists(g_fv.default_list.c_str()))
      (void)read_fileview_list(g_fv.default_list.c_str());
  }
}

int active_item() {
  int active = -1;
  (void)ui::get_ctrl_index(P(), FVIEW_TREE, &active);
  return active;
}

// The names are passed with their real count, so update_file_list goes through all of them; its
// own filter still drops names that are not data files.
void add_files() {
  if (show_running()) return;
  ui::PopupRequest r;
  r.title = "Select Data File Names";
  r.default_dir = data_dir;
  r.default_spec = "*.wfx";
  r.type_list = "*.wfx";
  std::vector<std::string> names;
  if (ui::multi_file_select_popup(r, &names) == 1)
    update_file_list(static_cast<int>(names.size()), names);
}

// Has no check for a running show of its own, unlike add_files; dim_list_controls dims the editing
// buttons while one runs.
void remove_marked() {
  // The position advances only past unmarked items, because a deletion brings the next item to the
  // same position. With A, B and C where A and B are marked, both are deleted at position 0 and C
  // is then passed over.
  for (int pos = 0; pos < tree_count();) {
    bool marked = false;
    (void)ui::is_list_item_checked(P(), FVIEW_TREE, pos, &marked);
    if (!marked) {
      ++pos;
      continue;
    }
    ui::Value v;
    (void)ui::get_value_from_index(P(), FVIEW_TREE, pos, &v);
    // The table entry is emptied and not erased: the remaining tree items hold indices into the
    // table, and erasing would shift every later one. This must happen before the item, which
    // holds the index, is deleted.
    if (const int* i = std::get_if<int>(&v); i != nullptr && *i >= 0 &&
                                             *i < static_cast<int>(g_fv.paths.size()))
      g_fv.paths[static_cast<size_t>(*i)].reset();
    (void)ui::delete_list_item(P(), FVIEW_TREE, pos, 1);
    --g_fv.file_count;
  }
  int index = active_item();
  if (index > 0 && index < tree_count() - 1) ++index;
  if (index >= 0) (void)ui::set_ctrl_index(P(), FVIEW_TREE, index);
  set_count_label();
}

// The table may be emptied here because no tree item is left that holds an index into it. New
// entries then start again at index 0.
void clear_list() {
  (void)ui::clear_list_ctrl(P(), FVIEW_TREE);
  g_fv.file_count = 0;
  set_count_label();
  (void)ui::reset_text_box(P(), FVIEW_INFO, "");
  g_fv.paths.clear();
}

bool marked_at(int pos) {
  bool marked = false;
  (void)ui::is_list_item_checked(P(), FVIEW_TREE, pos, &marked);
  return marked;
}

// Each marked item moves one place; a marked item at the edge ends the scan.
void move_up() {
  // Going from the top keeps marked neighbours in order: A, B, C with B and C marked becomes B, A,
  // C and then B, C, A. If the first item is marked, nothing moves at all.
  for (int pos = 0; pos < tree_count(); ++pos) {
    if (!marked_at(pos)) continue;
    if (pos == 0) break;
    (void)ui::move_list_item(P(), FVIEW_TREE, pos, pos - 1);
  }
}

void move_down() {
  // Goes from the bottom up, because an item moved down lands on a position already scanned. From
  // the top it would be met again at pos + 1 and carried on to the end.
  for (int pos = tree_count() - 1; pos >= 0; --pos) {
    if (!marked_at(pos)) continue;
    if (pos == tree_count() - 1) break;
    (void)ui::move_list_item(P(), FVIEW_TREE, pos, pos + 1);
  }
}

// A list file chosen in the data directory: "" when none was.
std::string choose_list_file(int button) {
  ui::PopupRequest r;
  r.title = "Select File Name";
  r.default_dir = data_dir;
  r.default_spec = "*.txt";
  r.type_list = "*.txt";
  r.button = button;
  std::string path;
  // A cancelled or failed popup gives the empty string, which both callers take as nothing to do.
  return ui::file_select_popup(r, &path) > 0 ? path : std::string();
}

void load_list() {
  if (show_running()) return;
  const std::string path = choose_list_file(ui::kButtonLoad);
  if (!path.empty()) (void)read_fileview_list(path.c_str());
}

void save_list() {
  if (show_running()) return;
  const std::string path = choose_list_file(ui::kButtonSave);
  if (path.empty()) return;
  // An existing file is replaced only when overwrite_file answers 1; any other answer leaves it
  // untouched.
  if (plat::fs::exists(path.c_str()) && overwrite_file(P(), path.c_str()) != 1) return;
  (void)write_fileview_list(path.c_str());
}

void load_at(int pos) {
  // The position and the warning setting are in place before the status changes, so whatever acts
  // on the new status finds them current.
  g_fv.position = pos;
  supress_warnings = AppAttr.fview_no_warnings;
  set_fileview_status(2);
}

void relabel() {
  for (int pos = 0; pos < tree_count(); ++pos) {
    // The item's value, its index into the path table, is read and handed back with the new label,
    // so the item still leads to the same path.
    ui::Value v;
    (void)ui::get_value_from_index(P(), FVIEW_TREE, pos, &v);
    if (const std::string* p = path_at(pos); p != nullptr)
      (void)ui::replace_list_item(P(), FVIEW_TREE, pos, label_of(*p), v);
  }
}

void switch_committed(const Switch& s) {
  // Stored first, since the cases below, and relabel through label_of, read the new value from
  // AppAttr.
  AppAttr.*s.field = ctrl_int(s.ctrl);
  switch (s.ctrl) {
    case FVIEW_LOAD_SELECTED:
      // Turning the switch on loads the active item at once. During a show this is left out,
      // because load_at would overwrite the show's position.
      if (AppAttr.fview_show_selected != 0 && !show_running() && active_item() >= 0)
        load_at(active_item());
      break;
    case FVIEW_FULL_PATH: relabel(); break;
    case FVIEW_SHOW_INFO:
      show_box(AppAttr.fview_info_box != 0);
      if (AppAttr.fview_info_box != 0 && !show_running()) active_item_info(true);
      break;
    default: break;
  }
}

void start_show() {
  // Both counts are checked: file_count is kept by hand, while tree_count asks the panel and gives
  // 0 without one. A second start during a show is ignored.
  if (g_fv.file_count < 1 || tree_count() < 1 || show_running()) return;
  dim_list_controls(true);
  // Set before the start event and before show_fileview_settings, which takes the dimming and the
  // visibility of the main panel's stop button from it.
  fileview_in_progress = 1;
  initialize_meas_bar(0);
  // Direction 1 runs from the top and any other value from the bottom: with 5 files the show
  // starts at 0 or at 4. The start event follows, so the position must already be set.
  g_fv.position = AppAttr.fview_direction == 1 ? 0 : tree_count() - 1;
  fileview_event(FviewEvent::kStart);
  (void)ui::set_ctrl_index(P(), FVIEW_TREE, g_fv.position);
  supress_warnings = AppAttr.fview_no_warnings;
  show_fileview_settings();
}

// The operator chose another item in the tree.
void tree_choice() {
  // During a show the tree's active item is set to the show's position, and a choice made by hand
  // must not disturb it.
  if (show_running()) return;
  const int active = active_item();
  if (active < 0) return;
  if (AppAttr.fview_info_box != 0) active_item_info(true);
  // The file at the current position is not loaded again by choosing it. Pending events are
  // processed before the load begins.
  if (AppAttr.fview_show_selected != 0 && active != g_fv.position) {
    (void)ui::process_system_events();
    load_at(active);
  }
}

// A click or key advances a waiting show.
void operator_advance() {
  if (AppAttr.fview_step_on_click != 0) fileview_event(FviewEvent::kOperator);
}

}  // namespace

void show_fileview_settings() {
  if (P() > 0) {
    for (const Switch& s : kSwitches) (void)ui::set_ctrl_val(P(), s.ctrl, AppAttr.*s.field);
    (void)ui::set_ctrl_val(P(), FVIEW_TIME, static_cast<double>(AppAttr.fview_delay));
    (void)ui::set_ctrl_val(P(), FVIEW_DIRECTION, AppAttr.fview_direction == 1 ? 1 : 2);
    // Called only when the box and its setting disagree, because show_box also sets the height and
    // would replace the saved height that first_load restored.
    if ((ctrl_attr(FVIEW_INFO, ui::kAttrVisible) != 0) != (AppAttr.fview_info_box != 0))
      show_box(AppAttr.fview_info_box != 0);
    dim_list_controls(show_running());
  }
  // Done even without a file-view panel. The main panel's stop button shares FviewCtrlCallback and
  // is visible only while a show runs.
  if (meas_panel > 0 && ui::ctrl_exists(meas_panel, MAIN_STOP_FVIEW)) {
    (void)ui::install_ctrl_callback(meas_panel, MAIN_STOP_FVIEW, FviewCtrlCallback, nullptr);
    (void)ui::set_ctrl_attr(meas_panel, MAIN_STOP_FVIEW, ui::kAttrVisible, show_running() ? 1 : 0);
  }
}

void InitFileViewCallback(int, int, void*, int) {
  register_file_view_callbacks();
  panel_open p;
  p.handle = &fview_panel;
  p.visible = &fview_visible;
  p.resource = FVIEW;
  p.resource_name = "FVIEW";
  p.slot = kSlotQdfview;
  // Only the position is left to open_panel; first_load sets the size itself, since it depends on
  // the information box.
  p.geometry = SavedGeometry::kPositionOnly;
  p.adapt = first_load;
  p.fill = before_show;
  (void)open_panel(p);
}

int Fview_Callback(int panel, int, int event, void*, int, int) {
  if (panel != P() || P() <= 0) return 0;
  switch (event) {
    case ui::kEventLeftClick:
    case ui::kEventRightClick:
      panel_common_events(panel, event, false);
      operator_advance();
      break;
    case ui::kEventKeyPress: operator_advance(); break;
    case ui::kEventLostFocus: panel_common_events(panel, event, false); break;
    case ui::kEventFilesDropped:
      // The count of -1 makes update_file_list stop at the first empty name. Files dropped during
      // a show are ignored.
      if (!show_running()) update_file_list(-1, ui::dropped_files());
      break;
    default: break;
  }
  return 0;
}

int FviewCtrlCallback(int panel, int control, int event, void*, int e1, int) {
  // The hook sees each call first, and a true result ends the handling here.
  if (g_fv.call_hook != nullptr && g_fv.call_hook(control, event, e1)) return 0;
  // Tested before the panel checks, so the end of a load is handled whichever panel number comes
  // with it and also when the file-view panel does not exist.
  if (control == 0 && event == kEventFviewLoadEnded) {
    if (P() > 0 && fview_visible != 0) (void)ui::set_active_panel(P());
    // A load that ends outside a show, such as one begun by load_at, has no next file to go on to
    // and closes with the stop event.
    if (!show_running()) {
      fileview_event(FviewEvent::kStop);
      return 0;
    }
    if (P() > 0) (void)ui::set_ctrl_index(P(), FVIEW_TREE, g_fv.position);
    // The timed step takes precedence over the click step. Timed with a delay of 0.5 waits, and
    // timed with 0 goes on at once; untimed, the show waits for the operator if the click step is
    // on and otherwise goes on at once.
    if (AppAttr.fview_timed_step != 0)
      fileview_event(AppAttr.fview_delay > 0.001f ? FviewEvent::kLoadEndedWait
                                                  : FviewEvent::kLoadEndedAtOnce);
    else
      fileview_event(AppAttr.fview_step_on_click != 0 ? FviewEvent::kLoadEndedKey
                                                      : FviewEvent::kLoadEndedAtOnce);
    return 0;
  }
  if (meas_panel > 0 && panel == meas_panel && control == MAIN_STOP_FVIEW) {
    if (event == ui::kEventCommit && show_running()) set_fileview_status(0);
    return 0;
  }
  if (panel != P() || P() <= 0) return 0;
  if (control == FVIEW_TREE) {
    if (event == ui::kEventValueChanged) tree_choice();
    return 0;
  }
  // Stands before the commit filter because this control also acts on a changed value. Whatever is
  // not 1 is stored as 2.
  if (control == FVIEW_DIRECTION && (event == ui::kEventCommit || event == ui::kEventValueChanged)) {
    AppAttr.fview_direction = ctrl_int(FVIEW_DIRECTION) == 1 ? 1 : 2;
    return 0;
  }
  if (event != ui::kEventCommit) return 0;
  if (const auto* s = std::ranges::find(kSwitches, control, &Switch::ctrl); s != kSwitches.end()) {
    switch_committed(*s);
    return 0;
  }
  switch (control) {
    case FVIEW_ADD: add_files(); break;
    case FVIEW_REMOVE: remove_marked(); break;
    case FVIEW_CLEAR: clear_list(); break;
    case FVIEW_UP: move_up(); break;
    case FVIEW_DOWN: move_down(); break;
    case FVIEW_LOAD_LIST: load_list(); break;
    case FVIEW_SAVE_LIST: save_list(); break;
    case FVIEW_TIME: {
      // The control is written as a double in show_fileview_settings and read as one here; the
      // setting itself is a float.
      double t = 0;
      (void)ui::get_ctrl_val(P(), FVIEW_TIME, &t);
      AppAttr.fview_delay = static_cast<float>(t);
      break;
    }
    case FVIEW_START: start_show(); break;
    case FVIEW_STOP:
      if (show_running()) set_fileview_status(0);
      break;
    // The panel is hidden, not discarded, so its list and tree are still there at the next
    // opening.
    case FVIEW_CLOSE:
      (void)ui::hide_panel(P());
      fview_visible = 0;
      break;
    default: break;
  }
  return 0;
}

void register_file_view_callbacks() {
  ui::register_callback("Fview_Callback", Fview_Callback);
  ui::register_callback("FviewCtrlCallback", FviewCtrlCallback);
}

// Returns the previous hook, so that the caller can put it back afterwards.
FviewCallHook set_fview_call_hook(FviewCallHook hook) { return std::exchange(g_fv.call_hook, hook); }

void file_view_reset() {
  if (fview_panel > 0 && ui::panel_exists(fview_panel)) (void)ui::discard_panel(fview_panel);
  fview_panel = 0;
  fview_visible = 0;
  // The seams stay: the tests that set them restore them.
  FileViewState fresh;
  fresh.call_hook = g_fv.call_hook;
  fresh.step_hook = g_fv.step_hook;
  fresh.loader = g_fv.loader;
  // Replaces the table, counts, default list and first-use flag in one step, after the panel whose
  // tree held indices into the old table is gone.
  g_fv = std::move(fresh);
  // These globals live outside FileViewState, so the assignment above does not reach them.
  fileview_status = 0;
  fileview_in_progress = 0;
  FviewBeginTime = 0.0;
}

}  // namespace tpxm
