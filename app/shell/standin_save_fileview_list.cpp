// Stand-in. The real one writes the file view's list of files into the registry; this one writes
// nothing.
#include "app/shell/main_window_calls.h"

namespace tpxm {

void save_fileview_list() {}

}  // namespace tpxm
