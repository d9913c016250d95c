/*
 * Runs the module panel, where the operator picks the modules and the mode, applies them to the
 * hardware and starts firmware updates; the same panel serves as the About form. tpx_info loads
 * the panel, has init_tpx_info fill it, then passes each user event to handle until g_open.done is
 * set. The choices live in mod_active and the active counters, which must change together, while
 * in_use is the array handed to the library. Library calls go through g_lib, so another table can
 * stand in for the module library.
 */
#include "app/shell/info_panel.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/measure/measure_state.h"
#include "app/measure/module_type_text.h"
#include "app/measure/system_init.h"
#include "app/shell/command_line.h"
#include "app/shell/error_report.h"
#include "app/shell/firmware_services.h"
#include "app/shell/program_start.h"
#include "common/panel_utils.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

// Non-zero keeps two more entries of the mode ring and lets a module with init -9 stay in use once
// its error is accepted.
int qd_flag = 0;
std::string config_path;
std::array<int32_t, 8> in_use{};
// 1 when the library was in mode 0 with at least one module found as the panel opened; at 0 the
// ring refuses its entry 0.
int hard_possible = 0;
int info_panel = 0;
int info_list_panel = 0;

namespace {

namespace ui = plat::ui;

constexpr const char* kPanelFile = "tpx_meas.uir";
constexpr std::array<int, 4> use_ctrl{INFOLIST_USE_1, INFOLIST_USE_2, INFOLIST_USE_3,
                                      INFOLIST_USE_4};
constexpr std::array<int, 4> line_ctrl{INFOLIST_LINE_1, INFOLIST_LINE_2, INFOLIST_LINE_3,
                                       INFOLIST_LINE_4};
constexpr int kAboutHeight = 390;
// TPX_set_mode rounds of one application: one per module slot and one to settle.
constexpr int kMaxApplyRounds = 4 + 1;

const InfoLibrary kModuleLibrary{TPX_get_mode,        TPX_set_mode,         TPX_get_module_info,
                                 TPX_get_eeprom_data, TPX_get_error_string, init_system,
                                 TPX_get_version};
const InfoLibrary* g_lib = &kModuleLibrary;

// One opening of the panel.
struct Opening {
  int about = 0;
  bool done = false;
  // What tpx_info returns: the last set_mode result, 3 after a mode change not yet applied, 1 on
  // exit.
  int result = 0;
  // The ring value last accepted, put back when a choice is refused.
  int last_ring = 0;
  int mode = 0;
  // 1 once a module with a negative in_use was ticked; handed to set_mode and cleared after each
  // round of on_apply.
  int16_t force_use = 0;
  // Set when the operator ticks a module that is in use but has an init error, so on_apply does
  // not drop it for that error.
  bool accept_init_error = false;
} g_open;

bool is_evt(int16_t type) { return type == 121 || type == 136; }

int ctrl_int(int panel, int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_val(panel, ctrl, &v);
  return v;
}
void set_int(int panel, int ctrl, int v) { (void)ui::set_ctrl_val(panel, ctrl, v); }
void set_attr(int panel, int ctrl, int attr, int v) { (void)ui::set_ctrl_attr(panel, ctrl, attr, v); }
int ring() { return ctrl_int(info_panel, INFO_MODE); }
void dim(int ctrl, bool dimmed) { set_attr(info_panel, ctrl, ui::kAttrDimmed, dimmed ? 1 : 0); }
bool dimmed(int ctrl) {
  int v = 0;
  (void)ui::get_ctrl_attr(info_panel, ctrl, ui::kAttrDimmed, &v);
  return v != 0;
}
// In indicator mode the box still shows its state but takes no clicks.
void set_operable(int i, bool operable) {
  set_attr(info_list_panel, use_ctrl[i], ui::kAttrCtrlMode,
           operable ? ui::kModeHot : ui::kModeIndicator);
}
void all_use_boxes_operable() {
  for (int i = 0; i < 4; ++i) set_operable(i, true);
}

int16_t set_mode(int mode, int16_t force_use, int32_t* use) {
  return g_lib->set_mode(static_cast<int16_t>(mode), force_use, use);
}

// The type text of a slot for its line: past the "M%d  " prefix when there is one.
std::string type_text(int i) {
  const char* t = module_type_txt[i].data();
  return t[0] == 'M' && std::strlen(t) >= 4 ? std::string(t + 4) : std::string(t);
}

// Call it only when mod_active[i] really changes, with 1 or -1; a second call for the same change
// would leave the counters out of step with the boxes.
void count_active(int i, int delta) {
  no_of_active_tpx = static_cast<int16_t>(no_of_active_tpx + delta);
  if (is_evt(mod_info[i].module_type))
    no_of_active_evt = static_cast<int16_t>(no_of_active_evt + delta);
}

template <typename... Args>
std::string format(const char* f, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

void on_use_box(int i) {
  // A dimmed Apply means nothing is pending, so this click starts a new selection and an earlier
  // acceptance no longer counts.
  if (dimmed(INFO_APPLY)) g_open.accept_init_error = false;
  const int v = ctrl_int(info_list_panel, use_ctrl[i]);
  const int r = ring();
  // The common type is that of the first active module, or of the clicked one when none is active.
  if (module_type == 0) {
    module_type = mod_info[i].module_type;
    for (int k = 0; k < 4; ++k)
      if (mod_active[k] != 0) {
        module_type = mod_info[k].module_type;
        break;
      }
  }
  // modules of different types are never used together on hardware
  if (no_of_active_tpx > 0 && v == 1 && mod_info[i].module_type != module_type &&
      (r & 0xFFF) == 0) {
    set_int(info_list_panel, use_ctrl[i], 0);
    return;
  }
  // Cleared while nothing is active, so the next click works the type out again from the modules
  // then in use.
  if (no_of_active_tpx == 0) module_type = 0;
  if (v == 1) {
    if (mod_info[i].in_use < 0) g_open.force_use = 1;
    if (mod_info[i].in_use == 1 && mod_info[i].init != 0) g_open.accept_init_error = true;
    // The test keeps a module from being counted twice when its box is already taken into account.
    if (mod_active[i] == 0) {
      mod_active[i] = 1;
      count_active(i, 1);
    }
  } else if (mod_active[i] != 0) {
    mod_active[i] = 0;
    count_active(i, -1);
  }
  dim(INFO_APPLY, no_of_active_tpx == 0);
  dim(INFO_OK, no_of_active_tpx == 0);
}

void on_mode_ring() {
  const int now = ring();
  // Without usable hardware the ring goes back to the last accepted entry.
  if (hard_possible == 0 && now == 0) {
    set_int(info_panel, INFO_MODE, g_open.last_ring);
    return;
  }
  if (now == g_open.last_ring) return;
  // The low 12 bits are the library mode. The firmware entry differs from plain hardware only
  // above them, which is why last_ring keeps the whole value.
  g_open.mode = now & 0xFFF;
  sim_switch = static_cast<int16_t>(g_open.mode);
  g_open.last_ring = now;
  g_open.result = 3;
  if (g_open.mode != 0) all_use_boxes_operable();
  // The firmware entry needs at least one active EVT module; for other entries any active module
  // will do.
  const bool off = no_of_active_tpx == 0 || (now == kFirmwareEntry && no_of_active_evt == 0);
  dim(INFO_APPLY, off);
  dim(INFO_OK, off);
}

// Reloads the lines after an application and dims Apply, as nothing is pending. If not all modules
// were taken, OK is enabled only in hardware mode with every module found in use.
void refresh(bool all_taken) {
  init_tpx_info(0, g_open.about, g_open.mode);
  dim(INFO_APPLY, true);
  const bool ok = all_taken ? no_of_active_tpx > 0
                            : g_open.mode == 0 && no_of_active_tpx > 0 &&
                                  no_of_active_tpx == total_no_of_tpx;
  dim(INFO_OK, !ok);
}

// The firmware updates of one application; true when any ran. `copy` ends with the modules
// to release before they are taken again.
bool run_updates(int ring_value, const std::string& file, std::array<int32_t, 8>* copy) {
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    // Updates run for modules in use that report init -9, or for all those in use when the
    // firmware entry is chosen. Only the first case asks the operator; the second has already
    // asked for a file.
    if (in_use[i] == 0 || (mod_info[i].init != -9 && ring_value != kFirmwareEntry)) continue;
    if (ring_value != kFirmwareEntry) {
      const std::string text = format(
          "To use the software M%d firmware need to be updated\n       ( it can take more than 1 min ) ",
          i + 1);
      if (ui::generic_message_popup("Firmware Update", text, "Continue", "Cancel", "", 1, 1, 2) != 1)
        continue;
    }
    any = true;
    // The policy is restored whether or not the update succeeded.
    const int policy = ui::get_sleep_policy();
    ui::set_sleep_policy(kSleepNone);
    const int r = update_firmware(static_cast<int16_t>(i),
                                  ring_value == kFirmwareEntry ? file.c_str() : nullptr);
    ui::set_sleep_policy(policy);
    if (r != 0) {
      // A module that failed is cleared in both arrays, so it is neither kept nor taken again. One
      // that succeeded is cleared in copy only, so it is released and then taken.
      in_use[i] = (*copy)[i] = 0;
      if (r == -1)
        (void)ui::message_popup("Firmware Update",
                                "Firmware cannot be updated becuase the module requires hardware "
                                "changes\n                Please contact Quandora GmbH");
    } else {
      (*copy)[i] = 0;
    }
  }
  return any;
}

// Counts are rebuilt from the boxes, then rounds of set_mode and checking follow until the set of
// modules holds still. With ok_button set, the panel closes only if all ticked modules were taken.
void on_apply(bool ok_button) {
  no_of_active_evt = 0;
  no_of_active_tpx = 0;
  for (int i = 0; i < 4; ++i) {
    mod_active[i] = ctrl_int(info_list_panel, use_ctrl[i]);
    if (mod_active[i] != 0) count_active(i, 1);
  }
  bool all_taken = true;
  for (int round = 1;; ++round) {
    if (no_of_active_tpx == 0) {
      (void)error("TPX_NO_ACT_MOD");
      refresh(all_taken);
      return;
    }
    std::array<int32_t, 8> copy = in_use;
    // Both arrays start as the wanted set: in_use goes to the library, and copy becomes the set
    // without the updated modules.
    for (int i = 0; i < 4; ++i) in_use[i] = copy[i] = mod_active[i];
    g_open.result = set_mode(g_open.mode, g_open.force_use, in_use.data());
    const int ring_value = ring();
    std::string file;
    if (g_open.mode == 0 && ring_value == kFirmwareEntry) {
      ui::PopupRequest r;
      r.kind = ui::PopupKind::kFileSelect;
      r.title = "Select Xilinx File";
      r.default_dir = pdata_dir;
      r.default_spec = "*.xsvf";
      r.type_list = "*.xsvf";
      r.button = ui::kButtonSelect;
      r.restrict_ext = true;
      r.allow_cancel = true;
      if (ui::file_select_popup(r, &file) != 1) return;
    }
    // Two calls are needed: with modules 1 and 2 in use and only 1 updated, copy is 0,1 and
    // releases module 1, then in_use 1,1 takes it again with its new firmware.
    if (run_updates(ring_value, file, &copy)) {
      (void)set_mode(g_open.mode, g_open.force_use, copy.data());
      g_open.result = set_mode(g_open.mode, g_open.force_use, in_use.data());
    }
    all_taken = true;
    for (int i = 0; i < 4; ++i) {
      if (ctrl_int(info_list_panel, use_ctrl[i]) == 0) continue;
      (void)g_lib->get_module_info(static_cast<int16_t>(i), &mod_info[i]);
      const TPXModInfo& m = mod_info[i];
      // A module stays only if it is in use here and its init is 0 or an accepted error. Init -9
      // also needs qd_flag.
      const bool drop = m.in_use != 1 ||
                        (m.init != 0 && (!g_open.accept_init_error || (m.init == -9 && qd_flag == 0)));
      if (drop && mod_active[i] != 0) {
        mod_active[i] = 0;
        count_active(i, -1);
        set_int(info_list_panel, use_ctrl[i], 0);
      }
      if (ctrl_int(info_list_panel, use_ctrl[i]) != mod_active[i]) all_taken = false;
    }
    // Taken after the drops above, so the comparison below sees only what init_system changes.
    const int16_t before = no_of_active_tpx;
    if (no_of_active_tpx > 0) (void)g_lib->init_system(nullptr);
    g_open.force_use = 0;
    // The mode is read back from the library, and the ring is set from it below, so the panel
    // shows the mode really in force.
    g_open.mode = g_open.last_ring = g_lib->get_mode();
    // Simulation needs no second round. In hardware mode, a count that goes from 3 to 2 during
    // init_system means a module was lost, and the remaining set is applied again.
    if (g_open.mode != 0 || no_of_active_tpx == before) break;
    for (int i = 0; i < 4; ++i)
      if (mod_active[i] == 0) set_int(info_list_panel, use_ctrl[i], 0);
    // Reached only if the count was still changing in the fifth round; without this limit the loop
    // might not end.
    if (round == kMaxApplyRounds) {
      // the modules never settled: stay on the panel
      (void)error("INIT_FAILED");
      set_int(info_panel, INFO_MODE, g_open.mode);
      refresh(false);
      return;
    }
  }
  set_int(info_panel, INFO_MODE, g_open.mode);
  if (ok_button && all_taken) {
    if (ctrl_int(info_panel, INFO_CLEAR_MEM) != 0) clear_memory_banks();
    g_open.done = true;
    return;
  }
  refresh(all_taken);
}

// In the About form only OK and exit act; the mode, Apply and the boxes are ignored.
void handle(int panel, int ctrl) {
  if (panel == info_panel) {
    switch (ctrl) {
      case INFO_EXIT:
        g_open.done = true;
        g_open.result = 1;
        return;
      case INFO_OK:
        if (g_open.about != 0) {
          g_open.done = true;
          return;
        }
        on_apply(true);
        return;
      case INFO_APPLY:
        if (g_open.about == 0) on_apply(false);
        return;
      case INFO_MODE:
        if (g_open.about == 0) on_mode_ring();
        return;
      default: return;
    }
  }
  if (panel == info_list_panel && g_open.about == 0)
    for (int i = 0; i < 4; ++i)
      if (ctrl == use_ctrl[i]) on_use_box(i);
}

void discard_info_panel() {
  // The list panel was loaded as a child of this one, so only the parent is discarded. The zeroed
  // handles make tpx_info load both again.
  if (info_panel > 0) (void)ui::discard_panel(info_panel);
  info_panel = 0;
  info_list_panel = 0;
}

// Loads the panel and its module list; false after reporting the failure.
bool load_info_panel() {
  info_panel = qd::LoadPanel55(0, kPanelFile, INFO);
  if (info_panel > 0) info_list_panel = ui::load_panel(info_panel, kPanelFile, INFOLIST);
  if (info_panel <= 0 || info_list_panel <= 0) {
    discard_info_panel();
    (void)error("LOAD_PANEL", "INFO");
    return false;
  }
  (void)ui::set_ctrl_val(info_panel, INFO_VERSION, std::string(kInfoVersion));
  // Done at load, before tpx_info may delete the entry at index 1, which would shift these two
  // from index 13.
  if (qd_flag == 0) (void)ui::delete_list_item(info_panel, INFO_MODE, 13, 2);
  return true;
}

struct ModuleLine {
  std::string text;
  int color = kBlack;
  int counted = 0;       // 1 OK, -1 error, 0 neither
  bool operable = true;
  bool windriver = false;
};

// Builds the text, colour and state of one line from the init code. Each line starts as a red
// error; the cases that are no error change that.
ModuleLine module_line(int i, int mode) {
  const TPXModInfo& m = mod_info[i];
  const int n = i + 1;
  const std::string type = type_text(i);
  // One character longer than the EEPROM field, which is copied whole and need not end in a zero.
  // It stays empty when the module has no base address or the read fails.
  char serial[sizeof(TPX_EEP_Data::serial_no) + 1] = "";
  if (m.base_adr != 0) {
    TPX_EEP_Data eep{};
    std::memcpy(eep.module_type, "ASK", 4);
    if (g_lib->get_eeprom_data(static_cast<int16_t>(i), &eep) == 0) {
      std::memcpy(serial, eep.serial_no, sizeof eep.serial_no);
      serial[sizeof eep.serial_no] = '\0';
    }
  }
  char fpga[32] = "";
  get_fpga_version_text(static_cast<int16_t>(i), fpga);
  // Narrowed to match %hx, so only the low 16 bits of the address are shown.
  const auto addr = static_cast<unsigned short>(m.base_adr);
  const int slot = m.slot_number;
  const char* t = type.c_str();
  ModuleLine l;
  l.color = kRed;
  l.counted = -1;
  switch (m.init) {
    case 0:
      l.counted = 1;
      if (mode == 0) {
        l.text = format("M%d -  %s   S/N %s %s, addr. %hx (hex), slot %d", n, t, serial, fpga, addr, slot);
        l.color = mod_active[i] != 0 ? kDarkGreen : kBlack;
      } else if (mod_active[i] != 0) {
        l.text = format("M%d -  %s  No errors", n, t);
        l.color = kDarkGreen;
      } else {
        l.text = format("M%d -  Not found", n);
        l.color = kBlack;
      }
      return l;
    case -1:
      // Not initialised yet is no error, and the line stays black. With a negative in_use the
      // module is held elsewhere and gets the text of -6.
      if (m.in_use >= 0) {
        l.counted = 0;
        l.color = kBlack;
        l.text = m.base_adr != 0
                     ? format("M%d -  %s  Init not done, S/N %s %s, addr. %hx (hex), slot %d", n, t,
                              serial, fpga, addr, slot)
                     : format("M%d -  %s  Init not done", n, t);
        return l;
      }
      [[fallthrough]];
    case -6:
      l.text = format("M%d -  %s  already in use, S/N %s %s, addr. %hx (hex), slot %d", n, t, serial,
                      fpga, addr, slot);
      return l;
    case -2:
      l.text = format("M%d -  %s Wrong EEPROM checksum, S/N %s %s, addr. %hx (hex), slot %d", n, t,
                      serial, fpga, addr, slot);
      return l;
    case -4:
      l.text = format("M%d -  %s Hardware test failed, S/N %s %s, addr. %hx (hex), slot %d", n, t,
                      serial, fpga, addr, slot);
      return l;
    case -5:
      l.text = format("M%d -  Windriver init. error", n);
      l.windriver = true;
      // A driver error rules out hardware only, so the box still works in a simulation mode.
      l.operable = mode != 0;
      return l;
    case -7:
      l.text = format("M%d -  Incorrect WinDriver version", n);
      l.operable = mode != 0;
      return l;
    case -9:
      l.text = format("M%d -  %s  Wrong firmware version, S/N %s %s, addr. %hx (hex), slot %d", n,
                      t, serial, fpga, addr, slot);
      return l;
    default:
      // -101 and below carry their code in the line: -103 shows "error -103". Other codes not
      // listed, such as -50, are unknown and lock the box in both modes.
      if (m.init <= -101) {
        l.text = format("M%d -  %s Xilinx error %d, S/N %s %s, addr. %hx (hex), slot %d", n, t,
                        m.init, serial, fpga, addr, slot);
        return l;
      }
      l.text = format("M%d -  %s  Unknown init. error, S/N %s %s, addr. %hx (hex)", n, t, serial,
                      fpga, addr);
      l.operable = false;
      return l;
  }
}

void windriver_report() {
  char text[1001] = "";
  (void)g_lib->get_error_string(27, text, 1000);
  text[1000] = '\0';
  // A text of no more than these 18 characters has no detail after the general phrase and is not
  // reported.
  if (std::strlen(text) <= std::strlen("Error in WinDriver")) return;
  std::string s = text;
  (void)output_error_to_file(&s, 'E');
  (void)ui::message_popup("WinDriver Error", text);
}

}  // namespace

// The table is kept by address, so it must outlive its use. The table returned lets the caller put
// the former one back; null selects the module library.
const InfoLibrary* set_info_library(const InfoLibrary* lib) {
  const InfoLibrary* previous = g_lib;
  g_lib = lib != nullptr ? lib : &kModuleLibrary;
  return previous;
}

const InfoLibrary* info_library() { return g_lib; }

// Fills the lines and the summary from fresh module information. Outside the About form it also
// hands the active modules to the library, so it does more than draw; first is non-zero only when
// the panel opens.
void init_tpx_info(int first, int about, int mode) {
  int errors = 0;
  bool windriver = false;
  for (int i = 0; i < 4; ++i) {
    (void)g_lib->get_module_info(static_cast<int16_t>(i), &mod_info[i]);
    set_int(info_list_panel, use_ctrl[i], mod_active[i]);
    ModuleLine l;
    // Init -5 goes on to module_line even without a module type, so the driver error is shown
    // instead of "Not found".
    if (mod_info[i].module_type == -1 && mod_info[i].init != -5) {
      l.text = format("M%d -  Not found", i + 1);
      l.operable = mode != 0 && about == 0;
    } else {
      // The first active module becomes the current one when none is set.
      if (act_mod == -1 && mod_active[i] != 0) act_mod = static_cast<int16_t>(i);
      get_module_type_txt(i);
      l = module_line(i, mode);
      l.operable = l.operable && about == 0;
      if (l.counted < 0) ++errors;
      // Collected over the slots, so several failing lines give one report.
      windriver = windriver || l.windriver;
    }
    (void)ui::set_ctrl_val(info_list_panel, line_ctrl[i], l.text);
    set_attr(info_list_panel, line_ctrl[i], ui::kAttrTextColor, l.color);
    set_operable(i, l.operable);
  }
  if (windriver && about == 0) windriver_report();

  // green only with a module in use and no module line showing an error
  const int color = no_of_active_tpx > 0 && errors == 0 ? kDarkGreen : kRed;
  set_attr(info_panel, INFO_MODE_LINE, ui::kAttrTextColor, color);
  set_attr(info_panel, INFO_COUNT_LINE, ui::kAttrTextColor, color);
  (void)ui::set_ctrl_val(info_panel, INFO_COUNT_LINE,
                         format("Number of active modules = %d", no_of_active_tpx));
  std::string line = mode == 0 ? " Hardware Mode" : " Simulation Mode";
  if (no_of_active_tpx > 0 && act_mod >= 0 && act_mod < 4) {
    const char* t = module_type_txt[act_mod].data();
    line += " - ";
    // With several modules active the four-character prefix, which names one of them, is left out.
    line += no_of_active_tpx > 1 && std::strlen(t) >= 4 ? t + 4 : t;
  }
  // The About form's OK only closes it: it stays enabled with no module in use.
  dim(INFO_OK, no_of_active_tpx == 0 && about == 0);
  if (first != 0) {
    if (about != 0) {
      set_attr(info_panel, INFO_APPLY, ui::kAttrVisible, 0);
    } else {
      // With no hardware to use, the first slot is ticked for simulation, so the operator can go
      // on with OK at once.
      if (no_of_active_tpx == 0 && hard_possible == 0) {
        line = " Entering Simulation Mode ";
        set_int(info_list_panel, use_ctrl[0], 1);
        no_of_active_tpx = 1;
        mod_active[0] = 1;
        dim(INFO_OK, false);
      }
      set_attr(info_panel, INFO_APPLY, ui::kAttrVisible, 1);
    }
    (void)ui::set_ctrl_val(info_panel, INFO_CONFIG, config_path);
  }
  (void)ui::set_ctrl_val(info_panel, INFO_MODE_LINE, line);
  if (!dimmed(INFO_OK)) (void)ui::set_active_ctrl(info_panel, INFO_OK);
  // The About form must not change which modules are in use, so only the working panel calls
  // set_mode.
  if (about == 0) {
    for (int i = 0; i < 4; ++i) in_use[i] = mod_active[i];
    g_open.result = set_mode(mode, 0, in_use.data());
  }
}

int tpx_info(int about) {
  // The working panel stays loaded after it closes, so a later call normally finds it here.
  if (info_panel == 0 && !load_info_panel()) return 1;
  // Cleared before init_tpx_info, which stores the result of set_mode in it.
  g_open = Opening{};
  g_open.about = about;
  int mode = g_lib->get_mode();
  hard_possible = mode == 0 && total_no_of_tpx != 0 ? 1 : 0;
  // the firmware entry goes when no EVT module was found (once: the panel may be kept)
  ui::Value second;
  // The value at index 1 is checked first: after the entry is gone another one has its place and
  // must stay.
  if (total_no_of_evt == 0 &&
      ui::get_value_from_index(info_panel, INFO_MODE, 1, &second) == ui::kOk &&
      second == ui::Value(kFirmwareEntry))
    (void)ui::delete_list_item(info_panel, INFO_MODE, 1, 1);
  g_open.mode = mode;
  init_tpx_info(1, about, mode);
  dim(INFO_APPLY, true);

  int shown = ui::kOk;
  if (about != 0) {
    (void)ui::set_panel_attr(info_panel, ui::kAttrHeight, kAboutHeight);
    set_attr(info_panel, INFO_MODE, ui::kAttrVisible, 0);
    int exit_visible = 0;
    (void)ui::get_ctrl_attr(info_panel, INFO_EXIT, ui::kAttrVisible, &exit_visible);
    if (exit_visible != 0) {
      (void)ui::set_panel_attr(info_panel, ui::kAttrCloseCtrl, INFO_OK);
      set_attr(info_panel, INFO_EXIT, ui::kAttrVisible, 0);
      int left = 0;
      (void)ui::get_ctrl_attr(info_panel, INFO_OK, ui::kAttrLeft, &left);
      // OK moves only together with hiding the exit button, so it cannot move twice.
      set_attr(info_panel, INFO_OK, ui::kAttrLeft, left - 170);
    }
    shown = ui::display_panel(info_list_panel);
    if (shown >= 0) shown = ui::install_popup(info_panel);
  } else {
    // The first that applies wins: sim_switch, the library's mode, hardware when possible, else
    // 112. With sim_switch 0, mode 0 and no hardware the ring starts at 112.
    const int start = sim_switch != 0 ? sim_switch : mode != 0 ? mode : hard_possible != 0 ? 0 : 112;
    set_int(info_panel, INFO_MODE, start);
    int exit_visible = 1;
    (void)ui::get_ctrl_attr(info_panel, INFO_EXIT, ui::kAttrVisible, &exit_visible);
    if (exit_visible == 0) {
      set_attr(info_panel, INFO_EXIT, ui::kAttrVisible, 1);
      int left = 0;
      (void)ui::get_ctrl_attr(info_panel, INFO_OK, ui::kAttrLeft, &left);
      set_attr(info_panel, INFO_OK, ui::kAttrLeft, left + 80);
    }
    // Read back from the ring, so the mode matches the entry really selected.
    g_open.mode = mode = ring() & 0xFFF;
    if (mode != 0) all_use_boxes_operable();
    shown = ui::display_panel(info_list_panel);
    if (shown >= 0) shown = ui::display_panel(info_panel);
  }
  if (shown < 0) {
    discard_info_panel();
    (void)error("DISP_PANEL", "INFO");
    return 1;
  }

  // Set after the ring has its start value, so only a choice by the operator counts as a change.
  g_open.last_ring = ring();
  while (!g_open.done) {
    int panel = 0, ctrl = 0;
    // no operator input can come any more: leave as the exit button does
    if (ui::get_user_event(true, &panel, &ctrl) != 1) {
      g_open.result = 1;
      break;
    }
    handle(panel, ctrl);
  }
  // The About changes to height, buttons and ring are not undone; the panel is discarded and the
  // next call loads a new one.
  if (about != 0) {
    (void)ui::remove_popup(info_panel);
    discard_info_panel();
  }
  return g_open.result;
}

// Leaves mod_info, mod_active and the module counters as they are.
void info_panel_reset() {
  qd_flag = 0;
  config_path.clear();
  in_use.fill(0);
  hard_possible = 0;
  info_panel = 0;
  info_list_panel = 0;
  g_open = Opening{};
  g_lib = &kModuleLibrary;
}

}  // namespace tpxm
