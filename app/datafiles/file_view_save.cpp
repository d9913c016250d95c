// The file view's list at the storing of the application attributes: kept apart so that a
// program without the file view can supply its own.
#include "app/datafiles/file_view_internal.h"
#include "app/shell/main_window_calls.h"

namespace tpxm {

void save_fileview_list() {
  using file_view_detail::g_fv;
  if (fview_panel <= 0 || g_fv.file_count == 0 || g_fv.default_list.empty()) return;
  (void)write_fileview_list(g_fv.default_list.c_str());
}

}  // namespace tpxm
