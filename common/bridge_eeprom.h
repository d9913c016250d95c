// Words of the bridge's serial configuration EEPROM (Microwire, 16-bit words), read and written
// by driving its lines through the bridge's control register.
#pragma once

#include <cstdint>

#include "common/pci_bridge.h"

namespace qd {

// Bridge handle of the running call: hndl for read_pci_eep/write_pci_eep, hndl54 for the 54
// forms (the FPGA configuration takes its DMA bridge from hndl54 too).
extern PlxHandle hndl;
extern PlxHandle hndl54;
extern uint32_t plx_ctrl_reg;   // 0x50 (9050) or 0x6C (9054)
extern uint16_t low_word;       // lower half of the control register, written back unchanged
extern uint32_t rd_val;         // last value read from the control register
// Busy steps of the pause between two line changes (500). A simulated bridge needs no pause:
// its users may lower it.
extern int bridge_eep_delay_steps;

inline constexpr int16_t kEepNoAnswer = -2;   // the EEPROM did not answer or finish a write
inline constexpr int16_t kEepArgument = -3;   // no buffer, or an EEPROM of fewer than 2 bytes

// Read or write `count` bytes from byte `start` of an EEPROM of `size` bytes on the bridge of
// type bridge_type (0x9050 or 0x9054; other values take the 9054 address width and the 9050
// register). start and count are limited to the EEPROM; an odd count takes one more word. buf
// holds the 16-bit words. A count of 0 moves nothing. Returns 0, kEepNoAnswer or kEepArgument.
// The 54 forms release the EEPROM data line before they sample its output.
int16_t read_pci_eep(PlxHandle h, uint32_t bridge_type, int32_t size, int32_t start, int32_t count,
                     uint16_t* buf);
int16_t read_pci_eep54(PlxHandle h, uint32_t bridge_type, int32_t size, int32_t start, int32_t count,
                       uint16_t* buf);
int16_t write_pci_eep(PlxHandle h, uint32_t bridge_type, int32_t size, int32_t start, int32_t count,
                      const uint16_t* buf);
int16_t write_pci_eep54(PlxHandle h, uint32_t bridge_type, int32_t size, int32_t start,
                        int32_t count, const uint16_t* buf);

}  // namespace qd
