// The JTAG port of an EVT module's configuration memory and its FPGA version word.
#include "tpxlib/evt_jtag.h"

#include <array>
#include <memory>

#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

struct SimPort {
  uint32_t value = 0;
  plat::jtag::SimTap tap{kEvtTapIrBits, kEvtTapIdcodeInstruction, kEvtTapIdcode};
  // Holds each value in full, while `value` keeps only the low 8 bits.
  std::vector<uint32_t> writes;
};

struct JtagState {
  std::array<std::unique_ptr<SimPort>, kMaxModules> sim;
} g_jtag;

// A zero `tpx_hardware` selects real hardware, but a module without a handle still falls back to
// the simulated port.
bool on_hardware(int16_t m) { return tpx_hardware == 0 && module_handle(m) != 0; }

// Creates the port on first use; it then keeps its address until evt_jtag_reset.
SimPort* sim_port(int16_t m) {
  if (m < 0 || m >= kMaxModules) return nullptr;
  auto& p = g_jtag.sim[static_cast<size_t>(m)];
  if (p == nullptr) p = std::make_unique<SimPort>();
  return p.get();
}

}  // namespace

uint32_t read_jtag_port(int16_t mod_no) {
  if (on_hardware(mod_no)) return read_evt_window(mod_no, kEvtJtagOffset);
  SimPort* p = sim_port(mod_no);
  if (p == nullptr) return 0xFFFFFFFF;
  // TDO comes from the TAP, not the last write: after writing 0x09 this gives 0x19 while TDO is
  // high, else 0x09.
  return (p->value & ~kJtagTdo) | (p->tap.tdo() ? kJtagTdo : 0u);
}

void write_jtag_port(int16_t mod_no, uint32_t value) {
  if (on_hardware(mod_no)) {
    write_evt_window(mod_no, kEvtJtagOffset, value);
    return;
  }
  SimPort* p = sim_port(mod_no);
  if (p == nullptr) return;
  p->writes.push_back(value);
  p->value = value & 0xFF;
  // With kJtagPortOn clear, the write is still stored and logged but the TAP does not move.
  drive_tap(p->tap, value);
}

uint16_t read_fpga_version_word(int16_t mod_no) {
  if (on_hardware(mod_no)) return static_cast<uint16_t>(read_evt_window(mod_no, kEvtVersionOffset));
  if (mod_no < 0 || mod_no >= kMaxModules) return 0xFFFF;
  return static_cast<uint16_t>(FPGA_ver[static_cast<size_t>(mod_no)]);
}

plat::jtag::SimTap* sim_jtag_tap(int16_t mod_no) {
  SimPort* p = sim_port(mod_no);
  return p == nullptr ? nullptr : &p->tap;
}

const std::vector<uint32_t>* sim_jtag_writes(int16_t mod_no) {
  SimPort* p = sim_port(mod_no);
  return p == nullptr ? nullptr : &p->writes;
}

// Destroys the ports, so pointers from sim_jtag_tap and sim_jtag_writes must not be used
// afterwards.
void evt_jtag_reset() { g_jtag = JtagState{}; }

}  // namespace tpx
