// Stand-in until the microscope focus link lands. The real one closes the microscope
// connection; this one has none to close.
#include "app/scanner/microscope_focus.h"

namespace tpxm {

void axio_disconnect() {}

}  // namespace tpxm
