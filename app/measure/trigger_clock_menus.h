// The trigger-master and master-clock menus of the main menu bar: which module triggers the
// others, and whether the active module runs on the master clock. Each menu is a group of
// exclusive checked items under a title item that names the current choice.
#pragma once

#include <array>

namespace tpxm {

// Trigger menu item of modules 0..3; item 43 stands for no master, item 41 is the title.
extern std::array<int, 4> trig_menu_item;

// Menu callback of the trigger menu's items: moves the check mark, sets or clears both master
// bits (0x3000) of MP_TRIGGER on the new master (on the old one when the master is removed) and
// stores its low 12 bits as SP_TRIGGER. Choosing the current choice again changes nothing.
void TrigSetCallback(int menu_bar, int menu_item, void* callback_data, int panel);
// Titles the trigger menu "Trigger Master %s" with the name of the chosen item.
void show_trig_master();

// Menu callback of the clock menu's items 51 (own clock) and 52 (master clock): applies bit 0
// of SP_MST_CLK through the system-parameter setter. While another application controls the
// master clock only a warning is shown.
void ClockSetCallback(int menu_bar, int menu_item, void* callback_data, int panel);
// Titles the clock menu "Master Clock %s" with the name of the item that bit 0 of SP_MST_CLK
// selects.
void show_master_clock();

// Back to the state after load.
void trigger_clock_menus_reset();

}  // namespace tpxm
