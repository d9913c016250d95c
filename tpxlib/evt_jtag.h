// The JTAG port of an EVT module's configuration memory and its FPGA version word. On hardware
// both are words of the module's window; in simulation each simulated EVT module has a port
// register in memory that drives a simulated TAP, so a firmware update runs there too.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/jtag/jtag.h"

namespace tpx {

inline constexpr uint32_t kEvtJtagOffset = 0x2000100;    // the port register in the window
inline constexpr uint32_t kEvtVersionOffset = 0x2000080; // FPGA version word (low 16 bits)

// Bits of the port register.
inline constexpr uint32_t kJtagTck = 0x01;
inline constexpr uint32_t kJtagTdi = 0x02;
inline constexpr uint32_t kJtagTms = 0x04;
inline constexpr uint32_t kJtagPortOn = 0x08;
inline constexpr uint32_t kJtagTdo = 0x10;               // read only
inline constexpr uint32_t kJtagStrobe = 0x20;            // post-programming strobe

// The configuration memory's TAP: instruction length, IDCODE instruction and IDCODE.
inline constexpr unsigned kEvtTapIrBits = 8;
inline constexpr uint32_t kEvtTapIdcodeInstruction = 0xFE;
inline constexpr uint32_t kEvtTapIdcode = 0x0E7C1001;

// What a write of `value` to a port register does to the TAP behind it: while the port is on,
// its TCK, TMS and TDI bits are the lines.
inline void drive_tap(plat::jtag::SimTap& tap, uint32_t value) {
  if ((value & kJtagPortOn) != 0)
    tap.drive((value & kJtagTck) != 0, (value & kJtagTms) != 0, (value & kJtagTdi) != 0);
}

// The port register of module `mod_no` (0..7): the window word on hardware, the simulated
// register otherwise.
[[nodiscard]] uint32_t read_jtag_port(int16_t mod_no);
void write_jtag_port(int16_t mod_no, uint32_t value);
// The low 16 bits of the FPGA version word; in simulation the version the module was found with.
[[nodiscard]] uint16_t read_fpga_version_word(int16_t mod_no);

// The simulated register of module `mod_no`: its TAP and every value written; null outside 0..7.
plat::jtag::SimTap* sim_jtag_tap(int16_t mod_no);
const std::vector<uint32_t>* sim_jtag_writes(int16_t mod_no);
// Fresh simulated registers and TAPs.
void evt_jtag_reset();

}  // namespace tpx
