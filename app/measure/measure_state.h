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
extern int16_t fifo_module;        // 1 when the module type has the FIFO modes

// Measurement mode and the photon stream of the FIFO modes, as start and the setters set them.
extern int32_t meas_mode;          // measurement mode 0..15: the low four bits of SP_MODE
extern int32_t meas_page;          // page measured first, 1-based
extern int16_t ulong_2Ddisp;       // 1: the 2D display shows 32-bit curves
extern int32_t fifo_autosave;      // 1: photon files are written
extern uint32_t disk_limit;        // bytes: size limit of one photon file, a multiple of 6
extern uint16_t bytes_per_frame;   // bytes of one photon record: 4, or 6 for 48-bit records

// The module slots: the library's information on each, which are in use, how many, and the
// slot whose values the system parameters mirror.
extern std::array<TPXModInfo, kModuleSlots> mod_info;
extern std::array<int, kModuleSlots> mod_active;
extern int16_t no_of_active_tpx;
extern int16_t act_mod;

extern int measure_in_progress;  // 1 while a measurement runs
extern int cycles;               // cycles that remain after the running one
extern int16_t user_break;       // 0 none, 1 interrupt key, 2 stop, 3 stop in scan mode

// Back to the start values (simulation, no module, slot 0 selected, no run).
void measure_state_reset();

}  // namespace tpxm
