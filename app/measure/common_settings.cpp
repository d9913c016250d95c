// Common and individual settings: the policy items of the main menu bar and the parameter
// synchronisation.
#include "app/measure/common_settings.h"

#include "app/measure/measure_state.h"
#include "app/measure/module_selection.h"
#include "app/panels/parameter_panels.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_writer.h"
#include "platform/ui/ui.h"
#include "uir/tpx_meas.h"

namespace tpxm {

namespace ui = plat::ui;

namespace {

// Switches the per-module parameters between common and individual settings and copies the active
// module's values to the other modules in use. A menu choice enters ComSetCallback, which stores
// the policy in common_settings and PR_PDEV, then brings the menu checks, label colours and panel
// switches into line. The synchronise item goes to synchronize_parameters instead, which copies
// once and leaves the policy as it was.
static_assert(MEASBAR_MODULES_COMMON == 38 && MEASBAR_MODULES_INDIVIDUAL == 39 &&
              MEASBAR_MODULES_SYNCHRONIZE == 40);
static_assert(SEL_MOD_COMMON == 6);

constexpr int kSyncDividerCtrlLongSerdac = 69;
constexpr int kTriggerEntry = MP_TRIGGER;

void set_check(int menu_bar, int item, bool checked) {
  (void)ui::set_menu_bar_attr(menu_bar, item, ui::kMenuChecked, checked ? 1 : 0);
}

// Applies the value the active module's set holds for `id` to every module in use.
void apply_to_all(int16_t id) {
  (void)set_module_parameter(act_mod, id, read_parameter(mod_par[act_mod], id));
}

}  // namespace

int common_settings_color() {
  return common_settings != 0 ? kColorCommonSettings : kColorIndividualSettings;
}

void ComSetCallback(int menu_bar, int menu_item, void* /*callback_data*/, int /*panel*/) {
  // The table entry is changed before the label loop below goes through com_ctrls, so with
  // long_serdac set the loop colours control 69 for MP_SYN_FD.
  if (long_serdac != 0) com_ctrls[MP_SYN_FD] = kSyncDividerCtrlLongSerdac;
  parameter_value v{};
  switch (menu_item) {
    case MEASBAR_MODULES_SYNCHRONIZE:
      synchronize_parameters();
      return;
    case MEASBAR_MODULES_COMMON:
      common_settings = 1;
      v.i = 1;
      (void)set_parameter(prog_params, PR_PDEV, v);
      set_check(menu_bar, MEASBAR_MODULES_COMMON, true);
      set_check(menu_bar, MEASBAR_MODULES_INDIVIDUAL, false);
      break;
    case MEASBAR_MODULES_INDIVIDUAL:
      common_settings = 0;
      v.i = 0;
      (void)set_parameter(prog_params, PR_PDEV, v);
      set_check(menu_bar, MEASBAR_MODULES_COMMON, false);
      set_check(menu_bar, MEASBAR_MODULES_INDIVIDUAL, true);
      break;
    default:
      return;
  }
  const int color = common_settings_color();
  // The policy is already stored at this point, so a panel without a positive handle is passed
  // over without losing it.
  if (spar_panel > 0 && evt_module == 0) {
    PanelWriter(spar_panel).value(kSparCommonSwitch, common_settings != 0 ? 1 : 0);
    PanelWriter(spar_panel).attr(kSparCommonSwitch, ui::kAttrTextColor, color);
    for (int i = 0; i < kNoOfComCtrls; ++i) {
      const int c = i == kTriggerEntry && trig_master >= 0 ? kColorCommonSettings : color;
      // The XY gain's entry names a control that not every layout of the panel carries.
      if (ui::ctrl_exists(spar_panel, com_ctrls[i]))
        PanelWriter(spar_panel).attr(com_ctrls[i], ui::kAttrLabelColor, c);
    }
  }
  if (sel_panel > 0) PanelWriter(sel_panel).value(SEL_MOD_COMMON, common_settings != 0 ? 1 : 0);
}

void synchronize_parameters() {
  const int32_t kept = common_settings;
  // The copy runs under the common policy whatever the operator chose. Both exits must put kept
  // back, or a one-time copy would change the policy for good.
  common_settings = 1;
  // The order matters: the slot is range-checked before it indexes mod_par.
  if (evt_module != 0 || act_mod < 0 || act_mod >= kModuleSlots || mod_par[act_mod] == nullptr) {
    if (evt_module != 0) synchronize_evt_parameters();
    common_settings = kept;
    return;
  }
  for (int16_t id = MP_CFD_LL; id <= MP_TRIGGER; ++id) apply_to_all(id);
  parameter_value trigger = read_parameter(mod_par[act_mod], MP_TRIGGER);
  // Keeps the low 12 bits alone, so 0x2005 is stored as 0x005.
  if (master_trig_possible != 0) trigger.i &= 0xFFF;
  (void)set_parameter(syst_params, SP_TRIGGER, trigger);
  apply_to_all(MP_TAC_OF);
  common_settings = kept;
}

void synchronize_evt_parameters() {}

}  // namespace tpxm
