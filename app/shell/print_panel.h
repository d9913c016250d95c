// The print panel: the menu command that opens it, its controls, the print note (the
// print-information panel, or a copy of its text box on a chosen panel) and the panel selection.
#pragma once

#include <vector>

#include "common/panel_utils.h"

namespace tpxm {

// Menu command: loads the print panel once, fills and shows it.
void InitPrintCallback(int menubar, int item, void* data, int panel);
// Fills the print panel's controls from the selection, the parameters and print_attr.
void init_print_panel();
// Shows or hides the note and its copy as print_info, the mode and the selection ask.
void update_print_note();

int PrintCallback(int panel, int control, int event, void* data, int e1, int e2);
int PrintCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);
int PinfoCallback(int panel, int control, int event, void* data, int e1, int e2);
int PinfoRetCallback(int panel, int control, int event, void* data, int e1, int e2);
int PinfoCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

// Runs the panel selection on `popup` until its Done button: entry 0 is `window`, then the
// panels of `list`. Afterwards *sel_panel is the first ticked panel (0 none) and `sel_list`
// holds the further ticked panels when that is the window. 0, or an error with nothing
// changed (also when no operator can end the selection).
int MakePanelSelection(int window, int popup, int* sel_panel,
                       std::vector<qd::visible_panel_item>* list,
                       std::vector<qd::visible_panel_item>* sel_list);

void register_print_panel_callbacks();

}  // namespace tpxm
