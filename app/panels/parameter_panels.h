// Refilling the system-parameter and microscope-focus panels from the current parameters.
#pragma once

namespace tpxm {

void init_spar_panel(int mode);
void init_axio_panel(int what);

}  // namespace tpxm
