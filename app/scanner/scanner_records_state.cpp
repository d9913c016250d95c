// The scanner and external-device records.
#include "app/scanner/scanner_records.h"

namespace tpxm {

// Zero-initialised scanner and device state shared across the program, with a reset that returns
// it to the same cleared values.
RSXparams RSXpar{};
ExtDevParams ExtDev_data{};
int32_t no_of_active_rsx = 0;
int32_t rsx_preview = 0;
int32_t was_scan_measure = 0;
int scan_panel = 0;

void scanner_records_reset() {
  RSXpar = RSXparams{};
  ExtDev_data = ExtDevParams{};
  no_of_active_rsx = rsx_preview = was_scan_measure = 0;
  // The handle is just forgotten; no panel is discarded here.
  scan_panel = 0;
}

}  // namespace tpxm
