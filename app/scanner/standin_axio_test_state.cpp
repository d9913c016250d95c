// Stand-in until the microscope focus link lands. The real one asks the drive whether it is
// busy or on a limit; this one behaves as without a connected focus: neither, result -1.
#include <cstring>

#include "app/scanner/microscope_focus.h"

namespace tpxm {

int axio_test_state(int32_t* busy, int32_t* limit) {
  std::strcpy(net_err_msg, "Device not connected");
  mtb_err_msg[0] = '\0';
  if (busy != nullptr) *busy = 0;
  if (limit != nullptr) *limit = 0;
  return kAxioNotConnected;
}

}  // namespace tpxm
