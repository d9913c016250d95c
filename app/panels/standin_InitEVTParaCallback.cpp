// Stand-in. The real one opens the EVT parameters panel; this one opens nothing.
#include "app/panels/evtpara_panel.h"

namespace tpxm {

int InitEVTParaCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
