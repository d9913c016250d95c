// Scan timing: how long one scan frame and the scanner's flyback last when the module itself
// drives the scan. The state machine paces simulated scans with them, the flyback wait and the
// status line read them.
#pragma once

namespace tpxm {

extern float scan_time;     // seconds of one frame (of one collection without a module scan)
extern float flyback_time;  // seconds of the frame flyback of a module-driven scan

// In the module-driven scan modes (scan module, meas_mode 10 or more, scan_mode set, no photon
// stream): scan_time and flyback_time from col_time, the scan size, the flyback pixels and
// lines and the line divider (mode 11 never divides). Otherwise scan_time = col_time and
// flyback_time stays.
void calc_scan_time();

// Back to the state after load.
void scan_time_reset();

}  // namespace tpxm
