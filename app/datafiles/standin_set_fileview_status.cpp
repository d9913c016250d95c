// Stand-in: the real one steps the file-view slide show; this one only ends it (state 0) or
// keeps the state asked for.
#include "app/datafiles/file_view_state.h"

namespace tpxm {

void set_fileview_status(int state) {
  fileview_status = state;
  if (state == 0) fileview_in_progress = 0;
}

}  // namespace tpxm
