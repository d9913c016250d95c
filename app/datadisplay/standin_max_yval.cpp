// Stand-in. The histogram display keeps the Y maxima; until it lands a plain table.
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

std::array<double, 8> max_yval{};

}  // namespace tpxm
