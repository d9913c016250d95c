// The module settings written to a module-library INI file.
#include "app/shell/save_ini.h"

#include <cstdio>
#include <cstring>

#include "app/datafiles/data_file_writer.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/shell/app_attr.h"
#include "app/shell/info_panel.h"
#include "app/shell/panel_lifecycle.h"
#include "common/app_settings.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"
#include "tpxlib/tpx_capi.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

int sini_panel = 0;
std::string sini_dir;
std::string sini_name;

namespace {

// The recent-files list of the program the INI files are kept under.
constexpr int32_t kIniApp = kAppAttrApp;
constexpr char kIniSpec[] = "*.ini";

// Drive and directory of `path` ("" when it has none).
std::string dir_part(const std::string& path) {
  char drive[qd::kDriveBuf] = {}, dir[qd::kPathBuf] = {};
  (void)qd::fnsplit(path.c_str(), drive, dir, nullptr, nullptr);
  return std::string(drive) + dir;
}

// Once per load: the names start from the library's INI file and the newest recent INI file.
void first_load(int panel) {
  sini_dir = dir_part(config_path);
  char name[qd::kPathBuf] = "*.ini";
  (void)qd::InitFilenameFromList(kIniApp, panel, SINI_FILES, name, kIniSpec);
  sini_name = name;
}

void fill_title() {
  char title[80];
  if (no_of_active_tpx < 2)
    std::snprintf(title, sizeof title, "Save TPX module settings to .ini file");
  else
    std::snprintf(title, sizeof title, "Save M%d module settings to .ini file", act_mod + 1);
  (void)ui::set_panel_attr(sini_panel, ui::kAttrTitle, std::string(title));
}

// Takes a completed or chosen name: the directory follows the name, the entry shows it, and a
// file that was chosen or completed goes to the top of the recent files unless it is a pattern.
void take_name(bool file_given) {
  const std::string dir = dir_part(sini_name);
  if (!dir.empty()) sini_dir = dir;
  (void)ui::set_ctrl_val(sini_panel, SINI_FILE, sini_name);
  if (file_given && sini_name.find('*') == std::string::npos) {
    char path[qd::kPathBuf] = {};
    std::strncpy(path, sini_name.c_str(), sizeof path - 1);
    (void)qd::update_filehistlist(kIniApp, sini_panel, SINI_FILES, kIniSpec, path, 1);
  }
}

void browse() {
  char name[qd::kNameBuf] = {};
  (void)qd::fnsplit(sini_name.c_str(), nullptr, nullptr, name, nullptr);
  char path[qd::kPathBuf] = {};
  const int32_t status = qd::FileSelectPopupWithHistory(
      kIniApp, sini_dir.c_str(), name, kIniSpec, "Select Ini File Name", ui::kButtonSave, 0, 1, 1,
      1, path, 0);
  const bool chosen = status > 0;
  if (chosen) sini_name = path;
  take_name(chosen);
}

void write_ini() {
  if (plat::fs::exists(sini_name.c_str()) && overwrite_file(sini_panel, sini_name.c_str()) == 0)
    return;
  int32_t writable = 0;
  if (qd::MyGetFileWritability(sini_name.c_str(), &writable) != 0 || writable == 0) {
    (void)ui::message_popup("Warning", "Cannot write to the file");
    return;
  }
  TPXdata data{};
  int16_t ret = TPX_get_parameters(act_mod, &data);
  if (ret >= 0) {
    std::string dest = sini_name;
    ret = TPX_save_parameters_to_inifile(&data, dest.data(), nullptr, 1);
  }
  if (ret < 0) (void)manage_tpx_error(ret);
}

}  // namespace

std::string complete_ini_name(const std::string& name) {
  char drive[qd::kDriveBuf] = {}, dir[qd::kPathBuf] = {};
  const int bits = qd::fnsplit(name.c_str(), drive, dir, nullptr, nullptr);
  std::string out = name;
  if (drive[0] == '\0' && dir[0] == '\0') {
    std::string d = sini_dir;
    if (!d.empty() && d.back() != '/' && d.back() != '\\') d += '/';
    out = d + out;
  }
  if ((bits & qd::FNSPLIT_EXTENSION) == 0) out += ".ini";
  return out;
}

void InitSaveIniCallback(int /*menubar*/, int /*item*/, void* /*data*/, int /*panel*/) {
  panel_open p;
  p.handle = &sini_panel;
  p.resource = SINI;
  p.resource_name = "SINI";
  p.adapt = first_load;
  p.fill = fill_title;
  if (open_panel(p) != 0) return;
  (void)ui::set_ctrl_val(sini_panel, SINI_FILE, sini_name);
  (void)ui::set_active_ctrl(sini_panel, SINI_CLOSE);
  (void)ui::install_popup(sini_panel);
}

int SaveIniCallback(int panel, int control, int event, void* /*data*/, int /*e1*/, int /*e2*/) {
  if (event != ui::kEventCommit) return 0;
  switch (control) {
    case SINI_FILE: {
      std::string text;
      (void)ui::get_ctrl_val(panel, SINI_FILE, &text);
      sini_name = complete_ini_name(text);
      take_name(true);
      break;
    }
    case SINI_FILES: {
      int index = -1;
      std::string label;
      if (ui::get_ctrl_index(panel, SINI_FILES, &index) != 0 ||
          ui::get_label_from_index(panel, SINI_FILES, index, &label) != 0)
        break;
      sini_name = complete_ini_name(label);
      take_name(true);
      break;
    }
    case SINI_BROWSE: browse(); break;
    case SINI_SAVE: write_ini(); break;
    case SINI_CLOSE: (void)ui::remove_popup(panel); break;
    default: break;
  }
  return 0;
}

void register_save_ini_callbacks() { ui::register_callback("SaveIniCallback", SaveIniCallback); }

void save_ini_reset() {
  sini_panel = 0;
  sini_dir.clear();
  sini_name.clear();
}

}  // namespace tpxm
