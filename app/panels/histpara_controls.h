// The histogram parameters panel's control handling.
#pragma once

namespace tpxm {

// Control callback of the histogram button on the System Parameters panel and on the
// conversion panel: opens the histogram parameters panel on commit. Returns 0, or -1 when a
// panel cannot be loaded.
int InitHistParaCallback(int panel, int control, int event, void* callbackData, int eventData1,
                         int eventData2);

}  // namespace tpxm
