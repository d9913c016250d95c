// Registration, program search, file histories, panel geometry and application settings in
// the registry.
#include "common/app_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "common/app_ident.h"
#include "common/panel_utils.h"
#include "common/paths.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"

namespace qd {

// Keeps each application's settings in the registry, under the key that qd_app_key builds: program
// and data paths, recent directories and files, panel geometry and blocks of raw settings.
// register_qd_app fills in the paths, hands the stored directories to the file popup and sets
// file_dir_count, which FileSelectPopupWithHistory uses to know how many slots to read, so
// registration comes first. The recent files of a type are shared by the list functions and
// InitFilenameFromRegistry through the same value names. Panel records pass from
// init_panel_structures through loading or capture to SavePanelSettings, and their state field
// tells how far they have come.
int32_t FileSelectPopup_visible = 0;
// The number of FileDir slots in use. register_qd_app counts it afresh and
// FileSelectPopupWithHistory raises it for a new directory, up to kMaxFileHistory.
int32_t file_dir_count = 0;

namespace {

namespace reg = plat::registry;
using reg::Hive;

std::string g_program_dir;   // set by tests; empty: the directory of /proc/self/exe

bool is_sep(char c) { return c == '/' || c == '\\'; }

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 become where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool same_text(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// Paths keep their case on this system; the comparisons that decide whether two entries name
// the same file or directory ignore ASCII case as the stored histories always did.
bool same_path(std::string_view a, std::string_view b) { return same_text(a, b); }

// A lone separator is kept, so "/" stays the root directory while "/data//" becomes "/data".
std::string strip_trailing_sep(std::string s) {
  while (s.size() > 1 && is_sep(s.back())) s.pop_back();
  return s;
}

// The directory part of a path, without its trailing separator ("" for a bare name).
std::string dir_of(std::string_view path) {
  // "/opt/qd/x.exe" gives "/opt/qd", "/x.exe" gives "/" and "x.exe" gives an empty text.
  const size_t at = path.find_last_of("/\\");
  if (at == std::string_view::npos) return {};
  if (at == 0) return std::string(path.substr(0, 1));
  return std::string(path.substr(0, at));
}

std::string name_of(std::string_view path) {
  const size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// Copies into a kPathBuf buffer, cut to fit.
void copy_path(char* out, std::string_view s) {
  // `out` must hold kPathBuf bytes, whatever the length of the text; a longer path is cut without
  // notice.
  const size_t n = std::min<size_t>(s.size(), kPathBuf - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
}

bool valid_app(int32_t app) { return app >= 0 && app < kQdAppCount; }

// Any failure gives nullopt, not just a missing value; a value stored as an empty text is returned
// as such.
std::optional<std::string> read_string(Hive hive, const std::string& key, std::string_view name) {
  std::string v;
  if (reg::get_string(hive, key, name, &v) != reg::kOk) return std::nullopt;
  return v;
}

// `format` must take a string and then an int, in this order. A name longer than 63 characters is
// cut.
std::string indexed(const char* format, const std::string& word, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, word.c_str(), i);
  return buf;
}

// Slots count from 0 but the stored names from 1: slot 0 is "FileDir1".
std::string dir_value(int slot) { return "FileDir" + std::to_string(slot + 1); }

// The number of recent files of a type that the registry announces, at most 7.
int16_t read_history_count(const std::string& key, const std::string& word, int32_t* count) {
  // The limit is applied while the number is still unsigned, so a huge stored value becomes the
  // maximum and not a negative count. On failure the count is 0 and the code goes back to the
  // caller, which may ignore it.
  uint32_t n = 0;
  const int16_t rc = reg::get_dword(Hive::kUser, key, "NoOf" + word + "Entries", &n);
  *count = rc == reg::kOk ? static_cast<int32_t>(std::min<uint32_t>(n, kMaxFileHistory)) : 0;
  return rc;
}

// Here `i` counts from 1: word "SET" and 2 give "SETFilePath2".
std::string file_path_value(const std::string& word, int i) {
  return indexed("%sFilePath%d", word, i);
}

// Lowest byte first, whatever the machine's own order: 258 is stored as 2, 1, 0, 0. get_le32 is
// the exact reverse.
void put_le32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t get_le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

// The order of the fields is the stored format, and decode_attr lists them in the same order.
// Change both together, or saved panels are read back with their fields mixed up.
std::array<uint8_t, kPnlAttrSize> encode_attr(const pnl_attr& a) {
  std::array<uint8_t, kPnlAttrSize> out{};
  put_le32(&out[0], a.top);
  put_le32(&out[4], a.left);
  put_le32(&out[8], a.height);
  put_le32(&out[12], a.width);
  put_le32(&out[16], a.state_bits);
  return out;
}

// A shorter stored value fills the leading fields only; the rest keep what they held.
void decode_attr(const std::vector<uint8_t>& in, pnl_attr* a) {
  int32_t* fields[] = {&a->top, &a->left, &a->height, &a->width, &a->state_bits};
  // Only whole fields count: from 10 bytes, top and left are read and the last two bytes are
  // ignored.
  for (size_t i = 0; i < 5 && (i + 1) * 4 <= in.size(); ++i) *fields[i] = get_le32(&in[i * 4]);
}

}  // namespace

std::string program_dir() {
  if (!g_program_dir.empty()) return g_program_dir;
  std::array<char, 4096> buf{};
  // readlink writes no terminator, so the length comes from its result alone.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  return dir_of(std::string_view(buf.data(), static_cast<size_t>(n)));
}

// An empty `dir` brings back the lookup through /proc/self/exe.
void set_program_dir(std::string_view dir) { g_program_dir = strip_trailing_sep(std::string(dir)); }

std::string qd_app_key(int32_t app) {
  if (!valid_app(app)) return {};
  return std::string("Software\\QD\\") + qd_app_str[static_cast<size_t>(app)];
}

// The name is compared before the disk is touched, and without regard to case. The file must then
// be a regular one that the user may execute, so a directory or a plain data file of the right
// name is refused.
int32_t is_qd_app_program(int32_t app, const char* path) {
  if (!valid_app(app) || path == nullptr || path[0] == '\0') return 0;
  if (!same_text(name_of(path), qd_app_str[static_cast<size_t>(app + kQdAppCount)])) return 0;
  const std::string os = plat::fs::os_path(path);
  struct stat st {};
  if (::stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return ::access(os.c_str(), X_OK) == 0 ? 1 : 0;
}

// A negative mode takes `program` as a complete path, overwrites the stored values and returns
// before the directory history. Mode 0 fills in only what is missing, and a positive mode
// overwrites. Without a program nothing is registered and only the history is loaded. `data_dir`
// goes both ways: it brings the proposed directory and takes back the one in force, so it needs
// kPathBuf bytes.
int32_t register_qd_app(int32_t app, const char* program, int32_t mode, char* data_dir) {
  if (!valid_app(app)) return reg::kErrArgument;
  const std::string key = qd_app_key(app);
  std::string install_dir;
  if (program != nullptr) {
    std::string program_path;
    if (mode < 0) {
      program_path = program;
      install_dir = dir_of(program_path);
    } else {
      install_dir = program_dir();
      const std::string joined = install_dir + "/" + program;
      char full[kPathBuf];
      // Fails before the first write, so a path that cannot be resolved leaves the registry as it
      // was.
      if (_fullpath(full, joined.c_str(), kPathBuf) == nullptr) return -1;
      program_path = full;
    }
    std::string ignored;
    // A user without rights on the machine's hive still registers for himself.
    if (mode != 0 || reg::get_string(Hive::kMachine, key, "InstallDir", &ignored) != reg::kOk)
      (void)reg::set_string(Hive::kMachine, key, "InstallDir", install_dir);
    if (mode != 0 || reg::get_string(Hive::kUser, key, "FilePath", &ignored) != reg::kOk) {
      const int16_t rc = reg::set_string(Hive::kUser, key, "FilePath", program_path);
      if (rc != reg::kOk) return rc;
    }
    // The machine's data directory is copied to the user first; the step below then finds it and
    // does not put the default in its place.
    if (mode == 0 && !read_string(Hive::kUser, key, "DataDir")) {
      if (const auto machine = read_string(Hive::kMachine, key, "DataDir")) {
        const int16_t rc = reg::set_string(Hive::kUser, key, "DataDir", *machine);
        if (rc != reg::kOk) return rc;
      }
    }
    int16_t last = reg::kOk;
    std::string stored;
    if (mode != 0 || reg::get_string(Hive::kUser, key, "DataDir", &stored) != reg::kOk) {
      // With no directory proposed, data go beside the program.
      stored = data_dir != nullptr && data_dir[0] != '\0' ? std::string(data_dir) : install_dir;
      last = reg::set_string(Hive::kUser, key, "DataDir", stored);
      if (last != reg::kOk) return last;
    }
    if (data_dir != nullptr) {
      // The caller receives the directory with a separator at its end, ready for a file name to be
      // added; the registry value keeps its own form.
      if (stored.empty() || !is_sep(stored.back())) stored += '/';
      copy_path(data_dir, stored);
    }
    if (mode < 0) return 0;
  }

  const std::string dialog = key + "\\FileDialog";
  file_dir_count = 0;
  bool install_listed = false;
  // Slots are handed to the popup from the last to the first, so FileDir1 goes in last. A slot
  // that cannot be read is skipped and not counted.
  for (int slot = kMaxFileHistory - 1; slot >= 0; --slot) {
    const auto dir = read_string(Hive::kUser, dialog, dir_value(slot));
    if (!dir) continue;
    plat::ui::add_file_popup_dir(*dir);
    ++file_dir_count;
    if (program != nullptr && same_path(strip_trailing_sep(*dir), install_dir))
      install_listed = true;
  }
  if (program == nullptr || install_listed) return 0;
  // The install directory takes FileDir1 in place of what was there, so the count rises only when
  // it was 0.
  file_dir_count = std::max(file_dir_count, 1);
  plat::ui::add_file_popup_dir(install_dir);
  (void)reg::set_string(Hive::kUser, dialog, dir_value(0), install_dir);
  return 0;
}

// The user's stored path is tried first, then the machine's, and without either the install
// directory. `ask` not 0 opens the popup even when the program was found, with that program as the
// default. Application 10 never reaches the popup: it gets its stored path or an error.
int32_t find_qd_app(int32_t app, char* path, int32_t ask) {
  if (!valid_app(app) || path == nullptr) return -1;
  const std::string key = qd_app_key(app);
  const bool tauvis = app == 10;
  std::string file_path;
  int16_t rc = reg::get_string(Hive::kUser, key, "FilePath", &file_path);
  if (rc != reg::kOk) rc = reg::get_string(Hive::kMachine, key, "FilePath", &file_path);

  // `path` is input too: it must hold a terminated text, which becomes the popup's default when
  // the registry offers nothing.
  std::string candidate = path;
  if (rc != reg::kOk) {
    if (tauvis) return rc;
    if (const auto install = read_string(Hive::kMachine, key, "InstallDir")) {
      candidate = strip_trailing_sep(*install) + "/" + qd_app_str[static_cast<size_t>(app + kQdAppCount)];
      if (is_qd_app_program(app, candidate.c_str()) != 0) {
        // `path` is filled before the popup opens, so a cancelled popup returns -1 while `path`
        // names the program found here.
        copy_path(path, candidate);
        // Storing the path for the user lets the next search succeed with its first lookup.
        if (ask == 0) return reg::set_string(Hive::kUser, key, "FilePath", candidate);
      }
    }
  } else {
    candidate = file_path;
    // A stored path is used only when it still names the program it was stored for.
    if (is_qd_app_program(app, file_path.c_str()) != 0) {
      copy_path(path, file_path);
      if (ask == 0 || tauvis) return 0;
    } else if (tauvis) {
      return -1;
    }
  }

  plat::ui::PopupRequest r;
  r.kind = plat::ui::PopupKind::kFileSelect;
  r.title = "Find QD Executable Name";
  r.default_dir = dir_of(candidate);
  r.default_spec = name_of(candidate);
  // The filter follows the program's own extension: "hrn_95.exe" gives "*.exe", and a name without
  // a dot gives "*". `ext` points into default_spec, which must not change before the append.
  const size_t dot = r.default_spec.rfind('.');
  std::string_view ext;
  if (dot != std::string::npos) ext = std::string_view(r.default_spec).substr(dot);
  r.type_list.reserve(ext.size() + 1);
  r.type_list.push_back('*');
  r.type_list.append(ext.data(), ext.size());
  r.button = plat::ui::kButtonOk;
  r.restrict_ext = true;
  r.allow_cancel = true;
  r.allow_make_dir = false;
  std::string chosen;
  if (plat::ui::file_select_popup(r, &chosen) != 1) return -1;
  // The operator's choice passes the same test as a stored path, so only the program of this
  // application is ever stored.
  if (is_qd_app_program(app, chosen.c_str()) == 0) return -1;
  copy_path(path, chosen);
  return reg::set_string(Hive::kUser, key, "FilePath", chosen);
}

// A result of 0 or less is the popup's own and leaves `path` and the history alone. Otherwise 1
// means that the chosen file exists and 2 that it does not, and trouble with the history does not
// change this result.
int32_t FileSelectPopupWithHistory(int32_t app, const char* default_dir, const char* default_spec,
                                   const char* type_list, const char* title, int32_t button,
                                   int32_t restrict_dir, int32_t restrict_ext,
                                   int32_t allow_cancel, int32_t allow_make_dir, char* path,
                                   int32_t spec_as_is) {
  if (!valid_app(app) || path == nullptr) return plat::ui::kErrBadArgument;
  plat::ui::PopupRequest r;
  r.kind = plat::ui::PopupKind::kFileSelect;
  r.title = title != nullptr ? title : "";
  r.default_dir = default_dir != nullptr ? default_dir : "";
  r.default_spec = default_spec != nullptr ? default_spec : "";
  r.type_list = type_list != nullptr ? type_list : "";
  // The extension of the type list is added to the proposed name: "run" with "*.wfx" becomes
  // "run.wfx".
  if (spec_as_is == 0) {
    if (const size_t dot = r.type_list.find('.'); dot != std::string::npos)
      r.default_spec += r.type_list.substr(dot, kMaxExt);
  }
  r.button = button;
  r.restrict_dir = restrict_dir != 0;
  r.restrict_ext = restrict_ext != 0;
  r.allow_cancel = allow_cancel != 0;
  r.allow_make_dir = allow_make_dir != 0;

  std::string chosen;
  // Set just while the popup is open, so that other code can tell.
  FileSelectPopup_visible = 1;
  int32_t result = plat::ui::file_select_popup(r, &chosen);
  FileSelectPopup_visible = 0;
  if (result <= 0) return result;
  copy_path(path, chosen);
  result = plat::fs::exists(path) ? 1 : 2;

  const std::string dialog = qd_app_key(app) + "\\FileDialog";
  const std::string dir = strip_trailing_sep(dir_of(chosen));
  // The count is a global that other code can write, so it is brought into range before it serves
  // as a slot number.
  const int count = std::clamp(file_dir_count, 0, kMaxFileHistory);
  std::vector<std::string> slots;
  int target = -1;
  for (int slot = 0; slot < count; ++slot) {
    auto value = read_string(Hive::kUser, dialog, dir_value(slot));
    // A missing or empty slot ends the update, and the stored history stays as it is.
    if (!value || value->empty()) return result;
    if (target < 0 && same_path(strip_trailing_sep(*value), dir)) target = slot;
    slots.push_back(std::move(*value));
  }
  if (target < 0) {
    plat::ui::add_file_popup_dir(dir);
    // One past the last used slot. With a full history this slot does not exist; the loop below
    // stops before it and the oldest directory drops out.
    target = count;
    file_dir_count = std::min(count + 1, kMaxFileHistory);
  } else if (target <= 1) {
    return result;
  }
  // The newest directory goes to FileDir2 and the others move down to the slot it came
  // from; FileDir1 keeps the install directory.
  std::string carry = dir;
  // With A, B, C, D stored and D chosen, target is 3: slot 1 gets D, slot 2 gets B and slot 3 gets
  // C, which leaves A, D, B, C. Each old value is taken from `slots` before its slot is
  // overwritten.
  for (int slot = 1; slot <= target && slot < kMaxFileHistory; ++slot) {
    std::string displaced = slot < static_cast<int>(slots.size()) ? slots[static_cast<size_t>(slot)] : std::string();
    if (reg::set_string(Hive::kUser, dialog, dir_value(slot), carry) != reg::kOk) break;
    carry = std::move(displaced);
  }
  return result;
}

// Letters after the first dot, at most three and in upper case: "*.wfx" gives "WFX" and "*.c4d"
// just "C". The word is part of the registry names, so another rule here would lose the stored
// histories. Without a dot it is empty, and the names are built without it.
std::string file_type_word(const char* type_spec) {
  std::string word;
  if (type_spec == nullptr) return word;
  const char* dot = std::strchr(type_spec, '.');
  if (dot == nullptr) return word;
  for (const char* p = dot + 1; *p != '\0' && word.size() < 3; ++p) {
    if (!std::isalpha(static_cast<unsigned char>(*p))) break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return word;
}

// The list is cleared even when the count cannot be read, so entries of another type do not stay
// on screen. The return value is the announced count, which is higher than the number of items
// when some entries are unreadable.
int32_t create_filehistlist(int32_t app, int32_t panel, int32_t control, const char* type_spec) {
  if (!valid_app(app)) return reg::kErrArgument;
  const std::string key = qd_app_key(app) + "\\OpenedFiles";
  const std::string word = file_type_word(type_spec);
  int32_t count = 0;
  const int16_t rc = read_history_count(key, word, &count);
  (void)plat::ui::clear_list_ctrl(panel, control);
  if (rc != reg::kOk) return rc;
  int item = 0;
  for (int i = 1; i <= count; ++i) {
    const auto p = read_string(Hive::kUser, key, file_path_value(word, i));
    if (!p) continue;
    (void)plat::ui::insert_list_item(panel, control, -1, *p, item);
    // Counts the inserted items and not the slots, so the item values stay consecutive: if entries
    // 1 and 3 can be read, they get 0 and 1.
    ++item;
  }
  return count;
}

// Moves `path` to the front of its type's history, in the registry and in the list control, and
// selects it. With `check_ext` set, a path whose extension differs from that of `type_spec`
// changes nothing and gives 0.
int32_t update_filehistlist(int32_t app, int32_t panel, int32_t control, const char* type_spec,
                            char* path, int32_t check_ext) {
  if (!valid_app(app) || path == nullptr) return 0;
  const std::string key = qd_app_key(app) + "\\OpenedFiles";
  const std::string word = file_type_word(type_spec);
  if (check_ext != 0) {
    char ext[kExtBuf], want[kExtBuf];
    fnsplit(path, nullptr, nullptr, nullptr, ext);
    fnsplit(type_spec != nullptr ? type_spec : "", nullptr, nullptr, nullptr, want);
    if (!same_text(ext, want)) return 0;
  }
  int32_t count = 0;
  (void)read_history_count(key, word, &count);
  std::vector<std::string> entries;
  int found = -1;
  for (int i = 1; i <= count; ++i) {
    // An unreadable entry is kept as an empty text, so that positions in `entries` still agree
    // with the slots.
    std::string e = read_string(Hive::kUser, key, file_path_value(word, i)).value_or("");
    if (found < 0 && same_path(e, path)) found = i - 1;
    entries.push_back(std::move(e));
  }
  std::vector<std::string> next{path};
  int rewrite = 0;   // slots 0..rewrite-1 change
  if (found >= 0) {
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
      if (i != found) next.push_back(entries[static_cast<size_t>(i)]);
    // Entries behind the old position do not move. With A, B, C, D stored and C opened, the order
    // becomes C, A, B, D and just the first three are written. A path already in front needs no
    // writing.
    rewrite = found == 0 ? 0 : found + 1;
  } else {
    next.insert(next.end(), entries.begin(), entries.end());
    // The oldest entry falls off the end when the history is full.
    if (next.size() > kMaxFileHistory) next.resize(kMaxFileHistory);
    rewrite = static_cast<int>(next.size());
    const int16_t rc = reg::set_dword(Hive::kUser, key, "NoOf" + word + "Entries",
                                      static_cast<uint32_t>(next.size()));
    if (rc != reg::kOk) return rc;
  }
  int items = 0;
  (void)plat::ui::get_num_list_items(panel, control, &items);
  for (int i = 0; i < rewrite; ++i) {
    const std::string& p = next[static_cast<size_t>(i)];
    const int16_t rc = reg::set_string(Hive::kUser, key, file_path_value(word, i + 1), p);
    if (rc != reg::kOk) return rc;
    // Rows that exist are replaced in place and the rest are appended, so the control need not be
    // filled beforehand.
    if (i < items) {
      (void)plat::ui::delete_list_item(panel, control, i, 1);
      (void)plat::ui::insert_list_item(panel, control, i, p, i);
    } else {
      (void)plat::ui::insert_list_item(panel, control, -1, p, i);
      ++items;
    }
  }
  if (items > 0) return plat::ui::set_ctrl_index(panel, control, 0);
  return 0;
}

// A '*' in `filename` marks it as a pattern still to be replaced; any other name is left alone and
// gives -1. The list is filled again first, so its top item is the newest file of this type.
// `filename` needs kPathBuf bytes.
int32_t InitFilenameFromList(int32_t app, int32_t panel, int32_t control, char* filename,
                             const char* type_spec) {
  if (filename == nullptr || std::strchr(filename, '*') == nullptr) return -1;
  (void)create_filehistlist(app, panel, control, type_spec);
  int items = 0;
  if (plat::ui::get_num_list_items(panel, control, &items) != 0 || items <= 0) return -1;
  std::string label;
  const int rc = plat::ui::get_label_from_index(panel, control, 0, &label);
  if (rc == 0) copy_path(filename, label);
  return rc;
}

// Works without a panel, and gives 0 for a name without '*', where InitFilenameFromList gives -1.
int32_t InitFilenameFromRegistry(int32_t app, char* filename, const char* type_spec) {
  if (filename == nullptr || std::strchr(filename, '*') == nullptr) return 0;
  if (!valid_app(app)) return -1;
  const std::string key = qd_app_key(app) + "\\OpenedFiles";
  const std::string word = file_type_word(type_spec);
  int32_t count = 0;
  if (read_history_count(key, word, &count) != reg::kOk || count == 0) return -1;
  // What is returned when no entry serves: the last read error, or -1 if the entries were all
  // empty.
  int32_t last = -1;
  for (int i = 1; i <= count; ++i) {
    std::string p;
    const int16_t rc = reg::get_string(Hive::kUser, key, file_path_value(word, i), &p);
    if (rc != reg::kOk) {
      last = rc;
      continue;
    }
    if (p.empty()) continue;
    copy_path(filename, p);
    return 0;
  }
  return last;
}

// `attr` is not set here. A short stored value leaves its later fields as they were, so the caller
// should give them sensible contents. A name that is too long is cut, and panels are stored under
// the cut name.
int32_t init_panel_structures(panel_settings_record* records, int32_t count,
                              const char* const* names) {
  for (int32_t i = 0; records != nullptr && i < count; ++i) {
    records[i].state = kPanelNotRead;
    std::memset(records[i].name, 0, sizeof records[i].name);
    if (names != nullptr && names[i] != nullptr)
      std::snprintf(records[i].name, sizeof records[i].name, "%s", names[i]);
  }
  return count;
}

void get_panel_attr(panel_settings_record* record, int32_t panel) {
  if (record == nullptr) return;
  pnl_attr& a = record->attr;
  (void)GetPanelPos(panel, &a.top, &a.left);
  (void)GetPanelSize(panel, &a.height, &a.width);
  int visible = 0;
  (void)plat::ui::get_panel_attr(panel, plat::ui::kAttrVisible, &visible);
  // Only the lowest bit follows the visibility: 6 becomes 7 for a visible panel, and 7 becomes 6
  // for a hidden one.
  a.state_bits = (a.state_bits & ~1) | (visible != 0 ? 1 : 0);
  record->state = kPanelCaptured;
}

// Without a file name no panel is loaded and the result is -1, but the record is still filled. The
// corrected geometry goes into the record alone; moving or sizing the panel is left to the caller.
int32_t LoadPanelAndSettings(int32_t parent, const char* uir_file, int32_t resource_id,
                             int32_t use_loader55, int32_t app, panel_settings_record* record) {
  int32_t panel = -1;
  if (uir_file != nullptr && uir_file[0] != '\0') {
    panel = use_loader55 != 0 ? LoadPanel55(parent, uir_file, resource_id)
                              : plat::ui::load_panel(parent, uir_file, resource_id);
    // The record keeps its state when the panel cannot be loaded.
    if (panel < 0) return panel;
  }
  if (record == nullptr || !valid_app(app)) return panel;
  const std::string key = qd_app_key(app) + "\\PanelAttr";
  uint32_t size = 0;
  // The size is checked before the bytes are read: an empty value, or one larger than the record's
  // format, counts as not saved.
  if (reg::value_size(Hive::kUser, key, record->name, &size) != reg::kOk || size == 0 ||
      size > kPnlAttrSize) {
    record->state = kPanelNoSaved;
    return panel;
  }
  std::vector<uint8_t> bytes;
  if (reg::get_binary(Hive::kUser, key, record->name, &bytes) != reg::kOk) return panel;
  decode_attr(bytes, &record->attr);
  // Without a panel there is no current geometry to fall back on, so the stored values pass
  // unchecked.
  if (panel > 0) {
    // Pull a panel saved on a monitor that is gone back onto the desktop.
    int desk_h = 0, desk_w = 0, top = 0, left = 0, height = 0, width = 0;
    (void)GetDesktopSize(&desk_h, &desk_w);
    (void)GetPanelPos(panel, &top, &left);
    (void)GetPanelSize(panel, &height, &width);
    pnl_attr& a = record->attr;
    if (a.top > desk_h) a.top = top;
    if (a.left > desk_w) a.left = left;
    if (a.height > desk_h) a.height = height;
    if (a.width > desk_w) a.width = width;
    if (a.top < 0) a.top = 50;
    // The width must be settled first, since this test uses it. At least 150 pixels must reach
    // past the left edge: left -500 with width 600 leaves 100, so left becomes 0, while -400
    // leaves 200 and stays.
    if (a.left + a.width < 150) a.left = 0;
  }
  record->state = kPanelRead;
  return panel;
}

// Stops at the first failed write; the records before it are already stored.
int32_t SavePanelSettings(int32_t app, int32_t count, const panel_settings_record* records) {
  if (!valid_app(app)) return reg::kErrArgument;
  const std::string key = qd_app_key(app) + "\\PanelAttr";
  for (int32_t i = 0; records != nullptr && i < count; ++i) {
    // Records whose state is 0 or less are not written, so their stored values stay untouched.
    if (records[i].state <= 0) continue;
    // The name may fill its array without a terminator, so its length is bounded by the array.
    const std::string name(records[i].name, strnlen(records[i].name, sizeof records[i].name));
    const auto bytes = encode_attr(records[i].attr);
    const int16_t rc = reg::set_binary(Hive::kUser, key, name, bytes);
    if (rc != reg::kOk) return rc;
  }
  return 0;
}

// With a null buffer this returns the stored size, so a caller can ask first and then allocate.
// With a buffer it returns 0 for success.
int32_t LoadAppSettings(int32_t app, int32_t size, const char* value_name, void* buffer) {
  if (!valid_app(app) || value_name == nullptr) return reg::kErrArgument;
  const std::string key = qd_app_key(app) + "\\AppSettings";
  if (buffer == nullptr) {
    uint32_t stored = 0;
    if (reg::value_size(Hive::kUser, key, value_name, &stored) != reg::kOk) return -1;
    return static_cast<int32_t>(stored);
  }
  std::vector<uint8_t> bytes;
  const int16_t rc = reg::get_binary(Hive::kUser, key, value_name, &bytes);
  if (rc == reg::kErrNotFound) return -1;
  if (rc != reg::kOk) return rc;
  // A buffer of unknown size takes nothing: the stored value could overrun it.
  if (bytes.empty() || size <= 0 || bytes.size() > static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

// Size 0 with null data is allowed and stores an empty value, which LoadAppSettings answers with
// -1 when given a buffer. The bytes are stored as they lie in memory, so a changed structure no
// longer fits values saved before.
int32_t SaveAppSettings(int32_t app, int32_t size, const char* value_name, const void* data) {
  if (!valid_app(app) || value_name == nullptr || size < 0 || (data == nullptr && size > 0))
    return reg::kErrArgument;
  const std::string key = qd_app_key(app) + "\\AppSettings";
  const auto* p = static_cast<const uint8_t*>(data);
  return reg::set_binary(Hive::kUser, key, value_name,
                         std::span<const uint8_t>(p, static_cast<size_t>(size)));
}

}  // namespace qd
