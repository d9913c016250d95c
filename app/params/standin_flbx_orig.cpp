// Stand-in: the SP_FLB_Y and SP_FLB_X cases keep the requested flyback here.
#include "app/params/setter_cases_scan.h"

namespace tpxm {

int32_t flby_orig = 0, flbx_orig = 0;

}  // namespace tpxm
