// Stand-in: the front-end setter case of SP_OFFSET keeps the EVT memory fill value.
#include "app/params/setter_cases_front_end.h"

namespace tpxm {
uint32_t evt_offset_value = 0;
}  // namespace tpxm
