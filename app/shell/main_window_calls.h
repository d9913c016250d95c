// Calls of the main window's frame that the panel lifecycle makes: the panels' titles, the
// Exit command, the column separator of the options and the file view's list.
#pragma once

#include "app/shell/main_menu_bar.h"

namespace tpxm {

// Titles the panel "%s %s%s": module type text, "Simulation - " in simulation mode, `title`.
void set_panel_title(int panel, const char* title, int keep_prefix);
// The Exit command of the menu bars, as chosen from `panel`.
void ExitCallback(int menubar, int item, void* data, int panel);
// Rebuilds ascii_separator from the separator fields of AppAttr.
void build_ascii_separator();
// Writes the file view's list of files into the registry.
void save_fileview_list();


}  // namespace tpxm
