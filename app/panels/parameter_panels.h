// Refilling the system-parameter and microscope-focus panels from the current parameters, and
// the poll of the microscope focus drive.
#pragma once

namespace tpxm {

void init_spar_panel(int mode);
void init_axio_panel(int what);
// Polls the microscope focus drive (keeping the focus position in ExtDev_data current) and
// shows its state: 1 while the drive is busy and on no limit, else 0.
int test_axio_state();

}  // namespace tpxm
