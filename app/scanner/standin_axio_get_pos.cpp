// Stand-in until the microscope focus link lands. The real one reads the focus position; this
// one behaves as without a connected focus: the remembered position, result -1.
#include <cstring>

#include "app/scanner/microscope_focus.h"

namespace tpxm {

int axio_get_pos(double* position) {
  std::strcpy(net_err_msg, "Device not connected");
  mtb_err_msg[0] = '\0';
  if (position != nullptr) *position = axio_link.remembered_pos;
  return kAxioNotConnected;
}

}  // namespace tpxm
