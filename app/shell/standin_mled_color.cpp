// Stand-in: the real one belongs to the status line's LED handling.
#include "app/shell/status_line.h"

namespace tpxm {

std::array<int, 4> mled_color{};

}  // namespace tpxm
