// The scanner record and the external devices' record as the setup stores them whole, and the
// scanner panel's handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/app_settings.h"

namespace tpxm {

#pragma pack(push, 1)
// The scanner settings (84 bytes).
struct alignas(4) rsx_par {
  int16_t active;        // 0: the scanner is in use
  uint8_t unused2[2];
  int32_t flags;         // 4
  uint8_t unused8[4];
  int16_t options;       // 12
  uint8_t unused14[16];
  float values[5];       // 30, 34, 38, 42, 46
  int16_t mode;          // 50
  uint8_t unused52[12];
  qd::pnl_attr wattr;    // 64: the scanner panel's geometry
};

// The external devices' settings (174 bytes): the microscope focus from byte 32, the panels of
// the focus and of the external delay device.
struct ext_dev_data {
  uint8_t unused0[32];
  int16_t axio_used;     // 32: the focus drive is used
  double axio_start;     // 34: start position
  double axio_step;      // 42: step
  double axio_pos;       // 50: current position
  uint8_t unused58[18];
  qd::pnl_attr axio_wattr;   // 76: the focus panel's geometry
  uint8_t unused96[46];
  qd::pnl_attr sdel_wattr;   // 142: the delay device panel's geometry
  uint8_t unused162[12];
};
#pragma pack(pop)
static_assert(sizeof(rsx_par) == 84 && offsetof(rsx_par, values) == 30 &&
              offsetof(rsx_par, mode) == 50 && offsetof(rsx_par, wattr) == 64);
static_assert(sizeof(ext_dev_data) == 174 && offsetof(ext_dev_data, axio_wattr) == 76 &&
              offsetof(ext_dev_data, sdel_wattr) == 142);

extern rsx_par RSXpar;
extern ext_dev_data ExtDev_data;
extern int scan_panel;  // the scanner panel, below 1 when not loaded

// Back to cleared records, no scanner panel.
void scanner_records_reset();

}  // namespace tpxm
