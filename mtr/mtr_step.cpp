// The two library functions whose build differs in the acquisition program: the start of a
// relative move (polls per simulated step) and the reset of the globals (sharing the driver).
#include "common/pci_bridge.h"
#include "mtr/build_variant.h"
#include "mtr/mtr_errors.h"
#include "mtr/mtr_internal.h"
#include "mtr/mtr_library.h"

using namespace mtr;

extern "C" {

int16_t MTR_step(int16_t mot_no, int32_t steps) {
  sim::Motor* m = nullptr;
  if (const int16_t rc = motor_for_call(mot_no, &m); rc != kOk) return fail(rc);
  if (m->moving) return fail(kErrStepping);
  if (!m->active) return fail(kErrMotorOff);
  const int64_t target = stop_at_switches(mot_no, m->count, steps);
  sim::start(m, target - m->count, kSimPollsPerStep);
  refresh(mot_no);
  return kOk;
}

void mtr_reset_globals(void) {
  mtr_error = 0;
  mtr_module_type = -1;
  mtr_pci_modules = 0;
  // The program shares the driver handle that the module library opened before.
  if (!kProgramBuild || qd::qd_hWD == 0 || qd::qd_hWD == -1) (void)qd::RegisterWinDriver();
}

}  // extern "C"
