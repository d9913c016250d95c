// What every panel callback of the program follows: the floating style of the program's panels
// while another application has the focus, the print clean-up of a closing panel, the focus
// note a file dialog leaves, and whether panels open with their default geometry.
#pragma once

namespace tpxm {

extern int app_lost_focus;   // 1 after the program lost the focus to another application
extern int AfterFileSelect;  // the panel whose next focus event follows a file dialog, 0 none
extern int default_size;     // 1: panels open with the geometry of their panel file

// Sets the floating style of the program's floating panels (0 never; -50 back to their own).
void set_wind_float_style(int style);
// Releases what printing kept for `panel` before it closes.
void print_cleanup(int panel);

// Back to the state after load.
void panel_conventions_reset();

}  // namespace tpxm
