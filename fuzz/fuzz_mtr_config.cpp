// The step-motor controller's configuration file: start-up from it, then a few moves of each
// motor it configures.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "mtr/mtr_capi.h"
#include "mtr/mtr_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  mtr::library_reset();
  if (MTR_init(in.path()) == 0) {
    MTRdata d{};
    (void)MTR_get_parameters(&d);
    for (int16_t m = 0; m < MTR_MOTORS; ++m) {
      float pos = d.device[0].min;
      (void)MTR_calibrate(m, &pos);
      (void)MTR_set_position(m, d.device[1].max);
      (void)MTR_step_to_limit(m, m);
      // a bounded number of polls: moves may be long
      for (int n = 0; n < 4096 && MTR_test_if_stepping(m, &pos) == 1; ++n) {
      }
      (void)MTR_cancel_stepping(m, &pos);
      (void)MTR_step_off_limit(m, m);
      (void)MTR_activate_motor(m, 0);
    }
  }
  mtr_cleanup();
  mtr::library_reset();
  return 0;
}
