// Stand-in until the microscope focus link lands. The real one moves the focus drive; this
// one behaves as without a connected focus: the position becomes the current one, result -1.
#include "app/scanner/microscope_focus.h"
#include "app/scanner/scanner_records.h"

namespace tpxm {

int axio_set_pos(double position) {
  ExtDev_data.focus_pos = position;
  return -1;
}

}  // namespace tpxm
