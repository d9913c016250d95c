// Stand-in: the front-end setter case of SP_OFFSET keeps the TPX memory fill value.
#include "app/params/setter_cases_front_end.h"

namespace tpxm {
uint16_t offset_value = 0;
}  // namespace tpxm
