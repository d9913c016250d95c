// The firmware variant of a simulated EVT module and the macro-time clock of a module: the
// program's version flags, the overflow base of EVT macro times, and the clock word and period
// that photon files and the analysis use.
#pragma once

#include <array>
#include <cstdint>

#include "app/measure/meas_codes.h"

namespace tpxm {

extern std::array<uint16_t, kModuleSlots> fpga_version;  // FPGA version word of each module
extern int16_t mod_version;        // EVT variant: 0 plain, 1 dither, 2 hardware histogram
                                   // (EVT-121), 3 add-on version 1 (EVT-136)
extern int16_t evt_dither;         // kEvt121 on a dither EVT-121, kEvt136 on an EVT-136 with
                                   // add-on, else 0
extern int16_t evt_dither_active;  // 1 while dither is in use
extern int16_t evt_hard_hist;      // kEvt121 on a hardware-histogram EVT-121, kEvt136 on an
                                   // EVT-136 with add-on, else 0
extern std::array<uint16_t, kModuleSlots> mod_ver, add_on_ver;  // hardware and add-on board versions
extern uint32_t ov_base;           // overflow base of EVT macro times

inline constexpr uint32_t kOvBaseDither = 9953280;
inline constexpr uint32_t kOvBasePlain = kOvBaseDither / 2;

// The overflow base of EVT macro times for the dither in use (evt_dither_active).
uint32_t evt_ov_base();

// Switches the simulated EVT module `mod_no` (0..3) to firmware variant `version` (0..3; a
// negative value takes the variant of the last loaded data file, `file_mod_ver`) and sets the
// version flags, `ov_base`, the memory layout and the time parameters that follow the
// variant. Does nothing for TPX modules, for real modules, for a variant outside 0..3 and when
// the variant is already set.
void set_module_version(int mod_no, int version);

// The macro-time clock of module `mod_no` (0..7; 4..7 the second TDC of module 0..3) for the
// clock selector `mt_clk` (the value of SP_MTCLK: 0 internal clock, n > 0 the SYNC signal
// divided by 2^(n-1)): `clk_word` the period in 0.1 ns (24 bits), `period` in seconds; either
// may be null. Simulated modules give the tick of their records (module_clock_period), a clock
// taken from a loaded data file the MCS-image clock. Never fails: on real modules without a
// usable SYNC rate it falls back to the MCS-image clock between 2 ns and 5 ms, else to the
// internal 25 or 50 ns.
void get_MT_clock(int mt_clk, int mod_no, uint32_t* clk_word, float* period);

// The period in seconds of the module's own clock, the one that counts macro times without a
// SYNC-derived clock: in simulation the tick of the records the module library makes up, on
// real modules the internal clock (25 ns on EVT, FIFO-image and type-116 modules, else 50 ns).
float module_clock_period();

// Back to the state after load: no variant set, no versions read.
void module_version_reset();

}  // namespace tpxm
