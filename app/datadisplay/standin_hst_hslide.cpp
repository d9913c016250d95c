// Stand-in. The histogram windows own their slides; until they land plain records.
#include "app/datadisplay/histogram_windows.h"

namespace tpxm {

std::array<ext_slide, kNoOfHistWindows> hst_hslide{};

}  // namespace tpxm
