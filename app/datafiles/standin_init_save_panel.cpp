// Stand-in. The real one refills the save panel from the current parameters; this one does nothing.
#include "app/datafiles/data_file_state.h"

namespace tpxm {

void init_save_panel() {}

}  // namespace tpxm
