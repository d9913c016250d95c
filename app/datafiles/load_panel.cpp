// The load panel: opening, refreshing, the panel's events, choosing the file and the command
// loads of the other panels.
#include "app/datafiles/load_panel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/klist.h"
#include "app/datafiles/load_action.h"
#include "app/datafiles/load_panel_internal.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;
using namespace load_panel_detail;

// Keeps the load panel's chosen file, its description, the block choice and the Load button in
// step. A committed control goes through LoadControlCallback to its handler; those that change the
// file end in file_changed, which rereads the description and drops the old choice.
// InitLoadCallback builds the panel on first use and has init_load_panel refresh it from the
// globals, swapping in client_fname for a command load. After a load, end_panel_load hides the
// panel again if need be and undoes that swap for the predefined-setups panel. load_setup_file
// decides which name the helpers work on, so it must be set before they are called.
int16_t load_setup_file = 0;
// -2 means not decided yet, so that derive_module picks a value; -1 takes the modules as in the
// file.
int load_module = -2;
int32_t load_offset = 0;
int load_select = 0;
int32_t load_page = 0;
int32_t load_index = -1;
int32_t load_limit = 0;
int load_compatible = 0;
int load_data_ok = 0, load_setup_ok = 0;
// 0 keeps the Load button dimmed; in selected-blocks mode (load_mode 1) a load total of 0 clears
// it as well.
int load_allowed = 0;
// Set when a command load found the panel hidden, so that end_panel_load hides it again.
int load_hide_after = 0;
// While this is 1, regaining the focus does not run init_load_panel again and the operator's
// entries stay.
int load_panel_active = 0;
int supress_warnings = 0;
int last_info_panel = 0;
int32_t blocks_left_out = 0;

namespace {

struct PanelState {
  bool first_use_done = false;
  int operator_kind = 0;          // the kind the operator had before a command load
  std::string choice_file;        // the data file the block choice was made for
  LoadCommandHook hook = nullptr;
} g_lp;

int P() { return loadpnl_panel; }

// Returns a reference, so assigning to it or swapping with it changes setup_file_name or
// data_file_name itself.
std::string& kind_name() { return load_setup_file != 0 ? setup_file_name : data_file_name; }
const char* kind_filter() { return load_setup_file != 0 ? "*.set" : "*.wfx"; }
const char* kind_ext() { return load_setup_file != 0 ? ".set" : ".wfx"; }

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values, which a plain char above
           // 127 can have.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool has_ext(const std::string& name, const char* ext) {
  const size_t n = std::strlen(ext);
  // The length test comes first because the subtraction would wrap for a shorter name. For "a.set"
  // and ".set" it compares from position 5 - 4 = 1.
  return name.size() >= n && same_name(name.substr(name.size() - n), ext);
}

void set_visible(int ctrl, bool on) { (void)ui::set_ctrl_attr(P(), ctrl, ui::kAttrVisible, on ? 1 : 0); }
void set_dimmed(int ctrl, bool on) { (void)ui::set_ctrl_attr(P(), ctrl, ui::kAttrDimmed, on ? 1 : 0); }

// Shows the name without its directory and the data directory.
void show_name() {
  char path[qd::kPathBuf] = {};
  char dir[qd::kPathBuf] = {};
  char name[qd::kNameBuf] = {};
  std::snprintf(path, sizeof path, "%s", kind_name().c_str());
  std::snprintf(dir, sizeof dir, "%s", data_dir.c_str());
  qd::get_dir(path, dir, name);
  (void)ui::set_ctrl_val(P(), LOAD_NAME, std::string(name));
  (void)ui::set_ctrl_attr(P(), LOAD_DIRECTORY, ui::kAttrLabelText, data_dir);
}

// The data directory follows the chosen name.
void dir_follows_name() {
  char path[qd::kPathBuf] = {};
  char dir[qd::kPathBuf] = {};
  std::snprintf(path, sizeof path, "%s", kind_name().c_str());
  std::snprintf(dir, sizeof dir, "%s", data_dir.c_str());
  qd::get_dir(path, dir, nullptr);
  // A name with '*' is a pattern and not a chosen file, so it leaves the data directory alone, as
  // does an empty directory result.
  if (dir[0] != '\0' && std::strchr(kind_name().c_str(), '*') == nullptr) data_dir = dir;
}

void refill_history() { (void)qd::create_filehistlist(kAppAttrApp, P(), LOAD_HISTORY, kind_filter()); }

void add_to_history() {
  char path[qd::kPathBuf] = {};
  std::snprintf(path, sizeof path, "%s", kind_name().c_str());
  (void)qd::update_filehistlist(kAppAttrApp, P(), LOAD_HISTORY, kind_filter(), path, 0);
}

// The blocks the lists cannot offer, told in the INFO box.
void tell_left_out() {
  // Cleared before the early return, so a setup file or an unreadable data file leaves no count
  // from the file before.
  blocks_left_out = 0;
  if (load_setup_file != 0 || load_data_ok == 0) return;
  // Adds the blocks beyond the table size to those already marked as not offered: a file 10 blocks
  // over the limit with blocks_not_offered 2 gives 12. The max keeps smaller files from counting
  // negative.
  blocks_left_out = std::max<int32_t>(0, file_total - kMemBlockEntries) + blocks_not_offered;
  if (blocks_left_out <= 0) return;
  char line[96];
  std::snprintf(line, sizeof line, "%d blocks of the file are not offered (at most %d)\n",
                static_cast<int>(blocks_left_out), static_cast<int>(kMemBlockEntries));
  (void)ui::append_text_box_line(P(), LOAD_INFO, line);
}

void read_file_info() {
  // The description has to be read before tell_left_out, which depends on the ok flag and
  // file_total and appends its line to the same INFO box.
  last_info_panel = get_file_info(0, load_setup_file, kind_name().c_str(), P(), LOAD_INFO, &kind_ok());
  tell_left_out();
}

// The comparison binds tighter than the ?:, so the result is 1 when FIFO mode and an FCS file are
// both there or both absent. FIFO mode with fcs_data_file 0 gives 0.
void compute_compatible() { load_compatible = fifo_on() == (fcs_data_file != 0) ? 1 : 0; }

void derive_module() {
  // Only the undecided value -2 is replaced, so a module already chosen survives a refresh. A file
  // with file_mod_no 2 and two modules in use gives -1; with file_mod_no 1, or a single module in
  // use, it gives act_mod.
  if (load_module == -2) load_module = file_mod_no <= 1 || modules_in_use() < 2 ? act_mod : -1;
  (void)ui::set_ctrl_val(P(), LOAD_MODULE, load_module);
}

// Shows the data-file controls (or hides them for a setup file).
void show_kind_controls() {
  const bool data = load_setup_file == 0;
  for (const int c : {LOAD_FILE_BLOCKS, LOAD_WHAT, LOAD_IN_FILE, LOAD_BLOCK_INFO}) set_visible(c, data);
  show_selection_controls(data && load_mode == 1);
  // The page controls make sense only when the blocks do not fit on one list page.
  const bool many = data && file_total > kListPageItems;
  set_visible(LOAD_SELECT, many);
  set_visible(LOAD_PAGE, many);
  if (data) show_legend();
  else set_visible(LOAD_LEGEND, false);
}

// Takes the command load's file into the kind's name buffer. -1 for an extension of no kind.
int take_command_file() {
  int kind = 0;
  // The extension is tested before anything is changed, so a refused name leaves the kind and both
  // names as they were.
  if (has_ext(client_fname, ".set")) kind = 1;
  else if (has_ext(client_fname, ".wfx")) kind = 0;
  else return -1;
  g_lp.operator_kind = load_setup_file;
  load_setup_file = static_cast<int16_t>(kind);
  // The swap parks the operator's own name in client_fname, from where end_panel_load can fetch
  // it. The kind must already be set, since kind_name() picks the buffer by it.
  std::swap(client_fname, kind_name());
  // For a data file from the predefined-setups panel, load_predefined_setup 1 gives mode 2 (setup
  // only) and -1 gives mode 0 (all of it).
  if (cmd_load_file == 2 && kind == 0) load_mode = load_predefined_setup >= 1 ? 2 : 0;
  return 0;
}

void first_use() {
  int h = qd::LoadPanelAndSettings(0, kMeasPanelFile, LOAD, 0, kAppAttrApp, &pnldata[kSlotLoadpnl]);
  if (h <= 0) {
    // first_use_done stays false here, so the next load command tries to create the panel again.
    loadpnl_panel = 0;
    (void)error("LOAD_PANEL", "LOAD");
    return;
  }
  loadpnl_panel = h;
  const qd::panel_settings_record& rec = pnldata[kSlotLoadpnl];
  // The stored position is used only if a record was read and has a real size; otherwise the panel
  // is centred below.
  if (rec.state == qd::kPanelRead && rec.attr.height != 0 && rec.attr.width != 0) {
    (void)ui::set_panel_pos(h, rec.attr.top, rec.attr.left);
    (void)ui::set_panel_attr(h, ui::kAttrScaleContentsOnResize, scale_on_resize);
    (void)ui::set_panel_size(h, rec.attr.height, rec.attr.width);
    // A name that still holds '*' names no file yet, so InitFilenameFromRegistry is asked for one.
    // Command loads of kind 1 and 4 skip this.
    if (cmd_load_file != 1 && cmd_load_file != 4) {
      for (std::string* name : {&setup_file_name, &data_file_name}) {
        if (name->find('*') == std::string::npos) continue;
        char buf[qd::kPathBuf] = {};
        std::snprintf(buf, sizeof buf, "%s", name->c_str());
        (void)qd::InitFilenameFromRegistry(kAppAttrApp, buf, name == &setup_file_name ? "*.set" : "*.wfx");
        *name = buf;
      }
    }
  } else {
    // Centres the panel: a height of 600 on a screen of 1080 gives top 240. The max with 0 keeps
    // the title reachable when the panel is larger than the screen.
    int sh = 0, sw = 0, ph = 0, pw = 0;
    (void)ui::get_screen_size(&sh, &sw);
    (void)ui::get_panel_attr(h, ui::kAttrHeight, &ph);
    (void)ui::get_panel_attr(h, ui::kAttrWidth, &pw);
    (void)ui::set_panel_pos(h, std::max(0, (sh - ph) / 2), std::max(0, (sw - pw) / 2));
  }
  (void)ui::install_panel_callback(h, Load_Callback, nullptr);
  // Every control gets the general callback first; the two block lists are given LoadListCallback
  // afterwards, so this loop has to stay ahead of those calls.
  for (const int c : ui::panel_ctrls(h))
    (void)ui::install_ctrl_callback(h, c, LoadControlCallback, nullptr);
  (void)ui::install_ctrl_callback(h, LOAD_FILE_BLOCKS, LoadListCallback, nullptr);
  (void)ui::install_ctrl_callback(h, LOAD_DEST, LoadListCallback, nullptr);

  supress_warnings = 0;
  file_block_length = 1024;
  max_file_block_no = 128;
  file_mod_no = 1;
  flow_data_file = dll_data_file = fifo_image_file = mom_data_file = fcs_data_file = 0;
  file_total = 0;
  for (int e = 5; e <= 7; ++e) info_texts[static_cast<size_t>(e)][0] = '\0';
  // A zero entry stands for an empty place, which is why preselected counts only the non-zero
  // ones.
  mem_block.assign(kMemBlockEntries, 0);
  load_total = 0;
  set_visible(LOAD_PROGRESS, false);
  // The module ring offers "as in file" and the modules in use; hidden below two of them.
  for (int m = 3; m >= 0; --m) {
    // The index is looked up by value for each module, because an item deleted earlier can shift
    // the positions of the others.
    int index = -1;
    if (!module_in_use(m) && ui::get_index_from_value(h, LOAD_MODULE, &index, m) == 0)
      (void)ui::delete_list_item(h, LOAD_MODULE, index, 1);
  }
  (void)ui::set_ctrl_index(h, LOAD_MODULE, 0);
  set_visible(LOAD_MODULE, modules_in_use() >= 2);
  (void)ui::reset_text_box(h, LOAD_INFO, "");
  g_lp.first_use_done = true;
}

// File-change update with result r (0 nothing new, 1 an existing file, 2 a missing one).
void file_changed(int r) {
  if (r == 1) {
    const int cursor = ui::get_mouse_cursor();
    ui::set_mouse_cursor(ui::kMouseBusy);
    // Must come first: the compatibility test, the page controls and load_allowed below all work
    // from what the description sets.
    read_file_info();
    dir_follows_name();
    compute_compatible();
    const bool many = load_setup_file == 0 && file_total > kListPageItems;
    // With more than one page, load_select starts at 0 and both lists stay empty; a file that fits
    // on one page has them filled at once.
    load_select = many ? 0 : 1;
    set_visible(LOAD_SELECT, many);
    set_visible(LOAD_PAGE, many);
    dim_by_select();
    (void)ui::set_ctrl_val(P(), LOAD_SELECT, load_select);
    (void)create_klist(offered_entries(), P(), LOAD_PAGE, &load_page);
    load_allowed = kind_ok();
    if (load_setup_file == 0 && load_data_ok != 0) {
      // The old choice refers to blocks of the previous file. The new name is noted next to it, so
      // that init_load_panel can tell later whether the choice still belongs to the file shown.
      clear_choice();
      g_lp.choice_file = data_file_name;
      (void)ui::set_ctrl_val(P(), LOAD_IN_FILE, static_cast<int>(file_total));
      // Back to undecided, so that derive_module chooses afresh from the new file's module count.
      load_module = -2;
      derive_module();
      show_legend();
      load_index = 0;
      if (load_select == 0) {
        (void)ui::clear_list_ctrl(P(), LOAD_FILE_BLOCKS);
        (void)ui::clear_list_ctrl(P(), LOAD_DEST);
        set_visible(LOAD_LEGEND, false);
      } else {
        fill_load_lists();
      }
      if (load_mode == 1 && load_compatible != 0) {
        show_load_total();
        update_for_selected_blocks();
        if (load_total == 0) load_allowed = 0;
      }
    }
    ui::set_mouse_cursor(cursor);
  } else if (r == 2) {
    // The ok flag is cleared along with load_allowed, because later refreshes of the button start
    // again from kind_ok().
    kind_ok() = 0;
    dir_follows_name();
    load_allowed = 0;
    (void)ui::reset_text_box(P(), LOAD_INFO, "");
    // A pattern also arrives here, since it cannot be opened as a file, but it gets no message.
    if (kind_name().find('*') == std::string::npos)
      (void)ui::append_text_box_line(P(), LOAD_INFO, "Selected file doesn't exist\n");
    clear_choice();
    load_index = 0;
    file_total = 0;
    (void)ui::set_ctrl_val(P(), LOAD_TO_LOAD, 0);
    (void)ui::set_ctrl_val(P(), LOAD_IN_FILE, 0);
    (void)ui::clear_list_ctrl(P(), LOAD_FILE_BLOCKS);
    (void)ui::clear_list_ctrl(P(), LOAD_DEST);
    set_visible(LOAD_PAGE, false);
  }
  // With r 0 neither branch has run, so load_allowed still holds its earlier value and the button
  // keeps its state.
  if (load_allowed == 0) set_dimmed(LOAD_LOAD, true);
  else {
    set_dimmed(LOAD_LOAD, false);
    (void)ui::set_active_ctrl(P(), LOAD_LOAD);
  }
  if (AfterFileSelect == P()) AfterFileSelect = 0;
  show_name();
  // A missing file's name goes into the history too; patterns and unusable names do not.
  if (r > 0 && kind_name().find('*') == std::string::npos) add_to_history();
  // Selected blocks cannot be loaded from a file that does not fit the operating mode, so the mode
  // falls back to 0, the whole file.
  if (load_mode == 1 && load_compatible == 0) {
    load_mode = 0;
    (void)ui::set_ctrl_val(P(), LOAD_WHAT, 0);
    show_selection_controls(false);
  }
}

bool file_exists(const std::string& name) {
  // A file that exists but cannot be opened for reading counts as missing.
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// The path check: completes `typed` against the previous name and the data directory; the
// file-change result (0 when the name is not usable).
int path_check(const std::string& previous) {
  char path[qd::kPathBuf] = {};
  std::snprintf(path, sizeof path, "%s", kind_name().c_str());
  // check_filepath completes the name in the buffer itself, so path is copied back afterwards
  // whatever the returned bits say.
  const int bits = qd::check_filepath(path, previous.c_str(), data_dir.c_str(), kind_ext());
  kind_name() = path;
  dir_follows_name();
  // Without a file-name part the result is 0, so file_changed keeps the old description although
  // kind_name() has already changed.
  if ((bits & qd::FNSPLIT_FILENAME) == 0) return 0;
  return file_exists(kind_name()) ? 1 : 2;
}

void on_kind() {
  int v = 0;
  (void)ui::get_ctrl_val(P(), LOAD_KIND, &v);
  // Set before anything else, because the history filter, the name and the ok flag below all
  // follow the kind.
  load_setup_file = static_cast<int16_t>(v != 0 ? 1 : 0);
  refill_history();
  if (load_setup_file != 0) {
    for (const int c : {LOAD_FILE_BLOCKS, LOAD_LEGEND, LOAD_WHAT, LOAD_IN_FILE, LOAD_BLOCK_INFO,
                        LOAD_SELECT, LOAD_PAGE, LOAD_MODULE})
      set_visible(c, false);
    show_selection_controls(false);
  } else {
    for (const int c : {LOAD_FILE_BLOCKS, LOAD_WHAT, LOAD_IN_FILE, LOAD_BLOCK_INFO}) set_visible(c, true);
    show_legend();
    show_selection_controls(load_mode == 1);
  }
  // Each kind keeps its own name, so switching always examines that name again and never passes 0.
  file_changed(file_exists(kind_name()) ? 1 : 2);
}

void on_name() {
  // A copy is needed because kind_name() is overwritten before path_check completes the new entry
  // against the old one.
  const std::string previous = kind_name();
  std::string typed;
  (void)ui::get_ctrl_val(P(), LOAD_NAME, &typed);
  kind_name() = typed;
  file_changed(path_check(previous));
}

void on_history() {
  const std::string previous = kind_name();
  int index = -1;
  std::string label;
  if (ui::get_ctrl_index(P(), LOAD_HISTORY, &index) != 0 || index < 0 ||
      ui::get_label_from_index(P(), LOAD_HISTORY, index, &label) != 0) {
    kind_name() = previous;
    return;
  }
  kind_name() = label;
  file_changed(path_check(previous));
}

void on_browse() {
  char path[qd::kPathBuf] = {};
  char name[qd::kNameBuf] = {};
  char dir[qd::kPathBuf] = {};
  std::snprintf(path, sizeof path, "%s", kind_name().c_str());
  std::snprintf(dir, sizeof dir, "%s", data_dir.c_str());
  qd::get_dir(path, dir, name);
  char chosen[qd::kPathBuf] = {};
  const int r = qd::FileSelectPopupWithHistory(kAppAttrApp, data_dir.c_str(), name, kind_filter(),
                                               "Select a File to Load", ui::kButtonLoad, 0, 0, 1, 0,
                                               chosen, 1);
  // A positive result goes straight to file_changed as its r. A cancelled popup gives 0, which
  // leaves the name alone and only refreshes the button and the display.
  if (r > 0) kind_name() = chosen;
  file_changed(r > 0 ? r : 0);
  // The focus that comes back from the popup must not refresh the panel over the choice.
  AfterFileSelect = P();
  (void)ui::process_system_events();
  (void)ui::set_active_panel(P());
}

void on_what() {
  int v = 0;
  (void)ui::get_ctrl_val(P(), LOAD_WHAT, &v);
  // The control has already switched to selected blocks, so it is set back to the mode still in
  // force.
  if (v == 1 && load_compatible == 0) {
    (void)ui::set_ctrl_val(P(), LOAD_WHAT, load_mode);
    return;
  }
  load_mode = v;
  // Started again from the ok flag, because leaving selected-blocks mode must lift a lock that
  // came only from an empty choice.
  load_allowed = kind_ok();
  if (v == 1) {
    show_selection_controls(true);
    update_for_selected_blocks();
    if (load_total == 0) load_allowed = 0;
    set_load_limit();
  } else {
    show_selection_controls(false);
  }
}

void on_close() {
  (void)ui::hide_panel(P());
  load_visible = 0;
}

// The block panel's list holds the non-zero entries: the item of `row` on the current page.
uint32_t preselected(const std::vector<uint32_t>& table, int32_t row, int32_t n) {
  // Turns a table row into an item number by counting the non-zero entries before it. On page 0,
  // row 3 of {5, 0, 7, 9} gives 2, the third item. A row of -1 counts as 0, and i never passes n.
  const int32_t i = std::min(std::max(row, 0) + kListPageItems * load_page, n);
  return static_cast<uint32_t>(std::count_if(table.begin(), table.begin() + std::max(i, 0),
                                             [](uint32_t e) { return e != 0; }));
}

void on_block_info() {
  const int list = block_info_list;
  if (list == LOAD_FILE_BLOCKS) {
    if (old_tpx_file != 0) {
      (void)ui::message_popup("Warning", "File doesn't contain block information headers");
    } else {
      // Limited to the size of file_block, so a file with more blocks than the table never leads
      // past its end.
      const int32_t n = std::min<int32_t>(file_total, static_cast<int32_t>(file_block.size()));
      manage_block_info_panel(P(), 0, file_block.data(), preselected(file_block, selected_row(), n), n, 1,
                              data_file_name.c_str());
    }
  } else if (list == LOAD_DEST) {
    int row = -1;
    (void)ui::get_ctrl_index(P(), LOAD_DEST, &row);
    manage_block_info_panel(P(), 0, mem_block.data(), preselected(mem_block, row, offered_entries()),
                            offered_entries(), 0, nullptr);
  } else {
    return;
  }
  (void)ui::set_active_panel(P());
  (void)ui::set_active_ctrl(P(), list);
}

}  // namespace

LoadCommandHook set_load_command_hook(LoadCommandHook hook) {
  // Returning the old hook lets the caller put it back later; a null hook switches the mechanism
  // off.
  const LoadCommandHook old = g_lp.hook;
  g_lp.hook = hook;
  return old;
}

int init_load_panel() {
  // Cleared before the description is read, so that no file-type mark of the previous file
  // survives.
  flow_data_file = fifo_image_file = fcs_data_file = dll_data_file = mom_data_file = 0;
  if (cmd_load_file != 0) {
    if (take_command_file() != 0) return -1;
    // The load is not called from here: a key posted to the panel starts it once events are
    // processed. The file view (4) gets no key.
    if (cmd_load_file != kCmdLoadFileView) (void)ui::post_key_press(P(), kLoadShortcutKey);
  }
  // The value has a meaning only for a request from the predefined-setups panel; a leftover would
  // also suppress the history entry below.
  if (cmd_load_file != 2) load_predefined_setup = 0;
  set_panel_title(P(), "Load TPX file", 0);
  show_name();
  refill_history();
  if (cmd_load_file != 0 && load_predefined_setup == 0) add_to_history();
  read_file_info();
  compute_compatible();
  if (load_mode == 1) {
    if (load_compatible == 0) {
      load_mode = 0;
    } else {
      set_load_limit();
      // A choice belongs to the file it was made on (or the file last loaded).
      if (!same_name(data_file_name, data_name) && !same_name(data_file_name, g_lp.choice_file) &&
          load_total != 0) {
        clear_choice();
        load_mode = 0;
      }
    }
  }
  // Noted only after the comparison above, which needs the name of the file the choice was made
  // on.
  if (load_setup_file == 0) g_lp.choice_file = data_file_name;
  if (load_setup_file == 0 && file_total <= kListPageItems) load_select = 1;
  show_kind_controls();
  (void)ui::set_ctrl_val(P(), LOAD_KIND, static_cast<int>(load_setup_file));
  (void)ui::set_ctrl_val(P(), LOAD_WHAT, load_mode);
  (void)ui::set_ctrl_val(P(), LOAD_OFFSET, static_cast<int>(load_offset));
  dim_by_select();
  derive_module();
  (void)ui::set_ctrl_val(P(), LOAD_SELECT, load_select);
  (void)create_klist(offered_entries(), P(), LOAD_PAGE, &load_page);
  load_allowed = kind_ok();
  if (load_setup_file == 0) {
    fill_load_lists();
    show_load_total();
    (void)ui::set_ctrl_val(P(), LOAD_IN_FILE, static_cast<int>(file_total));
    if (load_mode == 1 && load_total == 0) load_allowed = 0;
  }
  follow_load_button();
  load_panel_active = 1;
  return 0;
}

void InitLoadCallback(int, int, void*, int) {
  // A hook that returns true has dealt with the command, and the panel is not touched.
  if (g_lp.hook != nullptr && g_lp.hook()) return;
  // Checks that the panel still exists as well, so one discarded elsewhere is built again instead
  // of being used through a stale handle.
  if (!g_lp.first_use_done || loadpnl_panel <= 0 || !ui::panel_exists(loadpnl_panel)) {
    first_use();
    if (loadpnl_panel <= 0) return;
  }
  int visible = 0;
  (void)ui::get_panel_attr(P(), ui::kAttrVisible, &visible);
  // Visibility has to be read before the panel is displayed below, otherwise a command load would
  // never hide it again.
  load_hide_after = cmd_load_file != 0 && visible == 0 ? 1 : 0;
  // end_panel_load works from this copy, so it still knows who asked after cmd_load_file has been
  // cleared.
  was_cmd_load_file = cmd_load_file;
  if (visible == 0 || cmd_load_file != 0) {
    load_module = -2;
    // A command file with an unknown extension ends here, before a hidden panel is displayed.
    if (init_load_panel() != 0) return;
    load_panel_active = 1;
    (void)ui::set_input_mode(P(), -1, 1);
    load_visible = 1;
    if (visible == 0) (void)ui::display_panel(P());
    else (void)ui::set_active_panel(P());
  } else {
    (void)ui::set_active_panel(P());
  }
}

int Load_Callback(int panel, int, int event, void*, int, int) {
  // While a save runs, events are answered with 1 and none of the handling below takes place.
  if (save_in_progress != 0) return 1;
  switch (event) {
    case ui::kEventLeftClick:
    case ui::kEventRightClick:
      if (app_lost_focus != 0) {
        app_lost_focus = 0;
        set_wind_float_style(ui::kFloatRestore);
      }
      break;
    case ui::kEventGotFocus:
      // Coming back to the panel refreshes it, except when it is still active, when the file popup
      // has just closed, or while a setup's binary part is being loaded.
      if (load_panel_active == 0 && AfterFileSelect != panel && bin_para_load == 0)
        (void)init_load_panel();
      if (AfterFileSelect == panel) AfterFileSelect = 0;
      break;
    case ui::kEventLostFocus:
      // Losing the focus to the file popup does not count as leaving the panel; otherwise its
      // return would refresh over the new choice.
      if (AfterFileSelect != panel && qd::FileSelectPopup_visible == 0) load_panel_active = 0;
      // No active panel means that the whole program lost the focus. The windows stop floating
      // until a click on the panel restores them.
      if (ui::get_active_panel() == 0) {
        app_lost_focus = 1;
        set_wind_float_style(ui::kFloatNever);
      }
      break;
    default: break;
  }
  return 0;
}

int LoadControlCallback(int panel, int control, int event, void*, int, int) {
  if (event != ui::kEventCommit || panel != P() || panel <= 0) return 0;
  switch (control) {
    case LOAD_KIND: on_kind(); break;
    case LOAD_NAME: on_name(); break;
    case LOAD_HISTORY: on_history(); break;
    case LOAD_BROWSE: on_browse(); break;
    case LOAD_WHAT: on_what(); break;
    // Close and Load return at once, without the follow_load_button call that ends the other
    // cases.
    case LOAD_CLOSE: on_close(); return 0;
    case LOAD_BLOCK_INFO: on_block_info(); break;
    case LOAD_LOAD: load_action(panel); return 0;
    default:
      if (!load_block_control(control)) return 0;
      break;
  }
  follow_load_button();
  return 0;
}

void end_panel_load() {
  if (P() <= 0) return;
  if (load_mode == 0 && load_setup_file == 0) fill_dest_list();
  if (load_hide_after != 0) {
    (void)ui::hide_panel(P());
    load_visible = 0;
  }
  // The mask drops the loaded bit 0x100 that may have been added: 0x102 still counts as 2.
  if ((was_cmd_load_file & 0xFF) != 2) return;
  // The operator's own file and kind come back from client_fname.
  std::swap(client_fname, kind_name());
  // Restored only after the swap, which must still reach the name buffer of the kind that was
  // loaded.
  load_setup_file = static_cast<int16_t>(g_lp.operator_kind);
  int visible = 0;
  (void)ui::get_panel_attr(P(), ui::kAttrVisible, &visible);
  if (visible != 0) {
    // Without this, init_load_panel would take client_fname as a new command and swap the names
    // once more.
    cmd_load_file = 0;
    (void)init_load_panel();
    fill_dest_list();
  }
  (void)SetCtrlCallback(set_panel, 0, kEventSetLoadEnded, nullptr, was_cmd_load_file, 0);
}

void load_panel_reset() {
  // Discarded while the handle is still known; the next line forgets it.
  if (loadpnl_panel > 0 && ui::panel_exists(loadpnl_panel)) (void)ui::discard_panel(loadpnl_panel);
  loadpnl_panel = 0;
  load_visible = 0;
  // Also drops the hook and clears first_use_done, so the next load command builds the panel anew.
  g_lp = PanelState{};
  load_setup_file = 0;
  load_module = -2;
  load_offset = 0;
  load_select = 0;
  load_page = 0;
  load_index = -1;
  load_limit = 0;
  load_compatible = 0;
  load_data_ok = load_setup_ok = 0;
  load_allowed = 0;
  load_hide_after = 0;
  load_panel_active = 0;
  supress_warnings = 0;
  last_info_panel = 0;
  blocks_left_out = 0;
  block_info_list = 0;
  reset_ranges();
}

}  // namespace tpxm
