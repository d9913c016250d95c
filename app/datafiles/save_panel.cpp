// The save panel: opening and refresh, the file kind, name and modules, the description texts,
// the item list's buttons and the Save button's call of the writer.
#include "app/datafiles/save_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/datafiles/block_info_panel.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/klist.h"
#include "app/datafiles/meas_info.h"
#include "app/datafiles/panel_shared_state.h"
#include "app/datafiles/save_selection_lists.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/setup_text_writer.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "common/qd_file.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

// Drives the panel that picks what goes into a data or setup file and under which name. The menu
// callback loads the panel when needed, fills it and shows it; after that the control and list
// callbacks change the shared state g, the selection tables and the proposed texts. Whether Save
// is usable follows from the status of the name, kept per file kind, and for data files also from
// the number of selected items. save_button gathers the texts, builds the file-information
// entries, calls the writer and hides the panel. AfterFileSelect and save_init_done decide whether
// a regained focus refreshes the panel.
std::array<char*, kDescriptionLines> save_info_lines{};

namespace {

namespace ui = plat::ui;

constexpr int kLineBytes = kInfoTextSize;   // 127 characters and the terminating zero
constexpr int kContentsLines = 12;
constexpr int kFirstContents = 7;
constexpr uint32_t kUncompressedImages = 0x1000;
constexpr char kMissingFile[] = "Selected file doesn't exist\n";

// One instance, g, lives as long as the program, so the pointers that save_info_lines keeps into
// line_store stay valid when the panel is hidden or g is reset.
struct PanelState {
  int kind = 0;                       // 0 data file, 1 setup file
  SaveNames names;
  // 0: no usable name, the Save button does nothing. 2: a usable name whose file does not exist
  // yet. With 1 and an existing file, save_button asks before it overwrites.
  std::array<int, 2> status{};        // per kind
  // Derived from the status and the selection count; it has to be worked out again whenever either
  // of them changes, and dim_save then brings it to the button.
  int enabled = 0;
  // Set by the first save and kept until the reset; the proposals that build on the previous save
  // wait for it.
  bool saved_once = false;
  // True while the file popup is up, so that the focus lost to it does not ask for a refresh of
  // the panel.
  bool file_select = false;
  bool loaded = false;                // the first-load set-up ran
  std::array<std::array<char, kLineBytes>, kDescriptionLines> line_store{};
} g;

SaveInfoAction g_info_action = nullptr;

// The reference depends on the kind at the moment of the call; after a change of g.kind it must be
// fetched again.
int& status() { return g.status[static_cast<size_t>(g.kind != 0 ? 1 : 0)]; }
bool data_kind() { return g.kind == 0; }
const char* mask() { return data_kind() ? "*.wfx" : "*.set"; }
const char* extension() { return data_kind() ? ".wfx" : ".set"; }
std::string& last_name() { return data_kind() ? g.names.last_data : g.names.last_setup; }
int name_proposal() { return AppAttr.save_options & 0xF; }
// The bits stay in place, so the values to compare with are 0x10, 0x20 and 0x40, while the name
// proposal in the low four bits is compared with 1, 2 and 4.
int text_proposal() { return AppAttr.save_options & 0xF0; }

int panel() { return savepnl_panel; }

void show(int ctrl, bool on) { (void)ui::set_ctrl_attr(panel(), ctrl, ui::kAttrVisible, on ? 1 : 0); }
void dim(int ctrl, bool on) { (void)ui::set_ctrl_attr(panel(), ctrl, ui::kAttrDimmed, on ? 1 : 0); }
void label(int ctrl, const char* text) {
  (void)ui::set_ctrl_attr(panel(), ctrl, ui::kAttrLabelText, std::string(text));
}
// Gives the fallback when the control cannot be read, so callers need no error path of their own.
int int_value(int ctrl, int fallback = 0) {
  int v = fallback;
  return ui::get_ctrl_val(panel(), ctrl, &v) >= 0 ? v : fallback;
}
std::string text_value(int ctrl) {
  std::string s;
  (void)ui::get_ctrl_val(panel(), ctrl, &s);
  return s;
}

// The target must hold kLineBytes characters; longer text is cut so that the terminating zero
// always fits.
void copy_text(char* dest, std::string_view text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(kLineBytes - 1));
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// Entry i of the description lines, made present on demand.
char* line(int i) {
  // A null entry means that this line was never used. The first access points it to its own row of
  // line_store and empties it.
  char*& p = save_info_lines[static_cast<size_t>(i)];
  if (p == nullptr) {
    p = g.line_store[static_cast<size_t>(i)].data();
    p[0] = '\0';
  }
  return p;
}

// The proposed descriptions as the array form the writer's helpers take: every entry present.
std::array<char*, kDescriptionLines> proposed() {
  // The pointers lead into save_info_texts itself, so a helper that writes through them changes
  // the proposals and not a copy.
  std::array<char*, kDescriptionLines> p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = save_info_texts[i].data();
  return p;
}

bool several_modules() {
  return std::ranges::count_if(mod_active, [](int a) { return a != 0; }) >= 2;
}

bool blocks_available() { return fifo_mode == 0 && moments_mode == 0 && can_use_binfo != 0; }

const SaveTable& table() { return save_tables[static_cast<size_t>(std::clamp(data_save_type, 0, 2))]; }

// Blocks are listed by memory size, whether or not they hold data, while the two other types list
// just the entries their table offers.
int32_t items_of_type() {
  return data_save_type == kSaveBlocks ? std::max(max_block_no, 0) : table().offered;
}

void set_enabled_from_status() {
  // A setup file needs no items, so the empty selection blocks data files alone.
  g.enabled = status();
  if (data_kind() && table().selected == 0) g.enabled = 0;
}

void show_count() { (void)ui::set_ctrl_val(panel(), SAVE_SELECTED, table().selected); }

void dim_save() { dim(SAVE_SAVE, g.enabled == 0); }

// Splits the edited name into its directory and file part.
void split_name() {
  // A name that does not fit the path buffer would be cut and might then name another file. It is
  // kept as typed, but without directory and file part.
  if (g.names.name.size() >= static_cast<size_t>(qd::kPathBuf)) {
    g.names.dir.clear();
    g.names.file_part.clear();
    return;
  }
  char path[qd::kPathBuf] = {}, dir[qd::kPathBuf] = {}, name[qd::kNameBuf] = {};
  std::snprintf(path, sizeof path, "%s", g.names.name.c_str());
  std::snprintf(dir, sizeof dir, "%s", g.names.dir.c_str());
  // The name and the directory known so far go in, and the three buffers are taken back
  // afterwards, so the stored name may differ from the typed one.
  qd::get_dir(path, dir, name);
  g.names.name = path;
  g.names.dir = dir;
  g.names.file_part = name;
}

void show_name() {
  (void)ui::set_ctrl_val(panel(), SAVE_FILE_NAME, g.names.file_part);
  (void)ui::set_ctrl_val(panel(), SAVE_DIRECTORY, g.names.dir);
}

// A name that names a file: a file part without wildcard.
bool has_file_part(const std::string& name) {
  if (name.empty() || name.size() >= static_cast<size_t>(qd::kPathBuf)) return false;
  const int f = qd::fnsplit(name.c_str(), nullptr, nullptr, nullptr, nullptr);
  return (f & qd::FNSPLIT_FILENAME) != 0 && (f & qd::FNSPLIT_WILDCARDS) == 0;
}

bool file_exists() { return !g.names.name.empty() && plat::fs::exists(g.names.name.c_str()); }

// Writes the status of the present kind through the reference and then refills the author, company
// and contents fields from the proposed texts. Callers that know the file is missing set the
// status after this call.
void read_file_info() {
  (void)get_file_info(1, g.kind, g.names.name.c_str(), panel(), SAVE_FILE_INFO, &status());
  const auto p = proposed();
  show_description_lines(p.data());
}

void show_info_box(const char* text) { (void)ui::reset_text_box(panel(), SAVE_FILE_INFO, text); }

void refill_list() {
  if (list_items == 0) {
    (void)ui::clear_list_ctrl(panel(), SAVE_ITEMS);
    return;
  }
  fill_save_list(data_save_type);
}

void set_list_labels() {
  const bool blocks = data_save_type == kSaveBlocks;
  label(SAVE_ITEMS, blocks ? "Block No" : "Set No");
  label(SAVE_INFO, blocks ? "Block Info" : "Set Info");
}

void show_page_ring() {
  show(SAVE_PAGE, list_items > kListPageItems);
  (void)create_klist(list_items, panel(), SAVE_PAGE, &save_list_page);
}

void show_data_controls(bool on) {
  for (const int c : {SAVE_SAVE_TYPE, SAVE_DATA_GROUP, SAVE_ITEMS, SAVE_SELECTED, SAVE_SELECT_ALL,
                      SAVE_DESELECT_ALL, SAVE_INFO})
    show(c, on);
}

// The chosen modules from the module ring: -1 all active ones.
void modules_from_ring() {
  // With fewer than two active modules the ring is not read and -1 stands for all. Example:
  // modules 0 and 2 active and the ring on 2 mark slot 2 alone; the ring on -1 marks both.
  int v = -1;
  if (several_modules()) v = int_value(SAVE_MODULE, -1);
  mod_save.fill(0);
  for (int m = 0; m < kModuleSlots; ++m)
    if (mod_active[static_cast<size_t>(m)] != 0 && (v == -1 || v == m)) mod_save[static_cast<size_t>(m)] = 1;
}

void process_and_activate() {
  // Set before the panel is activated: the focus event that follows is then taken as the return
  // from a popup, and Save_Callback does not fill the panel afresh over the user's choices.
  AfterFileSelect = panel();
  (void)ui::process_system_events();
  (void)ui::set_active_panel(panel());
}

void apply_name_proposals() {
  // Proposal 1 empties the name but keeps the directory. Proposal 4 counts the last name up, which
  // makes sense after a first save; any other value leaves the name as it is.
  if (name_proposal() == 1) {
    g.names.name.clear();
    g.names.file_part.clear();
  } else if (name_proposal() == 4 && g.saved_once) {
    (void)next_numbered_name(&g.names.name, extension());
    split_name();
  }
  auto p = proposed();
  bool applied = false;
  if (text_proposal() == 0x10) {
    for (int i = 5; i < kDescriptionLines; ++i) save_info_texts[static_cast<size_t>(i)][0] = '\0';
    applied = true;
  } else if (text_proposal() == 0x20 && g.saved_once) {
    // The lines of the last save are still in save_info_lines and are copied into the proposals
    // through p.
    copy_description_lines(p.data(), save_info_lines.data());
    applied = true;
  } else if (text_proposal() == 0x40 && file_loaded_in_run != 0) {
    std::array<char*, kDescriptionLines> loaded{};
    for (size_t i = 0; i < loaded.size(); ++i) loaded[i] = loaded_info_texts[i].data();
    copy_description_lines(p.data(), loaded.data());
    applied = true;
  }
  // A text put here by a proposal is marked like one typed by the user. take_name and browse clear
  // the same three flags before they read the information of an existing file.
  if (applied) save_author_edited = save_company_edited = save_contents_edited = true;
}

// The end of every change of name: the Save button, the focus and the next proposal.
void name_common_end() {
  set_enabled_from_status();
  g.file_select = false;
  dim_save();
  (void)ui::set_active_ctrl(panel(), g.enabled != 0 ? SAVE_SAVE : SAVE_CANCEL);
  // last_name is where init_save_panel starts from. With proposals 2 and 4 it stays on the name
  // last saved, so a name merely tried out on the panel does not replace it.
  if (!((name_proposal() == 2 || name_proposal() == 4) && g.saved_once)) last_name() = g.names.name;
  show_name();
}

// A new name typed or picked: completed, split and looked at.
void take_name(const std::string& typed, const std::string& previous) {
  if (typed.size() >= static_cast<size_t>(qd::kPathBuf)) {
    // too long to be a path: nothing to save under it
    g.names.name = typed;
    show_info_box("");
    status() = 0;
    name_common_end();
    return;
  }
  char path[qd::kPathBuf] = {};
  std::snprintf(path, sizeof path, "%s", typed.c_str());
  // Completes the typed text in place from the previous name, the directory and the extension of
  // the kind. The flags tell which parts the result has and are used below when no such file
  // exists.
  const int flags = qd::check_filepath(path, previous.c_str(), g.names.dir.c_str(), extension());
  g.names.name = path;
  split_name();
  if (file_exists()) {
    save_author_edited = save_company_edited = save_contents_edited = false;
    read_file_info();
  } else {
    show_info_box("");
    // A file name without wildcards is a valid target although the file is missing: status 2
    // enables Save and the box says that it does not exist. A bare directory or a pattern such as
    // *.wfx gives 0.
    if ((flags & qd::FNSPLIT_FILENAME) != 0 && (flags & qd::FNSPLIT_WILDCARDS) == 0 && !g.names.name.empty()) {
      status() = 2;
      show_info_box(kMissingFile);
    } else {
      status() = 0;
    }
  }
  name_common_end();
}

void browse() {
  const std::string previous = g.names.name;
  // Must be set before the popup opens, because the panel loses the focus to it; name_common_end
  // clears it again.
  g.file_select = true;
  char stem[qd::kNameBuf] = {};
  if (previous.size() < static_cast<size_t>(qd::kPathBuf))
    (void)qd::fnsplit(previous.c_str(), nullptr, nullptr, stem, nullptr);
  char path[qd::kPathBuf] = {};
  const int32_t rc = qd::FileSelectPopupWithHistory(kAppAttrApp, g.names.dir.c_str(), stem, mask(),
                                                    "Select a File to Save", ui::kButtonSave, 0, 0,
                                                    1, 1, path, 0);
  process_and_activate();
  // Result 1 is handled as an existing file, whose information is read; result 2 as a new name,
  // which gets status 2. Any other result restores the previous name.
  if (rc == 1) {
    g.names.name = path;
    save_author_edited = save_company_edited = save_contents_edited = false;
    split_name();
    read_file_info();
  } else if (rc == 2) {
    g.names.name = path;
    status() = 2;
    split_name();
    show_info_box("");
    if (g.names.name.find('*') == std::string::npos) show_info_box(kMissingFile);
  } else {
    g.names.name = previous;
    // After a cancelled choice the status is worked out again just for a missing file; for an
    // existing one the status from before still holds.
    if (!file_exists()) {
      show_info_box("");
      if (has_file_part(g.names.name)) {
        status() = 2;
        show_info_box(kMissingFile);
      } else {
        status() = 0;
      }
    }
  }
  split_name();
  name_common_end();
}

void choose_kind(int kind) {
  // Comes first because last_name, mask, status and data_kind below all depend on it. Each kind
  // keeps its own last name and status, so switching back and forth loses neither.
  g.kind = kind != 0 ? 1 : 0;
  g.names.name = last_name();
  (void)qd::create_filehistlist(kAppAttrApp, panel(), SAVE_HISTORY, mask());
  if (data_kind()) {
    // The page ring and its switch are for block lists longer than one page.
    const bool paged = max_block_no > kListPageItems && data_save_type == kSaveBlocks;
    show(SAVE_BLOCK_LIST, paged);
    show(SAVE_PAGE, paged);
    list_items = items_of_type();
    refill_list();
    show_count();
  } else {
    show(SAVE_BLOCK_LIST, false);
    show(SAVE_PAGE, false);
  }
  show_data_controls(data_kind());
  split_name();
  show_name();
  read_file_info();
  // Replaces the status left by read_file_info when there is no file: a proper name can still be
  // saved under, a pattern or an empty name cannot.
  if (!file_exists()) status() = has_file_part(g.names.name) ? 2 : 0;
  set_enabled_from_status();
}

void choose_modules() {
  // The module marks are renewed for a setup file too, so they are right when the user switches
  // back to data files; the item tables are rebuilt for data files alone.
  modules_from_ring();
  if (!data_kind()) return;
  build_save_selection(0);
  list_items = items_of_type();
  refill_list();
  set_enabled_from_status();
  show_count();
}

void choose_save_type(int type) {
  // Memory blocks cannot be chosen in the FIFO and moments modes or without block records. The
  // ring is put back to the type in force and nothing else changes.
  if (type == kSaveBlocks && !blocks_available()) {
    (void)ui::set_ctrl_val(panel(), SAVE_SAVE_TYPE, data_save_type);
    return;
  }
  data_save_type = type;
  parameter_value v{};
  // Stored as a program parameter because init_save_panel reads the type from there at each
  // refresh; without this the choice would be lost.
  v.i = type;
  (void)set_parameter(prog_params, PR_SAVE_T, v);
  // Starts from the status of the name alone; the selection count is applied further down, once
  // the list of the new type is filled.
  g.enabled = status();
  set_list_labels();
  list_items = items_of_type();
  show_count();
  (void)create_klist(list_items, panel(), SAVE_PAGE, &save_list_page);
  if (list_items <= kListPageItems) {
    show(SAVE_PAGE, false);
    show(SAVE_BLOCK_LIST, false);
    dim(SAVE_ITEMS, false);
  } else {
    show(SAVE_PAGE, true);
    show(SAVE_BLOCK_LIST, true);
    // A list longer than one page stays dimmed until the user turns the block list on.
    dim(SAVE_ITEMS, display_block_no == 0);
    dim(SAVE_PAGE, display_block_no == 0);
  }
  (void)ui::set_ctrl_val(panel(), SAVE_BLOCK_LIST, display_block_no != 0 ? 1 : 0);
  if (list_items == 0) {
    // No entry can be current in an empty list; -1 also keeps the index from being set below.
    save_list_index = -1;
    (void)ui::clear_list_ctrl(panel(), SAVE_ITEMS);
  } else {
    fill_save_list(data_save_type);
  }
  if (table().selected == 0) g.enabled = 0;
  if ((type == kSaveBlocks || table().selected != 0) && list_items != 0 && save_list_index >= 0)
    (void)ui::set_ctrl_index(panel(), SAVE_ITEMS, save_list_index);
  show_count();
}

void check_every_item(bool checked) {
  int n = 0;
  (void)ui::get_num_list_items(panel(), SAVE_ITEMS, &n);
  for (int i = 0; i < n; ++i) (void)ui::check_list_item(panel(), SAVE_ITEMS, i, checked);
}

void select_all(bool on) {
  g.enabled = status();
  if (on) {
    // The visible check marks follow when the table reports success, so list and table agree. The
    // list holds at most the present page, while the table call covers the whole type.
    if (select_all_save_items(data_save_type)) check_every_item(true);
  } else {
    deselect_all_save_items(data_save_type);
    if (list_items != 0) check_every_item(false);
  }
  show_count();
  if (table().selected == 0) g.enabled = 0;
}

void info_button() {
  int index = -1;
  ui::Value v;
  if (ui::get_ctrl_index(panel(), SAVE_ITEMS, &index) < 0 || index < 0 ||
      ui::get_value_from_index(panel(), SAVE_ITEMS, index, &v) < 0)
    return;
  // Item values count from 1, the tables from 0, hence value - 1 in the calls below.
  const auto value = static_cast<uint32_t>(std::get<int>(v));
  const SaveInfoAction act = g_info_action != nullptr ? g_info_action : manage_block_info_panel;
  const SaveTable& t = table();
  if (data_save_type != kSaveBlocks) {
    act(panel(), kBlockListDescriptions | 1, t.states.data(), value - 1,
        static_cast<int32_t>(t.states.size()), 0, nullptr);
  } else {
    size_t k = 0;
    const bool known = save_item_entry(kSaveBlocks, value, &k);
    const int ring = several_modules() ? int_value(SAVE_MODULE, -1) : -1;
    // When the item has no entry in the tables, is not offered, or the list exceeds one page, the
    // info panel gets this single item in place of a table.
    if (!known || t.states[k] == kItemNotOffered || t.offered > kListPageItems) {
      act(panel(), 1, &value, value - 1, 1, 0, nullptr);
    } else if (ring == -1) {
      act(panel(), 1, t.states.data(), value - 1, static_cast<int32_t>(t.states.size()), 0, nullptr);
    } else {
      // one module's table: its own length, never past the end of the tables
      const int slot = save_table_slot(ring);
      // The modules' tables lie one behind the other, so slot 2 with 100 entries per module begins
      // at entry 200. A missing slot falls back to the first table.
      const size_t at = static_cast<size_t>(std::max(slot, 0)) * static_cast<size_t>(t.per_module);
      act(panel(), 1, t.states.data() + at, value - 1, t.per_module, 0, nullptr);
    }
  }
  (void)ui::set_active_ctrl(panel(), SAVE_ITEMS);
  process_and_activate();
}

// The first lines of the contents box (at most 12), each to `dest(i)`; their number.
template <class Dest>
int copy_contents_lines(Dest dest) {
  int n = 0;
  (void)ui::get_ctrl_attr(panel(), SAVE_CONTENTS, ui::kAttrNumLines, &n);
  // Bounds the index handed to dest: at most 12 lines go to entries 7 to 18. If the number of
  // lines cannot be read, n stays 0 and nothing is copied.
  n = std::clamp(n, 0, kContentsLines);
  for (int i = 0; i < n; ++i) {
    std::string l;
    (void)ui::get_text_box_line(panel(), SAVE_CONTENTS, i, &l);
    copy_text(dest(kFirstContents + i), l);
  }
  return n;
}

void edit_contents() {
  save_contents_edited = true;
  const int n = copy_contents_lines([](int i) { return save_info_texts[static_cast<size_t>(i)].data(); });
  // Clears the entries behind the last line, or text the user deleted would stay in the proposal.
  // With 3 lines in the box, entries 7 to 9 are filled and those from 10 on emptied.
  for (int i = kFirstContents + n; i < kDescriptionLines; ++i) save_info_texts[static_cast<size_t>(i)][0] = '\0';
}

// The description lines of the save from the panel's fields.
void collect_lines() {
  // The fixed places of the description: 1 version, 5 author, 6 company, from 7 on the contents.
  // The panel is read here, at the moment of saving, so the file gets what the user sees.
  copy_text(line(1), text_value(SAVE_VERSION));
  copy_text(line(5), text_value(SAVE_AUTHOR));
  copy_text(line(6), text_value(SAVE_COMPANY));
  const int n = copy_contents_lines(line);
  // Left-over lines of an earlier, longer text are emptied; entries that were never used stay
  // null.
  for (int i = kFirstContents + n; i < kFirstContents + kContentsLines; ++i)
    if (char* p = save_info_lines[static_cast<size_t>(i)]) p[0] = '\0';
}

// The file-information entries of a data file from the chosen modules' tables.
void build_file_info(int first, int count) {
  file_info_blocks.clear();
  no_of_file_info_blocks = 0;
  const SaveTable& t = table();
  auto add = [](uint32_t e) {
    // Many blocks may share one description, which must be listed once. The other types visit each
    // description once per module, so they need no search.
    if (data_save_type == kSaveBlocks && std::ranges::find(file_info_blocks, e) != file_info_blocks.end()) return;
    file_info_blocks.push_back(e);
  };
  int taken = 0;
  for (int m = std::max(first, 0); m < kModuleSlots && taken < count; ++m) {
    // The module asked for first is taken even when it is not active; the ones after it must be
    // active. A module without a table still counts as taken.
    if (m != first && mod_active[static_cast<size_t>(m)] == 0) continue;
    ++taken;
    const int slot = save_table_slot(m);
    if (slot < 0) continue;
    const size_t base = static_cast<size_t>(slot) * static_cast<size_t>(t.per_module);
    // An entry packs the module number from bit 24 up, the data kind from bit 20 and the
    // description number in the low bits.
    const uint32_t mod = static_cast<uint32_t>(m) << 24;
    auto state = [&](int64_t i) { return t.states[base + static_cast<size_t>(i)]; };
    if (data_save_type == kSaveBlocks) {
      const auto& info = m_block_info[static_cast<size_t>(m)];
      // A block is listed when its state is above 4 and it has a record. The number goes through
      // an unsigned 16-bit type so that no sign bits spill into the module part.
      for (int32_t b = 0; b < t.per_module; ++b)
        if (state(b) > 4 && static_cast<size_t>(b) < info.size() && info[static_cast<size_t>(b)] != nullptr)
          add(mod | static_cast<uint16_t>(info[static_cast<size_t>(b)]->meas_info_no));
    } else if (fifo_mode != 0) {
      // The states lie in groups of kFifoHistTypes per description, and both numbers in the entry
      // count from 1. Example: module 1, d = 2 and k = 0 give 0x01100003.
      for (int32_t d = 0; d < t.per_module / kFifoHistTypes; ++d)
        for (int k = 0; k < kFifoHistTypes; ++k)
          if (state(int64_t{kFifoHistTypes} * d + k) > 4)
            add(mod | static_cast<uint32_t>(k + 1) << 20 | static_cast<uint32_t>(d + 1));
    } else if (moments_mode != 0) {
      // Starts at 1 and uses d as it is, unlike the FIFO case: module 0, d = 1 and k = 1 give
      // 0x00200001. Group 0 is left out.
      for (int32_t d = 1; d < t.per_module / kMomentsEntries; ++d)
        for (int k = 0; k < kMomentsEntries; ++k)
          if (state(int64_t{kMomentsEntries} * d + k) > 4)
            add(mod | static_cast<uint32_t>(k + 1) << 20 | static_cast<uint32_t>(d));
    } else {
      for (int32_t d = 1; d < t.per_module; ++d)
        if (state(d) > 4) add(mod | static_cast<uint32_t>(d));
    }
  }
  no_of_file_info_blocks = static_cast<uint32_t>(file_info_blocks.size());
  if (data_save_type == kSaveBlocks) {
    const int slot = save_table_slot(first);
    // Points into the selection table of the first module and is no copy, so it holds while that
    // table keeps its size and place.
    smem_block = slot < 0 ? nullptr : t.states.data() + static_cast<size_t>(slot) * static_cast<size_t>(t.per_module);
  }
}

void zip_bar(double percent) { (void)ui::set_ctrl_val(savepnl_panel, SAVE_ZIP_PROGRESS, percent); }

void save_button() {
  if (status() == 0) return;
  // An existing file needs a yes from the user, and a predefined setup is refused without a
  // question unless overwriting it is switched on. Both tests come before anything is changed, so
  // a refusal leaves the panel open as it was.
  if (status() == 1 && file_exists()) {
    if (overwrite_default_set == 0 && test_if_predefined_setup(g.names.name.c_str()) != 0) return;
    if (ui::confirm_popup("", "File exists - Overwrite ?") != 1) return;
  }
  collect_lines();
  // From here on the proposals may build on the names and lines of this save.
  g.saved_once = true;
  const int cursor = ui::get_mouse_cursor();
  ui::set_mouse_cursor(ui::kMouseBusy);
  int first = 0, count = 1;
  const int ring = several_modules() ? int_value(SAVE_MODULE, -1) : -1;
  // For all modules the first one is the lowest marked slot and count is the number of active
  // ones: 0 and 2 active give first 0, count 2. A ring choice of 2 gives first 2, count 1.
  if (ring == -1) {
    count = static_cast<int>(std::ranges::count_if(mod_active, [](int a) { return a != 0; }));
    first = -1;
    for (int m = 0; m < kModuleSlots && first < 0; ++m)
      if (mod_save[static_cast<size_t>(m)] != 0) first = m;
    if (first < 0) first = act_mod;
  } else {
    first = ring;
  }
  const std::string name = g.names.name;
  if (data_kind()) {
    build_file_info(first, count);
    const bool blocks = data_save_type == kSaveBlocks;
    // Progress is shown for sets of the FIFO image mode, unless the option bit asks for
    // uncompressed images.
    const bool zip = !blocks && fifo_image_mode != 0 && (AppAttr.save_options & kUncompressedImages) == 0;
    if (zip) {
      qd::set_zip_progress_hook(zipping_progress_hook);
      set_zipping_progress_bar(zip_bar);
      show(SAVE_ZIP_PROGRESS, true);
      zipping_last_shown = 0;
      (void)ui::set_ctrl_val(panel(), SAVE_ZIP_PROGRESS, 0.0);
    }
    (void)save(static_cast<int16_t>(first), static_cast<int16_t>(count),
               blocks ? kSaveMemoryBlocks : kSaveDataFile, name.c_str(), save_info_lines.data(), 0);
    if (zip) {
      // The hook and the bar function are taken out again right after the save, so that a later
      // compression does not draw on this panel.
      qd::set_zip_progress_hook(nullptr);
      set_zipping_progress_bar(nullptr);
      show(SAVE_ZIP_PROGRESS, false);
    }
    g.names.last_data = name;
    data_file_name = name;
    // The saved name also becomes the setup name and the data name; the graph title is set last,
    // after these names are in place.
    setup_name = name;
    data_name = data_file_name;
    set_graph_title(nullptr);
  } else {
    (void)save(static_cast<int16_t>(first), static_cast<int16_t>(count), kSaveSetupFile, name.c_str(),
               save_info_lines.data(), 0);
    g.names.last_setup = name;
    setup_file_name = name;
    setup_name = name;
  }
  char path[qd::kPathBuf] = {};
  std::snprintf(path, sizeof path, "%s", name.c_str());
  (void)qd::update_filehistlist(kAppAttrApp, panel(), SAVE_HISTORY, mask(), path, 0);
  ui::set_mouse_cursor(cursor);
  (void)ui::hide_panel(panel());
  save_visible = 0;
}

// Set-up of a freshly loaded panel.
void first_load() {
  save_in_progress = 0;
  save_init_done = 0;
  save_author_edited = save_company_edited = save_contents_edited = false;
  g.kind = 0;
  save_list_page = 0;
  save_list_index = -1;
  for (SaveTable& t : save_tables) t.selected = 0;
  resize_save_tables();
  save_info_lines.fill(nullptr);
  // Entries 0 to 7 are made present at once, so the lines before the contents are never null in a
  // save; the later ones appear when they are first filled.
  for (int i = 0; i <= kFirstContents; ++i) (void)line(i);
  for (int i = 5; i <= kFirstContents; ++i) save_info_texts[static_cast<size_t>(i)].fill('\0');
  g.names.name = g.names.last_data;
  parameter_value t = read_parameter(prog_params, PR_SAVE_T);
  data_save_type = std::clamp(t.i, 0, 2);
  display_block_no = 0;
  if (!several_modules()) {
    // The hidden ring is not read later either: modules_from_ring then takes the single active
    // module.
    show(SAVE_MODULE, false);
  } else {
    int n = 0;
    (void)ui::get_num_list_items(panel(), SAVE_MODULE, &n);
    // Runs backwards because deleting an item moves those behind it up. Item 0 is never deleted,
    // so the ring keeps an entry to be set to.
    for (int i = n - 1; i >= 1; --i) {
      ui::Value v;
      if (ui::get_value_from_index(panel(), SAVE_MODULE, i, &v) < 0) continue;
      const int m = std::get<int>(v);
      if (m < 0 || m >= kModuleSlots || mod_active[static_cast<size_t>(m)] == 0)
        (void)ui::delete_list_item(panel(), SAVE_MODULE, i, 1);
    }
    (void)ui::set_ctrl_index(panel(), SAVE_MODULE, 0);
  }
  // Has to follow the clean-up of the ring, whose selection it reads.
  modules_from_ring();
  (void)ui::set_ctrl_val(panel(), SAVE_VERSION, std::string());
  (void)ui::set_ctrl_val(panel(), SAVE_AUTHOR, std::string("Unknown"));
  (void)ui::set_ctrl_val(panel(), SAVE_COMPANY, std::string("Unknown"));
  (void)ui::reset_text_box(panel(), SAVE_CONTENTS, "");
  show_info_box("");
  (void)ui::set_ctrl_attr(panel(), SAVE_ZIP_PROGRESS, ui::kAttrSlideStyle, ui::kSlideHorizontalBar);
  g.loaded = true;
}

bool load_save_panel() {
  qd::panel_settings_record& rec = pnldata[kSlotSavepnl];
  const int h = qd::LoadPanelAndSettings(0, kMeasPanelFile, SAVE, 0, kAppAttrApp, &rec);
  if (h < 0) {
    (void)error("LOAD_PANEL", "SAVE");
    return false;
  }
  savepnl_panel = h;
  // With stored settings the panel returns to its old place and size and the last names come from
  // the file history. Otherwise it is centred on the screen, never above or left of it: a 600 high
  // panel on a 1080 high screen gets top 240.
  if (rec.state == qd::kPanelRead) {
    (void)ui::set_panel_pos(h, rec.attr.top, rec.attr.left);
    (void)ui::set_panel_attr(h, ui::kAttrScaleContentsOnResize, scale_on_resize);
    (void)ui::set_panel_size(h, rec.attr.height, rec.attr.width);
    char name[qd::kPathBuf] = {};
    std::snprintf(name, sizeof name, "%s", g.names.last_setup.c_str());
    // Result 0 means that the buffer holds the name to use; otherwise the last name stays as it
    // was.
    if (qd::InitFilenameFromList(kAppAttrApp, h, SAVE_HISTORY, name, "*.set") == 0) g.names.last_setup = name;
    std::snprintf(name, sizeof name, "%s", g.names.last_data.c_str());
    if (qd::InitFilenameFromList(kAppAttrApp, h, SAVE_HISTORY, name, "*.wfx") == 0) g.names.last_data = name;
  } else {
    int sh = 0, sw = 0, ph = 0, pw = 0;
    (void)ui::get_screen_size(&sh, &sw);
    (void)ui::get_panel_attr(h, ui::kAttrHeight, &ph);
    (void)ui::get_panel_attr(h, ui::kAttrWidth, &pw);
    (void)ui::set_panel_pos(h, std::max(0, (sh - ph) / 2), std::max(0, (sw - pw) / 2));
  }
  // Comes last, as it starts from the last data name that the history may just have supplied.
  first_load();
  return true;
}

}  // namespace

void show_description_lines(char* const* lines) {
  // Other code may call this while the panel is not loaded; it then does nothing.
  if (lines == nullptr || panel() <= 0) return;
  (void)ui::reset_text_box(panel(), SAVE_CONTENTS, "");
  if (lines[5] != nullptr) (void)ui::set_ctrl_val(panel(), SAVE_AUTHOR, std::string(lines[5]));
  if (lines[6] != nullptr) (void)ui::set_ctrl_val(panel(), SAVE_COMPANY, std::string(lines[6]));
  // Null lines are skipped and not shown as blank ones, so the lines behind them move up in the
  // box.
  for (int i = kFirstContents; i < kDescriptionLines; ++i)
    if (lines[i] != nullptr) (void)ui::append_text_box_line(panel(), SAVE_CONTENTS, lines[i]);
  (void)ui::set_ctrl_attr(panel(), SAVE_CONTENTS, ui::kAttrFirstVisibleLine, 0);
}

void init_save_panel() {
  // A refresh during a save would change the names and tables the writer is working with, so it is
  // skipped.
  if (save_in_progress != 0 || panel() <= 0) return;
  const int p = panel();
  resize_save_tables();
  modules_from_ring();
  set_panel_title(p, "Save TPX file", 0);
  g.names.name = last_name();
  show_data_controls(data_kind());
  (void)ui::set_ctrl_val(p, SAVE_KIND, g.kind);
  split_name();
  char version[32];
  // The leading digit tells the mode: 3 FIFO images, 2 other FIFO data, 1 the rest. Image mode is
  // tested first because it would otherwise be shown as plain FIFO.
  std::snprintf(version, sizeof version, "%s  %d M", fifo_image_mode != 0 ? "3" : fifo_mode != 0 ? "2" : "1",
                int{kSetupSoftRevision});
  (void)ui::set_ctrl_val(p, SAVE_VERSION, std::string(version));
  // Proposals belong to a fresh opening. A refresh caused by a regained focus finds save_visible
  // set and leaves the name and texts alone.
  if (save_visible == 0) apply_name_proposals();
  show_name();
  read_file_info();
  if (!file_exists()) status() = has_file_part(g.names.name) ? 2 : 0;
  g.enabled = status();
  // Has to run before the selected count is read below, since that count decides whether Save is
  // enabled.
  build_save_selection(1);
  (void)qd::create_filehistlist(kAppAttrApp, p, SAVE_HISTORY, mask());
  if (data_kind()) {
    const int stored = read_parameter(prog_params, PR_SAVE_T).i;
    data_save_type = std::clamp(stored, 0, 2);
    // The stored type may no longer fit the measurement mode. All sets are shown instead, while
    // the stored parameter keeps the user's choice.
    if (data_save_type == kSaveBlocks && !blocks_available()) data_save_type = kSaveAllSets;
    (void)ui::set_ctrl_val(p, SAVE_SAVE_TYPE, data_save_type);
    (void)ui::clear_list_ctrl(p, SAVE_ITEMS);
    if (max_block_no <= kListPageItems || data_save_type != kSaveBlocks) {
      dim(SAVE_ITEMS, false);
      show(SAVE_BLOCK_LIST, false);
    } else {
      dim(SAVE_ITEMS, display_block_no == 0);
      dim(SAVE_PAGE, display_block_no == 0);
      show(SAVE_BLOCK_LIST, true);
    }
    (void)ui::set_ctrl_val(p, SAVE_BLOCK_LIST, display_block_no != 0 ? 1 : 0);
    list_items = items_of_type();
    if (table().selected == 0) g.enabled = 0;
    show_count();
    set_list_labels();
    show_page_ring();
    if (list_items != 0) fill_save_list(data_save_type);
  } else {
    show(SAVE_BLOCK_LIST, false);
    show(SAVE_PAGE, false);
    (void)ui::clear_list_ctrl(p, SAVE_ITEMS);
  }
  dim_save();
  // Tells the focus handler that the panel is up to date; it is cleared when the focus goes
  // elsewhere.
  save_init_done = 1;
}

void InitSaveCallback(int /*menubar*/, int item, void* /*data*/, int /*panel*/) {
  register_save_panel_callbacks();
  if (panel() <= 0 && !load_save_panel()) return;
  const int p = panel();
  // The Save Setup command opens the panel on setup files.
  const bool setup = item == MEASBAR_FILE_SAVE_SETUP;
  int visible = 0;
  (void)ui::get_panel_attr(p, ui::kAttrVisible, &visible);
  // A panel already on screen is brought to the front and not filled again, so the user's entries
  // survive the menu command.
  if (visible != 0) {
    if (save_finished != 0) {
      save_finished = 0;
      (void)ui::set_panel_attr(p, ui::kAttrMinimized, 0);
    }
    // A visible panel has to be switched through choose_kind, which exchanges name, controls and
    // status. A hidden one just gets its kind set, as init_save_panel does the rest.
    if (setup && data_kind()) {
      (void)ui::set_ctrl_val(p, SAVE_KIND, 1);
      choose_kind(1);
    }
    (void)ui::set_active_panel(p);
    return;
  }
  if (setup) g.kind = 1;
  init_save_panel();
  // Set before the panel is displayed, even when init_save_panel returned early, so that the focus
  // event of the display does not fill it a second time.
  save_init_done = 1;
  (void)ui::set_input_mode(p, -1, 1);
  (void)ui::display_panel(p);
  save_visible = 1;
}

int Save_Callback(int panel_handle, int /*control*/, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  // While a save runs the panel's events are swallowed, closing included.
  if (save_in_progress != 0) return 1;
  panel_common_events(panel_handle, event, false);
  switch (event) {
    case ui::kEventLostFocus:
      // Leaving for another window asks for a refresh on return, as measurement data or settings
      // may have changed; leaving for the panel's own popup does not.
      if (AfterFileSelect != panel_handle && !g.file_select) save_init_done = 0;
      break;
    case ui::kEventGotFocus:
      // The mark serves for one focus event and is cleared here, so the next real return refreshes
      // again.
      if (AfterFileSelect == panel_handle) AfterFileSelect = 0;
      else if (save_init_done == 0) init_save_panel();
      break;
    case ui::kEventClose:
      (void)ui::hide_panel(panel_handle);
      save_visible = 0;
      break;
    default: break;
  }
  return 0;
}

int SaveControlCallback(int panel_handle, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (panel_handle != panel()) return 0;
  // Opening the page ring can cost the panel its focus; the mark keeps the return from refilling
  // the panel and losing the page.
  if (control == SAVE_PAGE && event == ui::kEventLeftClick) {
    AfterFileSelect = panel_handle;
    return 0;
  }
  if (event != ui::kEventCommit) return 0;
  switch (control) {
    case SAVE_KIND: choose_kind(int_value(SAVE_KIND)); break;
    case SAVE_FILE_NAME: {
      const std::string previous = g.names.name;
      take_name(text_value(SAVE_FILE_NAME), previous);
      break;
    }
    case SAVE_HISTORY: {
      const std::string previous = g.names.name;
      int index = -1;
      std::string picked;
      if (ui::get_ctrl_index(panel_handle, SAVE_HISTORY, &index) < 0 ||
          ui::get_label_from_index(panel_handle, SAVE_HISTORY, index, &picked) < 0)
        return 0;
      take_name(picked, previous);
      break;
    }
    case SAVE_BROWSE: browse(); break;
    case SAVE_MODULE: choose_modules(); break;
    case SAVE_SAVE_TYPE: choose_save_type(int_value(SAVE_SAVE_TYPE)); break;
    case SAVE_PAGE:
      save_list_page = int_value(SAVE_PAGE);
      fill_save_list(data_save_type);
      process_and_activate();
      (void)ui::set_active_ctrl(panel_handle, SAVE_ITEMS);
      break;
    case SAVE_BLOCK_LIST:
      display_block_no = int_value(SAVE_BLOCK_LIST);
      // The list is filled when the switch goes on; switching it off just dims list and ring and
      // keeps the selection.
      if (display_block_no != 0) fill_save_list(data_save_type);
      dim(SAVE_ITEMS, display_block_no == 0);
      dim(SAVE_PAGE, display_block_no == 0);
      break;
    case SAVE_SELECT_ALL: select_all(true); break;
    case SAVE_DESELECT_ALL: select_all(false); break;
    case SAVE_INFO: info_button(); break;
    case SAVE_AUTHOR:
      save_author_edited = true;
      copy_text(save_info_texts[5].data(), text_value(SAVE_AUTHOR));
      break;
    case SAVE_COMPANY:
      save_company_edited = true;
      copy_text(save_info_texts[6].data(), text_value(SAVE_COMPANY));
      break;
    case SAVE_CONTENTS: edit_contents(); break;
    case SAVE_SAVE:
      // Returns without the common dim_save: the panel is hidden after a save, and after a refusal
      // the button is unchanged.
      save_button();
      return 0;
    case SAVE_CANCEL:
      // A mark left from a popup would otherwise swallow the first focus event at the next
      // opening.
      if (AfterFileSelect == panel_handle) AfterFileSelect = 0;
      (void)ui::hide_panel(panel_handle);
      save_visible = 0;
      return 0;
    default: break;
  }
  // Common end of the commits above: the button follows whatever they did to g.enabled.
  dim_save();
  return 0;
}

int SaveListCallback(int panel_handle, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (panel_handle != panel() || control != SAVE_ITEMS) return 0;
  int index = -1, n = 0;
  (void)ui::get_ctrl_index(panel_handle, control, &index);
  (void)ui::get_num_list_items(panel_handle, control, &n);
  // Gives 0 when the item cannot be read; as item values count from 1, 0 matches none of them.
  auto item_value = [&](int i) {
    ui::Value v;
    return ui::get_value_from_index(panel_handle, control, i, &v) >= 0 ? static_cast<uint32_t>(std::get<int>(v)) : 0u;
  };
  auto after_change = [&] {
    set_enabled_from_status();
    dim_save();
    show_count();
  };
  switch (event) {
    case ui::kEventCommit: {
      save_list_index = index;
      (void)save_range_event(SaveListEvent::kCommit, index, false, n == 0);
      // The control has already switched its check mark, so the table takes over the state shown.
      // For a range it is the other way round: the table is inverted first and the control
      // follows.
      bool checked = false;
      if (index >= 0 && ui::is_list_item_checked(panel_handle, control, index, &checked) >= 0)
        (void)set_save_item_checked(data_save_type, item_value(index), checked);
      after_change();
      break;
    }
    case ui::kEventLeftClick:
    case ui::kEventValueChanged: {
      ui::MouseState mouse;
      (void)ui::get_mouse_state(panel_handle, &mouse);
      const SaveListEvent e = event == ui::kEventLeftClick ? SaveListEvent::kClick : SaveListEvent::kMoved;
      save_list_index = index;
      const SaveRangeResult r = save_range_event(e, index, mouse.shift, n == 0);
      if (e == SaveListEvent::kMoved && (!mouse.shift || n == 0)) dim(SAVE_INFO, index < 0);
      if (r.invert) {
        // The range is clipped to the items in the list, since its ends can come from an earlier
        // event. Each table entry is inverted and the new state goes to its check mark.
        for (int i = std::max(r.from, 0); i <= r.to && i < n; ++i)
          (void)ui::check_list_item(panel_handle, control, i, invert_save_item(data_save_type, item_value(i)));
        after_change();
      }
      break;
    }
    case ui::kEventGotFocus:
      if (save_list_index >= 0) dim(SAVE_INFO, false);
      break;
    case ui::kEventLostFocus: dim(SAVE_INFO, true); break;
    default: break;
  }
  return 0;
}

void register_save_panel_callbacks() {
  ui::register_callback("Save_Callback", Save_Callback);
  ui::register_callback("SaveControlCallback", SaveControlCallback);
  ui::register_callback("SaveListCallback", SaveListCallback);
  ui::register_menu_callback("InitSaveCallback", InitSaveCallback);
}

const SaveNames& save_panel_names() { return g.names; }
int save_panel_status() { return status(); }
int save_panel_enabled() { return g.enabled; }

// Returns the action that was set before, so a caller can put it back. With null the Info button
// opens the normal block info panel.
SaveInfoAction set_save_info_action(SaveInfoAction action) {
  const SaveInfoAction before = g_info_action;
  g_info_action = action;
  return before;
}

void save_panel_reset() {
  // The panel is discarded first, while its handle is still known; the flags and g are cleared
  // after that.
  if (savepnl_panel > 0) (void)ui::discard_panel(savepnl_panel);
  savepnl_panel = 0;
  save_visible = 0;
  save_init_done = 0;
  g = PanelState{};
  // The old pointers lead into g.line_store, which was just emptied; null makes every line count
  // as unused again.
  save_info_lines.fill(nullptr);
  g_info_action = nullptr;
  save_selection_lists_reset();
  panel_shared_state_reset();
}

}  // namespace tpxm
