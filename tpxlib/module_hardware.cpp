// Opening, setting up and releasing a module in hardware, and the seams of the later layers.
#include "tpxlib/module_hardware.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/pci_bridge.h"
#include "platform/pci/pci.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/module_discovery.h"
#include "tpxlib/run_status.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

// Opens a module's PCI bridge, records the addresses found behind it and later sets up or releases
// the hardware. The module type picks the bridge chip and its ids, then which address spaces hold
// registers and memory. The results go into the tpx_priv and tpxdata records, which must exist
// before a bridge is opened. init_module_hardware needs the open bridge and the property flags,
// and finish_module_hardware follows once the adjust values are loaded. The handle is 0 while no
// bridge is open.
constexpr int16_t kErrDriverVersion = -35;

enum class BridgeKind { k9050, k9054 };

struct BridgeOfType {
  BridgeKind kind;
  uint16_t vendor;
  uint16_t device;
};

BridgeOfType bridge_of(int16_t type) {
  switch (type) {
    case 112: return {BridgeKind::k9050, 0x11E3, 0x0012};
    case 114: return {BridgeKind::k9050, 0x11E3, 0x001B};
    case 164:
    case 166:
    case 172:
    case 174: return {BridgeKind::k9050, 0x10B5, 0x9050};
    default: return {BridgeKind::k9054, 0x10B5, 0x9054};
  }
}

const plat::pci::AddrSpace* space(const std::vector<plat::pci::AddrSpace>& spaces, uint32_t n) {
  for (const auto& s : spaces)
    if (s.number == n) return &s;
  return nullptr;
}

// A space the bridge does not report gives address 0, and mapped() likewise gives a null pointer,
// so callers get no separate error.
uint64_t addr_of(const std::vector<plat::pci::AddrSpace>& spaces, uint32_t n) {
  const auto* s = space(spaces, n);
  return s == nullptr ? 0 : s->bus_addr;
}

void* mapped(const std::vector<plat::pci::AddrSpace>& spaces, uint32_t n) {
  const auto* s = space(spaces, n);
  return s == nullptr ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(s->user_addr));
}

bool is_evt(int16_t type) { return type == 121 || type == 136; }

}  // namespace

int16_t open_module_bridge(int16_t mod_no) {
  return open_module_bridge_at(mod_no, cardNum[mod_no]);
}

int16_t open_module_bridge_at(int16_t mod_no, int32_t card_index) {
  // An earlier handle is closed first, because set_module_handle below would overwrite it and
  // leave that bridge open.
  close_module_bridge(mod_no);
  const int16_t type = tpx_mod[mod_no].module_type;
  const BridgeOfType b = bridge_of(type);
  qd::PlxHandle h = 0;
  const uint32_t options = static_cast<uint32_t>(plx_open_options);
  const int32_t ok =
      b.kind == BridgeKind::k9054
          ? qd::P9054_Open(&h, b.vendor, b.device, static_cast<uint32_t>(card_index), options)
          : qd::P9050_Open(&h, b.vendor, b.device, static_cast<uint32_t>(card_index), options);
  const char* text = qd::plx_last_error();
  std::snprintf(b.kind == BridgeKind::k9054 ? qd::P9054_ErrorString : qd::P9050_ErrorString,
                qd::kErrorStringBytes, "%s", text);
  if (ok != 1) {
    // The driver text alone separates a refused version from other failures; init_module turns -35
    // into init code -7 and the rest into -5.
    if (text[0] != '\0' && std::strstr(text, "Incorrect") != nullptr) return kErrDriverVersion;
    set_driver_msg(text);
    return kErrDriver;
  }
  set_module_handle(mod_no, h);
  std::vector<plat::pci::AddrSpace> spaces;
  (void)plat::pci::spaces(h, &spaces);
  TPXPriv& p = *tpx_priv[mod_no];
  TPXdata& d = *tpxdata[mod_no];
  // Cleared first because the 164/166/172/174 case below assigns no memory pointer or bus address.
  p.mem_ptr = p.mem_ptr2 = nullptr;
  p.mem_bus_addr = 0;
  p.port1_offset = 2;
  p.port2_offset = 4;
  switch (type) {
    case 112:
    case 114:
      p.reg_base = addr_of(spaces, 0);
      p.mem_ptr = mapped(spaces, 1);
      p.mem_bus_addr = addr_of(spaces, 1);
      break;
    case 121:
    case 136:
      p.reg_base = addr_of(spaces, 2);
      p.mem_ptr = mapped(spaces, 2);
      p.mem_ptr2 = mapped(spaces, 3);
      p.mem_bus_addr = addr_of(spaces, 2);
      break;
    case 164:
    case 166:
    case 172:
    case 174: p.reg_base = addr_of(spaces, 2); break;
    default:
      p.reg_base = addr_of(spaces, 2);
      p.mem_ptr = mapped(spaces, 3);
      p.mem_bus_addr = addr_of(spaces, 3);
      if (type == 184) p.port1_offset = 0x24, p.port2_offset = 0x26;
      break;
  }
  // EVT addresses fold both halves into 16 bits: 0xF7A00000 gives 0xF7A0, where the low half alone
  // would be 0. A base_adr of 0 makes init_module treat the record as not set up.
  d.base_adr = is_evt(type)
                   ? static_cast<uint16_t>((p.reg_base & 0xFFFF) | ((p.reg_base >> 16) & 0xFFFF))
                   : static_cast<uint16_t>(p.reg_base & 0xFFFF);
  // Offsets are relative to base_adr: with the base at 0xD000 and space 3 at 0xD400, port1_offset
  // becomes 0x400.
  if (type == 164 || type == 166 || type == 172 || type == 174) {
    // the DAC and TAC control ports are further I/O spaces of the bridge
    p.port1_offset = static_cast<int16_t>((addr_of(spaces, 3) & 0xFFFF) - d.base_adr);
    p.port2_offset = static_cast<int16_t>((addr_of(spaces, 4) & 0xFFFF) - d.base_adr);
  }
  p.restart_reg = 0x20;
  p.stop_reg = 0x22;
  p.memcfg_reg = 8;
  return kOk;
}

void close_module_bridge(int16_t mod_no) {
  const qd::PlxHandle h = module_handle(mod_no);
  if (h == 0) return;
  qd::plx_close(h);
  set_module_handle(mod_no, 0);
}

int16_t init_module_hardware(int16_t mod_no) {
  const int16_t type = tpx_mod[mod_no].module_type;
  int16_t code = 0;
  if (type == 118) set_mem_sw_access(mod_no, 0);
  // A failed self-test only sets the return code; the registers, counters and DACs are still set
  // up.
  if (test_hardware(mod_no, 1, 0) != 0) code = -4;
  TPXPriv& p = *tpx_priv[mod_no];
  write_reg(mod_no, 0x00, 0);
  init_all_counters(mod_no);
  const auto word = [&](int k) { return static_cast<uint8_t>(p.adjust_words[k]); };
  // serial_dac comes from set_module_properties, which therefore has to run first. With it set,
  // only adjust word 3 is written here.
  if (p.serial_dac == 0) {
    set_dac(mod_no, 0x8000, word(0));
    set_dac(mod_no, 0x4000, word(1));
    set_dac(mod_no, 0xC000, word(2));
    set_dac(mod_no, 0x2000, word(3));
  } else {
    set_dac(mod_no, 2, word(3));
  }
  init_ports(mod_no);
  return code;
}

void finish_module_hardware(int16_t mod_no) {
  init_ports(mod_no);
  (void)clear_rates(mod_no);
  // Read and written back so that the other bits of register 0x0E keep their state.
  const uint16_t r = read_reg(mod_no, 0x0E);
  write_reg(mod_no, 0x0E, static_cast<uint16_t>(r | 8));
}

void release_module_hardware(int16_t mod_no) {
  // Clearing the in-use bit comes before closing the bridge, which sets the module's handle to 0.
  if (tpx_priv[mod_no] != nullptr) set_tpx_in_use_bit(mod_no, 0);
  close_module_bridge(mod_no);
  release_card_lock(mod_no);
}

uint16_t read_version_register(int16_t mod_no) {
  if (tpx_priv[mod_no] == nullptr) return 0;
  if (is_evt(tpx_mod[mod_no].module_type))
    return static_cast<uint16_t>(read_evt_reg(mod_no, 0, true, 0));
  return read_reg(mod_no, 0x00);
}

int16_t check_evt_fw_version(int16_t mod_no) {
  // The mask drops bits 4 to 7, so 0x126 counts as 0x106 and passes for a type 121.
  const uint16_t v = static_cast<uint16_t>(FPGA_ver[mod_no]) & 0xFF0F;
  if (mod_hver[mod_no] < 0 || mod_hver[mod_no] > 1) return -1;
  const bool ok =
      tpx_mod[mod_no].module_type == 121 ? (v == 0x106 || v >= 0x900) : (v == 0x100 || v >= 0x900);
  return ok ? 0 : 0x106;
}

void set_mem_sw_access(int16_t mod_no, int16_t on) {
  if (tpx_mod[mod_no].module_type != 118 || module_handle(mod_no) == 0) return;
  uint32_t v = 0;
  // If the register cannot be read nothing is written, since its other bits would be unknown.
  if (plat::pci::space_read(module_handle(mod_no), 0, 0x0C, 4, &v) != plat::pci::kOk) return;
  (void)plat::pci::space_write(module_handle(mod_no), 0, 0x0C, 4, on != 0 ? v | 0x10 : v & ~0x10u);
}


}  // namespace tpx
