// Stand-in until the microscope focus link lands: its reset clears what the stand-ins keep,
// the failure texts and the remembered position.
#include "app/scanner/microscope_focus.h"

#include <algorithm>
#include <iterator>

namespace tpxm {

void microscope_focus_reset() {
  std::fill(std::begin(net_err_msg), std::end(net_err_msg), '\0');
  std::fill(std::begin(mtb_err_msg), std::end(mtb_err_msg), '\0');
  axio_link = axio_link_state{};
}

}  // namespace tpxm
