// The main window of the acquisition program: its panels, menu bars and graph windows, their
// geometry from the last run or the defaults, the event loop, and the discarding of all of it
// when the loop has ended. User-interface thread only.
#pragma once

#include <array>
#include <vector>

#include "common/app_settings.h"
#include "platform/ui/ui.h"

namespace tpxm {

// The program-wide end flag: cleared before the event loop; a link client's "Quit" sets it,
// and the main window then ends its loop.
extern int done;

// The code the program exits with once its shutdown is done: 0, or kExitStartFailed when it
// ran without its windows and the measurement its command line asked for did not start.
inline constexpr int kExitStartFailed = 3;
extern int program_exit_code;

// The start command of the main window's menu bar. A start that the command line asked for
// and that did not start ends a program without windows ("START_FAILED" reported, the exit
// code kExitStartFailed): nobody is there to try again.
void StartCommand(int menu_bar, int menu_item, void* data, int panel);

// Handles of the main window's panels and menu bars, 0 while not loaded.
extern int rate_panel;                  // rate display, a child of the main window
extern int empty_bar;                   // the main window's empty menu bar
extern int disp_bar;                    // the display menu bar
// The separate copies of the graph windows' bar: 2D, 3D, FCS, FIDA, FILDA, MCS-TA, MCS and
// the three moment windows.
extern int disp2d_bar, disp3d_bar, fcs_bar, fida_bar, filda_bar, mt_bar, mcs_bar, m0_bar,
    m1_bar, m2_bar;

// A panel's place and size in pixels.
struct WindowGeometry {
  int top = 0, left = 0, height = 0, width = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// What a window's frame adds around its client area: above it (title bar, menu bar and
// frame), on either side and below it (the frame).
struct WindowFrame {
  int above = 0, side = 0, below = 0;
};

// The main window's geometry on a screen of screen_h x screen_w: the stored geometry (record
// state 1, default_size 0) cut to the screen, unless it lies entirely off every monitor; else
// the panel's own size (`own`, as its file gives it) with its frame centred on the screen. On
// a screen too small for that, the largest size that shows the frame whole, at its top left.
// The contents do not scale with the window, so a smaller default would cut them off.
WindowGeometry main_window_geometry(int screen_h, int screen_w,
                                    const std::vector<plat::ui::Monitor>& monitors,
                                    const qd::panel_settings_record& stored, int default_size,
                                    const WindowGeometry& own, const WindowFrame& frame);

// Whether the main window fills the screen: DI_SIZE, 1 with default_size, 0 on a screen
// narrower than 1000 or lower than 700 pixels (when the size can be read, screen_ok); writes
// DI_SIZE back when it changed.
int choose_full_screen(bool screen_ok, int screen_h, int screen_w);

// Opens the main window with its panels, menu bars and graph windows, runs the event loop
// until it is ended, and discards everything it loaded.
void manage_meas_panel();

// Back to the state after load.
void main_window_reset();

}  // namespace tpxm
