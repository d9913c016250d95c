// Stand-in. The real one also restores the 3D window's display points and re-initialises it;
// this one ends the section, shows the 3D window and hides the 2D display window.
#include "app/datadisplay/data_panels.h"
#include "app/datadisplay/display_mode.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"

namespace tpxm {

void Disp3DReturn() {
  section = 0;
  if (dd3_panel > 0) (void)plat::ui::display_panel(dd3_panel);
  if (disp2d_panel > 0) (void)plat::ui::hide_panel(disp2d_panel);
  d2d_visible = 0;
}

}  // namespace tpxm
