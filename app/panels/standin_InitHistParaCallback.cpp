// Stand-in. The real one opens the histogram parameters panel; this one opens nothing.
#include "app/panels/histpara_controls.h"

namespace tpxm {

int InitHistParaCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
