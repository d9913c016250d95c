// The system-parameter setter: the operation-mode state and geometry it derives from the system
// parameters and that the whole program reads. The setter fills them; until then they are
// plain globals.
#pragma once

#include <cstdint>

#include "app/display/window_intervals.h"

namespace tpxm {

// Operation mode.
extern int32_t meas_mode;        // 0..15, the low four bits of SP_MODE (4 and 7 held as 5 and 8)
extern int16_t fifo_mode;        // photon-record format, 0 when no photon stream is recorded
extern int16_t fifo_image_mode;  // 1 in the FIFO-image mode
extern int16_t image_mode;       // > 0 scan and camera images, < 0 the FIFO-image mode
extern int16_t moments_mode;     // 1 in the moments mode
extern int16_t scan_mode;        // 1 in the scan modes
extern int16_t scan_rout_mode;   // 1 when scans are routed (frames count in block numbers)

// Geometry: routing channels in use, ADC resolution in bits and the bit counts that
// find_no_of_bits gave for routing channels, scan pixels and image pixels.
extern int32_t ncx, ncy;
extern int32_t no_of_adc_bits;
extern int32_t no_of_routing_bits;
extern int32_t no_of_scanning_bits;
extern int32_t no_of_image_bits;
extern int32_t no_of_fifo_routing_bits;  // routing bits of the photon records of a FIFO mode
extern int32_t scan_x, scan_y;           // scan pixels per line, lines per frame
extern int32_t img_x, img_y;             // image pixels of the camera and FIFO-image modes
extern int32_t steps;                    // the current step of a sequence, 0..no_of_steps - 1
// The displayed point range of a curve.
extern int32_t first_disp_point, last_disp_point;

extern int32_t mem_bank;            // memory bank in use (the library's bank code on EVT modules)
extern uint32_t no_of_cycles;       // cycles requested
extern int32_t disk_space_limited;  // 1: the photon files of a run are limited in size
extern int32_t fifo_files;          // number of photon files of one run

// EVT mode bits of the operation mode.
extern int32_t evt_mode;

// Time axis: the ADC zoom factor of the time per channel (1 without zoom) and whether the zoom
// is on; both written by the setter's finish.
extern float zoom_factor;
extern int16_t zoom_on;

// Result of the last library mode change; non-zero: the module configuration failed.
extern int16_t mode_err;

// Parameters changed since the displays were last rebuilt: bit value 1 for the main window.
extern int32_t para_changed;
// Stop conditions and photon files as the front-end and photon-file cases set them: stop when
// the collection time has run out, stop every module on an overflow in one, photons per
// photon file; and the X-axis scaling of the TPX-194 display.
extern int32_t stop_on_time;
extern int32_t stop_all_on_ovfl;
extern int32_t phot_per_file;
// Scan flyback Y and X as last requested, before the module limited them; the setup reader
// applies them again after the other scan parameters.
extern int32_t flby_orig, flbx_orig;

// X-axis scaling of the TPX-194 display: the ADC channel shown instead of time, else 0.
extern int16_t x_scale_194adc;

// Back to the state after program start.
void system_setter_reset();

// State of the operation-mode case: display flags, saved window records and what
// the case keeps across calls (all 0 at program start).
extern int32_t no_of_img_traces;  // FIFO-image traces registered
extern window_intervals rout_wind_x, rout_wind_y;  // routing windows kept while an image mode runs
extern window_intervals scan_wind_x, scan_wind_y;  // X and Y windows of the image mode left
// saved_stop_on_time and saved_overflow: app/params/setter_cases_front_end.h
extern int32_t saved_time_windows;  // SP_TWIN_N before a time-window mode was entered
extern int32_t was_twin_mode;       // the mode being left is a time-window mode
extern int32_t scan_wind_saved;     // scan_wind_x and scan_wind_y hold saved records

// The operation-mode case state back to program start (system_setter_reset calls it).
void mode_state_reset();

}  // namespace tpxm
