// Measurement-control state shared across the program: the module properties and module
// slots that system initialisation derives, and the run state of the state machine. Their
// modules set them; until those are built the values stay at their start values and the tests
// set them.
#pragma once

#include <array>
#include <cstdint>

#include "app/params/parameter_tables.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm {

extern int hardware;               // 1 real modules, 0 simulation
extern int16_t module_type;        // type code of the active module
extern int16_t evt_module;         // EVT modules: the type code (121, 136); 0 on TPX modules
extern int16_t module_116;         // 1 on the types 113, 116 and 118
extern int16_t fifo_image_module;  // 1 when the module has the FIFO image mode
extern int16_t big_mem_module;     // 0: two small banks; else memory size in 4,194,304 words
extern int16_t new_adc_module;     // 1 on the types 113, 114, 116, 118, 184, 194
extern int16_t master_trig_possible;  // 1 when the module can be trigger master

// The module slots: the library's information on each, which are in use, how many, and the
// slot whose values the system parameters mirror.
extern std::array<TPXModInfo, kModuleSlots> mod_info;
extern std::array<int, kModuleSlots> mod_active;
extern int16_t no_of_active_tpx;
extern int16_t act_mod;

extern int measure_in_progress;  // 1 while a measurement runs
extern int cycles;               // cycles that remain after the running one
extern int16_t user_break;       // 0 none, 1 interrupt key, 2 stop, 3 stop in scan mode
extern int16_t display_data;     // 1 when the finished collection has been displayed
extern int16_t* scan_meas_info_no;  // description number per step of an image sequence

// What the system-parameter setter derives for the measurement sequence.
extern int16_t fifo_type;          // FIFO record format of the modules; 0 in histogram modes
extern int32_t flow_mode;          // non-zero in the sequence (flow) modes
extern int32_t meas_page;          // page measured first, 1-based
extern int32_t act_page;           // page being measured, 0-based
extern int16_t incr_page_address;  // non-zero: every step measures the next page

// Automatic saving: 0 off, 2 one file after the last cycle, any other value a file per cycle;
// with `repeat` the cycles start again after the last one.
extern int32_t autosave;
extern int32_t repeat;
extern int32_t display_after_each_cycle;

// What the displays keep about the run: the 2D display mode (2 = time-interval traces), the 3D
// display switch, and the page and number of time windows of the time-interval traces.
extern int32_t D2_disp_mode;
extern int32_t disp3d;
extern int32_t i_page;
extern int32_t max_twin;

// 1 while histogram curves are prepared for a save during a run.
extern int32_t prepare_for_save;

// Back to the start values (simulation, no module, slot 0 selected, no run).
void measure_state_reset();

}  // namespace tpxm
