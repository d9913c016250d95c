// The scan-controller library's INI file: start-up in simulation over any file, then the
// module records and box bytes it left, which the parameter limits must hold.
#include <cstdint>
#include <cstdlib>

#include "app/scanner/confocal_box.h"
#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_library.h"
#include "app/scanner/scan_controller_params.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  tpxm::rsx_library_reset();
  tpxm::RSX_force_mode(tpxm::kRsxSimulation);
  if (tpxm::RSX_init(in.path()) >= 0) {
    for (int16_t m = 0; m < tpxm::kRsxModules; ++m) {
      tpxm::RSXdata d{};
      if (tpxm::RSX_get_parameters(m, &d) != 0) continue;
      // the limits hold whatever the file asked for
      if (d.frame_size < 4 || d.frame_size > 11 || d.frame_counter == 0 || d.scan_polar > 7) std::abort();
      if (!(d.zoom_factor >= 1.0f) || !(d.offset_x >= -100.0f && d.offset_x <= 100.0f)) std::abort();
      tpxm::CFXdata box{};
      (void)tpxm::CFX_get_parameters(m, 0, &box);
      if ((box.ctrl1 & tpxm::kCfxCtrl1Always) == 0) std::abort();
    }
  }
  tpxm::rsx_cleanup();
  tpxm::rsx_library_reset();
  return 0;
}
