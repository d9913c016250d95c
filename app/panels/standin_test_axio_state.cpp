// Stand-in until the microscope focus panel lands. The real one polls the focus drive and
// shows its state; this one has no drive to poll: never busy.
#include "app/panels/parameter_panels.h"

namespace tpxm {

int test_axio_state() { return 0; }

}  // namespace tpxm
