// The file-view panel: a list of data files that a slide show loads one after the other.
#pragma once

#include "app/shell/panel_handles.h"  // fview_panel: the panel's handle, 0 while not loaded

namespace tpxm {

// Event the load action sends to FviewCtrlCallback (control 0) when a file-view load ended;
// e1 carries was_cmd_load_file.
inline constexpr int kEventFviewLoadEnded = 1002;
// The panel's controls and the load action's report.
int FviewCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

}  // namespace tpxm
