// Reading the module's two-wire EEPROM bit by bit through its register lines.
#include "tpxlib/module_eeprom.h"

#include "tpxlib/hardware_control.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

constexpr int kEepromBytes = 512;
constexpr int kAckPolls = 20;
constexpr uint16_t kDataOut = 0x8000;  // register 0x06 bit 15, driven by the library

// Where the lines of the module in transfer sit.
struct Lines {
  int16_t mod = 0;
  uint32_t clock_reg = 0x06;
  uint16_t clock_bit = 0x2000;
  uint32_t data_in_reg = 0x06;
  uint16_t data_in_bit = 0x4000;
};

Lines select_lines(int16_t mod_no) {
  Lines l;
  l.mod = mod_no;
  const int16_t type = tpx_mod[mod_no].module_type;
  if (type != 112 && type != 114 && type != 194) {
    l.clock_reg = static_cast<uint16_t>(tpx_priv[mod_no]->port2_offset);
    l.clock_bit = 0x20;
  }
  if (type >= 164 && type <= 184) {
    l.data_in_reg = 0x0C;
    l.data_in_bit = 0x2000;
  }
  return l;
}

void set_line(const Lines& l, uint32_t reg, uint16_t bit, bool level) {
  const uint16_t r = read_reg(l.mod, reg);
  write_reg(l.mod, reg, static_cast<uint16_t>(level ? r | bit : r & ~bit));
}
void set_clock(const Lines& l, bool level) { set_line(l, l.clock_reg, l.clock_bit, level); }
void set_dat(const Lines& l, bool level) { set_line(l, 0x06, kDataOut, level); }
bool data_in(const Lines& l) { return (read_reg(l.mod, l.data_in_reg) & l.data_in_bit) != 0; }

// One bus delay: as many reads of register 0 as the delay count says.
void eep_bus_wait(const Lines& l) {
  for (int i = 0; i < eep_delay_count; ++i) (void)read_reg(l.mod, 0x00);
}

void send_byte(const Lines& l, uint8_t b) {
  for (int i = 7; i >= 0; --i) {
    set_dat(l, ((b >> i) & 1) != 0);
    set_clock(l, true);
    eep_bus_wait(l);
    set_clock(l, false);
  }
  set_dat(l, true);
}

uint8_t get_byte(const Lines& l) {
  set_dat(l, true);
  uint8_t b = 0;
  for (int i = 0; i < 8; ++i) {
    set_clock(l, true);
    const bool bit = data_in(l);
    eep_bus_wait(l);
    set_clock(l, false);
    eep_bus_wait(l);
    b = static_cast<uint8_t>(b << 1 | (bit ? 1 : 0));
  }
  return b;
}

// 0 when the EEPROM acknowledged.
int get_ack(const Lines& l) {
  set_dat(l, true);
  eep_bus_wait(l);
  set_clock(l, true);
  eep_bus_wait(l);
  bool bit = data_in(l);
  for (int i = 1; i < kAckPolls && bit; ++i) {
    eep_bus_wait(l);
    bit = data_in(l);
  }
  set_clock(l, false);
  eep_bus_wait(l);
  return bit ? 1 : 0;
}

void send_ack(const Lines& l) {
  eep_bus_wait(l);
  set_dat(l, false);
  set_clock(l, true);
  eep_bus_wait(l);
  set_clock(l, false);
  set_dat(l, true);
  eep_bus_wait(l);
}

void send_stop_sequence(const Lines& l) {
  eep_bus_wait(l);
  set_dat(l, false);
  eep_bus_wait(l);
  set_clock(l, true);
  eep_bus_wait(l);
  set_dat(l, true);
}

// flags bit 0: read; bit 1: no word address. 0, or -1 without acknowledge.
int send_start_sequence(const Lines& l, int flags, int address) {
  set_clock(l, false);
  eep_bus_wait(l);
  set_dat(l, true);
  eep_bus_wait(l);
  set_clock(l, true);
  eep_bus_wait(l);
  set_dat(l, false);
  eep_bus_wait(l);
  set_clock(l, false);
  eep_bus_wait(l);
  send_byte(l, static_cast<uint8_t>(0xA0 | (address >= 256 ? 2 : 0) | (flags & 1)));
  if (get_ack(l) != 0) return -1;
  if ((flags & 2) != 0) return 0;
  send_byte(l, static_cast<uint8_t>(address & 0xFF));
  return get_ack(l) != 0 ? -1 : 0;
}

int read_eeprom_bytes(const Lines& l, int address, int count, uint8_t* buf) {
  if (send_start_sequence(l, 0, address) != 0 || send_start_sequence(l, 3, address) != 0) {
    send_stop_sequence(l);
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    buf[i] = get_byte(l);
    if (i + 1 < count) send_ack(l);
  }
  send_stop_sequence(l);
  return 0;
}

}  // namespace

int16_t eeprom_read(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf) {
  if (buf == nullptr || count <= 0 || address < 0 || address + count - 1 >= kEepromBytes) return -1;
  const Lines l = select_lines(mod_no);
  // the device select byte carries address bit 8: a range across 256 is two transfers
  if (address < 256 && address + count > 256) {
    const int first = 256 - address;
    if (read_eeprom_bytes(l, address, first, buf) != 0) return -1;
    return read_eeprom_bytes(l, 256, count - first, buf + first) != 0 ? -1 : 0;
  }
  return read_eeprom_bytes(l, address, count, buf) != 0 ? -1 : 0;
}

}  // namespace tpx
