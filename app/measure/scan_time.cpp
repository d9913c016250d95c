// Scan timing of module-driven scans.
#include "app/measure/scan_time.h"

#include <cstdint>

#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_setter.h"

namespace tpxm {

float scan_time = 0.0f;
float flyback_time = 0.0f;

void calc_scan_time() {
  if (scan_module == 0 || meas_mode < kModeScanSyncOut || scan_mode == 0 || fifo_mode != 0) {
    scan_time = col_time;
    return;
  }
  const int64_t flb_x = read_parameter(syst_params, SP_FLB_X).i;
  const int64_t flb_y = read_parameter(syst_params, SP_FLB_Y).i;
  const int ldiv = read_parameter(syst_params, SP_LDIV).i;
  // The mask keeps the exponent within 0 to 7, so the factor runs from 1 to 128; an ldiv of 3
  // gives 8.
  const double line =
      meas_mode == kModeScanXyOut ? 1.0 : static_cast<double>(int64_t{1} << (ldiv & 7));
  // 64-bit products: a 65536 x 65536 scan has 2^32 pixel periods
  const int64_t sx = scan_x, sy = scan_y;
  // Line flyback falls only between lines, hence sy - 1: 256 x 256 with flb_x 10 gives 65536 +
  // 2550 = 68086 periods.
  const int64_t periods = sx * sy + (sy - 1) * flb_x;
  // Each flyback line costs a full line with its own flyback, plus one last flb_x: with flb_y 2,
  // 266 * 2 + 10 = 542.
  const int64_t flyback = (sx + flb_x) * flb_y + flb_x;
  scan_time = static_cast<float>(double{col_time} * line * static_cast<double>(periods));
  flyback_time = static_cast<float>(double{col_time} * line * static_cast<double>(flyback));
}

void scan_time_reset() {
  scan_time = 0.0f;
  flyback_time = 0.0f;
}

}  // namespace tpxm
