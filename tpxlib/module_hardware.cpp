// The hardware side of the module library in a build without a PCI access layer: no module is
// found, a bridge cannot be opened, and parameters are stored as given.
#include "tpxlib/module_hardware.h"

#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {

void find_tpx_modules() {
  const TPXModInfo empty{kNoModule, -1, -1, 0, -1, 0};
  for (int n = 0; n < kMaxModules; ++n) {
    tpx_mod[n] = orig_tpx_mod[n] = orig_hard_tpx_mod[n] = empty;
    cardNum[n] = 0;
    FPGA_ver[n] = 0;
    mod_hver[n] = add_on_hver[n] = 0;
    module_serial[n].clear();
    bus_list[n] = 0;
  }
  bus_count = 0;
  modules_found = hard_modules_found = 0;
}

int16_t open_module_bridge(int16_t) {
  set_driver_msg("no PCI access layer in this build");
  return kErrDriver;
}

int16_t init_module_hardware(int16_t) { return kErrNotAvailable; }

void release_module_hardware(int16_t) {}

uint16_t read_version_register(int16_t) { return 0; }

float limit_parameter(int16_t, int16_t, float value, int16_t* rc) {
  *rc = kOk;
  return value;
}

int16_t write_parameter_to_hardware(int16_t, int16_t) { return kOk; }

int16_t configure_module_memory(int16_t) { return kOk; }

}  // namespace tpx
