// Stand-in. The real one reads Lumora's paths from the registry and sets lumora_installed;
// this one leaves Lumora not installed.
#include "app/shell/tauvis_link.h"

namespace tpxm {

void init_lumora_paths() { lumora_installed = 0; }

}  // namespace tpxm
