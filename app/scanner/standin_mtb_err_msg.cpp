// Stand-in until the microscope focus link lands: the microscope interface's last exception
// message.
#include "app/scanner/microscope_focus.h"

namespace tpxm {

char mtb_err_msg[kAxioErrMsgLength]{};

}  // namespace tpxm
