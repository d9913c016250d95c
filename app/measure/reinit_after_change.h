// The rebuild after many parameters changed at once (a setup or data file loaded, a stored
// block's parameters taken, data taken over from the data server, the scanner preview): every
// window, panel, trace and histogram that depends on the parameters, in one fixed order.
#pragma once

namespace tpxm {

// Rebuilds the displays for the display the caller shows: `kind` 0 the main window, 1 the
// separate 2D display panel, 2 the separate 3D display panel. Call it after the parameters have
// been applied. User-interface thread only.
void changed_para_action(int kind);

}  // namespace tpxm
