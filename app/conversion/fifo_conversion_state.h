// The facts of a photon file and its setup that the FIFO conversion works with: what the setup
// check derives from the setup file and what the time scan finds in the photon file.
#pragma once

#include <cstdint>
#include <vector>

#include "app/measure/settings_defaults.h"

namespace tpxm {

// From the setup check. The FIFO record type is file_fifo_mode (conversion_state.h), 0 when
// the setup gives none that the conversion can read; mt_resolution, file_MCSTA_possible and
// file_with_markers are declared in conversion_panel.h.
extern int32_t file_module_type;   // module type of the setup; 5..8 the old 143, 147, 144, 148
extern int32_t old48bit;           // 1 for the codes 5 and 6: 48-bit records, 1 us clock
extern int32_t file_evt_module;    // the setup comes from an EVT module
extern int32_t file_max_block_no;  // curves a flow conversion may produce on the running module
extern uint32_t conv_ov_base;      // macro-time clocks of one overflow period
extern double ov_time;             // seconds of one overflow period
extern int32_t file_mode;          // SP_MODE of the setup
extern int32_t file_with_reference;
extern float tac_r;                // s
extern float tac_of;
extern double file_tpc;            // ps per ADC channel
extern int32_t f_input, f_input_func1, f_input_func2;
extern int32_t file_rout_chan;     // routing channels the records can hold
extern int32_t fsyn_fd;            // divider of the macro-time clock
extern MIMGparams mimg_param;      // the MCS-image record of the setup
extern int32_t conv_adc_res;       // ADC resolution of the conversion (from the setup file)
extern int32_t no_of_rout_chan;    // routing channels of the conversion's curve layout

// From the time scan.
extern int32_t file_raw_data;             // the photon file holds raw overflow records
extern int32_t fifo_header_missing;       // the scan found no header record
extern int32_t max_time_scan_cancelled;   // the operator cancelled a scan: no more scans
struct OverrunItem {
  int32_t ovfl_cnt;    // overflows counted when the gap came
  uint32_t macro_time; // macro time of the gap record
};
inline constexpr int kOverrunListed = 4096;  // overruns from this number on are not listed
extern int32_t fifo_overruns;
extern std::vector<OverrunItem> ovr_list;
extern int64_t ovfl_cnt;
extern uint32_t start_cnt, end_cnt;

// Back to the start values.
void fifo_conversion_state_reset();

}  // namespace tpxm
