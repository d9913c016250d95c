// Stand-in. The conversion notes the photon file's version; until then 0.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int16_t conv_file_version = 0;

}  // namespace tpxm
