// The link to the microscope focus drive.
#pragma once

namespace tpxm {

// Starts moving the microscope focus (Z) to `position` (micrometres). 0, or a negative error;
// without a connected focus the position is kept as the current one (ExtDev_data) and -1
// returned.
int axio_set_pos(double position);

}  // namespace tpxm
