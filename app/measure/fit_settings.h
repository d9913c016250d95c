// The FCS fit settings, stored whole (92 bytes) in the binary part of every setup file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tpxm {

#pragma pack(push, 4)
struct FitSettings {
  int32_t fit_on;         // non-zero: the FCS curves are fitted
  int16_t trace_mask;     // bit r set: trace row r shows its fit curve
  int16_t fix_mask;       // bit i set: parameter i is held fixed (i = 0..6)
  double fit_range;       // the fit starts at the first point beyond this correlation time
  double par[8];          // the seven start parameters and the chi-square slot of the fit
  uint8_t further[12];    // kept as loaded
};
#pragma pack(pop)
static_assert(sizeof(FitSettings) == 92 && offsetof(FitSettings, fix_mask) == 6 &&
              offsetof(FitSettings, fit_range) == 8 && offsetof(FitSettings, par) == 16);

extern FitSettings FITset;

// Start values: fit off, no fit traces, parameters 2, 3 and 6 fixed (mask 76), range 1.0 and
// the default parameters; the chi-square slot and the further fields stay as they are. A null
// record is ignored.
void default_FITset(FitSettings* record);

// Back to the state after load: the fit settings cleared.
void fit_settings_reset();

}  // namespace tpxm
