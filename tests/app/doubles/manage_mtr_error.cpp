// Double of the step-motor error popup: records the code; the operator never forces the use.
#include "app/scanner/step_device.h"
#include "tests/app/doubles/setter_doubles.h"

namespace tpxm {
int manage_mtr_error(int16_t code) {
  tpxm_test::setter_doubles.mtr_errors.push_back(code);
  return 0;
}
}  // namespace tpxm
