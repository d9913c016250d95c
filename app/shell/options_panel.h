// The options that change the main panel and the column separator of the text exports.
#pragma once

namespace tpxm {

// Shows (1) or hides (0) one parameter group of the main panel: group 1 TAC, 2 CFD, 4 SYNC;
// any other group does nothing.
void show_main_panel_group(int show, int group);

}  // namespace tpxm
