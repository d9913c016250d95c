// The bridge EEPROM driven bit by bit: chip select, clock and data lines in the upper half of
// the bridge control register, the EEPROM's answer in bit 27.
#include "common/bridge_eeprom.h"

#include "common/limits.h"
#include "platform/clock/clock.h"

namespace qd {

PlxHandle hndl = 0;
PlxHandle hndl54 = 0;
uint32_t plx_ctrl_reg = 0x50;
uint16_t low_word = 0;
uint32_t rd_val = 0;
int bridge_eep_delay_steps = 500;

namespace {

// Lines in the upper half of the control register.
constexpr uint16_t kClock = 0x0100;
constexpr uint16_t kSelect = 0x0200;
constexpr uint16_t kDataIn = 0x0400;
constexpr uint32_t kDataOut = 1u << 27;
constexpr int kAnswerPolls = 100;
constexpr double kWritePollSeconds = 0.001;

// One call's view of the lines: which handle, whether the data line is released for sampling.
struct Lines {
  PlxHandle h;
  bool release;
  unsigned addr_bits;
  uint16_t saved;   // upper half with clock, select and data cleared
  uint16_t sel;     // saved with chip select
};

void eep_delay() {
  // a pause between line changes that does not depend on the clock's resolution
  volatile int steps = 0;
  while (steps < bridge_eep_delay_steps) steps = steps + 1;
}

uint16_t read_eep_ctrl(const Lines& l) {
  (void)plat::pci::space_read(l.h, 0, plx_ctrl_reg, 4, &rd_val);
  return static_cast<uint16_t>(rd_val >> 16);
}

void write_ctrl(const Lines& l, uint16_t upper) {
  (void)plat::pci::space_write(l.h, 0, plx_ctrl_reg, 4, uint32_t(upper) << 16 | low_word);
}

bool data_out(const Lines& l) {
  read_eep_ctrl(l);
  return (rd_val & kDataOut) != 0;
}

void eep_send_bit(const Lines& l, bool bit) {
  const uint16_t w = bit ? static_cast<uint16_t>(l.sel | kDataIn) : l.sel;
  write_ctrl(l, w);
  eep_delay();
  write_ctrl(l, static_cast<uint16_t>(w | kClock));
  eep_delay();
  write_ctrl(l, w);
  eep_delay();
}

void send_bits(const Lines& l, uint32_t value, unsigned n) {
  for (unsigned i = n; i-- > 0;) eep_send_bit(l, (value >> i & 1) != 0);
}

void release_data(const Lines& l) {
  write_ctrl(l, l.release ? static_cast<uint16_t>(l.sel | kDataIn) : l.sel);
}

bool eep_get_bit(const Lines& l) {
  write_ctrl(l, static_cast<uint16_t>(l.sel | kClock));
  eep_delay();
  release_data(l);
  return data_out(l);
}

struct Range {
  uint32_t word_addr;
  int32_t words;
};

// Keeps the handle, picks the register and width, limits the range and selects the chip.
void prepare(PlxHandle h, bool is54, uint32_t type, int32_t size, int32_t start, int32_t count,
             Lines* l, Range* r) {
  (is54 ? hndl54 : hndl) = h;
  plx_ctrl_reg = type == 0x9054 ? 0x6C : 0x50;
  l->h = h;
  l->release = is54;
  l->addr_bits = type == 0x9050 ? 6 : 8;
  read_eep_ctrl(*l);
  low_word = static_cast<uint16_t>(rd_val);
  start = lim(start, 0, size - 2);
  count = lim(count, 1, size - start);
  r->word_addr = static_cast<uint32_t>(start / 2);
  r->words = count / 2 + (count % 2);
  l->saved = static_cast<uint16_t>((rd_val >> 16) & ~(kClock | kSelect | kDataIn));
  write_ctrl(*l, l->saved);
  eep_delay();
  l->sel = static_cast<uint16_t>(l->saved | kSelect);
  write_ctrl(*l, l->sel);
}

int16_t eep_read(PlxHandle h, bool is54, uint32_t type, int32_t size, int32_t start, int32_t count,
                 uint16_t* buf) {
  if (buf == nullptr || size < 2) return kEepArgument;
  if (count == 0) return 0;
  Lines l{};
  Range r{};
  prepare(h, is54, type, size, start, count, &l, &r);
  send_bits(l, 0b0110, 4);   // a leading 0, the start bit and the READ opcode 10
  send_bits(l, r.word_addr, l.addr_bits);
  if (is54) release_data(l);
  bool answered = false;
  for (int i = 0; i < kAnswerPolls && !answered; ++i) {
    answered = !data_out(l);   // the EEPROM's dummy 0 before the data
    if (!answered) eep_delay();
  }
  if (!answered) {
    write_ctrl(l, l.saved);
    return kEepNoAnswer;
  }
  for (int32_t w = 0; w < r.words; ++w) {   // the EEPROM advances the address itself
    uint16_t v = 0;
    for (int b = 0; b < 16; ++b) v = static_cast<uint16_t>(v << 1 | (eep_get_bit(l) ? 1 : 0));
    buf[w] = v;
  }
  write_ctrl(l, l.saved);
  return 0;
}

void new_command(const Lines& l) {
  write_ctrl(l, l.saved);
  eep_delay();
  write_ctrl(l, l.sel);
}

int16_t eep_write(PlxHandle h, bool is54, uint32_t type, int32_t size, int32_t start, int32_t count,
                  const uint16_t* buf) {
  if (buf == nullptr || size < 2) return kEepArgument;
  if (count == 0) return 0;
  Lines l{};
  Range r{};
  prepare(h, is54, type, size, start, count, &l, &r);
  send_bits(l, 0b0100, 4);                              // a leading 0, start bit, opcode 00
  send_bits(l, (1u << l.addr_bits) - 1, l.addr_bits);   // EWEN: address bits all ones
  int16_t rc = 0;
  uint32_t addr = r.word_addr;
  for (int32_t w = 0; w < r.words; ++w, ++addr) {
    new_command(l);
    send_bits(l, 0b101, 3);   // start bit and the WRITE opcode 01
    send_bits(l, addr, l.addr_bits);
    send_bits(l, buf[w], 16);
    new_command(l);   // deselecting starts the programming, reselecting shows its state
    eep_delay();
    if (is54) release_data(l);
    bool ready = false;
    for (int i = 0; i < kAnswerPolls && !ready; ++i) {
      ready = data_out(l);
      if (!ready) plat::clock::sleep(kWritePollSeconds);
    }
    if (!ready) {
      rc = kEepNoAnswer;
      break;
    }
  }
  new_command(l);
  send_bits(l, 0b100, 3);   // EWDS: start bit, opcode 00, then eight 0 bits for any width
  send_bits(l, 0, 8);
  write_ctrl(l, l.saved);
  return rc;
}

}  // namespace

int16_t read_pci_eep(PlxHandle h, uint32_t type, int32_t size, int32_t start, int32_t count, uint16_t* buf) {
  return eep_read(h, false, type, size, start, count, buf);
}

int16_t read_pci_eep54(PlxHandle h, uint32_t type, int32_t size, int32_t start, int32_t count, uint16_t* buf) {
  return eep_read(h, true, type, size, start, count, buf);
}

int16_t write_pci_eep(PlxHandle h, uint32_t type, int32_t size, int32_t start, int32_t count,
                      const uint16_t* buf) {
  return eep_write(h, false, type, size, start, count, buf);
}

int16_t write_pci_eep54(PlxHandle h, uint32_t type, int32_t size, int32_t start, int32_t count,
                        const uint16_t* buf) {
  return eep_write(h, true, type, size, start, count, buf);
}

}  // namespace qd
