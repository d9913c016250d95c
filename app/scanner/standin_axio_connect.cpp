// Stand-in until the microscope focus link lands. The real one connects to the microscope
// interface; on this machine there is none, so this one reports the missing interface.
#include "app/scanner/microscope_focus.h"

namespace tpxm {

int axio_connect() {
  net_err_msg[0] = '\0';
  mtb_err_msg[0] = '\0';
  return kAxioNoInterface;
}

}  // namespace tpxm
