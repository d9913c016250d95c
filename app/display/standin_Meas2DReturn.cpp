// Stand-in. The real one also redraws the main window's traces and re-initialises the menu
// bar; this one shows the main panel again and hides the 2D display window.
#include "app/display/display_2d_entry.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"

namespace tpxm {

void Meas2DReturn(int) {
  if (meas_panel > 0) (void)plat::ui::display_panel(meas_panel);
  meas_visible = 1;
  if (disp2d_panel > 0) (void)plat::ui::hide_panel(disp2d_panel);
  d2d_visible = 0;
}

}  // namespace tpxm
