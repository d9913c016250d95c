// The setup check of the FIFO conversion: from the setup file saved with a measurement, what
// the conversion needs to know of its photon file (module type, FIFO record type, overflow
// period, routing channels, TAC range, inputs, clock divider, MCS-image settings).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/measure/settings_defaults.h"

namespace tpxm {

// What the check reads besides the setup text.
struct SetupCheckInput {
  std::string mod_info_text;  // the module line of the setup's INFO section ("" none)
  int32_t reader_type = 0;    // the module type the file reader found
  int32_t file_version = 2;   // 1 not FIFO, 2 FIFO, 3 FIFO image
  int32_t adc_res = 4096;     // ADC resolution of the setup
  int32_t raw_data = 0;       // the last time scan found raw overflow records
  int32_t running_type = 0;   // the program's module type
  bool evt_program = false;   // the program runs EVT modules
  bool family_116 = false;    // the running module is of the TPX-116 family
};

// What the check derives; the fields it does not reach keep what the record held, so a record
// holding the last check's results goes in.
struct SetupFacts {
  int32_t module_type = 0, old48bit = 0, mcsta_possible = 0, evt_module = 0;
  int32_t fifo_mode = 0, max_block_no = 0;
  uint32_t ov_base = 0;
  double ov_time = 0.0, mt_resolution = 0.0;
  int32_t evt_dither = 0;
  int32_t mode = 0, with_markers = 0, with_reference = 0;
  float tac_r = 0.0f, tac_of = 0.0f;
  double tpc = 0.0;
  int32_t f_input = 0, f_input_func1 = 6, f_input_func2 = 6;
  int32_t rout_chan = 8, syn_fd = 1;
  MIMGparams mimg{};
  // the MCS-image settings that the conversion takes from an enabled record
  bool mimg_taken = false;
};

// Steps of the check on the module type alone (they need no setup text).
void check_setup_type(const SetupCheckInput& in, SetupFacts* f);
// The rest from the setup text `text` (its lines as consecutive zero-terminated strings, the
// binary part behind "BIN_PARA_BEGIN:"): key scan, MCS-image record, time per channel,
// routing channels and clock divider. Reads nothing outside `text`.
void check_setup_text(const SetupCheckInput& in, std::span<const char> text, SetupFacts* f);

// Reads the setup file `setup_file` and leaves its facts in the conversion's globals
// (fifo_conversion_state.h); *rout_chan gets file_rout_chan. 0 when the setup text was read;
// -1 when the file cannot be opened (its file-class error reported with the name), it has no
// setup text, or memory for it is short ("NOT_ALLOC" "setup"). The module-type and FIFO-type
// results are written also when it fails.
int check_routing(const char* setup_file, int* rout_chan);

}  // namespace tpxm
