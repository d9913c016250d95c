// Stand-in. The real one opens the file-view panel; this one does nothing.
#include "app/datafiles/file_view_commands.h"

namespace tpxm {

void InitFileViewCallback(int, int, void*, int) {}

}  // namespace tpxm
