// Stand-in. The real one handles the controls of the 2D data window (its return control goes
// back to the main window); this one does nothing.
#include "app/datadisplay/data_panels.h"

namespace tpxm {

int Disp2DControlCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
