// The globals derived by the system-parameter setter.
#include "app/params/system_setter.h"

namespace tpxm {

// The start values here and the assignments in system_setter_reset describe the same state twice.
// A changed default or a new global has to be entered in both, or a reset would differ from a
// fresh start.
int32_t meas_mode = 0;
int16_t fifo_mode = 0;
int16_t fifo_image_mode = 0;
int16_t image_mode = 0;
int16_t moments_mode = 0;
int16_t scan_mode = 0;
int16_t scan_rout_mode = 0;
// One channel in each direction is the neutral state: a product of the two counts is then 1 and
// not 0.
int32_t ncx = 1, ncy = 1;
int32_t no_of_adc_bits = 0;
int32_t no_of_routing_bits = 0;
int32_t no_of_scanning_bits = 0;
int32_t no_of_image_bits = 0;
int32_t no_of_fifo_routing_bits = 0;
// Scan and image sizes start at a single pixel for the same reason.
int32_t scan_x = 1, scan_y = 1;
int32_t img_x = 1, img_y = 1;
int32_t steps = 0;
int32_t first_disp_point = 0, last_disp_point = 0;
int32_t mem_bank = 0;
uint32_t no_of_cycles = 1;
int32_t disk_space_limited = 0;
int32_t fifo_files = 1;
int32_t evt_mode = 0;
// Must not be 0, because the setter's finish divides by it when it computes the time per channel.
float zoom_factor = 1.0f;
int16_t zoom_on = 0;
int16_t mode_err = 0;
int32_t para_changed = 0;
int32_t stop_on_time = 0;
int32_t stop_all_on_ovfl = 0;
int32_t phot_per_file = 0;
int16_t x_scale_194adc = 0;
int32_t flby_orig = 0, flbx_orig = 0;

// Restores the globals defined above it. The state kept by the operation-mode case, defined below,
// is not touched here; mode_state_reset clears it and has its own entry in the program's reset
// table.
void system_setter_reset() {
  meas_mode = 0;
  fifo_mode = fifo_image_mode = image_mode = moments_mode = scan_mode = scan_rout_mode = 0;
  ncx = ncy = 1;
  no_of_adc_bits = no_of_routing_bits = no_of_scanning_bits = no_of_image_bits = 0;
  no_of_fifo_routing_bits = 0;
  scan_x = scan_y = img_x = img_y = 1;
  steps = 0;
  first_disp_point = last_disp_point = 0;
  mem_bank = 0;
  no_of_cycles = 1;
  disk_space_limited = 0;
  fifo_files = 1;
  evt_mode = 0;
  zoom_factor = 1.0f;
  zoom_on = 0;
  mode_err = 0;
  para_changed = 0;
  stop_on_time = stop_all_on_ovfl = 0;
  phot_per_file = 0;
  x_scale_194adc = 0;
  flby_orig = flbx_orig = 0;
}

// Operation-mode case state.
int32_t no_of_img_traces = 0;
window_intervals rout_wind_x{}, rout_wind_y{};
window_intervals scan_wind_x{}, scan_wind_y{};
int32_t saved_time_windows = 0;
int32_t was_twin_mode = 0;
// Says whether the saved scan windows mean anything, since cleared records cannot be told from
// saved ones by their content; it has to be cleared together with them.
int32_t scan_wind_saved = 0;

// Clears the saved records and the flag that vouches for them in one step, so that no later mode
// change can restore windows from before the reset.
void mode_state_reset() {
  no_of_img_traces = 0;
  rout_wind_x = rout_wind_y = scan_wind_x = scan_wind_y = window_intervals{};
  saved_time_windows = was_twin_mode = scan_wind_saved = 0;
}

}  // namespace tpxm
