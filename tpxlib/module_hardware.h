// The hardware side of module initialisation and release: opening a module's bridge and taking
// its addresses, the set-up of the registers at initialisation, the release at close, and the
// seams that the later layers fill (memory configuration, the self-test and the adjust values).
#pragma once

#include <cstdint>

namespace tpx {

// Opens the bridge of module `mod_no` by its type at its card index (`cardNum`), or at
// `card_index`, and takes its addresses into the private record; the record's `base_adr` is
// set. 0 opened; -35 the driver's version is refused; -27 other failures (the driver text is
// kept for the error text of -27).
[[nodiscard]] int16_t open_module_bridge(int16_t mod_no);
[[nodiscard]] int16_t open_module_bridge_at(int16_t mod_no, int32_t card_index);
// Closes the module's bridge, if open.
void close_module_bridge(int16_t mod_no);

// Hardware set-up of an opened TPX module before its adjust values are loaded: self-test,
// counters, DACs and ports. 0, or the init code of the failure (-4 self-test).
[[nodiscard]] int16_t init_module_hardware(int16_t mod_no);
// Hardware set-up of a TPX module once it is active: ports again, the rate counters
// restarted and the in-use bit.
void finish_module_hardware(int16_t mod_no);

// Releases the module in hardware: clears its in-use bit, closes its bridge and gives up its
// card lock.
void release_module_hardware(int16_t mod_no);

// The FPGA version register of a hardware module (EVT: control register 0 of TDC 0).
[[nodiscard]] uint16_t read_version_register(int16_t mod_no);

// EVT firmware check: 0 accepted, -1 hardware version outside 0..1, 0x106 not accepted.
[[nodiscard]] int16_t check_evt_fw_version(int16_t mod_no);
// Bit 4 of the 32-bit bridge register 0x0C of address space 0 of a TPX-118.
void set_mem_sw_access(int16_t mod_no, int16_t on);

// Seams of the later layers.
// The hardware self-test at initialisation: 0 passed.
[[nodiscard]] int16_t test_hardware(int16_t mod_no, int16_t mode, int16_t flags);
// Loads the adjust values from the module's EEPROM and writes their DACs: 0, -6 or -7.
[[nodiscard]] int16_t load_adjust_para_from_eeprom(int16_t mod_no);

// Configures the module's histogram memory for its ADC resolution. 0 or an error id.
[[nodiscard]] int16_t configure_module_memory(int16_t mod_no);

}  // namespace tpx
