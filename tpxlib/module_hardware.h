// The hardware side of the module library, as the rest of the library calls it: discovery on
// the PCI bus, opening and setting up a module, per-type parameter limits, writing a parameter
// to the module. Without a PCI access layer in this build, discovery finds no module and a
// bridge open fails with a driver error; the simulation never reaches the hardware calls.
#pragma once

#include <cstdint>

namespace tpx {

// Fills the module table, its two copies, card indices, versions, serial numbers, the bus
// list and the counts of modules found.
void find_tpx_modules();

// Opens the bridge of module `mod_no` by its type and takes its addresses into the private
// record. 0 opened; -35 the driver's version is refused; -27 other failures (the driver text
// is kept for the error text of -27).
[[nodiscard]] int16_t open_module_bridge(int16_t mod_no);

// Brings an opened module's hardware into a known state (self-test, counters, DACs, ports,
// adjust values, in-use bit). 0, or the init code of the failure.
[[nodiscard]] int16_t init_module_hardware(int16_t mod_no);

// Releases the module in hardware: clears its in-use bit and closes its bridge.
void release_module_hardware(int16_t mod_no);

// The FPGA version register of an active hardware module.
[[nodiscard]] uint16_t read_version_register(int16_t mod_no);

// Checks and limits `value` for parameter `par_id` by the rules of the module's type; `*rc`
// gets 0 or the refusal (-11). Returns the value to store.
[[nodiscard]] float limit_parameter(int16_t mod_no, int16_t par_id, float value, int16_t* rc);

// Writes the stored parameter `par_id` of the module to its hardware. 0 or an error id; a
// simulated module has nothing to write.
[[nodiscard]] int16_t write_parameter_to_hardware(int16_t mod_no, int16_t par_id);

// Configures the module's histogram memory for its ADC resolution. 0 or an error id.
[[nodiscard]] int16_t configure_module_memory(int16_t mod_no);

}  // namespace tpx
