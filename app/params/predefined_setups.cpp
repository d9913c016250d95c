// The list of predefined setups: its registry value, the files of a directory, the protection
// of the listed files and of the default-setups directory.
#include "app/params/predefined_setups.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/datafiles/load_command.h"
#include "app/shell/error_report.h"
#include "app/params/predefined_setups_internal.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/program_start.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {

// Keeps the predefined setups in parallel arrays, where one index stands for one entry and
// no_of_setups bounds the used part. The list is filled through append_setup, either from the
// registry value at start or from the files of a directory, and goes back to the registry as one
// encoded value. Path tests compare canonical forms, so test_if_predefined_setup recognises a
// listed file under another spelling. Code that changes the loaded marks then redraws the SET
// panel, but only while it is shown.
std::array<std::string, kMaxSetups> set_names;
std::array<std::string, kMaxSetups> set_paths;
std::array<uint8_t, kMaxSetups> set_data_flag{};
std::array<int32_t, kMaxSetups> set_loaded{};
int32_t no_of_setups = 0;
int32_t set_loaded_no = -1;
int32_t set_visible = 0;
int set_panel = 0;
int mset_panel = 0;

namespace stdfs = std::filesystem;

namespace setups_detail {

void append_setup(const std::string& name, const std::string& path, uint8_t data_flag) {
  // With the list full the entry is dropped without a report, so a caller that counts its
  // additions must test the limit first, as add_setups_from_dir does.
  if (no_of_setups < 0 || no_of_setups >= kMaxSetups) return;
  set_names[no_of_setups] = name;
  set_paths[no_of_setups] = path;
  set_data_flag[no_of_setups] = data_flag;
  set_loaded[no_of_setups] = 0;
  ++no_of_setups;
}

void redraw_set_panel_if_shown() {
  if (set_visible != 0 && set_panel > 0) init_set_panel();
}

void hide_set_panel() {
  // The panel is hidden but its handle stays in set_panel, so InitSetupsCallback can show it again
  // without loading it.
  if (set_visible == 0) return;
  if (set_panel > 0) (void)plat::ui::hide_panel(set_panel);
  set_visible = 0;
}

void follow_panel_conventions(int panel, int event) {
  switch (event) {
    case plat::ui::kEventLeftClick:
    case plat::ui::kEventRightClick:
      // Only the first click after the program lost focus restores the floating style; clearing
      // the flag lets later clicks pass straight through.
      if (app_lost_focus != 0) {
        set_wind_float_style(plat::ui::kFloatRestore);
        app_lost_focus = 0;
      }
      break;
    case plat::ui::kEventClose: print_cleanup(panel); break;
    default: break;
  }
}

std::string dir_of(const std::string& path) {
  char drive[qd::kDriveBuf];
  char dir[qd::kDirBuf];
  (void)qd::fnsplit(path.c_str(), drive, dir, nullptr, nullptr);
  return std::string(drive) + dir;
}

std::string base_name_of(const std::string& path) {
  char name[qd::kNameBuf];
  (void)qd::fnsplit(path.c_str(), nullptr, nullptr, name, nullptr);
  return name;
}

std::string canonical_path(const std::string& path) {
  std::error_code ec;
  const stdfs::path abs = stdfs::absolute(plat::fs::os_path(path), ec);
  if (ec) return stdfs::path(plat::fs::os_path(path)).lexically_normal().string();
  // weakly_canonical resolves the part of the path that exists and normalises the rest as text, so
  // a file not yet written still gets a comparable form. If it fails, the textual form of the
  // absolute path is used.
  stdfs::path c = stdfs::weakly_canonical(abs, ec);
  if (ec) c = abs.lexically_normal();
  // Normalising keeps a trailing separator, so "/a/b/" would differ from "/a/b" in same_path. It
  // is cut off below, while the size test spares the root "/".
  std::string out = c.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

namespace {

// The non-empty components of a canonical path.
std::vector<std::string> components(const std::string& canonical) {
  std::vector<std::string> out;
  for (const auto& part : stdfs::path(canonical)) {
    const std::string s = part.string();
    if (!s.empty() && s != "/") out.push_back(s);
  }
  return out;
}

}  // namespace

// Comparing whole components keeps "/a/setups2/x.set" out of "/a/setups", which a plain prefix
// test would accept.
bool inside_dir(const std::string& path, const std::string& dir, std::string* first_level) {
  if (first_level != nullptr) first_level->clear();
  if (path.empty() || dir.empty()) return false;
  const std::vector<std::string> p = components(canonical_path(path));
  const std::vector<std::string> d = components(canonical_path(dir));
  // The size test must come first: std::equal reads d.size() components from p and would run past
  // the end of a shorter path.
  if (p.size() < d.size() || !std::equal(d.begin(), d.end(), p.begin())) return false;
  if (first_level != nullptr && p.size() > d.size()) {
    stdfs::path below("/");
    // The bound is inclusive to take one component more than dir has: dir "/a/b" and path
    // "/a/b/c/x.set" give "/a/b/c".
    for (size_t i = 0; i <= d.size(); ++i) below /= p[i];
    *first_level = below.string();
  }
  return true;
}

bool same_path(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && canonical_path(a) == canonical_path(b);
}

int load_setups_panel(int resource, const char* panel_name, const char* geometry_name,
                      qd::panel_settings_record* geometry) {
  register_predefined_setup_callbacks();
  *geometry = qd::panel_settings_record{};
  // The record was zeroed just before, so copying at most size - 1 characters leaves a terminating
  // zero.
  std::strncpy(geometry->name, geometry_name, sizeof geometry->name - 1);
  const int panel = qd::LoadPanelAndSettings(0, kPanelFile, resource, 0, kSetupsApp, geometry);
  if (panel <= 0) {
    (void)error("LOAD_PANEL", panel_name);
    return 0;
  }
  if (geometry->state == qd::kPanelRead && default_size == 0)
    (void)plat::ui::set_panel_pos(panel, geometry->attr.top, geometry->attr.left);
  return panel;
}

std::vector<std::string> dir_entries(const std::string& dir, bool directories) {
  std::vector<std::string> out;
  std::error_code ec;
  stdfs::directory_iterator it(plat::fs::os_path(dir), ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::error_code fec;
    if (directories ? entry.is_directory(fec) : entry.is_regular_file(fec))
      out.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order. Sorting makes it repeatable which files enter the
  // list when there are more than it can hold.
  std::sort(out.begin(), out.end());
  return out;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && stdfs::is_directory(plat::fs::os_path(path), ec);
}

}  // namespace setups_detail

using namespace setups_detail;

namespace {

// The regular files of `dir` whose extension is `ext` (".set", ".wfx"; compared without case,
// as the directory search of the files' home system does), sorted by name.
std::vector<std::string> files_with_ext(const std::string& dir, std::string_view ext) {
  std::vector<std::string> out;
  for (const std::string& name : dir_entries(dir, false)) {
    // A name that is nothing but the extension, such as ".set", is skipped; the test also keeps
    // the start position of substr from wrapping below zero.
    if (name.size() <= ext.size()) continue;
    const std::string_view tail = std::string_view(name).substr(name.size() - ext.size());
    if (std::equal(tail.begin(), tail.end(), ext.begin(), ext.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      out.push_back(name);
  }
  return out;
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

void clear_list() {
  for (int i = 0; i < kMaxSetups; ++i) {
    set_names[i].clear();
    set_paths[i].clear();
    set_data_flag[i] = 0;
    set_loaded[i] = 0;
  }
  no_of_setups = 0;
  set_loaded_no = -1;
}

}  // namespace

void init_predifined_setups() {
  clear_list();
  set_visible = 0;
  // The first call, with size 0 and no buffer, asks for the length of the value; the second reads
  // that many bytes. Both early returns leave the list empty, as it was cleared above.
  const int32_t n = qd::LoadAppSettings(kSetupsApp, 0, kSetupsValue, nullptr);
  if (n < 1) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(n), 0);
  if (qd::LoadAppSettings(kSetupsApp, n, kSetupsValue, bytes.data()) != 0) return;
  for (const SetupEntry& e : decode_setup_list(bytes)) append_setup(e.name, e.path, e.data_flag);
}

int32_t store_predifined_setups(int free_names) {
  std::vector<SetupEntry> entries;
  for (int i = 0; i < no_of_setups && i < kMaxSetups; ++i)
    entries.push_back({set_names[i], set_paths[i], set_data_flag[i]});
  const std::vector<uint8_t> bytes = encode_setup_list(entries);
  const int32_t rc = qd::SaveAppSettings(kSetupsApp, static_cast<int32_t>(bytes.size()),
                                         kSetupsValue, bytes.data());
  // Swapping with a temporary gives the memory back, which clear() need not do. no_of_setups is
  // unchanged, so storing again afterwards would write entries with empty texts.
  if (free_names != 0) {
    for (int i = 0; i < kMaxSetups; ++i) {
      std::string().swap(set_names[i]);
      std::string().swap(set_paths[i]);
    }
  }
  return rc;
}

void check_set_panel() {
  // Once the setup in force has been left, further parameter changes cost no redraw. set_loaded is
  // untouched, so init_set_panel still marks the name but paints the button in its normal colour.
  if (set_loaded_no < 0) return;
  set_loaded_no = -1;
  redraw_set_panel_if_shown();
}

void clear_set_loaded_marks() {
  set_loaded.fill(0);
  set_loaded_no = -1;
  redraw_set_panel_if_shown();
}

int setup_file_kind(const std::string& path) {
  char ext[qd::kExtBuf];
  (void)qd::fnsplit(path.c_str(), nullptr, nullptr, nullptr, ext);
  std::string e(ext);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The text is searched anywhere in the lowercased extension, so ".SET" and also ".sets" count as
  // setup files.
  if (e.find("set") != std::string::npos) return 1;
  if (e.find("wfx") != std::string::npos) return 0;
  return -1;
}

int dir_has_setups(const std::string& dir) {
  return !files_with_ext(dir, ".set").empty() || !files_with_ext(dir, ".wfx").empty() ? 1 : 0;
}

int add_setups_from_dir(const std::string& dir) {
  int added = 0;
  // kind and data_flag run opposite ways: a setup file has kind 1 and flag 0. The order of the
  // passes gives setup files the free places before data files.
  constexpr struct {
    const char* ext;
    int kind;          // for get_file_info
    uint8_t data_flag;
  } kPasses[] = {{".set", 1, 0}, {".wfx", 0, 1}};
  for (const auto& pass : kPasses) {
    for (const std::string& file : files_with_ext(dir, pass.ext)) {
      // With 8 entries listed and 3 valid ".set" files, two are added, 2 is returned and the
      // ".wfx" pass is never reached.
      if (no_of_setups >= kMaxSetups) return added;
      const std::string path = join_path(dir, file);
      const std::string name = base_name_of(path);
      // Longer texts would not survive the registry value.
      if (path.size() > kMaxSetupText || name.size() > kMaxSetupText) continue;
      // Validity is judged by this variable alone, as the return value is ignored; starting at 0
      // rejects the file if the call leaves it unset.
      int valid = 0;
      (void)get_file_info(0, pass.kind, path.c_str(), 0, 0, &valid);
      if (valid == 0) continue;
      append_setup(name, path, pass.data_flag);
      ++added;
    }
  }
  return added;
}

int test_if_predefined_setup(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  const std::string p(path);
  char text[2 * qd::kPathBuf + 100];
  // This test comes before the list, so a listed file in the default directory brings up one
  // popup, the one about the directory. An empty default_setdir turns the test off.
  if (!default_setdir.empty() && inside_dir(p, default_setdir, nullptr)) {
    std::snprintf(text, sizeof text, "%s - Files in 'defaultsetups' subdir can't be overwritten",
                  path);
    (void)plat::ui::message_popup("Warning", text);
    return 1;
  }
  for (int i = 0; i < no_of_setups && i < kMaxSetups; ++i) {
    // Symbolic links are followed on both sides, so a link to a listed file is protected as well.
    if (!same_path(p, set_paths[i])) continue;
    std::snprintf(text, sizeof text,
                  "File %s is used as a predifined setup - can't be overwritten", path);
    (void)plat::ui::message_popup("Warning", text);
    return 1;
  }
  return 0;
}

void register_predefined_setup_callbacks() {
  plat::ui::register_callback("SetupsCallback", SetupsCallback);
  plat::ui::register_callback("SetCtrlCallback", SetCtrlCallback);
  plat::ui::register_callback("MsetCallback", MsetCallback);
  plat::ui::register_callback("MsetCtrlCallback", MsetCtrlCallback);
}

void predefined_setups_reset() {
  // The handles below are only set to 0 and no panel is discarded. set_panel_reset also drops the
  // control ids of the old rows, and the next InitSetupsCallback that needs the panel loads it
  // afresh.
  clear_list();
  set_visible = 0;
  set_panel = 0;
  mset_panel = 0;
  set_panel_reset();
  mset_panel_reset();
}

}  // namespace tpxm
