// Registry settings of the programs: registration of install, program and data paths, the
// search for another program, the directory history of the file-selection popup, the lists of
// recently opened files, saved panel geometry and opaque application settings. Everything
// lives under "Software\QD\<application name>" of the user's hive, the install directory and
// machine-wide defaults under the same key of the machine's hive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/paths.h"

namespace qd {

// 1 while FileSelectPopupWithHistory shows its popup, else 0.
extern int32_t FileSelectPopup_visible;
// Directories in the file-selection popup's history (0..7), valid after register_qd_app.
extern int32_t file_dir_count;

inline constexpr int32_t kMaxFileHistory = 7;

// The directory of the running program (that of /proc/self/exe), without a trailing
// separator. Tests set another one; "" goes back to the real one.
std::string program_dir();
void set_program_dir(std::string_view dir);

// "Software\QD\<name>" of application `app`; "" for an index outside the table.
std::string qd_app_key(int32_t app);

// 1 when `path` is an existing regular file that its owner may run and whose name is the
// program file of application `app` (compared without regard to ASCII case), else 0.
int32_t is_qd_app_program(int32_t app, const char* path);

// Registers the program: its install directory, program path and data directory. With
// `mode` < 0 `program` is a full path; otherwise a name in the running program's directory.
// Values already present are kept when `mode` is 0 and rewritten otherwise. `data_dir` (may be
// null; kPathBuf bytes) gives a data directory to store and receives the stored one with a
// trailing separator. Then loads the popup's directory history and adds the install directory
// to it. With `program` null only the history is loaded. 0, or a negative registry or path
// error.
int32_t register_qd_app(int32_t app, const char* program, int32_t mode, char* data_dir);

// Finds the program file of application `app` from the registry, or asks the operator
// (always with `ask`). `path` (kPathBuf bytes) gives a suggestion and receives the program's
// path; a path found or chosen is stored as the user's "FilePath". Only a file that passes
// is_qd_app_program is taken. 0 or the result of that write when found, a negative value
// otherwise.
int32_t find_qd_app(int32_t app, char* path, int32_t ask);

// The UI library's file-selection popup with the directory history kept in the registry. The
// first extension of `type_list` is appended to `default_spec` unless `spec_as_is`. 0 nothing
// chosen, 1 an existing file, 2 a new file, or the popup's negative error; the path in `path`
// (kPathBuf bytes).
int32_t FileSelectPopupWithHistory(int32_t app, const char* default_dir, const char* default_spec,
                                   const char* type_list, const char* title, int32_t button,
                                   int32_t restrict_dir, int32_t restrict_ext,
                                   int32_t allow_cancel, int32_t allow_make_dir, char* path,
                                   int32_t spec_as_is);

// The word of a file type in the history's value names: the letters after the dot of
// `type_spec`, upper-cased, at most 3 ("WFX" for "*.wfx", "" without a dot).
std::string file_type_word(const char* type_spec);

// Fills the list control with the recent files of the type. The number of entries the
// registry announces, or the negative registry error (the list is emptied either way).
int32_t create_filehistlist(int32_t app, int32_t panel, int32_t control, const char* type_spec);
// Puts `path` at the top of the type's recent files (moving it up when present, else adding it
// and dropping the oldest beyond 7) and mirrors the change in the list control. With
// `check_ext` a path of another extension is ignored. 0, or the result of selecting the
// control's first item.
int32_t update_filehistlist(int32_t app, int32_t panel, int32_t control, const char* type_spec,
                            char* path, int32_t check_ext);
// When `filename` (kPathBuf bytes) holds a '*': fills the list control and takes its first
// item. -1 when nothing was taken, else the result of reading the label (0).
int32_t InitFilenameFromList(int32_t app, int32_t panel, int32_t control, char* filename,
                             const char* type_spec);
// When `filename` (kPathBuf bytes) holds a '*': takes the newest readable, non-empty recent
// file. 0 when nothing was to be done or a path was taken, -1 when the list is empty or its
// count unreadable, else the last registry error.
int32_t InitFilenameFromRegistry(int32_t app, char* filename, const char* type_spec);

// A panel's saved geometry: one 20-byte binary value of five little-endian 32-bit fields.
struct pnl_attr {
  int32_t top = 0;
  int32_t left = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t state_bits = 0;   // bit 0: the panel was visible; other bits belong to its program
};
inline constexpr int32_t kPnlAttrSize = 20;
inline constexpr int32_t kPanelNameSize = 20;

// States of a panel_settings_record.
inline constexpr int32_t kPanelNotRead = 0;
inline constexpr int32_t kPanelRead = 1;
inline constexpr int32_t kPanelNoSaved = -1;
inline constexpr int32_t kPanelCaptured = 2;

struct panel_settings_record {
  int32_t state = kPanelNotRead;
  char name[kPanelNameSize] = {};    // the registry value name of the panel
  pnl_attr attr;
};

// Clears each record's state and name and copies the i-th name (at most 19 characters) into
// it; `attr` is left as it is. Returns `count`.
int32_t init_panel_structures(panel_settings_record* records, int32_t count,
                              const char* const* names);
// Captures the panel's top, left, height, width and visibility into the record (state 2).
void get_panel_attr(panel_settings_record* record, int32_t panel);
// Loads the panel (when `uir_file` is given) and reads the record's saved geometry, pulled
// back onto the desktop when a panel was loaded; the geometry is not applied. The panel
// handle, -1 when no file was given, or the UI library's negative load error.
int32_t LoadPanelAndSettings(int32_t parent, const char* uir_file, int32_t resource_id,
                             int32_t use_loader55, int32_t app, panel_settings_record* record);
// Writes every record with a positive state. 0 or the first registry write error.
int32_t SavePanelSettings(int32_t app, int32_t count, const panel_settings_record* records);

// With `buffer` null: the stored size in bytes of the setting. Otherwise copies it into
// `buffer` of `size` bytes: 0, a negative registry error, or -1 when the value is missing,
// empty, or larger than `size` (also for a `size` below 1).
int32_t LoadAppSettings(int32_t app, int32_t size, const char* value_name, void* buffer);
// Writes `size` bytes of `data` as the binary setting. 0 or a negative registry error.
int32_t SaveAppSettings(int32_t app, int32_t size, const char* value_name, const void* data);

}  // namespace qd
