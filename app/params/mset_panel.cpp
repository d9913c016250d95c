// The MSET panel: editing the list of predefined setups (add, replace, delete, reorder, the
// file of an entry) and building it from the setup files of a directory.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "app/datafiles/load_command.h"
#include "app/params/predefined_setups.h"
#include "app/params/predefined_setups_internal.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_writer.h"
#include "app/shell/program_start.h"
#include "common/app_settings.h"
#include "common/limits.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

using namespace setups_detail;
namespace ui = plat::ui;

namespace {

constexpr const char* kNotTpxFormat = "Selected file has not correct TPX format\n";
constexpr const char* kNotExisting = "Selected file doesn't exist\n";

// The panel's working copy of one entry, separate from the set_* arrays. File and name edits stay
// here until add_entry or replace_entry writes them to the list, so typing alone changes no stored
// setup.
struct MsetState {
  std::string file;  // the edited entry
  std::string name;
  std::string dir;     // the current directory, with a trailing separator
  int kind = -1;       // 1 setup file, 0 data file, -1 neither
  int valid = 0;       // the file is a correct file of its kind
  int info_panel = 0;  // what get_file_info handed back last
  qd::panel_settings_record geometry;
};
MsetState g_mset;

// Built anew for each write, so it takes the handle mset_panel holds at that moment, even after
// the panel has been loaded again.
PanelWriter writer() { return PanelWriter(mset_panel); }
bool mset_shown() {
  int visible = 0;
  return mset_panel > 0 && ui::get_panel_attr(mset_panel, ui::kAttrVisible, &visible) == 0 &&
         visible != 0;
}

// Checks the control's index against no_of_setups, because the result is used directly as an array
// index. An empty list, or a failed query, gives -1, and the callers then do nothing.
int selected_index() {
  int index = -1;
  if (ui::get_ctrl_index(mset_panel, MSET_LIST, &index) != 0) return -1;
  return index >= 0 && index < no_of_setups ? index : -1;
}

void show_text_box(const char* message) {
  (void)ui::reset_text_box(mset_panel, MSET_INFO, message != nullptr ? message : "");
}

// Describes the edited file in text box 15 and sets valid.
void describe_file() {
  // Cleared first, so that the early return for a file of neither kind leaves Add and Replace
  // dimmed once update_buttons runs.
  g_mset.valid = 0;
  if (g_mset.kind < 0) {
    show_text_box(g_mset.file.empty() ? nullptr : kNotTpxFormat);
    return;
  }
  show_text_box(nullptr);
  g_mset.info_panel = get_file_info(0, g_mset.kind == 1 ? 1 : 0, g_mset.file.c_str(), mset_panel,
                                    MSET_INFO, &g_mset.valid);
}

// Rings and the data-file flag as the kind asks.
void follow_kind() {
  // A file of neither kind (-1) is treated like a setup file here: the setup ring shows and the
  // flag is dimmed. Only a data file lets the user change the flag.
  writer().show(MSET_DATA_FILES, g_mset.kind == 0);
  writer().show(MSET_SET_FILES, g_mset.kind != 0);
  writer().dim(MSET_DATA_FLAG, g_mset.kind != 0);
}

void update_buttons() {
  // Longer texts would end the reading of the stored list there, losing the entries behind.
  const bool fits = g_mset.file.size() <= kMaxSetupText && g_mset.name.size() <= kMaxSetupText;
  const bool ready = g_mset.valid != 0 && !g_mset.file.empty() && !g_mset.name.empty() && fits;
  // Add needs a free slot and Replace an existing entry, both on top of a valid file with a name.
  // Delete depends on the list alone, so an entry whose file has vanished can still be removed.
  writer().dim(MSET_ADD, !(ready && no_of_setups < kMaxSetups));
  writer().dim(MSET_REPLACE, !(ready && no_of_setups >= 1));
  writer().dim(MSET_DELETE, no_of_setups < 1);
}

void dim_moves() {
  writer().dim(MSET_UP, no_of_setups < 2);
  writer().dim(MSET_DOWN, no_of_setups < 2);
}

// An existing file chosen or typed: name, kind, description and current directory follow it.
void take_existing_file() {
  // The name is overwritten with the file's base name, so a name typed before the file was chosen
  // is lost. The kind has to be set before describe_file, which reads it.
  g_mset.name = base_name_of(g_mset.file);
  g_mset.kind = setup_file_kind(g_mset.file);
  describe_file();
  g_mset.dir = dir_of(g_mset.file);
}

// The status of a path completed by check_filepath: 0 no file, 1 it exists, 2 it does not.
int file_status(int bits, const std::string& path) {
  if ((bits & qd::FNSPLIT_FILENAME) == 0) return 0;
  return plat::fs::exists(path.c_str()) ? 1 : 2;
}

// Controls 11 to 14: a file typed, picked from a ring or chosen with the file dialog.
void choose_file(int control) {
  int status = 0;
  char path[qd::kPathBuf] = {};
  if (control == MSET_BROWSE) {
    // Kept so that a cancelled or failed dialog, which ends with status 0, puts the previous file
    // back.
    const std::string before = g_mset.file;
    status = qd::FileSelectPopupWithHistory(kSetupsApp, g_mset.dir.c_str(), "", "*.set;*.wfx",
                                            "Select a File to Load", ui::kButtonLoad, 0, 0, 1, 0,
                                            path, 1);
    // Marks this panel as the one that opened the file dialog. MsetCallback clears the mark when
    // the panel gets the focus again, and close_mset_panel clears it if that has not happened.
    AfterFileSelect = mset_panel;
    if (status < 0) status = 0;
    g_mset.file = status != 0 ? std::string(path) : before;
  } else {
    std::string text;
    if (control == MSET_FILE) {
      (void)ui::get_ctrl_val(mset_panel, MSET_FILE, &text);
    } else {
      int index = -1;
      if (ui::get_ctrl_index(mset_panel, control, &index) != 0 ||
          ui::get_label_from_index(mset_panel, control, index, &text) != 0)
        return;  // the old file stays
    }
    // The buffer starts zeroed and the copy stops one byte short of its end, so the path stays
    // terminated; a longer text is cut.
    std::strncpy(path, text.c_str(), sizeof path - 1);
    // The default extension follows the kind of the file edited so far: .wfx after a data file,
    // .set after a setup file or when the kind is unknown.
    const int bits =
        qd::check_filepath(path, nullptr, g_mset.dir.c_str(), g_mset.kind == 0 ? ".wfx" : ".set");
    g_mset.file = path;
    const std::string dir = dir_of(g_mset.file);
    if (!dir.empty()) g_mset.dir = dir;
    status = file_status(bits, g_mset.file);
  }
  if (status == 1) {
    take_existing_file();
  } else if (status == 2) {
    g_mset.valid = 0;
    // A pattern with '*' is not reported as a missing file; the text box is just emptied.
    show_text_box(!g_mset.file.empty() && g_mset.file.find('*') == std::string::npos ? kNotExisting
                                                                                     : nullptr);
  }
  writer().value(MSET_FILE, g_mset.file);
  if (g_mset.valid != 0) {
    writer().value(MSET_SETUP_NAME, g_mset.name);
    if (status == 1 && g_mset.file.find('*') == std::string::npos && g_mset.kind >= 0) {
      writer().value(MSET_DATA_FLAG, g_mset.kind == 0 ? 1 : 0);
      follow_kind();
    }
  }
  update_buttons();
}

// List 2 took another entry.
void entry_selected() {
  const int index = selected_index();
  if (index < 0) return;
  g_mset.file = set_paths[index];
  g_mset.name = set_names[index];
  writer().value(MSET_FILE, g_mset.file);
  writer().value(MSET_SETUP_NAME, g_mset.name);
  // Shows the flag stored with the entry and does not derive it from the file's kind, unlike
  // choose_file, which sets it from the kind of a newly chosen file.
  writer().value(MSET_DATA_FLAG, static_cast<int>(set_data_flag[index]));
  g_mset.kind = setup_file_kind(g_mset.file);
  if (g_mset.kind >= 0) {
    g_mset.dir = dir_of(g_mset.file);
    describe_file();
    follow_kind();
  } else {
    g_mset.valid = 0;
  }
  update_buttons();
}

void add_entry() {
  if (no_of_setups >= kMaxSetups) return;
  int flag = 0;
  (void)ui::get_ctrl_val(mset_panel, MSET_DATA_FLAG, &flag);
  append_setup(g_mset.name, g_mset.file, flag != 0 ? 1 : 0);
  // Read after append_setup, so it names the entry just added at the end. The item's value is the
  // same number as its position in the list.
  const int index = no_of_setups - 1;
  writer().insert_item(MSET_LIST, -1, set_names[index], index);
  writer().index(MSET_LIST, index);
  update_buttons();
  dim_moves();
  redraw_set_panel_if_shown();
}

void replace_entry() {
  const int index = selected_index();
  if (index < 0) return;
  int flag = 0;
  (void)ui::get_ctrl_val(mset_panel, MSET_DATA_FLAG, &flag);
  set_names[index] = g_mset.name;
  set_paths[index] = g_mset.file;
  set_data_flag[index] = flag != 0 ? 1 : 0;
  // The entry now names another setup, so it no longer counts as loaded, and set_loaded_no must
  // not go on pointing at it.
  set_loaded[index] = 0;
  if (set_loaded_no == index) set_loaded_no = -1;
  writer().replace_item(MSET_LIST, index, set_names[index], index);
  redraw_set_panel_if_shown();
}

void delete_entry() {
  const int index = selected_index();
  if (index < 0) return;
  // Closes the gap by moving each later entry down one place. With 4 entries and index 1, entry 2
  // goes to 1 and entry 3 to 2; slot 3 is then cleared below, and a set_loaded_no of 3 becomes 2.
  for (int i = index; i + 1 < no_of_setups; ++i) {
    set_names[i] = std::move(set_names[i + 1]);
    set_paths[i] = std::move(set_paths[i + 1]);
    set_data_flag[i] = set_data_flag[i + 1];
    set_loaded[i] = set_loaded[i + 1];
  }
  // Reduced before the clearing, so that no_of_setups is itself the index of the vacated last
  // slot.
  --no_of_setups;
  set_names[no_of_setups].clear();
  set_paths[no_of_setups].clear();
  set_data_flag[no_of_setups] = 0;
  set_loaded[no_of_setups] = 0;
  if (set_loaded_no == index)
    set_loaded_no = -1;
  else if (set_loaded_no > index)
    --set_loaded_no;
  redraw_set_panel_if_shown();
  // Rebuilds the list control, since the item values behind the deleted entry have shifted. The
  // index is clamped there, so deleting the last entry selects the new last one.
  update_mset_panel(index);
}

void move_entry(int step) {
  const int index = selected_index();
  const int other = index + step;
  // The index needs its own test: with nothing selected, -1 plus a step of 1 gives 0, which would
  // pass as a neighbour. The first entry cannot move up nor the last one down.
  if (index < 0 || other < 0 || other >= no_of_setups) return;
  std::swap(set_names[index], set_names[other]);
  std::swap(set_paths[index], set_paths[other]);
  std::swap(set_data_flag[index], set_data_flag[other]);
  std::swap(set_loaded[index], set_loaded[other]);
  // set_loaded_no holds a position, not an identity, so it has to follow the swap. If entry 2 is
  // loaded and entry 1 moves down, the loaded number becomes 1.
  if (set_loaded_no == index)
    set_loaded_no = other;
  else if (set_loaded_no == other)
    set_loaded_no = index;
  writer().replace_item(MSET_LIST, index, set_names[index], index);
  writer().replace_item(MSET_LIST, other, set_names[other], other);
  // The selection goes along with the moved entry, so pressing the same button again moves it one
  // place further.
  writer().index(MSET_LIST, other);
  redraw_set_panel_if_shown();
}

// The panel is only hidden, so its handle and g_mset remain for the next opening. The list is
// handed to storage here, and the result of storing is ignored.
void close_mset_panel() {
  if (AfterFileSelect == mset_panel) AfterFileSelect = 0;
  (void)ui::hide_panel(mset_panel);
  (void)store_predifined_setups(0);
}

bool load_mset_panel() {
  mset_panel = load_setups_panel(MSET, "MSET", "MsetPanel", &g_mset.geometry);
  if (mset_panel == 0) return false;
  g_mset.dir = default_setdir + "/";
  return true;
}

}  // namespace

namespace setups_detail {
// Resets only the working state; the panel handle and the list of setups are left as they are.
void mset_panel_reset() { g_mset = MsetState{}; }
}  // namespace setups_detail

void open_mset_panel(int index) {
  if (mset_panel <= 0 && !load_mset_panel()) return;
  if (mset_shown()) {
    int current = -1;
    (void)ui::get_ctrl_index(mset_panel, MSET_LIST, &current);
    // Refilling would discard a file or name typed but not yet added, so it is skipped when the
    // requested entry is already selected. The request is clamped before comparing: index 5 with 3
    // entries means entry 2. An empty list is refilled each time.
    if (current != qd::lim(index, 0, std::max(no_of_setups - 1, 0)) || no_of_setups == 0)
      update_mset_panel(index);
    (void)ui::display_panel(mset_panel);
    return;
  }
  update_mset_panel(index);
  (void)ui::display_panel(mset_panel);
}

void update_mset_panel(int index) {
  if (mset_panel <= 0) return;
  dim_moves();
  writer().clear_items(MSET_LIST);
  for (int i = 0; i < no_of_setups; ++i) writer().insert_item(MSET_LIST, -1, set_names[i], i);
  if (no_of_setups > 0) {
    // Any index is accepted and brought into range: a negative one selects the first entry, one
    // past the end the last.
    index = qd::lim(index, 0, no_of_setups - 1);
    writer().index(MSET_LIST, index);
    g_mset.file = set_paths[index];
    g_mset.name = set_names[index];
    const std::string dir = dir_of(g_mset.file);
    // An entry whose path has no directory part keeps the current directory, so browsing and
    // completing typed names still have a starting point.
    if (!dir.empty()) g_mset.dir = dir;
  } else {
    // Keeps the flag write further down from reading set_data_flag when there is no entry.
    index = -1;
    g_mset.file.clear();
    g_mset.name.clear();
  }
  writer().value(MSET_SETUP_NAME, g_mset.name);
  writer().value(MSET_FILE, g_mset.file);
  // From here the order matters: the kind decides the rings and how describe_file reads the file,
  // and describe_file sets valid, which update_buttons needs.
  g_mset.kind = setup_file_kind(g_mset.file);
  writer().show(MSET_DATA_FILES, g_mset.kind == 0);
  writer().show(MSET_SET_FILES, g_mset.kind != 0);
  if (index >= 0) writer().value(MSET_DATA_FLAG, static_cast<int>(set_data_flag[index]));
  writer().dim(MSET_DATA_FLAG, g_mset.kind != 0);
  describe_file();
  update_buttons();
  (void)qd::create_filehistlist(kSetupsApp, mset_panel, MSET_DATA_FILES, "*.wfx");
  (void)qd::create_filehistlist(kSetupsApp, mset_panel, MSET_SET_FILES, "*.set");
}

int MsetCallback(int panel, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  follow_panel_conventions(panel, event);
  if (event == ui::kEventGotFocus && AfterFileSelect == panel) AfterFileSelect = 0;
  return 0;
}

int MsetCtrlCallback(int /*panel*/, int control, int event, void* /*data*/, int /*e1*/,
                     int /*e2*/) {
  // The list is handled before the commit filter because it reacts to a changed value, while the
  // other controls act only on a commit.
  if (control == MSET_LIST && event == ui::kEventValueChanged) {
    entry_selected();
    return 0;
  }
  if (event != ui::kEventCommit) return 0;
  switch (control) {
    case MSET_FILE:
    case MSET_SET_FILES:
    case MSET_DATA_FILES:
    case MSET_BROWSE: choose_file(control); break;
    case MSET_SETUP_NAME:
      (void)ui::get_ctrl_val(mset_panel, MSET_SETUP_NAME, &g_mset.name);
      // An emptied or overlong name must dim Add and Replace at once, and a usable one enable them
      // again.
      update_buttons();
      break;
    case MSET_DATA_FLAG: {
      int flag = 0;
      // Unlike file and name, the flag goes straight into the selected entry without Replace. With
      // no entry selected, it just stays in the control, where add_entry reads it.
      const int index = selected_index();
      if (index >= 0 && ui::get_ctrl_val(mset_panel, MSET_DATA_FLAG, &flag) == 0)
        set_data_flag[index] = flag != 0 ? 1 : 0;
      break;
    }
    case MSET_ADD: add_entry(); break;
    case MSET_REPLACE: replace_entry(); break;
    case MSET_DELETE: delete_entry(); break;
    case MSET_UP: move_entry(-1); break;
    case MSET_DOWN: move_entry(1); break;
    case MSET_FROM_DIR: create_setup_list(); break;
    case MSET_CLOSE: close_mset_panel(); break;
    default: break;
  }
  return 0;
}

}  // namespace tpxm
