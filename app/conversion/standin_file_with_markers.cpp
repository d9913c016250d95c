// Stand-in. The conversion notes whether the photon file carries markers; until then it does not.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int16_t file_with_markers = 0;

}  // namespace tpxm
