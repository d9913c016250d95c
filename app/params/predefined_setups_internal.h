// Shared pieces of the predefined-setups files: list edits, path tests and the panels' hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/app_settings.h"

namespace tpxm::setups_detail {

inline constexpr const char* kPanelFile = "tpx_meas.uir";

// Loads panel `resource` of the panel file with the callbacks registered and reads its saved
// geometry into `geometry` (value `geometry_name`), moving the panel to the saved place unless
// default sizes are asked for. The panel handle, or 0 after reporting "LOAD_PANEL" with
// `panel_name`.
int load_setups_panel(int resource, const char* panel_name, const char* geometry_name,
                      qd::panel_settings_record* geometry);

// The names of the regular files (or with `directories` the subdirectories) of `dir`, sorted;
// none when it cannot be read.
std::vector<std::string> dir_entries(const std::string& dir, bool directories);

// Appends an entry (the caller keeps to kMaxSetups); its set_loaded flag is 0.
void append_setup(const std::string& name, const std::string& path, uint8_t data_flag);
// init_set_panel when the SET panel is shown.
void redraw_set_panel_if_shown();
// Hides the SET panel when it is shown.
void hide_set_panel();
// Clicks and closing as every panel of the program handles them.
void follow_panel_conventions(int panel, int event);

// Drive and directory of `path` (with the trailing separator), "" when it has none.
std::string dir_of(const std::string& path);
// The name of the file without directory and extension.
std::string base_name_of(const std::string& path);
// `path` made absolute, "." and ".." resolved, symbolic links followed; case kept.
std::string canonical_path(const std::string& path);
// True when `path` is `dir` or lies below it, compared by whole components of their canonical
// forms. With `first_level` given, it receives the canonical path of the component of `path`
// directly below `dir` ("" when path is dir itself).
bool inside_dir(const std::string& path, const std::string& dir, std::string* first_level);
// True when both name the same file or directory.
bool same_path(const std::string& a, const std::string& b);
// True when `path` is an existing directory.
bool is_directory(const std::string& path);

void set_panel_reset();
void mset_panel_reset();

}  // namespace tpxm::setups_detail
