// Module selection: the panel's layout for the modules in use, the switch of the active module
// and the copy of its per-module values into the system parameters.
#include "app/measure/module_selection.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/datadisplay/rate_display.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/common_settings.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/module_type_text.h"
#include "app/measure/trigger_clock_menus.h"
#include "app/panels/parameter_panels.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/main_panel.h"
#include "app/shell/main_window_calls.h"
#include "app/shell/panel_conventions.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/panel_writer.h"
#include "common/app_settings.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// Lists the modules in use and moves the program from one active module to another. Operator
// commits and program requests both enter through SelCtrlCallback, which hands a row to row_chosen
// and, once the choice is accepted, to switch_module. The switch changes act_mod first, then
// retakes the per-module pointers, copies the module's parameters and refreshes the display,
// because the later steps read act_mod or those pointers. Panel geometry is taken once after
// loading, and every refill computes from it.
static_assert(SEL_MOD == 34 && SEL_MOD_ROW_1 == 2 && SEL_MOD_ROW_4 == 5 && SEL_MOD_COMMON == 6 &&
              SEL_MOD_SEPARATOR == 7 && MAIN_MODULE_AREA == kSelPlaceCtrl);
static_assert(MEASBAR_MODULES_COMMON == 38 && MEASBAR_MODULES_INDIVIDUAL == 39);

constexpr int kEventActivate = ui::kEventUser;  // 1000: a switch requested by program code
constexpr int kFirstRow = SEL_MOD_ROW_1;
constexpr int kLastRow = SEL_MOD_ROW_4;

// The layout of the panel as its file has it, taken at load: every refill lays the rows out
// from it, so that refilling for fewer modules does not shrink the panel again.
struct Layout {
  int height = 0;
  int common_top = 0;
  int separator_top = 0;
};
Layout g_layout;

// The per-module values a switch copies, with their twins and description fields.
enum class Field : uint8_t { kF32, kI16 };
struct ModuleCopy {
  int16_t mp_id;
  int16_t sp_id;
  int offset;
  Field field;
};
// Entry i must carry module parameter id i, and the description offset and field type must match
// the value that set_module_para writes there.
constexpr std::array<ModuleCopy, 12> kModuleCopies = {{
    {MP_CFD_LL, SP_CFD_LL, mi::kCfdLimitLow, Field::kF32},
    {MP_CFD_LH, SP_CFD_LH, mi::kCfdLimitHigh, Field::kF32},
    {MP_CFD_ZC, SP_CFD_ZC, mi::kCfdZcLevel, Field::kF32},
    {MP_CFD_HF, SP_CFD_HF, mi::kCfdHoldoff, Field::kF32},
    {MP_SYN_ZC, SP_SYN_ZC, mi::kSyncZcLevel, Field::kF32},
    {MP_SYN_FD, SP_SYN_FD, mi::kSyncFreqDiv, Field::kI16},
    {MP_SYN_FQ, SP_SYN_FQ, mi::kSyncThreshold, Field::kF32},
    {MP_SYN_HF, SP_SYN_HF, mi::kSyncHoldoff, Field::kF32},
    {MP_TAC_LL, SP_TAC_LL, mi::kTacLimitLow, Field::kF32},
    {MP_TAC_LH, SP_TAC_LH, mi::kTacLimitHigh, Field::kF32},
    {MP_TRIGGER, SP_TRIGGER, mi::kTrigger, Field::kI16},
    {MP_TAC_OF, SP_TAC_OF, mi::kTacOffset, Field::kF32},
}};
// Checks at compile time that the entries stand in id order and that mod_par_id maps each system
// parameter back to the same module parameter, so a misplaced entry stops the build.
static_assert([] {
  for (size_t i = 0; i < kModuleCopies.size(); ++i)
    if (kModuleCopies[i].mp_id != static_cast<int16_t>(i) ||
        mod_par_id[kModuleCopies[i].sp_id] != kModuleCopies[i].mp_id)
      return false;
  return true;
}());

bool is_row(int control) { return control >= kFirstRow && control <= kLastRow; }
bool slot_ok(int m) { return m >= 0 && m < kModuleSlots; }

int ctrl_int(int panel, int ctrl, int attr) {
  int v = 0;
  (void)ui::get_ctrl_attr(panel, ctrl, attr, &v);
  return v;
}

// Must run right after loading, before the first refill hides rows and moves the controls below
// them.
void take_layout(int panel) {
  (void)ui::get_panel_attr(panel, ui::kAttrHeight, &g_layout.height);
  g_layout.common_top = ctrl_int(panel, SEL_MOD_COMMON, ui::kAttrTop);
  g_layout.separator_top = ctrl_int(panel, SEL_MOD_SEPARATOR, ui::kAttrTop);
}

// Puts the panel's right edge at the right edge of main-panel control 70, level with its top.
// Nothing when the main panel or its control is not there.
void place_beside_main_panel() {
  // The panel's left edge follows from the wanted right edge: with the main panel at 100 and the
  // control at 400 with width 120, the right edge is 620 and the left edge 620 - 107 = 513.
  int main_top = 0, main_left = 0, top = 0, left = 0, width = 0;
  if (ui::get_panel_attr(meas_panel, ui::kAttrTop, &main_top) != 0 ||
      ui::get_panel_attr(meas_panel, ui::kAttrLeft, &main_left) != 0 ||
      ui::get_ctrl_attr(meas_panel, kSelPlaceCtrl, ui::kAttrTop, &top) != 0 ||
      ui::get_ctrl_attr(meas_panel, kSelPlaceCtrl, ui::kAttrLeft, &left) != 0 ||
      ui::get_ctrl_attr(meas_panel, kSelPlaceCtrl, ui::kAttrWidth, &width) != 0)
    return;
  (void)ui::set_panel_pos(sel_panel, main_top + top, main_left + left + width - kSelPanelWidth);
}

// The module whose row has the focus, or -1.
int focused_module(int panel) {
  const int c = ui::get_active_ctrl(panel);
  return is_row(c) ? c - kFirstRow : -1;
}

// Up (0x600) steps backwards, down (0x700) forwards, both cyclically over the four slots; the
// first module in use whose row does not have the focus gets it. With no such row in one full
// cycle nothing changes.
void move_focus(int panel, int key) {
  // Going up adds 3 modulo 4 instead of subtracting 1, so the index never turns negative: from
  // slot 0 it reaches slot 3.
  const int step = key == ui::kKeyUp ? kModuleSlots - 1 : key == ui::kKeyDown ? 1 : 0;
  if (step == 0) return;
  const int focused = focused_module(panel);
  // Without a focused row the search starts from the active module. The fourth step comes back to
  // that slot, so even a single module in use can receive the focus.
  int m = focused >= 0 ? focused : act_mod;
  if (!slot_ok(m)) return;
  for (int n = 0; n < kModuleSlots; ++n) {
    m = (m + step) % kModuleSlots;
    if (mod_active[m] != 0 && m != focused) {
      PanelWriter(panel).focus(sel_ctrl[m]);
      return;
    }
  }
}

// Valid only after act_mod holds the new module. The current description becomes the module's
// first one, or null when the module has no description table.
void take_module_pointers() {
  take_active_module_memory();
  meas_info = m_meas_info[act_mod];
  cur_meas_info = meas_info != nullptr ? meas_info[0] : nullptr;
}

// The main window (or, while it is hidden, the separate 3D display) shows the new module.
void redraw_for_new_module() {
  if (meas_visible != 0) {
    rates_accum_count = 0;
    rate_read_failures = rates_stay_time = 0;
    // A single 3D trace follows the active module, so its window is pointed at the new module and
    // its cached trace marked invalid before the panel is initialized. With several 3D traces the
    // window keeps its module.
    if (disp3d != 0 && no_of_active_3dtraces == 1) {
      active_wnd->module = act_mod;
      active_wnd->trace3d_valid = 0;
      initialize_meas_panel(0, 0);
      if (tpar3_visible != 0) update_tpar3(8, 0);
    } else if (disp3d != 0) {
      initialize_meas_panel(0, -1);
    } else {
      initialize_meas_panel(0, 8);
      delete_plots(active_gr, 0, fifo_mode != 0 ? 1 : 0);
    }
    display_all_traces();
  } else {
    // The hidden main window is not drawn now; the flag is set, and just the separate 3D display,
    // if visible, is redrawn at once.
    redisplay = 1;
    if (dd3_visible != 0) {
      delete_plots(active_gr, 2, 0);
      display_traces(2);
    }
  }
}

void refill_open_panels() {
  if (spar_visible != 0) init_spar_panel(0);
  if (tpar_visible != 0) set_panel_title(tpar_panel, "Trace Attributes", 0);
  if (wpar_visible != 0) set_panel_title(wpar_panel, "Window Intervals", 1);
  if (dpar_visible != 0 && disp3d == 0 && fifo_mode == 0)
    set_panel_title(dpar_panel, "Display Parameters", 1);
  if (apar_visible != 0) init_adjust_panel(1, &eep);
}

void switch_module(int panel, int mod, bool by_operator) {
  // Has to come before act_mod changes, since it concerns the module being left.
  if (measure_in_progress != 0 && no_of_active_3dtraces == 1) invalidate_page(act_mod);
  // The rows are separate controls, so the old mark is cleared by hand while act_mod still names
  // the old row.
  if (slot_ok(act_mod)) PanelWriter(panel).value(sel_ctrl[act_mod], 0);
  act_mod = static_cast<int16_t>(mod);
  take_module_pointers();
  if ((data_from_file == 2 && fifo_mode == 0) || (data_from_file == 1 && fifo_mode != 0))
    rate_meas_no[act_mod] = -1;
  // Needs the pointers taken above: the values are also written into the new module's current
  // description.
  set_module_para();
  if (by_operator) redraw_for_new_module();
  spec_filename = spec_fname[act_mod];
  // Comes last so that the open panels are refilled after the system parameters have received the
  // new module's values.
  refill_open_panels();
}

void row_chosen(int panel, int control, bool by_operator) {
  const int mod = control - kFirstRow;
  if (mod == act_mod) {
    PanelWriter(panel).value(control, 1);  // a click cannot clear the marked row
    return;
  }
  // The control already shows the requested state here: a commit has changed it, and an activation
  // has written 1 beforehand.
  int value = 0;
  (void)ui::get_ctrl_val(panel, control, &value);
  // A row of a module not in use is never offered; a request for one changes nothing.
  if (value == 0 || mod_active[mod] == 0) {
    PanelWriter(panel).value(control, 0);
    // Restores the mark of the module that stays active, so the rows still agree with act_mod
    // after a refused request.
    if (slot_ok(act_mod)) PanelWriter(panel).value(sel_ctrl[act_mod], 1);
    return;
  }
  switch_module(panel, mod, by_operator);
}

}  // namespace

void init_sel_mod_panel() {
  qd::panel_settings_record& entry = pnldata[kSlotSelMod];
  if (sel_panel <= 0) {
    register_module_selection_callbacks();
    sel_panel = qd::LoadPanelAndSettings(0, kMeasPanelFile, SEL_MOD, 0, kAppAttrApp, &entry);
    if (sel_panel < 0) {
      (void)error("LOAD_PANEL", "SEL_MOD");
      return;
    }
    take_layout(sel_panel);
  }
  const bool remembered = entry.state == qd::kPanelRead && default_size == 0;
  if (remembered) (void)ui::set_panel_pos(sel_panel, entry.attr.top, entry.attr.left);

  // The first row's present top is a stable origin for every refill: that row is either set to
  // this same value or, when module 0 is not in use, only hidden.
  int top = ctrl_int(sel_panel, kFirstRow, ui::kAttrTop);
  int height = g_layout.height;
  // Rows close up without gaps. With modules 0 and 2 in use, row 0 keeps its top, row 2 moves to
  // 20 pixels below it, and the height shrinks by 40.
  for (int i = 0; i < kModuleSlots; ++i) {
    const int row = sel_ctrl[i];
    if (mod_active[i] != 0) {
      PanelWriter(sel_panel).show(row, true);
      PanelWriter(sel_panel).attr(row, ui::kAttrTop, top);
      const char* text = module_type_txt[i].data();
      // The length is bounded because the text is read from a fixed-size field and may have no
      // terminator within it.
      PanelWriter(sel_panel).label(row,
                                   std::string_view(text, strnlen(text, kModuleTypeTextLength)));
      top += kSelRowPitch;
      PanelWriter(sel_panel).value(row, i == act_mod ? 1 : 0);
    } else {
      PanelWriter(sel_panel).show(row, false);
      height -= kSelRowPitch;
    }
  }
  PanelWriter(sel_panel).value(SEL_MOD_COMMON, common_settings != 0 ? 1 : 0);
  // The controls below the rows move up by the pitch of each unused slot: two modules in use give
  // 20 * (4 - 2) = 40. This matches the height reduction only while no_of_active_tpx equals the
  // number of set mod_active entries.
  const int shift = kSelRowPitch * (kModuleSlots - no_of_active_tpx);
  PanelWriter(sel_panel).attr(SEL_MOD_COMMON, ui::kAttrTop, g_layout.common_top - shift);
  PanelWriter(sel_panel).attr(SEL_MOD_SEPARATOR, ui::kAttrTop, g_layout.separator_top - shift);

  (void)ui::set_panel_attr(sel_panel, ui::kAttrHeight, height);
  (void)ui::set_panel_attr(sel_panel, ui::kAttrTitleBarThickness, 0);
  (void)ui::set_panel_attr(sel_panel, ui::kAttrWidth, kSelPanelWidth);
  if (!remembered) place_beside_main_panel();
  (void)ui::display_panel(sel_panel);
}

int SelModCallback(int, int, int, void*, int, int) { return 0; }

// An activation first writes the value a click would have left and then takes the same path as a
// commit. Only the commit counts as an operator action, which is what triggers the redraw of the
// main window.
int SelCtrlCallback(int panel, int control, int event, void*, int e1, int) {
  switch (event) {
    case ui::kEventKeyPress:
      if (control != SEL_MOD_COMMON) move_focus(panel, e1);
      return 0;
    case kEventActivate:
      PanelWriter(panel).value(control, 1);
      break;
    case ui::kEventCommit:
      break;
    default:
      return 0;
  }
  if (control == SEL_MOD_COMMON) {
    int on = 0;
    (void)ui::get_ctrl_val(panel, control, &on);
    // The switch is forwarded as the matching menu command, so the panel and the menu share one
    // handler for changing the settings mode.
    ComSetCallback(meas_bar, on != 0 ? MEASBAR_MODULES_COMMON : MEASBAR_MODULES_INDIVIDUAL,
                   nullptr, sel_panel);
    return 0;
  }
  if (is_row(control)) row_chosen(panel, control, event == ui::kEventCommit);
  return 0;
}

void change_active_module(int mod_no) {
  // Checked here because the slot number indexes sel_ctrl before row_chosen can test whether the
  // module is in use.
  if (sel_panel <= 0 || !slot_ok(mod_no)) return;
  (void)SelCtrlCallback(sel_panel, sel_ctrl[mod_no], kEventActivate, nullptr, 0, 0);
}

void set_module_para() {
  if (common_settings != 0 || !slot_ok(act_mod) || mod_par[act_mod] == nullptr) return;
  for (const ModuleCopy& c : kModuleCopies) {
    const parameter_value v = read_parameter(mod_par[act_mod], c.mp_id);
    (void)set_parameter(syst_params, c.sp_id, v);
    // The field type selects which member of the parameter value is read. The integer entries are
    // narrowed to 16 bits for the description, while the system parameter receives the value
    // unnarrowed.
    if (c.field == Field::kF32)
      put_meas_info_f32(cur_meas_info, c.offset, v.f);
    else
      put_meas_info_i16(cur_meas_info, c.offset, static_cast<int16_t>(v.i));
  }
}

void register_module_selection_callbacks() {
  ui::register_callback("SelModCallback", SelModCallback);
  ui::register_callback("SelCtrlCallback", SelCtrlCallback);
  ui::register_menu_callback("ComSetCallback", ComSetCallback);
  ui::register_menu_callback("TrigSetCallback", TrigSetCallback);
  ui::register_menu_callback("ClockSetCallback", ClockSetCallback);
}

// The pointers are only dropped; nothing they refer to is freed here.
void module_selection_reset() {
  g_layout = Layout{};
  block_info = nullptr;
  meas_info = nullptr;
  tpx_buffer = nullptr;
}

}  // namespace tpxm
