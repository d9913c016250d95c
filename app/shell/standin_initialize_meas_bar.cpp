// Stand-in: the real one sets the main menu bar's items for the state and the modules.
#include "app/shell/main_menu_bar.h"

namespace tpxm {

void initialize_meas_bar(int) {}

}  // namespace tpxm
