// Stand-in until the microscope focus link lands. The real one moves the focus drive; this
// one behaves as without a connected focus: the position is remembered, result -1.
#include <cstring>

#include "app/scanner/microscope_focus.h"

namespace tpxm {

int axio_set_pos(double position) {
  std::strcpy(net_err_msg, "Device not connected");
  mtb_err_msg[0] = '\0';
  axio_link.remembered_pos = position;
  return kAxioNotConnected;
}

}  // namespace tpxm
