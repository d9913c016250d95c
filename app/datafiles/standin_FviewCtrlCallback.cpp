// Stand-in. The real one handles the file-view panel's controls and steps the slide show on the
// load action's report; this one ignores every event.
#include "app/datafiles/file_view_panel.h"

namespace tpxm {

int FviewCtrlCallback(int, int, int, void*, int, int) { return 0; }

}  // namespace tpxm
