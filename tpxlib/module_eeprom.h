// The module's own two-wire EEPROM (512 bytes, device select byte 0xA0, bit 1 = address bit 8,
// bit 0 = read), reached by driving its clock and data lines through module registers.
#pragma once

#include <cstdint>

namespace tpx {

// Reads `count` bytes from EEPROM address `address` of module `mod_no` (hardware, bridge open)
// into `buf`. The last address must be below 512 and count not 0; a range across byte 256 is
// read in two parts. 0, or -1 when the range is refused or the EEPROM does not answer.
[[nodiscard]] int16_t eeprom_read(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf);

}  // namespace tpx
