// The file view's slide show as the rest of the program sees it.
#pragma once

namespace tpxm {

extern int fileview_in_progress;  // 1 while a file-view slide show runs

}  // namespace tpxm
