// Stand-in. The histogram display keeps the kind whose maximum it collects; until then a plain global.
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

int32_t calculate_ymax = 0;

}  // namespace tpxm
