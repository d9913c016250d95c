// The file view's slide show as the rest of the program sees it.
#include "app/datafiles/file_view_state.h"

namespace tpxm {

int fileview_in_progress = 0;
int fileview_status = 0;
double FviewBeginTime = 0.0;
int fview_partial_setup = 0;

}  // namespace tpxm
