// The file view's slide show as the rest of the program sees it.
#pragma once

namespace tpxm {

extern int fileview_in_progress;  // 1 while a file-view slide show runs
extern int fileview_status;       // its step: 1 next file, 2 load it, 3 wait the interval
extern double FviewBeginTime;     // QDTimer time at which the current file's wait began
// 1: files loaded by the slide show apply only the reduced system-parameter part of their setup.
extern int fview_partial_setup;

// One step of the slide show: 0 ends it (panels and menus restored), 1 moves to the next file,
// 2 loads the current one, 3 starts the wait of the per-file interval.
void set_fileview_status(int state);

}  // namespace tpxm
