// The size of the page-memory copies, apart from the page memory itself: the link server checks
// received parts against it without taking the page memory's code along.
#include "app/measure/page_memory.h"

namespace tpxm {

int32_t tpx_buf_size = 0;

}  // namespace tpxm
