// What the system-parameter and adjust panels share with the rest of the program.
#include "app/panels/parameter_panels.h"

#include "app/panels/histpara_controls.h"

namespace tpxm {

namespace {
// The divider's control is 70; modules with the long serial DAC use 69 (set once they are seen).
constexpr std::array<int, kNoOfComCtrls> kComCtrls = {40, 41, 42, 43, 68, 70, 72,
                                                      71, 64, 65, 30, 63, 73};
}  // namespace

std::array<int, kNoOfComCtrls> com_ctrls = kComCtrls;
int apar_visible = 0;
TPX_EEP_Data eep{};
int32_t axio_busy = 0;

void parameter_panels_reset() {
  com_ctrls = kComCtrls;
  apar_visible = 0;
  eep = TPX_EEP_Data{};
  axio_busy = 0;
}

}  // namespace tpxm
