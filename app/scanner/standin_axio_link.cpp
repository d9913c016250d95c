// Stand-in until the microscope focus link lands. The real link state also holds the
// interface's handles; this one only the remembered position.
#include "app/scanner/microscope_focus.h"

namespace tpxm {

axio_link_state axio_link{};

}  // namespace tpxm
