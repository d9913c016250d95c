// The scanner and external-device records as the operation mode reads them: the scanner
// record with its active flag, the counts of scan controllers and preview, the external
// devices' settings with the microscope-focus use flag, and the scan-history update.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

#pragma pack(push, 1)
// The scanner record (84 bytes, stored whole with the setup).
struct RSXparams {
  int16_t active;  // the scanner is in use
  uint8_t rest[82];
};
// The external devices' settings (174 bytes, stored whole with the setup).
struct ExtDevParams {
  uint8_t head[32];
  int16_t focus_used;  // the microscope focus is in use
  double focus_start, focus_step, focus_pos;
  uint8_t rest[116];
};
#pragma pack(pop)
static_assert(sizeof(RSXparams) == 84 && sizeof(ExtDevParams) == 174 &&
              offsetof(ExtDevParams, focus_used) == 32);

extern RSXparams RSXpar;
extern ExtDevParams ExtDev_data;
extern int32_t no_of_active_rsx;  // scan controllers in use
extern int32_t rsx_preview;       // the scanner preview runs
extern int32_t was_scan_measure;  // below 0: the scan history is emptied on its next update

// Empties the scanner's list of recent settings when was_scan_measure is below 0, then puts
// the current settings at its head when they differ from the newest entry. Result unused.
int update_scan_history();

// All records cleared, no scanner in use.
void scanner_records_reset();

}  // namespace tpxm
