// The module settings written to a module-library INI file: the "SINI" panel with its name
// entry, recent-files ring, browse, Save and Close buttons. User-interface thread only.
#pragma once

#include <string>

namespace tpxm {

extern int sini_panel;          // 0 until first loaded, then kept for the program's lifetime
extern std::string sini_dir;    // directory offered for bare names and the file dialog
extern std::string sini_name;   // the INI file name shown in the entry

// Menu command: opens the panel as a modal popup (loading it the first time).
void InitSaveIniCallback(int menubar, int item, void* data, int panel);
// The panel's controls; commits only.
int SaveIniCallback(int panel, int control, int event, void* data, int e1, int e2);
void register_save_ini_callbacks();

// Completes a name typed or chosen: a bare name goes into `sini_dir`, a name without extension
// gets ".ini"; the case is kept. Returns the completed name.
std::string complete_ini_name(const std::string& name);

// Forgets the panel handle and the names.
void save_ini_reset();

}  // namespace tpxm
