// Measurement-control state shared across the program: the module properties and module
// slots that system initialisation derives, and the run state of the state machine. Their
// modules set them; until those are built the values stay at their start values and the tests
// set them.
#pragma once

#include <array>
#include <atomic>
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

// Measurement mode and the photon stream of the FIFO modes, as start and the setters set them.
// meas_mode: the measurement mode, kept by the system-parameter setter (app/params/system_setter.h)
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

// Modules found and in use, EVT modules among them, the first slot in use.
extern int16_t total_no_of_tpx, total_no_of_evt, no_of_active_evt;
extern int32_t first_tpx;

// Model name of the selected module: its module_type_txt entry, past the "M%d  " prefix when
// more than one module is in use.
extern const char* module_type_text;
inline constexpr int kSerialNoLength = 16;  // NUL included
extern std::array<std::array<char, kSerialNoLength>, kModuleSlots> module_serial_no;
// Per slot the last adjust value of the module EEPROM, 1 for a 184 module, else 0.
extern std::array<int16_t, kModuleSlots> sync_div_val;

// Capability flags of the module type in use.
extern int16_t tpx_new_family, fifo_module, scan_module, long_serdac, fifo_stopt_possible;
extern int16_t MCSTA_possible, module_118;
extern int32_t dspar1_module;
// Modules in use with a capability; a capability holds only when every module in use has it.
extern int16_t new_112_module, fifo_stopt_module, MCSTA_module;
// Per slot: the module delivers a scan clock; the number of such slots.
extern std::array<int16_t, kModuleSlots> scan_clk_available;
extern int16_t no_of_scan_clk_mod;
extern uint16_t words_per_frame;  // 16-bit words of one photon record

extern float coltime_hard_limit;             // longest collection time in seconds
extern float col_time, dis_time, rep_time;   // collection, display, repeat time in seconds

extern int16_t system_status;  // state of the measurement state machine; 100 idle
extern int16_t multi_photon, test_trigger, accumulate, axio_used;
extern int16_t* scan_meas_info_no;  // description number per step of an image sequence

extern int measure_in_progress;  // 1 while a measurement runs
extern int cycles;               // cycles that remain after the running one
// 0 none, 1 interrupt key, 2 stop, 3 stop in scan mode; the analysis tasks read it too.
extern std::atomic<int16_t> user_break;
extern int16_t display_data;     // 1 when the finished collection has been displayed

// What the system-parameter setter derives for the measurement sequence.
extern int16_t fifo_type;          // FIFO record format of the modules; 0 in histogram modes
extern int32_t flow_mode;          // non-zero in the sequence (flow) modes
extern int32_t flow_accu_cycles;   // accumulation cycles of a flow measurement
// Kind of the last measurement: 1 a photon-stream run, 2 a FIFO-image run, else 0.
extern int32_t was_fifo_meas;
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

// The sequence (flow) cycles as the state machine keeps them.
extern std::array<float, kModuleSlots> last_gap;  // per slot the last sequencer gap, ms
extern float spec_time;            // start of the current cycle since the run's start, s
// Per slot and bank: the bank's data were generated in simulation (bank_data_valid, whether
// they were read into the page-memory copy, is in app/datafiles/block_bookkeeping.h).
extern std::array<std::array<int32_t, 2>, kModuleSlots> data3D_generated;
extern std::array<int32_t, 2> flow_m_info_no;  // per bank the description of its flow results
// The platform code of the program's start; 3 lets flow files be closed on a worker thread.
extern int32_t platform;

// Collection-time count last shown in the status line (0xffff: refresh it at the next tick),
// and whether measured data exist for the 2D and the 3D displays.
extern int32_t c_count;
extern int16_t measure_data_available, measure_data3D_available;
// Cycle timing and the rate display as the measurement start and the stop-info writers use
// them: the QDTimer time at which the current cycle started, the flow accumulation cycle
// being measured, and whether the rates are displayed.
extern float old_cycletime;
extern int32_t accu_cycles;
extern int16_t disp_rates;

// r_count: app/shell/tpx_status.h; stime: app/measure/state_machine.h.
// Modules of the types 112, 113, 114, 116, 118, 166, 174, 184, 194 and the EVT modules: their
// main-panel CFD and SYNC selectors are the variants of this group.
extern int16_t tpx_x30;

// What the status line shows of a run: it ended on an overflow; the step and cycle counters
// are to be shown; per slot the sequencer gaps of a flow run and the longest one in ms.
// stop_on_overflow, update_status: app/measure/start_sequence.h
// no_of_gaps, max_gap: app/measure/arm_trigger_tests.h

// Back to the start values (simulation, no module, slot 0 selected, no run).
void measure_state_reset();

}  // namespace tpxm
