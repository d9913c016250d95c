// The trigger-master and master-clock menus: check marks, titles, and the parameters they set.
#include "app/measure/trigger_clock_menus.h"

#include <string>

#include "app/measure/common_settings.h"
#include "app/measure/measure_state.h"
#include "app/panels/parameter_panels.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/setter_cases_fifo.h"
#include "app/params/system_parameter_setter.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// Handles the two module menus in which one entry at a time is checked. A click moves the check
// marks, writes the choice into the parameters through the setters and then rebuilds the menu
// title from the chosen entry's own text. The trigger choice is kept in trig_master, refreshed
// from trigger_master at each click, with -1 for none. The clock choice is bit 0 of a system
// parameter, and it cannot be changed while master_clock_disabled is set.
constexpr std::array<int, 4> kTrigMenuItems = {
    MEASBAR_MODULES_TRIGGER_M1, MEASBAR_MODULES_TRIGGER_M2, MEASBAR_MODULES_TRIGGER_M3,
    MEASBAR_MODULES_TRIGGER_M4};
constexpr int kTrigTitle = MEASBAR_MODULES_TRIGGER;
constexpr int kTrigNone = MEASBAR_MODULES_TRIGGER_NONE;
constexpr int kClockTitle = MEASBAR_MODULES_CLOCK;
constexpr int kClockOff = MEASBAR_MODULES_CLOCK_OFF;
constexpr int kClockOn = MEASBAR_MODULES_CLOCK_ON;
// The build stops if the generated menu header renumbers these items, so the fixed numbers cannot
// drift unnoticed.
static_assert(kTrigTitle == 41 && kTrigNone == 43 && kTrigMenuItems[0] == 44 &&
              kTrigMenuItems[3] == 47 && kClockTitle == 49 && kClockOff == 51 && kClockOn == 52);

constexpr int32_t kMasterBits = 0x3000;
constexpr char kClockWarning[] =
    " Master Clock usage cannot be changed - It is controlled by other TPX module(s) "
    "application\nExit all applications using TPX modules and restart the TPXM software";

void set_check(int menu_bar, int item, bool checked) {
  (void)ui::set_menu_bar_attr(menu_bar, item, ui::kMenuChecked, checked ? 1 : 0);
}

std::string item_name(int item) {
  std::string name;
  (void)ui::get_menu_bar_attr(meas_bar, item, ui::kMenuItemName, &name);
  return name;
}

// Sets or clears the master bits on `module` through the module-parameter setter, which moves
// trigger_master, and keeps the module's low 12 bits as the system set's trigger word.
void apply_master_bits(int module, bool master) {
  if (module < 0 || module >= kModuleSlots || mod_par[module] == nullptr) return;
  parameter_value v = read_parameter(mod_par[module], MP_TRIGGER);
  // Both bits, 12 and 13, change together: 0x0123 becomes 0x3123 for a master and goes back to
  // 0x0123 otherwise.
  v.i = master ? (v.i | kMasterBits) : (v.i & ~kMasterBits);
  (void)set_module_parameter(static_cast<int16_t>(module), MP_TRIGGER, v);
  // Read again after the setter has run, so the system set receives the word as stored. The mask
  // then removes the master bits, so 0x3123 is passed on as 0x123.
  parameter_value back = read_parameter(mod_par[module], MP_TRIGGER);
  back.i &= 0xFFF;
  (void)set_parameter(syst_params, SP_TRIGGER, back);
}

}  // namespace

std::array<int, 4> trig_menu_item = kTrigMenuItems;

void TrigSetCallback(int menu_bar, int menu_item, void* /*callback_data*/, int /*panel*/) {
  trig_master = trigger_master;
  // Kept because trig_master is overwritten below, and choosing none must still reach the module
  // that was master.
  const int old_master = trig_master;
  if (menu_item == kTrigNone) {
    if (trig_master < 0) return;
    set_check(menu_bar, kTrigNone, true);
    if (trig_master < kModuleSlots) set_check(menu_bar, trig_menu_item[trig_master], false);
    trig_master = -1;
  } else {
    int chosen = -1;
    for (int i = 0; i < kModuleSlots; ++i)
      if (trig_menu_item[i] == menu_item) chosen = i;
    // An item that is no module entry, or the present master chosen again, changes neither marks
    // nor parameters.
    if (chosen < 0 || chosen == trig_master) return;
    if (trig_master < 0)
      set_check(menu_bar, kTrigNone, false);
    else if (trig_master < kModuleSlots)
      set_check(menu_bar, trig_menu_item[trig_master], false);
    set_check(menu_bar, trig_menu_item[chosen], true);
    trig_master = chosen;
  }
  if (spar_panel > 0)
    PanelWriter(spar_panel)
        .attr(com_ctrls[MP_TRIGGER], ui::kAttrLabelColor,
              trig_master >= 0 ? kColorCommonSettings : common_settings_color());
  // Going from module 1 to none clears the bits on module 1; going from none to module 2 sets them
  // on module 2.
  const int module = trig_master >= 0 ? trig_master : old_master >= 0 ? old_master : act_mod;
  apply_master_bits(module, trig_master >= 0);
  show_trig_master();
}

void show_trig_master() {
  // The name stays empty for a master number beyond the slots, and the title then shows only its
  // fixed part.
  std::string name;
  if (trig_master < 0)
    name = item_name(kTrigNone);
  else if (trig_master < kModuleSlots)
    name = item_name(trig_menu_item[trig_master]);
  (void)ui::set_menu_bar_attr(meas_bar, kTrigTitle, ui::kMenuItemName, "Trigger Master " + name);
}

void ClockSetCallback(int menu_bar, int menu_item, void* /*callback_data*/, int /*panel*/) {
  if (master_clock_disabled != 0) {
    (void)ui::message_popup("Warning", kClockWarning);
    return;
  }
  if (menu_item != kClockOff && menu_item != kClockOn) return;
  set_check(menu_bar, kClockOff, menu_item == kClockOff);
  set_check(menu_bar, kClockOn, menu_item == kClockOn);
  parameter_value v = read_parameter(syst_params, SP_MST_CLK);
  // Only bit 0 is replaced, so the other flags survive: 6 becomes 7 for on and stays 6 for off.
  v.i &= ~1;
  if (menu_item == kClockOn) v.i |= 1;
  dig_flags_mask = 1;
  (void)set_system_parameter(SP_MST_CLK, v);
  show_master_clock();
}

void show_master_clock() {
  // The title follows the stored parameter and not the clicked item, so this can also be called
  // without a click.
  const bool on = (read_parameter(syst_params, SP_MST_CLK).i & 1) != 0;
  (void)ui::set_menu_bar_attr(meas_bar, kClockTitle, ui::kMenuItemName,
                              "Master Clock " + item_name(on ? kClockOn : kClockOff));
}

// Restores the item table, which is a writable global, to the constants above.
void trigger_clock_menus_reset() { trig_menu_item = kTrigMenuItems; }

}  // namespace tpxm
