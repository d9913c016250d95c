// Error ids of the step-motor controller library and their texts.
#pragma once

#include <cstdint>
#include <string_view>

namespace mtr {

inline constexpr int16_t kOk = 0;
inline constexpr int16_t kErrOpenConfig = -1;     // the configuration file cannot be opened
inline constexpr int16_t kErrNotValidConfig = -2; // its tag line is missing
inline constexpr int16_t kErrConfigValue = -3;    // a value is malformed, out of range or missing
inline constexpr int16_t kErrReadConfig = -4;     // an over-long line or a failed read
inline constexpr int16_t kErrNotInitialised = -5;
inline constexpr int16_t kErrModuleId = -6;       // no controller of that kind found
inline constexpr int16_t kErrMotorNo = -7;
inline constexpr int16_t kErrArgument = -8;
inline constexpr int16_t kErrPositionUnknown = -9;
inline constexpr int16_t kErrOutOfRange = -10;
inline constexpr int16_t kErrNoLimitSwitch = -11;
inline constexpr int16_t kErrNotOnLimit = -12;
inline constexpr int16_t kErrMotorOff = -13;
inline constexpr int16_t kErrStepping = -14;
inline constexpr int16_t kErrMode = -15;
inline constexpr int16_t kErrModNo = -16;
inline constexpr int16_t kErrMotorNotUsed = -20;
inline constexpr int16_t kErrInUse = -21;
inline constexpr int16_t kErrEepChecksum = -24;

// The text of `error`; an id without one gives the unknown-error text.
std::string_view error_text(int16_t error);
// A detail appended to the text of the configuration-value error (the key and its section),
// kept until the next initialisation.
void set_config_error_detail(std::string_view detail);
// Copies the text of `error` (with the detail for kErrConfigValue) into dest: at most
// max_length - 1 bytes and a terminator. 0, or kErrArgument for no buffer.
int16_t get_error_string(int16_t error, char* dest, int16_t max_length);

}  // namespace mtr
