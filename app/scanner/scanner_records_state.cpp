// The scanner and external-device records.
#include "app/scanner/scanner_records.h"

namespace tpxm {

rsx_par RSXpar{};
ext_dev_data ExtDev_data{};
int scan_panel = 0;

void scanner_records_reset() {
  RSXpar = rsx_par{};
  ExtDev_data = ext_dev_data{};
  scan_panel = 0;
}

}  // namespace tpxm
