// The write-enable codes that guard EEPROM writes: a setting read from the environment, with the
// library's own code as its default.
#pragma once

#include <cstdint>

namespace qd {

// True when `code` is the write-enable code named by the environment variable `variable`
// (decimal, or hex with 0x), or `default_code` while the variable is unset or empty. A set value
// that is not a 16-bit number accepts no code at all. Every bit is compared whatever the first
// difference; the code is never logged or shown.
[[nodiscard]] bool write_enable_code_accepted(const char* variable, uint16_t default_code, uint16_t code);

}  // namespace qd
