// The file view's slide show as the rest of the program sees it.
#pragma once

namespace tpxm {

extern int fileview_in_progress;  // 1 while a file-view slide show runs
extern int fileview_status;       // its step: 0 idle, 1 the next file is due, 2 it is being
                                  // loaded, 3 its display time runs, 4 waiting for the operator
extern double FviewBeginTime;     // QDTimer time at which the current file's display time began
// 1: files loaded by the slide show apply only the reduced system-parameter part of their setup.
extern int fview_partial_setup;

// One step of the slide show: 0 ends it (panels and menus restored), 1 moves to the next file
// (or ends the show at the end of the list without repeat), 2 loads the current one. Other
// values do nothing.
void set_fileview_status(int state);
// The main timer's share of a running show: the due file is loaded, and once the display time
// (AppAttr.fview_delay, on QDTimer) has passed the show moves on.
void fileview_tick();

}  // namespace tpxm
