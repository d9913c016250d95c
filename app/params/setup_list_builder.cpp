// Building the list of predefined setups from the setup files of directories the operator
// chooses, starting from the default-setups directory or the subdirectory of the module's model.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/params/predefined_setups.h"
#include "app/params/predefined_setups_internal.h"
#include "app/shell/program_start.h"
#include "platform/fs/fs.h"
#include "platform/ui/ui.h"

namespace tpxm {

using namespace setups_detail;
namespace ui = plat::ui;
namespace stdfs = std::filesystem;

namespace {

constexpr int kMaxWarning = 2 * 260 + 64;

// The subdirectories of `dir` (full paths), sorted by name.
std::vector<std::string> subdirectories(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& name : dir_entries(dir, true))
    out.push_back((stdfs::path(dir) / name).string());
  return out;
}

bool equal_without_case(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The model name of the selected module: its text on the panels without the "M%d  " prefix
// that several active modules give it.
std::string selected_model() {
  if (act_mod < 0 || act_mod >= kModuleSlots) return {};
  get_module_type_txt(act_mod);
  std::string text(module_type_txt[act_mod].data());
  if (text.size() >= 4 && text[0] == 'M' && std::isdigit(static_cast<unsigned char>(text[1])) &&
      text[2] == ' ' && text[3] == ' ')
    text.erase(0, 4);
  return text;
}

// The subdirectories of the default-setups directory that may hold the module's setups: the
// one named after the model with hardware modules, any in simulation.
std::vector<std::string> proposed_subdirectories(const std::string& base) {
  std::vector<std::string> all = subdirectories(base);
  if (hardware == 0) return all;
  const std::string model = selected_model();
  std::vector<std::string> out;
  if (model.empty()) return out;
  for (const std::string& d : all)
    if (equal_without_case(stdfs::path(d).filename().string(), model)) out.push_back(d);
  return out;
}

struct Proposal {
  std::string dir;
  bool has_setups = false;
  bool has_subdirs = false;
};

Proposal propose(const std::string& dir, bool count_subdirs) {
  return {dir, dir_has_setups(dir) != 0, count_subdirs && !subdirectories(dir).empty()};
}

// The first-failure ending: the MSET panel at entry 0, the SET panel hidden when nothing is left.
void end_without_list() {
  open_mset_panel(0);
  if (no_of_setups == 0) hide_set_panel();
}

}  // namespace

void create_setup_list() {
  const std::string base = default_setdir;
  char text[kMaxWarning];
  if (!is_directory(base)) {
    std::snprintf(text, sizeof text, "Cannot find setup files subdirectory:\n %s", base.c_str());
    (void)ui::message_popup("Warning", text);
    end_without_list();
    return;
  }

  const std::vector<std::string> found = proposed_subdirectories(base);
  const bool several = found.size() > 1;
  Proposal p = found.size() == 1 ? propose(found[0], true) : propose(base, false);

  bool emptied = false;
  std::vector<std::string> added;  // directories whose setups this call added
  const auto add_once = [&added](const std::string& dir) {
    for (const std::string& d : added)
      if (same_path(d, dir)) return;
    added.push_back(dir);
    (void)add_setups_from_dir(dir);
  };

  for (;;) {
    std::string chosen;
    const int rc = ui::dir_select_popup(p.dir, "Select Directory with Setups to create the list",
                                        true, false, &chosen);
    if (rc == 0) break;
    if (rc < 0) {
      end_without_list();
      return;
    }
    if (several) {
      std::string first_level;
      if (inside_dir(chosen, base, &first_level) && !first_level.empty())
        p = propose(first_level, true);
      else
        p = propose(base, false);
    }
    if (dir_has_setups(chosen) == 0) {
      std::snprintf(text, sizeof text, "No setup files found in the directory\n %s",
                    chosen.c_str());
      if (ui::generic_message_popup("Warning", text, "Select Directory", "Continue", "", 1, 1, 2) ==
          1)
        continue;
    }
    if (!emptied) {
      emptied = true;
      no_of_setups = 0;
      set_loaded.fill(0);
      set_loaded_no = -1;
      if (mset_panel > 0) update_mset_panel(0);
      redraw_set_panel_if_shown();
    }
    if (p.has_setups) add_once(p.dir);
    if (!same_path(chosen, p.dir)) add_once(chosen);
    open_mset_panel(no_of_setups - 1);
    redraw_set_panel_if_shown();
    if (!p.has_subdirs ||
        ui::generic_message_popup("", "Do you want to add setups from another subdirectory ?",
                                  "Yes", "No", "", 1, 1, 2) != 1)
      break;
  }

  if (no_of_setups > 0) {
    if (set_visible == 0) InitSetupsCallback(0, 0, nullptr, 0);
  } else {
    hide_set_panel();
  }
}

}  // namespace tpxm
