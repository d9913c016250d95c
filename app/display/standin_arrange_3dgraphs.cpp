// Stand-in. The real one tiles or cascades the open graph windows; this one leaves them where
// they are.
#include "app/display/trace_display.h"

namespace tpxm {

void arrange_3dgraphs(int, int) {}

}  // namespace tpxm
