// The macro-time clock selectors of the parameter panels.
#pragma once

namespace tpxm {

// Control callback of every macro-time clock selector: sets SP_MTCLK, mirrors it on the other
// panels and recomputes the MCS-TA bin width and time range shown. Returns 0.
int MTCtrlCallback(int panel, int control, int event, void* data, int e1, int e2);

}  // namespace tpxm
