// Common and individual settings of the per-module parameters: the menu items that choose the
// policy (and show it on the system-parameter and module-selection panels), and the one-time
// copy of the active module's front-end values to every module in use.
#pragma once

namespace tpxm {

// Label colours of the per-module controls: black with common settings, white without.
inline constexpr int kColorCommonSettings = 0x000000;
inline constexpr int kColorIndividualSettings = 0xFFFFFF;

// The colour that marks the current policy (common_settings non-zero: common).
int common_settings_color();

// Menu callback of the main menu bar's items 38 (common settings), 39 (individual settings)
// and 40 (synchronise); also called directly with the bar and an item to show the policy.
// 38 and 39 set common_settings and PR_PDEV, move the check mark and colour the system-parameter
// panel's per-module labels (the trigger label stays black while a trigger master is set) and
// its switch; the module-selection panel's switch follows. Another item changes nothing.
void ComSetCallback(int menu_bar, int menu_item, void* callback_data, int panel);

// Applies the active module's parameters MP_CFD_LL .. MP_TAC_OF to every module in use (XY gain
// and the channel words stay per module) and stores the trigger word, without the master bits
// when a trigger master is possible, as SP_TRIGGER. common_settings is as before afterwards.
// EVT modules are left as they are.
void synchronize_parameters();
// The synchronisation of EVT modules: their parameters are not synchronised.
void synchronize_evt_parameters();

}  // namespace tpxm
