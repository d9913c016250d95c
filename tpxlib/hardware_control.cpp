// Register-level primitives of TPX and EVT modules.
#include "tpxlib/hardware_control.h"

#include <array>
#include <cmath>

#include "common/limits.h"
#include "platform/clock/clock.h"
#include "platform/pci/pci.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

// One PCI handle per module, 0 until set_module_handle stores one. module_handle also gives 0 for
// a number out of range, so a caller can't tell the two cases apart.
struct HardwareState {
  std::array<qd::PlxHandle, kMaxModules> handle{};
} g_hw;

// Fixed TPX registers.
constexpr uint32_t kRegSerial = 0x06;
constexpr uint32_t kRegStatus = 0x0C;
constexpr uint32_t kRegIncrement = 0x0E;
// Shared by dithering (bits 1..3) and the hardware fill (bit 11 several passes, bit 12 start and
// busy), so writers must keep each other's bits.
constexpr uint32_t kRegFill = 0x10;
constexpr uint32_t kRegColTimer = 0x18;
constexpr uint32_t kRegRepTimer = 0x1A;
// Bits 9 and 11 open the collection and repeat timer for loading, bits 12..15 clear their status
// flags. Code that writes a read value back masks it with 0x0FFF first, so that no flag is cleared
// by accident.
constexpr uint32_t kRegTimerCtl = 0x1C;

// Serial interface bits of register 0x06; every serial access starts with 0..2 and 8..10 clear.
constexpr uint16_t kSerialKeep = 0xF8F8;
constexpr uint16_t kSerialClock = 0x2;
constexpr uint16_t kSerialStrobe = 0x4;

// Serial control register of an EVT block (control register 2).
constexpr uint32_t kEvtSerialReg = 2;
constexpr uint32_t kEvtData = 0x8;
constexpr uint32_t kEvtClock = 0x4;
constexpr uint32_t kEvtStrobe = 0x10;

// Applies to each pass of hard_fill, not to the whole call: four passes may take up to 10 s.
constexpr double kFillTimeoutSeconds = 2.5;

// Seconds per count of the four timer resolutions, by the range bits 14..15.
constexpr std::array<float, 4> kTimerResolution = {50e-9f, 2e-6f, 100e-6f, 5e-3f};

// No check is made here: mod_no must be in range and its private data allocated. The exported TPX_
// functions call check_module before they get this far.
TPXPriv& priv(int16_t mod_no) { return *tpx_priv[mod_no]; }

uint64_t reg_port(int16_t mod_no, uint32_t offset) { return priv(mod_no).reg_base + offset; }

// The serial senders shift words out lowest bit first, so a field that has to leave highest bit
// first is stored reversed. Bits above n are dropped.
constexpr uint32_t reverse_bits(uint32_t v, unsigned n) {
  uint32_t r = 0;
  for (unsigned i = 0; i < n; ++i) r |= ((v >> i) & 1u) << (n - 1 - i);
  return r;
}
static_assert(reverse_bits(0x01, 8) == 0x80 && reverse_bits(0x0B, 4) == 0x0D);

// `keep` names the bits that survive and `set` is ORed in, so `set` should lie within the cleared
// bits; elsewhere it would merge with the old contents. The read and the write are two separate
// port accesses.
void rmw(int16_t mod_no, uint32_t offset, uint16_t keep, uint16_t set) {
  write_reg(mod_no, offset, static_cast<uint16_t>((read_reg(mod_no, offset) & keep) | set));
}

// The DAC register of modules without a serial DAC: the value, then the same with channel 0xF.
void write_dac_register(int16_t mod_no, uint16_t channel_value) {
  const uint32_t port1 = static_cast<uint16_t>(priv(mod_no).port1_offset);
  write_reg(mod_no, port1, channel_value);
  write_reg(mod_no, port1, static_cast<uint16_t>((channel_value & 0x0FFF) | 0xF000));
}

// One register holds three settings on modules without a serial DAC: the frequency divider in bits
// 0..4, the TAC range in bits 8..11 and the inverted gain in bits 12..15. Each setter replaces its
// own field only.
uint32_t tac_ctrl_offset(int16_t mod_no) {
  return static_cast<uint16_t>(priv(mod_no).port2_offset);
}

// Type 121 has its serial lines on the second TDC block, the other types on the first, whichever
// TDC the caller is setting up.
uint32_t evt_serial_tdc(int16_t mod_no) { return priv(mod_no).evt_type == 121 ? 1 : 0; }

bool evt_with_addon(int16_t mod_no) {
  return priv(mod_no).evt_addon != 0 || priv(mod_no).evt_hist != 0;
}

}  // namespace

qd::PlxHandle module_handle(int16_t mod_no) {
  return mod_no >= 0 && mod_no < kMaxModules ? g_hw.handle[mod_no] : 0;
}

void set_module_handle(int16_t mod_no, qd::PlxHandle h) {
  if (mod_no >= 0 && mod_no < kMaxModules) g_hw.handle[mod_no] = h;
}

uint16_t read_reg(int16_t mod_no, uint32_t offset) {
  return static_cast<uint16_t>(qd::P9050_ReadQDWord(reg_port(mod_no, offset)));
}

void write_reg(int16_t mod_no, uint32_t offset, uint16_t value) {
  (void)qd::P9050_WriteQDWord(reg_port(mod_no, offset), value);
}

uint32_t read_evt_window(int16_t mod_no, uint32_t offset) {
  // The status of the read is dropped, so the preset stands if the read stores nothing: the caller
  // then sees all ones.
  uint32_t v = 0xFFFFFFFF;
  (void)plat::pci::space_read(module_handle(mod_no), kEvtWindowSpace, offset, 4, &v);
  return v;
}

void write_evt_window(int16_t mod_no, uint32_t offset, uint32_t value) {
  (void)plat::pci::space_write(module_handle(mod_no), kEvtWindowSpace, offset, 4, value);
}

// The PCI space number of the memory window depends on the module type; read_mem_window relies on
// it to reach histogram memory rather than another window.
uint32_t mem_window_space(int16_t mod_no) {
  const int16_t t = tpx_mod[mod_no].module_type;
  return (t == 112 || t == 114) ? 1 : 3;
}

uint32_t read_mem_window(int16_t mod_no, uint64_t offset) {
  uint32_t v = 0xFFFFFFFF;
  (void)plat::pci::space_read(module_handle(mod_no), mem_window_space(mod_no), offset, 4, &v);
  return v;
}

// A block has its data registers at its base and its control registers 0x80 above, four bytes
// apart: control register 2 is at base + 0x88.
uint32_t read_evt_reg(int16_t mod_no, int tdc, bool ctrl, uint32_t reg_no) {
  return read_evt_window(mod_no, evt_block(tdc) + (ctrl ? 0x80u : 0u) + 4 * reg_no);
}

void write_evt_reg(int16_t mod_no, int tdc, bool ctrl, uint32_t reg_no, uint32_t value) {
  write_evt_window(mod_no, evt_block(tdc) + (ctrl ? 0x80u : 0u) + 4 * reg_no, value);
}

// 0x0A00 is both load strobes of set_counter at once (0x200 and 0x800), so the two zero words are
// taken in one go. The final 0 also clears the rest of the timer control register, which
// set_counter would keep.
void init_all_counters(int16_t mod_no) {
  write_reg(mod_no, kRegTimerCtl, 0x0A00);
  write_reg(mod_no, kRegColTimer, 0);
  write_reg(mod_no, kRegRepTimer, 0);
  write_reg(mod_no, kRegTimerCtl, 0);
}

// Counter 30 is the repeat timer, any other number the collection timer. The strobe must be up
// while the word is written and is dropped afterwards by writing the old control bits back.
void set_counter(int16_t mod_no, int16_t counter, uint16_t word) {
  const bool repeat = counter == 30;
  // The top two bits of a 16-bit word give 0..3, so the index can't leave the table: 0x8000 picks
  // entry 2, 100 us per count.
  const float resolution = kTimerResolution[word >> 14];
  (repeat ? priv(mod_no).timer_time_b : priv(mod_no).timer_time_a) = resolution;
  const uint16_t strobe = repeat ? 0x800 : 0x200;
  const uint16_t ctl = read_reg(mod_no, kRegTimerCtl) & 0x0FFF;
  write_reg(mod_no, kRegTimerCtl, ctl | strobe);
  write_reg(mod_no, repeat ? kRegRepTimer : kRegColTimer, word);
  write_reg(mod_no, kRegTimerCtl, ctl);
}

// Turns a time into a timer word (range in bits 14..15, count in bits 0..13) and a number of runs,
// and returns the time really obtained after rounding. 1 s falls in the 100 us range: count 10000,
// word 0xA710, one run. Times under 100 ns are raised to 100 ns.
float calc_time(float seconds, int16_t* runs, uint16_t* word) {
  // the bounds are compared in float, as the caller's value is: 1.6383 s stays at 100 us
  const float t = seconds < 1e-7f ? 1e-7f : seconds;
  if (t <= 30.0f) {
    uint16_t range = 0;
    double resolution = 50e-9;
    if (t > 1.6383f) {
      range = 0xC000, resolution = 5e-3;
    } else if (t > 0.016383f) {
      range = 0x8000, resolution = 100e-6;
    } else if (t > 0.00081915f) {
      range = 0x4000, resolution = 2e-6;
    }
    // The range limits above keep the count within 14 bits: 0.81915 ms at 50 ns is exactly 16383.
    // From 1.6383 s up to 30 s, 5 ms steps give 6000 at most.
    const auto count = static_cast<uint32_t>(std::lround(t / resolution));
    *runs = 1;
    *word = static_cast<uint16_t>(range | (count & 0x3FFF));
    return static_cast<float>(resolution * count);
  }
  // Beyond 30 s the timer runs several times over its longest period, 16383 counts of 5 ms.
  constexpr double kPeriod = 81.915;
  // 100 s gives n = 1 and a rest of 18.085 s, so count 3617, word 0xCE21 and 2 runs. The word
  // carries only the rest; the other n runs last a full period.
  const double n = std::floor(t / kPeriod);
  const double rest = t - n * kPeriod;
  // The upper limit keeps rounding from carrying the count into the range bits.
  const auto count = static_cast<uint32_t>(std::min<long>(std::lround(rest / 5e-3), 0x3FFF));
  *word = static_cast<uint16_t>(0xC000 | count);
  *runs = static_cast<int16_t>(n + 1);
  return static_cast<float>(kPeriod * n + 0.005 * count);
}

// Polls the collection (1) or repeat (2) timer. Returns 0 once the last run has expired, -1 for a
// bad selector or a timer error, otherwise the count as read. Polling has side effects: it clears
// the status flags and counts down the runs left, so an expiry is reported to one call only.
int32_t test_timer(int16_t mod_no, int16_t which) {
  if (which != 1 && which != 2) return -1;
  TPXPriv& p = priv(mod_no);
  const bool col = which == 1;
  const uint16_t expired_bit = col ? 0x08 : 0x20;
  const uint16_t error_bit = col ? 0x100 : 0x200;
  const uint16_t clear = col ? 0x3000 : 0xC000;
  int16_t& runs = col ? p.timer_count_a : p.timer_count_b;
  const int32_t count = read_reg(mod_no, col ? kRegColTimer : kRegRepTimer) & 0x3FFF;
  const uint16_t s = read_reg(mod_no, kRegStatus);
  // The flags are cleared by a pulse on this timer's two clear bits, leaving the other timer's
  // flags alone. The decisions below use `s`, read before the pulse, because the register no
  // longer shows the event.
  if ((s & (expired_bit | error_bit)) != 0) {
    const uint16_t ctl = read_reg(mod_no, kRegTimerCtl) & 0x0FFF;
    write_reg(mod_no, kRegTimerCtl, ctl | clear);
    write_reg(mod_no, kRegTimerCtl, ctl);
    (void)read_reg(mod_no, kRegStatus);
  }
  // Type 114 goes on in spite of the error bit; its flag has still been cleared above.
  if ((s & error_bit) != 0 && tpx_mod[mod_no].module_type != 114) return -1;
  if ((s & expired_bit) != 0) {
    // With 2 runs left, the first expiry lowers the number to 1 and returns a count; the second
    // returns 0. The number stays at 1 after that.
    if (runs == 1) return 0;
    --runs;
    // stop on collection time may only act in the last run of a long collection
    if (runs == 1 && p.repeat_count != 0 && p.fifo_type != 9) {
      // repeat_count serves as a pending mark here: clearing it along with the enable makes the
      // switch happen once.
      enable_stopt(mod_no, 1);
      p.repeat_count = 0;
    }
  }
  // A running timer may read 0, but 0 means finished to the caller, so the largest count is given
  // instead.
  return count == 0 ? 0x3FFF : count;
}

// The data bit is set up with the clock low, held through the clock pulse, and the strobe stays
// low throughout. Nothing takes effect until the caller raises the strobe after the last bit.
void send_bit(uint64_t reg06_port, int bit) {
  const auto w =
      static_cast<uint16_t>((qd::P9050_ReadQDWord(reg06_port) & kSerialKeep) | (bit & 1));
  (void)qd::P9050_WriteQDWord(reg06_port, w);
  (void)qd::P9050_WriteQDWord(reg06_port, w | kSerialClock);
  (void)qd::P9050_WriteQDWord(reg06_port, w);
}

// Shifts out the stored words, then strobes once. Bits 0..11 of serial_word0 hold a DAC address
// and its reversed value, bits 12..27 the control fields. Modules with fam_116 take 12 more bits,
// and these must go first. Since whole words are sent, a setter changes its field in the stored
// word and resends the rest unchanged.
void send_serial_value(int16_t mod_no) {
  TPXPriv& p = priv(mod_no);
  const uint64_t port = reg_port(mod_no, kRegSerial);
  const uint16_t r = read_reg(mod_no, kRegSerial) & kSerialKeep;
  write_reg(mod_no, kRegSerial, r);
  if (p.fam_116 != 0)
    for (unsigned i = 0; i < 12; ++i) send_bit(port, static_cast<int>((p.serial_word1 >> i) & 1));
  for (unsigned i = 0; i < 28; ++i) send_bit(port, static_cast<int>((p.serial_word0 >> i) & 1));
  write_reg(mod_no, kRegSerial, r | kSerialStrobe);
  write_reg(mod_no, kRegSerial, r);
}

// With a serial DAC, addresses from 16 up go into serial_word1 by their low four bits. Address 8
// with value 0x01 makes the low 12 bits of serial_word0 0x808, as 0x01 reversed is 0x80.
void set_dac(int16_t mod_no, uint16_t address, uint8_t value) {
  TPXPriv& p = priv(mod_no);
  const uint32_t v = reverse_bits(value, 8);
  if (p.serial_dac != 0) {
    if (address < 16)
      p.serial_word0 = (p.serial_word0 & 0x0FFFF000u) | v << 4 | address;
    else
      p.serial_word1 = (p.serial_word1 & 0xFFFFF000u) | v << 4 | (address & 0xFu);
    send_serial_value(mod_no);
    return;
  }
  const uint64_t port = reg_port(mod_no, kRegSerial);
  const uint16_t r = read_reg(mod_no, kRegSerial) & kSerialKeep;
  write_reg(mod_no, kRegSerial, r);
  // Both forms are 24 bits long: 16 address bits and 8 value bits, or 4 and 8 followed by 12
  // zeros. Address 0x2000 from set_tac_gain takes the long form.
  const unsigned address_bits = address > 16 ? 16 : 4;
  for (unsigned i = 0; i < address_bits; ++i) send_bit(port, (address >> i) & 1);
  for (unsigned i = 8; i-- > 0;) send_bit(port, (value >> i) & 1);
  if (address_bits == 4)
    for (unsigned i = 0; i < 12; ++i) send_bit(port, 0);
  write_reg(mod_no, kRegSerial, r | kSerialStrobe);
  write_reg(mod_no, kRegSerial, r);
}

// Only the data bit is replaced; clock and strobe are written as read. They must be low already,
// which send_evt_serial_value sees to before its first bit.
void send_evt_bit(int16_t mod_no, int bit) {
  const uint32_t tdc = evt_serial_tdc(mod_no);
  const uint32_t w =
      (read_evt_reg(mod_no, static_cast<int>(tdc), true, kEvtSerialReg) & ~kEvtData) |
      (bit != 0 ? kEvtData : 0u);
  write_evt_reg(mod_no, static_cast<int>(tdc), true, kEvtSerialReg, w);
  write_evt_reg(mod_no, static_cast<int>(tdc), true, kEvtSerialReg, w | kEvtClock);
  write_evt_reg(mod_no, static_cast<int>(tdc), true, kEvtSerialReg, w);
}

// The EVT word has 20 bits: DAC address in 0..3, reversed value in 4..11, reversed control bits in
// 12..19. The strobe follows the last bit.
void send_evt_serial_value(int16_t mod_no) {
  const int tdc = static_cast<int>(evt_serial_tdc(mod_no));
  const uint32_t r =
      read_evt_reg(mod_no, tdc, true, kEvtSerialReg) & ~(kEvtData | kEvtClock | kEvtStrobe);
  write_evt_reg(mod_no, tdc, true, kEvtSerialReg, r);
  for (unsigned i = 0; i < 20; ++i)
    send_evt_bit(mod_no, static_cast<int>((priv(mod_no).serial_word0 >> i) & 1));
  write_evt_reg(mod_no, tdc, true, kEvtSerialReg, r | kEvtStrobe);
  write_evt_reg(mod_no, tdc, true, kEvtSerialReg, r);
}

void set_evt_dac(int16_t mod_no, uint16_t address, uint8_t value) {
  TPXPriv& p = priv(mod_no);
  p.serial_word0 = (p.serial_word0 & 0xFF000u) | reverse_bits(value, 8) << 4 | (address & 0xFu);
  send_evt_serial_value(mod_no);
}

// Keeps the low 12 bits, so the last DAC address and value go out again with the new control bits.
void set_evt_ctrl_bits(int16_t mod_no, uint8_t bits) {
  TPXPriv& p = priv(mod_no);
  p.serial_word0 = (p.serial_word0 & 0xFFFu) | reverse_bits(bits, 8) << 12;
  send_evt_serial_value(mod_no);
}

// A serial DAC module has codes for 1, 2 and 4 only: 3 or less than 1 gives code 0, and more than
// 4 changes nothing. Other modules take five reversed bits, so 2 (00010) is written as 01000.
void set_freq_divider(int16_t mod_no, int16_t divider) {
  TPXPriv& p = priv(mod_no);
  if (p.serial_dac != 0) {
    if (divider > 4) return;
    const uint32_t code = divider == 1 ? 3 : divider == 2 ? 1 : divider == 4 ? 2 : 0;
    p.serial_word0 = (p.serial_word0 & 0x0FF3F000u) | code << 18;
    send_serial_value(mod_no);
    return;
  }
  rmw(mod_no, tac_ctrl_offset(mod_no), 0xFFE0,
      static_cast<uint16_t>(reverse_bits(static_cast<uint32_t>(divider) & 0x1F, 5)));
}

void set_tac_range(int16_t mod_no, int16_t code, int16_t fine) {
  TPXPriv& p = priv(mod_no);
  if (p.serial_dac != 0) {
    // The serial form numbers two of the ranges differently: 5 becomes 1 and 6 becomes 2. Other
    // codes pass through.
    const uint32_t mapped = code == 5 ? 1u : code == 6 ? 2u : static_cast<uint32_t>(code) & 0xFu;
    p.serial_word0 = (p.serial_word0 & 0x00FFF000u) | mapped << 24;
    send_serial_value(mod_no);
    // The fine value is the sum of two 8-bit DACs, the odd unit going to the second: 255 is set as
    // 127 and 128.
    set_dac(mod_no, 8, static_cast<uint8_t>(fine / 2));
    set_dac(mod_no, 4, static_cast<uint8_t>(fine - fine / 2));
    return;
  }
  rmw(mod_no, tac_ctrl_offset(mod_no), 0xF0FF, static_cast<uint16_t>((code & 0xF) << 8));
  write_dac_register(mod_no, static_cast<uint16_t>((fine & 0xFFF) | 0xA000));
}

// Sets the gain code and a matching DAC correction. Gain 5 gives d = 10; if adjust_words[3] is
// 100, the DAC gets 90, while a word of 10 or less leaves 10.
void set_tac_gain(int16_t mod_no, int16_t gain) {
  TPXPriv& p = priv(mod_no);
  int32_t d = qd::lim(15 - gain, 0, 14);
  if (p.adjust_words[3] > d) d = p.adjust_words[3] - d;
  // The hardware field takes the complement: gain 5 (0101) becomes 1010, written to bits 12..15 as
  // it is, or reversed to 0101 for the serial word.
  const uint32_t inverted = ~static_cast<uint32_t>(gain) & 0xFu;
  if (p.serial_dac != 0) {
    p.serial_word0 = (p.serial_word0 & 0x0F0FF000u) | reverse_bits(inverted, 4) << 20;
    send_serial_value(mod_no);
    set_dac(mod_no, 2, static_cast<uint8_t>(d));
    return;
  }
  rmw(mod_no, tac_ctrl_offset(mod_no), 0x0FFF, static_cast<uint16_t>(inverted << 12));
  set_dac(mod_no, 0x2000, static_cast<uint8_t>(d));
}

// The serial DAC takes the low 8 bits of the value, the DAC register 12 bits on channel 9.
void set_tac_offset(int16_t mod_no, int16_t value) {
  if (priv(mod_no).serial_dac != 0) {
    set_dac(mod_no, 12, static_cast<uint8_t>(value));
    return;
  }
  write_dac_register(mod_no, static_cast<uint16_t>((value & 0xFFF) | 0x9000));
}

// The three gain bits sit reversed in bits 15..17 of the serial word, so gain 1 sets bit 17. Types
// other than 194 are left untouched.
void set_xy_gain(int16_t mod_no, int16_t gain) {
  if (tpx_mod[mod_no].module_type != 194) return;
  TPXPriv& p = priv(mod_no);
  p.serial_word0 =
      (p.serial_word0 & 0x0FFC7000u) | reverse_bits(static_cast<uint32_t>(gain) & 7u, 3) << 15;
  send_serial_value(mod_no);
}

// Ranges other than the four listed switch dithering off with code 0.
void set_dither(int16_t mod_no, int16_t range) {
  const uint16_t code = range == 32    ? 14
                        : range == 64  ? 10
                        : range == 128 ? 6
                        : range == 256 ? 2
                                       : 0;
  rmw(mod_no, kRegFill, 0xFFF1, code);
}

// A coarse step goes into bits 2..3 of the memory configuration register and the low byte of the
// delay to DAC channel 7. For 150 these are code 12 and DAC word 0x7096.
void set_extern_latch_delay(int16_t mod_no, int16_t delay) {
  const uint16_t code = delay <= 90 ? 0 : delay <= 115 ? 4 : delay <= 140 ? 8 : 12;
  rmw(mod_no, static_cast<uint16_t>(priv(mod_no).memcfg_reg), 0xFFF3, code);
  write_dac_register(mod_no, static_cast<uint16_t>((delay & 0xFF) | 0x7000));
}

void set_count_incr(int16_t mod_no, int16_t increment) {
  rmw(mod_no, kRegIncrement, 0x00FF, static_cast<uint16_t>((increment & 0xFF) << 8));
}

// Just bit 0 of `on` counts, so 2 switches the function off; enable_stopt works likewise.
void enable_overflow(int16_t mod_no, int16_t on) {
  rmw(mod_no, static_cast<uint16_t>(priv(mod_no).memcfg_reg), 0xFFFE,
      static_cast<uint16_t>(on & 1));
}

void enable_stopt(int16_t mod_no, int16_t on) {
  rmw(mod_no, static_cast<uint16_t>(priv(mod_no).memcfg_reg), 0xFFFD,
      static_cast<uint16_t>((on & 1) << 1));
}

void init_ports(int16_t mod_no) {
  rmw(mod_no, kRegIncrement, 0x00FF, 0x0100);
  // The low five bits survive, so a dither setting is kept, while the fill's start bit 12 and pass
  // bit 11 are cleared.
  rmw(mod_no, kRegFill, 0x001F, 0x2010);
  rmw(mod_no, kRegSerial, 0xFF08, 0x0700);
  rmw(mod_no, tac_ctrl_offset(mod_no), 0xFFDF, 0);
  const int16_t type = tpx_mod[mod_no].module_type;
  if (type >= 172 && type <= 183)
    rmw(mod_no, static_cast<uint16_t>(priv(mod_no).memcfg_reg), 0xFFCF, 0x10);
}

void init_evt(int16_t mod_no, int tdc) {
  TPXdata& d = *tpxdata[mod_no];
  const bool addon = evt_with_addon(mod_no);
  d.tac_enable_hold = addon ? 41.1525f : 82.305f;
  d.routing_mode &= 0xFFF0;
  const uint32_t chan = tdc == 1 ? 0xFF00u : 0x00FFu;
  d.chan_enable |= chan;
  d.chan_slope |= chan;
  // In simulation the parameters above are still updated; only the register writes are left out.
  if (tpx_hardware != 0) return;
  const bool fast = (d.detector_type & (tdc == 0 ? 2 : 4)) != 0;
  struct RegWrite {
    bool ctrl;
    uint32_t reg;
    uint32_t value;
  };
  // The order of the table matters: data register 4 is written twice, the second time with its
  // final value after the other registers are set, so the entries can't be merged or sorted.
  const std::array<RegWrite, 15> writes{{
      {true, 0, 0},
      {true, 2, 0x81000000u},
      {true, 3, 0},
      {false, 0, 0x7FC81u},
      {false, 1, 0},
      {false, 3, 0},
      {false, 4, addon ? 0x200007Fu : 0x20000FFu},
      {false, 5, 0x602710u},
      {false, 2, fast ? 2u : 0xFC2u},
      {false, 6, fast ? 0xC0u : 0xC0000C0u},
      {false, 7, 0x281FB4u},
      {false, 11, 0x7FF0000u},
      {false, 12, 0x4000000u},
      {false, 14, 0},
      {false, 4, addon ? 0x640007Fu : 0x64000FFu},
  }};
  for (const RegWrite& w : writes) write_evt_reg(mod_no, tdc, w.ctrl, w.reg, w.value);
  // Comes after the table because it toggles bits in control register 2, which the table would
  // otherwise overwrite in the middle of the setup.
  set_evt_ctrl_bits(mod_no, static_cast<uint8_t>(d.routing_mode));
}

// Runs the fill and waits for it. Each pass sets bit 12 and polls until the module clears it.
// `single` forces one pass, and count 0 starts none and returns kOk.
int16_t hard_fill(int16_t mod_no, int16_t single, uint32_t count) {
  const uint16_t r = read_reg(mod_no, kRegFill);
  uint16_t w = single != 0 ? static_cast<uint16_t>(r & ~0x0800) : static_cast<uint16_t>(r | 0x0800);
  w |= 0x1000;
  if (single != 0) count = 1;
  int16_t rc = kOk;
  for (uint32_t i = 0; i < count && rc == kOk; ++i) {
    write_reg(mod_no, kRegFill, w);
    const double t0 = plat::clock::now();
    while ((read_reg(mod_no, kRegFill) & 0x1000) != 0) {
      // The break leaves only the polling; the error code ends the outer loop, and the register is
      // still restored below.
      if (plat::clock::now() - t0 > kFillTimeoutSeconds) {
        rc = kErrFillTimeout;
        break;
      }
    }
  }
  write_reg(mod_no, kRegFill, r);
  return rc;
}

// Returns at once and leaves the register changed. The pending mark isn't set here; completion
// goes through finish_hardware_fill.
void start_hard_fill(int16_t mod_no, int16_t single) {
  const uint16_t r = read_reg(mod_no, kRegFill);
  const uint16_t w =
      single != 0 ? static_cast<uint16_t>(r & ~0x0800) : static_cast<uint16_t>(r | 0x0800);
  write_reg(mod_no, kRegFill, w | 0x1000);
}

int16_t TPX_read_reg(int16_t mod_no, int16_t offset, int16_t* value) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  // The 16-bit cast stops a negative offset from being sign-extended: -2 addresses 0xFFFE.
  // Simulated modules read 0.
  const uint16_t v = tpx_hardware == 0 ? read_reg(mod_no, static_cast<uint16_t>(offset)) : 0;
  if (value != nullptr) *value = static_cast<int16_t>(v);
  return kOk;
}

int16_t TPX_write_reg(int16_t mod_no, int16_t offset, int16_t value) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (tpx_hardware == 0)
    write_reg(mod_no, static_cast<uint16_t>(offset), static_cast<uint16_t>(value));
  return kOk;
}

namespace {
// Data registers are barred while a measurement runs or a rate counting time is set; control
// registers stay open to both access functions.
bool evt_data_locked(int16_t mod_no) {
  return tpxdata[mod_no]->rate_count_time != 0.0f || priv(mod_no).running != 0;
}
}  // namespace

int16_t TPX_read_evt_reg(int16_t mod_no, int16_t tdc, int16_t ctrl, int16_t reg_no,
                         uint32_t* value) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  const int block = tdc != 0 ? 1 : 0;
  if (ctrl == 0 && evt_data_locked(mod_no)) return kErrBusy;
  uint32_t v = 0;
  if (tpx_hardware == 0) {
    v = read_evt_reg(mod_no, block, ctrl != 0, static_cast<uint16_t>(reg_no));
    // The low byte of data register 6 is delivered inverted. In simulation this is skipped, so the
    // result is 0.
    if (ctrl == 0 && reg_no == 6) v ^= 0xFFu;
  }
  if (value != nullptr) *value = v;
  return kOk;
}

int16_t TPX_write_evt_reg(int16_t mod_no, int16_t tdc, int16_t ctrl, int16_t reg_no,
                          uint32_t value) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  const int block = tdc != 0 ? 1 : 0;
  if (ctrl == 0 && evt_data_locked(mod_no)) return kErrBusy;
  if (tpx_hardware != 0) return kOk;
  write_evt_reg(mod_no, block, ctrl != 0, static_cast<uint16_t>(reg_no), value);
  if (ctrl == 0 && (reg_no == 0 || reg_no == 2)) {
    // the channel slopes and enables live in these registers; the parameter follows them
    const uint32_t b = reg_no == 0 ? (value >> 11) & 0xFF : (value >> 4) & 0xFF;
    // The two lowest channel bits are repeated at bits 8 and 9, so 0x03 becomes 0x303 and 0xFF
    // becomes 0x3FF.
    const uint32_t m = b | ((b & 3) << 8);
    // the record is packed: its fields are copied, never bound by reference
    TPXdata& d = *tpxdata[mod_no];
    const unsigned shift = block == 0 ? 0 : 12;
    const uint32_t par = reg_no == 0 ? d.chan_slope : d.chan_enable;
    const uint32_t updated = (par & ~(0xFFFu << shift)) | m << shift;
    if (reg_no == 0)
      d.chan_slope = updated;
    else
      d.chan_enable = updated;
  }
  return kOk;
}

// Gives the live register only while a real module is running, otherwise the stored collection
// word. Unlike in test_timer, the top two bits are not masked off.
int16_t TPX_get_col_timer_count(int16_t mod_no, int16_t* count) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  int16_t v = priv(mod_no).col_word;
  if (tpx_hardware == 0 && priv(mod_no).running != 0)
    v = static_cast<int16_t>(read_reg(mod_no, kRegColTimer));
  if (count != nullptr) *count = v;
  return kOk;
}

}  // namespace tpx
