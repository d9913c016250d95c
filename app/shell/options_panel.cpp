// The options panel, the data-directory change, the column separator built from the options,
// the main panel's parameter groups and the About command.
#include "app/shell/options_panel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/measure/main_panel_controls.h"
#include "app/measure/measure_state.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/info_panel.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

// Keeps the options popup in step with AppAttr and the data directory. Opening the popup loads its
// panel if needed and fills the controls from the current settings; a commit in a control then
// changes the setting at once, so closing only removes the popup and nothing is left to apply or
// cancel. Check boxes are looked up in two tables that tie controls to bits, and the remaining
// controls go through a switch. A typed or browsed directory takes the same path through
// change_data_dir. The helpers share the handle opt_panel, which is 0 while no panel is loaded.
int opt_panel = 0;

namespace {

// Caps both the characters taken from ascii_sep_text and the finished separator, so that field
// must hold at least 10 bytes.
constexpr size_t kMaxSeparator = 10;
constexpr int kHistoryLength = 4;
constexpr int kMaxSepCount = 10;

// A check box that stands for one bit of an option field.
struct BitBox {
  int ctrl;
  // A pointer to member lets one table serve several option words; it is applied to AppAttr only
  // when a box is filled or committed.
  int32_t app_attributes::*field;
  int32_t bit;
};
constexpr std::array kBitBoxes = {
    BitBox{OPT_START_HVK, &app_attributes::start_options, kStartHvk},
    BitBox{OPT_START_SCAN, &app_attributes::start_options, kStartScan},
    BitBox{OPT_START_SETUPS, &app_attributes::start_options, kStartSetups},
    BitBox{OPT_START_DPAR, &app_attributes::start_options, kStartDpar},
    BitBox{OPT_START_TPAR, &app_attributes::start_options, kStartTpar},
    BitBox{OPT_CURSORS_ON, &app_attributes::start_options, kStartCursorsOn},
    BitBox{OPT_GROUP_TAC, &app_attributes::main_panel_groups, 1},
    BitBox{OPT_GROUP_CFD, &app_attributes::main_panel_groups, 2},
    BitBox{OPT_GROUP_SYNC, &app_attributes::main_panel_groups, 4},
    BitBox{OPT_SCAN_START_STOP, &app_attributes::scanner_options, 1 << 0},
    BitBox{OPT_SCAN_WITH_MEAS, &app_attributes::scanner_options, 1 << 1},
    BitBox{OPT_SCAN_DELAYED_STOP, &app_attributes::scanner_options, 1 << 4},
    BitBox{OPT_KEEP_BEAM, &app_attributes::setup_keep_options, 1 << 0},
    BitBox{OPT_KEEP_ZOOM, &app_attributes::setup_keep_options, 1 << 1},
    BitBox{OPT_KEEP_FIT, &app_attributes::setup_keep_options, 1 << 2},
    BitBox{OPT_KEEP_COLORS, &app_attributes::setup_keep_options, 1 << 3},
    BitBox{OPT_KEEP_SCALES, &app_attributes::setup_keep_options, 1 << 4},
    BitBox{OPT_UNCOMPRESSED, &app_attributes::save_options, kSaveUncompressed},
};

// Radio boxes: one value of a group of save_options bits each; at most one of a group is on.
struct RadioBox {
  int ctrl;
  int32_t value;
  // Also identifies the group: boxes with equal masks switch each other off.
  int32_t mask;
};
constexpr std::array kRadioBoxes = {
    RadioBox{OPT_NAME_EMPTY, 0x01, kSaveNameMask}, RadioBox{OPT_NAME_KEEP, 0x02, kSaveNameMask},
    RadioBox{OPT_NAME_NEXT, 0x04, kSaveNameMask},  RadioBox{OPT_INFO_EMPTY, 0x10, kSaveInfoMask},
    RadioBox{OPT_INFO_SAVED, 0x20, kSaveInfoMask}, RadioBox{OPT_INFO_LOADED, 0x40, kSaveInfoMask},
};

// What the creation of a directory reports, by the code its failure maps to.
struct CreationError {
  int code;
  std::string_view text;
};
constexpr std::array kCreationErrors = {
    CreationError{-1, "One of the path components not found"},
    CreationError{-3, "General I/O error occurred"},
    CreationError{-4, "Insufficient memory to complete the operation"},
    CreationError{-5, "Invalid path"},
    CreationError{-6, "Access denied"},
    CreationError{-8, "Disk is full"},
    CreationError{-9, "Directory or file already exists with same pathname"},
};

// Several errno values share one code. Anything unlisted gives 0, which has no table entry, so its
// message text is empty.
int creation_error_code(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return -1;
    case EIO: return -3;
    case ENOMEM: return -4;
    case EINVAL: case ENAMETOOLONG: case ELOOP: return -5;
    case EACCES: case EPERM: case EROFS: return -6;
    case ENOSPC: case EDQUOT: return -8;
    case EEXIST: return -9;
    default: return 0;
  }
}

std::string_view creation_error_text(int err) {
  const int code = creation_error_code(err);
  const auto* e = std::ranges::find(kCreationErrors, code, &CreationError::code);
  return e != kCreationErrors.end() ? e->text : std::string_view{};
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The path with a trailing separator, of the kind the path already uses.
std::string with_separator(std::string path) {
  // "C:\data" gets '\', "/home/x" gets '/'; a path with both kinds or with none gets '/'. An empty
  // path stays empty.
  if (!path.empty() && !is_separator(path.back()))
    path += path.find('\\') != std::string::npos && path.find('/') == std::string::npos ? '\\'
                                                                                       : '/';
  return path;
}

// Directory names compare without regard to ASCII case, and '\' and '/' separate alike.
bool same_dir(std::string_view a, std::string_view b) {
  // "/data" and "/data/" count as different here, so the caller completes the path with its
  // separator first.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i], y = b[i];
    if (is_separator(x) && is_separator(y)) continue;
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(x) != lower(y)) return false;
  }
  return true;
}

void show_entry(const std::string& path) {
  if (opt_panel > 0) (void)ui::set_ctrl_val(opt_panel, OPT_DATADIR, path);
}

void show_ctrls(std::initializer_list<int> ctrls, int show) {
  // Without a main window there is nothing to show or hide; the option bit is stored all the same.
  if (meas_panel <= 0) return;
  for (const int c : ctrls)
    (void)ui::set_ctrl_attr(meas_panel, c, ui::kAttrVisible, show != 0 ? 1 : 0);
}

void show_separator_boxes() {
  // Kinds 0 and 1 repeat one character and need the count; kind 2 needs the text instead.
  const int kind = AppAttr.ascii_sep_kind;
  (void)ui::set_ctrl_attr(opt_panel, OPT_SEP_COUNT, ui::kAttrVisible, kind <= 1 ? 1 : 0);
  (void)ui::set_ctrl_attr(opt_panel, OPT_SEP_TEXT, ui::kAttrVisible, kind == 2 ? 1 : 0);
}

// Needs a loaded opt_panel. The separator text is read with a bound because ten characters may
// fill it without a terminator.
void fill_options() {
  (void)ui::set_ctrl_val(opt_panel, OPT_DATADIR, pdata_dir);
  (void)ui::set_ctrl_val(opt_panel, OPT_SEP_KIND, static_cast<int>(AppAttr.ascii_sep_kind));
  (void)ui::set_ctrl_val(opt_panel, OPT_SEP_COUNT, static_cast<int>(AppAttr.ascii_sep_count));
  (void)ui::set_ctrl_val(opt_panel, OPT_SEP_TEXT,
                         std::string(AppAttr.ascii_sep_text,
                                     strnlen(AppAttr.ascii_sep_text, kMaxSeparator)));
  show_separator_boxes();
  for (const BitBox& b : kBitBoxes)
    (void)ui::set_ctrl_val(opt_panel, b.ctrl, (AppAttr.*b.field & b.bit) != 0 ? 1 : 0);
  // The delay is kept in tenths of a minute inside scanner_options: a field value of 25 shows as
  // 2.5.
  const int tenths = (AppAttr.scanner_options & kScanDelayMask) >> kScanDelayShift;
  (void)ui::set_ctrl_val(opt_panel, OPT_SCAN_DELAY, tenths / 10.0);
  // The whole group is compared, not the single bit, so no box of a group shows as on when two of
  // its bits are set.
  for (const RadioBox& r : kRadioBoxes)
    (void)ui::set_ctrl_val(opt_panel, r.ctrl, (AppAttr.save_options & r.mask) == r.value ? 1 : 0);
}

int ctrl_int(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(opt_panel, ctrl, &v);
  return v;
}

void set_bit(int32_t* field, int32_t bit, bool on) {
  *field = on ? (*field | bit) : (*field & ~bit);
}

// The path entry was committed: an existing directory is taken; a missing one is created when
// the operator agrees.
void entry_committed() {
  std::string path;
  (void)ui::get_ctrl_val(opt_panel, OPT_DATADIR, &path);
  // An empty entry is no request for a change; the directory in use is shown again.
  if (path.empty()) {
    show_entry(pdata_dir);
    return;
  }
  if (plat::fs::is_dir(path.c_str())) {
    (void)change_data_dir(path.c_str());
    return;
  }
  const int answer = ui::generic_message_popup(
      "Warning", "Selected directory does not exist\n  Do you want to create it?", "Yes", "Cancel",
      "", 1, 1, 2);
  // Only the first button, "Yes", gives 1; any other answer leaves the directory alone and
  // restores the entry.
  if (answer != 1) {
    show_entry(pdata_dir);
    return;
  }
  if (plat::fs::make_dir(path.c_str()) != 0) {
    (void)ui::message_popup("Error", creation_error_text(plat::fs::last_error()));
    show_entry(pdata_dir);
    return;
  }
  (void)change_data_dir(path.c_str());
}

void browse() {
  std::string path;
  if (ui::dir_select_popup(pdata_dir, "Select Data Files Directory", true, true, &path) > 0)
    (void)change_data_dir(path.c_str());
}

void radio_committed(const RadioBox& box) {
  const bool on = ctrl_int(box.ctrl) != 0;
  // The whole group is cleared before the new value goes in: 0x02 becomes 0x04 when OPT_NAME_NEXT
  // is checked. Unchecking a box leaves its group with no bit set, and bits outside the mask are
  // kept.
  AppAttr.save_options = (AppAttr.save_options & ~box.mask) | (on ? box.value : 0);
  for (const RadioBox& r : kRadioBoxes)
    if (r.mask == box.mask && r.ctrl != box.ctrl) (void)ui::set_ctrl_val(opt_panel, r.ctrl, 0);
}

void bit_committed(const BitBox& box) {
  const int on = ctrl_int(box.ctrl) != 0 ? 1 : 0;
  set_bit(&(AppAttr.*box.field), box.bit, on != 0);
  // Only the main panel groups change something on screen at once; for the other fields storing
  // the bit is all.
  if (box.field != &app_attributes::main_panel_groups) return;
  // The bits 1, 2 and 4 of main_panel_groups serve directly as the group numbers.
  show_main_panel_group(on, box.bit);
  // The ADC zoom controls may only show beside the TAC group.
  if (box.bit == 1 && meas_panel > 0)
    (void)DzoomCallback(meas_panel, MAIN_DZOOM, kEventZoomSetup, nullptr, 0, 0);
}

}  // namespace

void build_ascii_separator() {
  const size_t count = AppAttr.ascii_sep_count;
  std::string sep;
  // Kind 0 with count 3 gives three spaces, kind 1 gives tabs, and an unknown kind leaves the
  // separator empty.
  switch (AppAttr.ascii_sep_kind) {
    case 0: sep.assign(count, ' '); break;
    case 1: sep.assign(count, '\t'); break;
    case 2:
      sep.assign(AppAttr.ascii_sep_text, strnlen(AppAttr.ascii_sep_text, kMaxSeparator));
      break;
    default: break;
  }
  // The count is not limited in this function: a count of 40 in AppAttr would build 40 characters
  // and is cut to 10 here.
  if (sep.size() > kMaxSeparator) sep.resize(kMaxSeparator);
  ascii_separator = sep;
}

void show_main_panel_group(int show, int group) {
  // Takes a single group bit, not a combination: 3 matches no case and changes nothing.
  switch (group) {
    case 1:
      show_ctrls({MAIN_TAC_SEL, MAIN_TAC_VAL}, show);
      break;
    case 2: {
      // evt_module is tested first, so it decides even when tpx_x30 is set as well.
      const int sel = evt_module != 0 ? MAIN_CFD_EVT_SEL
                      : tpx_x30 != 0  ? MAIN_CFD_X30_SEL
                                      : MAIN_CFD_SEL;
      show_ctrls({sel, MAIN_CFD_VAL}, show);
      break;
    }
    case 4: {
      // Unlike the CFD group, both module kinds share one selector here.
      const int sel = evt_module != 0 || tpx_x30 != 0 ? MAIN_SYNC_X30_SEL : MAIN_SYNC_SEL;
      show_ctrls({sel, MAIN_SYNC_VAL}, show);
      break;
    }
    default:
      break;
  }
}

// Returns true only when the directory really changed; a null or empty path, the directory already
// in use and a failed registry write all give false.
bool change_data_dir(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const std::string dir = with_separator(path);
  // Leaves before anything is written or copied. "C:\Data\" and "c:/data/" are the same directory
  // here.
  if (same_dir(dir, pdata_dir)) return false;
  if (opt_panel > 0) (void)ui::add_path_history(opt_panel, OPT_DATADIR, dir);
  if (plat::registry::set_string(plat::registry::Hive::kUser, qd::qd_app_key(kAppAttrApp),
                                 "DataDir", dir) != plat::registry::kOk) {
    // The registry is written before the path variables change, so after a failure they all still
    // name the old directory and only the entry needs restoring.
    show_entry(pdata_dir);
    return false;
  }
  // The start-up setups and the error output move along; a failed copy is not an error, and a
  // target is replaced whole or not at all.
  const std::string new_error_out = dir + "tpx_err.out";
  // Must run while pdata_dir still names the old directory, since the source paths are built from
  // it. Both set-up files are copied, whichever one the module uses.
  for (const char* name : {"auto_evt.set", "auto.set"}) {
    const std::string from = pdata_dir + name;
    if (plat::fs::regular_file(from.c_str()))
      (void)plat::fs::copy_file(from.c_str(), (dir + name).c_str());
  }
  if (!error_out.empty() && plat::fs::regular_file(error_out.c_str()))
    (void)plat::fs::copy_file(error_out.c_str(), new_error_out.c_str());

  // Assigned before the lines below, which build the set-up paths from it; the trailing separator
  // added above lets file names be appended directly.
  pdata_dir = dir;
  show_entry(pdata_dir);
  auto_set_file = pdata_dir + (evt_module != 0 ? "auto_evt.set" : "auto.set");
  error_out = new_error_out;
  default_setdir = pdata_dir + "defaultsetups";
  return true;
}

void InitOptionCallback(int, int, void*, int) {
  // A handle whose panel no longer exists is treated like none, and the panel is loaded afresh.
  if (opt_panel <= 0 || !ui::panel_exists(opt_panel)) {
    const int h = ui::load_panel(0, kMeasPanelFile, OPT);
    if (h < 0) {
      (void)error("LOAD_PANEL", "OPT");
      return;
    }
    opt_panel = h;
    (void)ui::set_ctrl_attr(opt_panel, OPT_DATADIR, ui::kAttrHistoryLength, kHistoryLength);
  }
  // Runs at every opening, not just after loading, so settings changed since the last time are
  // shown.
  fill_options();
  (void)ui::install_popup(opt_panel);
}

int OptionCallback(int panel, int control, int event, void*, int, int) {
  // The helpers read the controls through opt_panel, so events from another panel are ignored.
  if (event != ui::kEventCommit || panel != opt_panel || opt_panel <= 0) return 0;
  if (const auto* b = std::ranges::find(kBitBoxes, control, &BitBox::ctrl); b != kBitBoxes.end()) {
    bit_committed(*b);
    return 0;
  }
  if (const auto* r = std::ranges::find(kRadioBoxes, control, &RadioBox::ctrl);
      r != kRadioBoxes.end()) {
    radio_committed(*r);
    return 0;
  }
  switch (control) {
    case OPT_BROWSE:
      browse();
      break;
    case OPT_DATADIR:
      entry_committed();
      break;
    case OPT_SEP_KIND:
      // Clamped before the narrowing cast: -1 would otherwise turn into 65535.
      AppAttr.ascii_sep_kind = static_cast<uint16_t>(std::clamp(ctrl_int(OPT_SEP_KIND), 0, 2));
      show_separator_boxes();
      build_ascii_separator();
      break;
    case OPT_SEP_COUNT:
      // At least 1, so a space or tab separator chosen here is not empty.
      AppAttr.ascii_sep_count =
          static_cast<uint16_t>(std::clamp(ctrl_int(OPT_SEP_COUNT), 1, kMaxSepCount));
      build_ascii_separator();
      break;
    case OPT_SEP_TEXT: {
      std::string text;
      (void)ui::get_ctrl_val(opt_panel, OPT_SEP_TEXT, &text);
      // Cleared first, or a shorter text would keep the tail of a longer one: ";" over "abc" would
      // read ";bc".
      std::memset(AppAttr.ascii_sep_text, 0, sizeof AppAttr.ascii_sep_text);
      std::memcpy(AppAttr.ascii_sep_text, text.data(), std::min(text.size(), kMaxSeparator));
      build_ascii_separator();
      break;
    }
    case OPT_SCAN_DELAY: {
      double minutes = 0.0;
      (void)ui::get_ctrl_val(opt_panel, OPT_SCAN_DELAY, &minutes);
      // The cast drops what is below a tenth: 2.57 minutes gives 25.
      const int tenths = std::clamp(static_cast<int>(minutes * 10.0), 0, kMaxScanDelay);
      // Only the delay field is replaced; the scanner flags in the same word stay.
      AppAttr.scanner_options =
          (AppAttr.scanner_options & ~kScanDelayMask) | (tenths << kScanDelayShift);
      break;
    }
    case OPT_CLOSE:
      (void)ui::remove_popup(opt_panel);
      break;
    default:
      break;
  }
  return 0;
}

void AboutCallback(int, int, void*, int) { (void)tpx_info(1); }

void register_options_callbacks() {
  ui::register_menu_callback("InitOptionCallback", InitOptionCallback);
  ui::register_menu_callback("AboutCallback", AboutCallback);
  ui::register_callback("OptionCallback", OptionCallback);
}

// Forgets the handle without discarding the panel itself.
void options_panel_reset() {
  opt_panel = 0;
  (void)set_reopen_calls(nullptr);
}

}  // namespace tpxm
