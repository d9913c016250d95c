// Device models of TPX and EVT modules and the scenarios that put them on the simulated bus.
#include "tpxlib/sim/tpx_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/clock/clock.h"
#include "tpxlib/evt_jtag.h"

namespace tpx_sim {
namespace {

// Models the modules at register level on a simulated PCI bus. add_module lays out a card's
// address spaces and attaches the models, and bus accesses then arrive at their read and write
// methods. Nothing runs in the background: timers, fill busy and expiry flags are worked out from
// the platform clock when a register is accessed. Serial strobes gather bits into frames that
// decode_dac_frame and decode_word turn back into values. Register writes act on edges against the
// previously stored word, so the order of writes matters.
constexpr uint32_t kVersionReg = 0x00;
constexpr uint32_t kSerialReg = 0x06;
constexpr uint32_t kStatusReg = 0x0C;
constexpr uint32_t kFillReg = 0x10;
constexpr uint32_t kColReg = 0x18;
constexpr uint32_t kRepReg = 0x1A;
constexpr uint32_t kTimerCtlReg = 0x1C;
constexpr uint32_t kRateReg = 0x1E;
constexpr uint32_t kArmReg = 0x20;
constexpr uint32_t kStopReg = 0x22;
constexpr uint32_t kMemCfgReg = 0x08;
constexpr uint16_t kFillBusy = 0x1000;
constexpr uint32_t kDataPortReg = 0x0A;
constexpr uint32_t kPointReg = 0x12;
constexpr uint32_t kBlockReg = 0x16;
constexpr uint32_t kDetFpgaReg = 0x38;
constexpr uint16_t kDetLatchedBits = 0x8F00;

// Seconds per tick, indexed by the top two bits of a timer word; the low 14 bits are the tick
// count. Word 0x8064 gives index 2 and 100 ticks of 100 us, a period of 10 ms.
constexpr std::array<double, 4> kResolution = {50e-9, 2e-6, 100e-6, 5e-3};

// Rising edge of `bit` between two values.
constexpr bool rises(uint32_t before, uint32_t after, uint32_t bit) {
  return (before & bit) == 0 && (after & bit) != 0;
}

}  // namespace

// A zero mask makes write() leave a register unchanged. The model itself changes the version and
// status through regs_ or set_reg, which the masks do not touch.
TpxRegisters::TpxRegisters(uint16_t version) {
  masks_.fill(0xFFFF);
  masks_[kVersionReg / 2] = 0;
  masks_[kStatusReg / 2] = 0;
  regs_[kVersionReg / 2] = version;
}

void TpxRegisters::set_in_use_bit(bool on) {
  set_reg(0x0E, static_cast<uint16_t>(on ? reg(0x0E) | 8 : reg(0x0E) & ~8));
}

// A halted timer sees time frozen at its halt, so both its count and its expiries stand still.
double TpxRegisters::timer_now(const Timer& t) const {
  return t.halted_at >= 0 ? t.halted_at : plat::clock::now();
}

// A timer that is already halted keeps its first halt time; moving it forward on a second stop
// would count part of the pause as running time.
void TpxRegisters::halt_timers() {
  for (Timer* t : {&col_, &rep_})
    if (t->loaded && t->halted_at < 0) t->halted_at = plat::clock::now();
}

// Moves the start forward by the length of the pause, so the elapsed time carries on where it
// stopped. Started at 10 s, halted at 12 and resumed at 15, a timer gets start 13 and still has 2
// s elapsed.
void TpxRegisters::resume_timers() {
  for (Timer* t : {&col_, &rep_}) {
    if (t->halted_at < 0) continue;
    t->start += plat::clock::now() - t->halted_at;
    t->halted_at = -1;
  }
}

// Whole periods since the load, not reduced by acknowledgement; callers compare the result with
// `acknowledged`. A count field of 0 stands for the full 0x4000 ticks. The small epsilon keeps a
// time exactly on a period boundary from being rounded down to the period before.
uint64_t TpxRegisters::expiries(const Timer& t) const {
  if (!t.loaded) return 0;
  const uint32_t count = t.word & 0x3FFF;
  const double period = kResolution[t.word >> 14] * (count == 0 ? 0x4000 : count);
  const double elapsed = (timer_now(t) - t.start) * t.rate;
  return elapsed <= 0 ? 0 : static_cast<uint64_t>(std::floor(elapsed / period + 1e-9));
}

// Ticks left in the current period. With a period of 5 it reads 5 after the load, 1 after four
// ticks and 5 again after the fifth, so 0 appears only as the 14-bit form of a full 0x4000.
uint16_t TpxRegisters::timer_count(const Timer& t) const {
  if (!t.loaded) return 0;
  const uint32_t count = t.word & 0x3FFF;
  const uint32_t period = count == 0 ? 0x4000 : count;
  const double res = kResolution[t.word >> 14];
  const double elapsed = (timer_now(t) - t.start) * t.rate;
  const auto ticks = static_cast<uint64_t>(std::floor(elapsed / res + 1e-9));
  return static_cast<uint16_t>((period - ticks % period) & 0x3FFF);
}

// Runs only when the status register is read. Until then armed() and reg() do not show an expiry
// or a run that ended on time.
void TpxRegisters::update_timers() {
  uint16_t& status = regs_[kStatusReg / 2];
  if (expiries(col_) > col_.acknowledged) status |= 0x08;
  if (expiries(rep_) > rep_.acknowledged) status |= 0x20;
  // The test is on the status flag, not on a new expiry: a collection flag left set from an
  // earlier run ends the next one at its first status read, so it has to be cleared through 0x1C
  // before arming again.
  if ((status & 0x80) != 0 && (reg(kMemCfgReg) & 0x2) != 0 && (status & 0x08) != 0) {
    status = static_cast<uint16_t>((status & ~0x80) | 0x04);
    halt_timers();
  }
}

uint32_t TpxRegisters::read(uint64_t off, unsigned width) {
  // Comes before the width split so that the port sees a 32-bit read whole; a FifoPort then takes
  // two words, or answers with its 32-bit empty value.
  if (port_ != nullptr && (off & ~1u) == port_off_) return port_->read(0, width);
  if (width == 4) return read(off, 2) | read(off + 2, 2) << 16;
  const uint32_t r = static_cast<uint32_t>(off & ~1u);
  uint32_t v = reg(r);
  if (r == kDetFpgaReg && det_fpga_) {
    // the control bits read back as written (the self-test checks them); bit 14 is DONE and
    // the low byte carries a register value while a register is read
    const bool reading = (det_word_ & 0x0E00) == 0x0800;
    // With the register phase set and the strobe low, a det_word_ of 0x0800 and an addressed
    // register holding 0x25 read as 0x4825.
    v = 0x4000u | (det_word_ & kDetLatchedBits) | (reading ? det_regs_[det_addr_] : 0u);
  } else if (r == kStatusReg) {
    // Updating the timers may change the status, so the value fetched above is fetched again.
    update_timers();
    v = reg(r);
  } else if (r == kColReg && col_.loaded && (reg(kTimerCtlReg) & 0x200) == 0) {
    v = timer_count(col_);   // while the load strobe is held the register reads as written
  } else if (r == kRepReg && rep_.loaded && (reg(kTimerCtlReg) & 0x800) == 0) {
    v = timer_count(rep_);
  } else if (r == kFillReg) {
    // Busy is a comparison with the end time, so an infinite fill time reads busy forever.
    v = (v & ~kFillBusy) | (plat::clock::now() < fill_end_ ? kFillBusy : 0);
  } else if (r == kSerialReg && scan_inputs_) {
    v = (v & ~0x0700u) | static_cast<uint32_t>(scan_latch_) << 8;
  } else if (r == kRateReg && rates_set_) {
    v = rate_words_[reg(kTimerCtlReg) & 3];
  } else if (r == kDataPortReg && port_mem_ != nullptr) {
    // The address advances even past the end of the memory, where reads give 0xFFFF. A byte read
    // also uses up a whole word.
    v = port_addr_ < port_words_ ? port_mem_[port_addr_] : 0xFFFF;
    ++port_addr_;
  }
  // Applied after the register's own handling, so the EEPROM data line wins in its bit whichever
  // register carries it.
  if (wire_ != nullptr && r == pins_.in_reg) v = (v & ~pins_.in_bit) | (wire_->sda() ? pins_.in_bit : 0u);
  if (width == 1) return (off & 1) != 0 ? v >> 8 & 0xFF : v & 0xFF;
  return v;
}

// Splits or widens each access to 16 bits, then stores it under the write mask and runs the
// register's side effects on the stored result. The data port and the detector interface word
// return early: they bypass the mask and leave regs_ alone.
void TpxRegisters::write(uint64_t off, unsigned width, uint32_t value) {
  if (width == 4) {
    write(off, 2, value & 0xFFFF);
    write(off + 2, 2, value >> 16);
    return;
  }
  const uint32_t r = static_cast<uint32_t>(off & ~1u);
  if (width == 1) {
    const uint16_t old = reg(r);
    // The other byte is filled in from the stored register, so a byte write triggers the same side
    // effects as a word write. Writing 0xAB to the odd byte of 0x1234 gives 0xAB34.
    value = (off & 1) != 0 ? (old & 0x00FF) | (value & 0xFF) << 8 : (old & 0xFF00) | (value & 0xFF);
  }
  if (r == kDataPortReg && port_mem_ != nullptr) {
    if (port_addr_ < port_words_) port_mem_[port_addr_] = static_cast<uint16_t>(value);
    ++port_addr_;
    ++writes_[(r / 2) % kRegs];
    return;
  }
  if (r == kDetFpgaReg && det_fpga_) {
    const auto w = static_cast<uint16_t>(value);
    // The phase bits and the data byte come from the word that raises the strobe. Writing 0x0C05,
    // 0x0E05 latches address 5; then 0x0842, 0x0A42 stores 0x42 in register 5. The strobe must go
    // low in between, or the second phase has no edge.
    if (rises(det_word_, w, 0x0200)) {
      if ((w & 0x0C00) == 0x0C00)
        det_addr_ = static_cast<uint8_t>(w);
      else if ((w & 0x0C00) == 0x0800 && det_addr_ != 0)   // register 0, the version, is read-only
        det_regs_[det_addr_] = static_cast<uint8_t>(w);
    }
    det_word_ = w;
    return;
  }
  const uint16_t before = reg(r);
  const uint16_t mask = masks_[(r / 2) % kRegs];
  // Bits outside the mask keep their old value: with mask 0x00FF, writing 0xABCD over 0x1234
  // stores 0x12CD. The write is counted even when the mask lets nothing through.
  const auto v = static_cast<uint16_t>((before & ~mask) | (value & mask));
  ++writes_[(r / 2) % kRegs];
  set_reg(r, v);
  // Clock and data may sit in different registers, so a write to either one passes both current
  // levels to the bus. This has to follow set_reg, or the bus would get the old level.
  if (wire_ != nullptr && (r == pins_.clock_reg || r == kSerialReg))
    wire_->drive((reg(pins_.clock_reg) & pins_.clock_bit) != 0, (reg(kSerialReg) & 0x8000) != 0);
  if (r == kSerialReg) {
    // Ones written to bits 8..10 clear their latches: with latch 5, writing 0x0100 leaves 4, which
    // reads back as 0x0400.
    if (scan_inputs_) scan_latch_ &= static_cast<uint16_t>(~(value >> 8) & 7);
    // The data edge is handled before the load edge, so a write that raises both still puts its
    // bit into the frame being closed. A load edge without data bits records an empty frame.
    if (rises(before, v, 0x2)) bits_.push_back(static_cast<uint8_t>(v & 1));
    if (rises(before, v, 0x4)) {
      frames_.push_back(bits_);
      bits_.clear();
    }
  } else if (r == kArmReg) {
    ++arms_;
    if (!ignore_arm_) {
      regs_[kStatusReg / 2] = static_cast<uint16_t>((regs_[kStatusReg / 2] & ~0x04) | 0x80);
      resume_timers();
    }
  } else if (r == kStopReg) {
    if (!ignore_stop_) {
      regs_[kStatusReg / 2] &= static_cast<uint16_t>(~0x80);
      halt_timers();
    }
  } else if (r == kTimerCtlReg) {
    // One time stamp serves both timers, so loading them in the same write starts them together. A
    // loaded timer runs at once whether or not the module is armed, and it keeps its `rate` so
    // that an injected speed fault survives a reload.
    const double now = plat::clock::now();
    if (rises(before, v, 0x200)) col_ = Timer{true, reg(kColReg), now, 0, -1, col_.rate};
    if (rises(before, v, 0x800)) rep_ = Timer{true, reg(kRepReg), now, 0, -1, rep_.rate};
    if ((v & 0x3000) != 0) {
      // Remembers how many expiries have been seen, so the flag stays down until a further one.
      // Cleared after three expiries, it rises again on the fourth. The strobe acts by level: any
      // write to 0x1C with one of its bits set acknowledges, after any load made by the same
      // write.
      col_.acknowledged = expiries(col_);
      regs_[kStatusReg / 2] &= static_cast<uint16_t>(~0x0108);
    }
    if ((v & 0xC000) != 0) {
      rep_.acknowledged = expiries(rep_);
      regs_[kStatusReg / 2] &= static_cast<uint16_t>(~0x0220);
    }
  } else if (r == kColReg || r == kRepReg) {
    const bool col = r == kColReg;
    // While the load strobe is held there is no new edge to wait for, so a new word reloads the
    // timer at once.
    if ((reg(kTimerCtlReg) & (col ? 0x200 : 0x800)) != 0) {
      Timer& t = col ? col_ : rep_;
      t = Timer{true, v, plat::clock::now(), 0, -1, t.rate};
    }
  } else if (r == kBlockReg || r == kPointReg) {
    // Writing either register recomputes the address from both and drops any advance made by the
    // data port. Block 2, block length 0x100 and point 5 give 0x205.
    port_addr_ = uint32_t(reg(kBlockReg)) * port_block_length_ + reg(kPointReg);
  } else if (r == kFillReg) {
    // the start bit is a command: it reads back as the busy state, not as written
    set_reg(r, static_cast<uint16_t>(v & ~kFillBusy));
    const double now = plat::clock::now();
    // A start during a running fill is ignored: it is not counted and does not extend the busy
    // time. The memory itself changes at the start, not when busy ends.
    if ((v & kFillBusy) != 0 && now >= fill_end_) {
      ++fills_;
      fill_end_ = now + fill_time_;
      if (fill_mem_ != nullptr) {
        // Word 0 is the pattern and is left as it is, so the attached memory must hold at least
        // one word.
        std::fill(fill_mem_ + 1, fill_mem_ + fill_words_, fill_mem_[0]);
        // Applied after the copy, so the fault comes back with each fill. The default word index
        // is beyond any memory and switches it off.
        if (stuck_word_ < fill_words_) fill_mem_[stuck_word_] &= static_cast<uint16_t>(~stuck_bits_);
      }
    }
  }
}

void TpxRegisters::attach_fill_memory(uint16_t* words, size_t count) {
  fill_mem_ = words;
  fill_words_ = count;
}

void TpxRegisters::set_stuck_bits(size_t word, uint16_t bits) {
  stuck_word_ = word;
  stuck_bits_ = bits;
}

// The address starts at 0 whatever the block and point registers hold; it follows them from their
// next write.
void TpxRegisters::attach_port_memory(uint16_t* words, size_t count, uint32_t block_length) {
  port_mem_ = words;
  port_words_ = count;
  port_block_length_ = block_length;
  port_addr_ = 0;
}

// Bytes are assembled least significant first, and those past the end read 0. write() drops such
// bytes in the same way.
uint32_t MemoryView::read(uint64_t off, unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width && off + i < size_; ++i) v |= uint32_t(bytes_[off + i]) << (8 * i);
  return v;
}

void MemoryView::write(uint64_t off, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && off + i < size_; ++i) bytes_[off + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The view keeps only the raw pointer, so the window memory must stay valid as long as the card
// can be accessed.
void mirror_window_on_local_bus(int card, void* window, uint64_t bytes) {
  sim::attach_local(card, 0, bytes, std::make_shared<MemoryView>(static_cast<uint8_t*>(window), bytes));
}

void TpxRegisters::attach_eeprom(std::shared_ptr<TwoWireBus> bus, uint32_t clock_reg, uint16_t clock_bit,
                                 uint32_t in_reg, uint16_t in_bit) {
  wire_ = std::move(bus);
  pins_ = {clock_reg, clock_bit, in_reg, in_bit};
}

EvtTdcBlock::EvtTdcBlock(uint32_t version) : version_ro_(true) { regs_[32] = version; }

// Index 0..31 are data registers and 32..63 control registers, repeating every 0x100 bytes. Index
// 43 is control register 11, whose bit 2 shows the live I2C line. Narrow reads take their part of
// the word: 16 bits at 0x82 are the upper half of the version.
uint32_t EvtTdcBlock::read(uint64_t off, unsigned width) {
  uint32_t v = regs_[(off / 4) % 64];
  if (i2c_ != nullptr && (off / 4) % 64 == 43) v = (v & ~4u) | (i2c_->sda() ? 4u : 0u);
  if (width == 4) return v;
  return v >> (8 * (off % 4)) & (width == 2 ? 0xFFFFu : 0xFFu);
}

void EvtTdcBlock::write(uint64_t off, unsigned width, uint32_t value) {
  if (width != 4) return;  // the TDC registers take whole words
  const auto n = static_cast<uint32_t>((off / 4) % 64);
  // Recorded before the read-only check, so writes() also shows attempts to change the version
  // word.
  writes_.emplace_back(n, value);
  if (n == 32 && version_ro_) return;
  const uint32_t before = regs_[n];
  regs_[n] = value;
  if (n == 43 && i2c_ != nullptr) i2c_->drive((value & 1) != 0, (value & 8) != 0);
  if (n == 34) {
    // Edges are judged against the previous register value, while the data bit comes from the same
    // write as its clock edge.
    if (rises(before, value, 0x4)) bits_.push_back((value & 0x8) != 0 ? 1 : 0);
    if (rises(before, value, 0x10)) {
      frames_.push_back(bits_);
      bits_.clear();
    }
  }
}

EvtJtagPort::EvtJtagPort()
    : tap_(tpx::kEvtTapIrBits, tpx::kEvtTapIdcodeInstruction, tpx::kEvtTapIdcode) {}

uint32_t EvtJtagPort::read(uint64_t, unsigned) {
  return (value_ & ~tpx::kJtagTdo) | (tap_.tdo() ? tpx::kJtagTdo : 0u);
}

// The log keeps the full word as written, while read-back keeps only the low byte, with TDO
// replaced by the TAP's output.
void EvtJtagPort::write(uint64_t, unsigned, uint32_t value) {
  writes_.push_back(value);
  value_ = value & 0xFF;
  tpx::drive_tap(tap_, value);
}

// Without `create` an untouched page gives null and nothing is allocated. With it only the page
// hit gets its 64 KiB; lower pages added by the resize stay empty. Offset 0x25010 is byte 0x5010
// of page 2.
uint8_t* PagedMemory::byte(uint64_t off, bool create) {
  const auto page = static_cast<size_t>(off / kPage);
  if (page >= pages_.size()) {
    if (!create) return nullptr;
    pages_.resize(page + 1);
  }
  std::vector<uint8_t>& p = pages_[page];
  if (p.empty()) {
    if (!create) return nullptr;
    p.assign(kPage, 0);
  }
  return &p[off % kPage];
}

uint32_t PagedMemory::read(uint64_t off, unsigned width) {
  uint32_t v = 0;
  // Each byte is looked up on its own, so an access may cross a page boundary.
  for (unsigned i = 0; i < width; ++i) {
    const uint8_t* b = byte(off + i, false);
    v |= uint32_t(b == nullptr ? 0 : *b) << (8 * i);
  }
  return v;
}

void PagedMemory::write(uint64_t off, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width; ++i) *byte(off + i, true) = static_cast<uint8_t>(value >> (8 * i));
}

// Address bits 1,0,1,0 give 5, while value bits 1,0,0,0,0,0,0,1 give 0x81. A short frame is
// decoded as far as it goes, and missing value bits are not padded: 1,0 alone gives 2.
DacWord decode_dac_frame(const Frame& f, bool long_address) {
  DacWord w{0, 0};
  const size_t abits = long_address ? 16 : 4;
  for (size_t i = 0; i < abits && i < f.size(); ++i)
    w.address = static_cast<uint16_t>(w.address | f[i] << i);
  for (size_t i = 0; i < 8 && abits + i < f.size(); ++i)
    w.value = static_cast<uint8_t>(w.value << 1 | f[abits + i]);
  return w;
}

// `bits` must not exceed 32, the width of the result. Frame bits that are not there count as 0.
uint32_t decode_word(const Frame& f, size_t first, size_t bits) {
  uint32_t v = 0;
  for (size_t i = 0; i < bits && first + i < f.size(); ++i) v |= uint32_t(f[first + i]) << i;
  return v;
}

// The byte at `at` must already exist, so callers append or resize first. Its old value is not
// summed: if the bytes before it sum to 0x10, the check byte is 0x45.
void seal(std::string* image, size_t at) {
  uint8_t sum = 0;
  for (size_t i = 0; i < at; ++i) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>((*image)[i]));
  (*image)[at] = static_cast<char>(static_cast<uint8_t>(0x55 - sum));
}

// The three 16-byte texts fill bytes 0..47. EVT images end with their check byte at 48; on TPX
// modules the calibration fills 48..87, with check byte 88, the clock variant at 89 and the final
// check byte at 137.
std::string factory_image(const ModuleSpec& spec, uint8_t clock_variant) {
  const bool evt = spec.type == 121 || spec.type == 136;
  auto field = [](std::string s) {
    // Pads short texts and cuts long ones, so the offsets after them hold; a text of 16 or more
    // characters has no terminating zero.
    s.resize(16, '\0');
    return s;
  };
  std::string text = spec.type_text;
  if (text.empty()) text = evt ? "EVT-" + std::to_string(spec.type) + " v.1" : "TPX-" + std::to_string(spec.type);
  std::string img = field(text) + field(spec.serial) + field("2020-01-01");
  if (evt) {
    img.push_back('\0');
    seal(&img, 48);
    return img;
  }
  img += std::string("\x80\x80\x80\x80", 4);
  for (int k = 0; k < 9; ++k) img += "1.00";
  img.push_back('\0');
  seal(&img, 88);
  img.push_back(static_cast<char>(clock_variant));
  img.resize(138, '\0');
  // Has to come last, as it sums everything before it, including the first check byte and the
  // clock variant.
  seal(&img, 137);
  return img;
}

// Changes one half of a word at a time, so an odd start or end leaves the neighbouring byte alone.
// Bytes beyond the EEPROM are dropped. Byte 100 is the low half of word 50.
void put_eeprom_bytes(sim::MicrowireEeprom& e, size_t start, const std::string& bytes) {
  auto& words = e.words();
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t a = start + i;
    if (a / 2 >= words.size()) break;
    uint16_t& w = words[a / 2];
    const auto b = static_cast<uint8_t>(bytes[i]);
    w = (a % 2) == 0 ? static_cast<uint16_t>((w & 0xFF00) | b)
                     : static_cast<uint16_t>((w & 0x00FF) | b << 8);
  }
}

namespace {

// Selects the list of address spaces, the bridge model and, for kEvt, TDC blocks instead of a TPX
// register file.
enum class Family { kQuickLogic, k9050, k9054, kEvt };

struct TypeInfo {
  int16_t type;
  Family family;
  uint16_t device;
  uint16_t sub_id;
  uint16_t sub_vendor;
  bool bridge_image;   // the EEPROM image sits in the bridge's EEPROM
  uint64_t window;     // bytes of the memory window (histogram memory, tables of the TPX-118)
};

// A window of 0 goes with the 9050 family, whose space list has no window. A new row also needs
// the array size raised.
constexpr std::array<TypeInfo, 13> kTypes{{
    {164, Family::k9050, 0x9050, 0x1201, 0x10B5, false, 0},
    {166, Family::k9050, 0x9050, 0x1201, 0x10B5, false, 0},
    {172, Family::k9050, 0x9050, 0x1202, 0x10B5, false, 0},
    {174, Family::k9050, 0x9050, 0x1202, 0x10B5, false, 0},
    {112, Family::kQuickLogic, 0x0012, 0x1204, 0x11E3, false, 0x40000},
    {184, Family::k9054, 0x9054, 0x1208, 0x10B5, false, 0x2000000},
    {114, Family::kQuickLogic, 0x001B, 0x120D, 0x11E3, false, 0x800000},
    {194, Family::k9054, 0x9054, 0x120E, 0x10B5, false, 0x2000000},
    {121, Family::kEvt, 0x9054, 0x1210, 0x10B5, true, 0x100000},
    {116, Family::k9054, 0x9054, 0x120F, 0x10B5, true, 0x800000},
    {113, Family::k9054, 0x9054, 0x1212, kOwnSubsystemVendor, true, 0x800000},
    {118, Family::k9054, 0x9054, 0x1213, kOwnSubsystemVendor, true, 0x1000000},
    {136, Family::kEvt, 0x9054, 0x1214, kOwnSubsystemVendor, true, 0x100000},
}};

const TypeInfo* info_of(int16_t type) {
  for (const auto& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// The EVT window holds both TDC blocks: the second ends at 0x6000100.
constexpr uint64_t kEvtWindowBytes = 0x6000100;

}  // namespace

// An unknown type returns an empty module with card -1 and adds nothing to the bus.
VirtualModule add_module(const ModuleSpec& spec) {
  VirtualModule m;
  const TypeInfo* info = info_of(spec.type);
  if (info == nullptr) return m;
  // Ports stay below 0x10000, as PC I/O ports do, for buses 0..6 and slots 0..15: the FPGA
  // interface words are reached by 16-bit port numbers.
  const uint64_t ports = 0x1000 + uint64_t(spec.bus) * 0x2000 + uint64_t(spec.slot) * 0x200;
  // Each bus has its own 4 GiB and each slot 256 MiB of it; bus 1, slot 2 starts at 0x220000000.
  // The spaces of a slot lie at fixed offsets below 256 MiB, so slots 0..15 do not overlap.
  const uint64_t mem = 0x100000000ull * (spec.bus + 1) + uint64_t(spec.slot) * 0x10000000ull;
  sim::CardSpec card;
  card.slot = {spec.bus, spec.slot, 0};
  card.vendor = info->family == Family::kQuickLogic ? 0x11E3 : 0x10B5;
  card.device = info->device;
  card.sub_vendor = info->sub_vendor;
  card.sub_id = info->sub_id;
  using SS = sim::SpaceSpec;
  const SS bridge_mem{.memory = true, .size = 0x100, .bus_addr = mem, .mapped = true};
  const SS bridge_io{.memory = false, .size = 0x100, .bus_addr = ports + 0x100, .mapped = false};
  const SS regs_io{.memory = false, .size = 0x40, .bus_addr = ports, .mapped = false};
  const SS window{.memory = true, .size = info->window, .bus_addr = mem + 0x1000000, .mapped = true};
  // The position in this list is the space number used by the attach calls below: the register
  // file is space 0 on QuickLogic types and space 2 on the bridged TPX types. Reordering a list
  // means changing those calls.
  switch (info->family) {
    case Family::kQuickLogic: card.spaces = {regs_io, window}; break;
    case Family::k9050:
      card.spaces = {bridge_mem,
                     bridge_io,
                     regs_io,
                     {.memory = false, .size = 2, .bus_addr = ports + 0x40, .mapped = false},
                     {.memory = false, .size = 2, .bus_addr = ports + 0x48, .mapped = false}};
      break;
    case Family::k9054: card.spaces = {bridge_mem, bridge_io, regs_io, window}; break;
    case Family::kEvt:
      card.spaces = {
          bridge_mem,
          bridge_io,
          {.memory = true, .size = kEvtWindowBytes, .bus_addr = mem + 0x8000000, .mapped = true},
          window};
      break;
  }
  m.card = sim::add_card(card);
  if (info->family != Family::kQuickLogic) {
    const bool is9050 = info->family == Family::k9050;
    m.eeprom = std::make_shared<sim::MicrowireEeprom>(is9050 ? 6 : 8, is9050 ? 64 : 128);
    m.bridge = std::make_shared<sim::PlxBridge>(is9050 ? 0x9050 : 0x9054, m.eeprom);
    // One bridge object answers in both memory and I/O space, so a register written through one
    // reads back through the other.
    sim::attach(m.card, 0, 0, 0x100, m.bridge);
    sim::attach(m.card, 1, 0, 0x100, m.bridge);
  }
  if (info->family == Family::kEvt) {
    for (int t = 0; t < 2; ++t) {
      m.tdc[t] = std::make_shared<EvtTdcBlock>(t == 0 ? spec.version : 0);
      // The register blocks land at 0x2000000 and 0x6000000, above the 16 MiB of memory that each
      // TDC has at 0 and 0x4000000.
      sim::attach(m.card, 2, 0x2000000u + uint64_t(t) * 0x4000000u, 0x100, m.tdc[t]);
    }
    if (spec.in_use) m.tdc[0]->set_ctrl(2, 0x1000000);
    // each TDC's memory: two units of 2M 32-bit words
    for (int t = 0; t < 2; ++t) {
      m.evt_memory[t] = std::make_shared<PagedMemory>();
      sim::attach(m.card, 2, uint64_t(t) * 0x4000000u, 0x1000000, m.evt_memory[t]);
      sim::attach_local(m.card, uint64_t(t) * 0x4000000u, 0x1000000, m.evt_memory[t]);
    }
    m.jtag = std::make_shared<EvtJtagPort>();
    sim::attach(m.card, 2, tpx::kEvtJtagOffset, 4, m.jtag);
    m.addon = std::make_shared<TwoWireBus>(512, true);
    m.addon->set_pulled_up(spec.addon_board);
    m.tdc[0]->wire_i2c(m.addon);
  } else {
    m.regs = std::make_shared<TpxRegisters>(spec.version);
    m.regs->set_in_use_bit(spec.in_use);
    // a configured detector FPGA; its version (register 0) is the scenario's to set, as the
    // bit file of the detector it stands for gives it
    if (spec.type == 194) m.regs->enable_detector_fpga();
    const uint32_t reg_space = info->family == Family::kQuickLogic ? 0 : 2;
    sim::attach(m.card, reg_space, 0, 0x40, m.regs);
    if (info->family == Family::k9050) {
      sim::attach(m.card, 3, 0, 2, std::make_shared<RegisterAlias>(m.regs, 0x02));
      sim::attach(m.card, 4, 0, 2, std::make_shared<RegisterAlias>(m.regs, 0x04));
    }
    if (!info->bridge_image) {
      // clock on register 0x06 bit 13 or on bit 5 of the TAC control port; data in on
      // register 0x06 bit 14 or status bit 13
      const int16_t t = spec.type;
      const bool clock06 = t == 112 || t == 114 || t == 194;
      const bool in06 = t == 112 || t == 114 || t == 194;
      // Of the types that get here without the clock on register 0x06, type 184 has its control
      // port at 0x26 and the 9050 types at 0x04.
      const uint32_t port2 = t == 184 ? 0x26 : 0x04;
      m.module_eeprom = std::make_shared<TwoWireBus>(512, false);
      m.regs->attach_eeprom(m.module_eeprom, clock06 ? 0x06u : port2, static_cast<uint16_t>(clock06 ? 0x2000 : 0x20),
                            in06 ? 0x06u : 0x0Cu, static_cast<uint16_t>(in06 ? 0x4000 : 0x2000));
      const std::string image = factory_image(spec);
      std::copy(image.begin(), image.end(), m.module_eeprom->eeprom().begin());
    }
  }
  if (info->bridge_image && m.eeprom != nullptr) put_eeprom_bytes(*m.eeprom, 100, factory_image(spec));
  return m;
}

// With a single word left, a 32-bit read returns the empty value and leaves that word for a 16-bit
// read.
uint32_t FifoPort::read(uint64_t, unsigned width) {
  if (width == 4) {
    if (left() < 2) return empty32_;
    const uint32_t v = words_[next_] | uint32_t(words_[next_ + 1]) << 16;
    next_ += 2;
    return v;
  }
  return left() == 0 ? empty16_ : words_[next_++];
}

// Copies the low `unit_` bytes of the value, which relies on a little-endian host and on units of
// at most 4 bytes. The position wraps, so with 8 units the one after 7 is 0, and older data is
// overwritten without a check.
void MemoryFifo::push(uint32_t unit) {
  const uint64_t at = uint64_t(pos_) * unit_;
  if (local_ >= 0) sim::local_write(card_, uint64_t(local_) + at, &unit, unit_);
  if (window_ != nullptr) std::memcpy(window_ + at, &unit, unit_);
  pos_ = (pos_ + 1) % size_;
}

}  // namespace tpx_sim
