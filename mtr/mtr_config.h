// The controller's configuration file: a tagged parameter file with one section for the
// controller, one per device and one per motor.
#pragma once

#include <cstdint>

#include "mtr/mtr_capi.h"

namespace mtr {

// Text that the first non-empty line of a configuration file must hold.
inline constexpr const char* kConfigTag = "MTR_CONFIG";
// Default name of the configuration file.
inline constexpr const char* kDefaultConfigName = "MTR.CFG";
// Largest |position| / step increment, so that positions in motor steps stay far inside 32 bits.
inline constexpr double kMaxGridSteps = 1.0e9;

// Reads the configuration at `path` into *out (init_marker 0, no move running, positions
// unknown); *out is untouched on failure. 0, or kErrOpenConfig, kErrNotValidConfig,
// kErrConfigValue (the key and section go to the error detail), kErrReadConfig.
[[nodiscard]] int16_t read_config(const char* path, MTRdata* out);

// Device units per motor step of motor `mot` (0 or 1) under `data`: the turn_incr of its
// device over the motor's steps per turn. The motor's device is the one in use (use_dev), or
// device mot + 1 when none is.
double step_increment(const MTRdata& data, int mot);
int device_of_motor(const MTRdata& data, int mot);  // 0-based index into data.device

}  // namespace mtr
