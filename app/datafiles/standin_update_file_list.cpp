// Stand-in. The real one fills the file view's list; without a file-view panel there is no
// list to fill.
#include "app/datafiles/file_view_commands.h"

namespace tpxm {

void update_file_list(int, const std::vector<std::string>&) {}

}  // namespace tpxm
