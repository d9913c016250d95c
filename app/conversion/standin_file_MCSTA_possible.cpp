// Stand-in. The conversion decides from the photon file whether MCS-TA is possible; until then not.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int16_t file_MCSTA_possible = 0;

}  // namespace tpxm
