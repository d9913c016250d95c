// Stand-in until the microscope focus link lands: the text of the link's last failure.
#include "app/scanner/microscope_focus.h"

namespace tpxm {

char net_err_msg[kAxioErrMsgLength]{};

}  // namespace tpxm
