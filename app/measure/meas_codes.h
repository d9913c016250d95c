// The numbers the whole program compares: the status codes of the measurement state machine,
// the measurement modes, the slot count and the module types with what each type can do. It
// includes nothing heavier than <cstdint>, so that no file needs a copy of these numbers.
#pragma once

#include <cstdint>

namespace tpxm {

// Modules the program keeps parameter sets, descriptions and display buffers for.
inline constexpr int kModuleSlots = 4;

// Status codes of system_status.
enum MeasStatus : int16_t {
  STAT_IDLE = 100,
  STAT_RUN = 200,
  STAT_WAIT_POS = 300,
  STAT_WAIT_FLYBACK = 330,
  STAT_STOP = 400,
  STAT_END_COLL = 500,
  STAT_RESTART = 600,
  STAT_BREAK = 700,
  STAT_REPEAT = 800,
  STAT_WAIT_TRIG = 900,
  STAT_WAIT_FRAME = 910,
};

// The measurement modes, the low four bits of SP_MODE, named after their keywords in the setup
// text (meas_mode_strings). FTWL and FIWL are stored as FTEX and FIEX.
enum MeasMode : int32_t {
  kModeSing = 0,
  kModeOsci = 1,
  kModeFtxy = 2,
  kModeFtt = 3,
  kModeFtwl = 4,
  kModeFtex = 5,
  kModeFit = 6,
  kModeFiwl = 7,
  kModeFiex = 8,
  kModeScanSyncIn = 9,
  kModeScanSyncOut = 10,
  kModeScanXyOut = 11,
  kModeCamera = 12,
  kModeFifoImage = 13,
  kModeCflow = 14,
  kModeMoments = 15,
};
inline constexpr int kNoOfMeasModes = 16;

// The module-type codes, named after the models.
enum ModuleType : int16_t {
  kTpx112 = 112,
  kTpx112Em = 113,
  kTpx114 = 114,
  kTpx116 = 116,
  kTpx118 = 118,
  kEvt121 = 121,
  kEvt136 = 136,
  kTpx164 = 164,
  kTpx166 = 166,
  kTpx172 = 172,
  kTpx174 = 174,
  kTpx184 = 184,
  kTpx194 = 194,
};

// What a module type can do, one row per type, in place of lists of type codes at each test.
// The capabilities that also depend on the FPGA version are derived by system initialisation.
struct TypeFamily {
  int16_t type;
  bool evt;          // EVT module: two time-to-digital converters, event records
  bool fifo;         // records photon streams
  bool scan;         // has the scan modes
  bool new_adc;      // the newer ADC and its front end
  bool fam_116;      // the 116 family: 113, 116 and 118
  bool fam_11x;      // the 116 family and the 114
  bool fam_16x;      // the 164 and 166
  bool fam_17x;      // the 172 and 174
  bool long_serdac;  // the long serial DAC words
  bool new_family;   // the newer register set
  int16_t big_mem;   // 0: two small banks; else memory size in 4,194,304 words
};

inline constexpr TypeFamily kTypeFamilies[] = {
    // type    evt    fifo   scan   new_adc fam_116 fam_11x fam_16x fam_17x serdac new_fam big_mem
    {kTpx112, false, true, false, false, false, false, false, false, true, true, 0},
    {kTpx112Em, false, true, false, true, true, true, false, false, true, true, 1},
    {kTpx114, false, true, true, true, false, true, false, false, true, true, 1},
    {kTpx116, false, true, true, true, true, true, false, false, true, true, 1},
    {kTpx118, false, true, true, true, true, true, false, false, true, true, 1},
    {kEvt121, true, true, false, false, false, false, false, false, false, true, 2},
    {kEvt136, true, true, false, false, false, false, false, false, false, true, 2},
    {kTpx164, false, true, false, false, false, false, true, false, false, false, 0},
    {kTpx166, false, true, false, false, false, false, true, false, false, true, 0},
    {kTpx172, false, false, true, false, false, false, false, true, false, false, 1},
    {kTpx174, false, false, true, false, false, false, false, true, false, true, 1},
    {kTpx184, false, true, true, true, false, false, false, false, false, true, 4},
    {kTpx194, false, true, true, true, false, false, false, false, true, true, 4},
};

// The row of `type`, or null for a code that is no model's.
constexpr const TypeFamily* type_family(int type) {
  for (const TypeFamily& f : kTypeFamilies)
    if (f.type == type) return &f;
  return nullptr;
}
// The row of `type`; a code that is no model's (an older model's, read from a file) can do
// none of the things the table names.
constexpr TypeFamily family_of(int type) {
  const TypeFamily* f = type_family(type);
  return f != nullptr ? *f : TypeFamily{};
}
constexpr bool is_evt_type(int type) { return family_of(type).evt; }
constexpr bool is_module_type(int type) { return type_family(type) != nullptr; }

}  // namespace tpxm
