// Device models of the simulated bus: Microwire EEPROM, 9050/9054 bridge registers, FPGA
// configuration port, and the card scenario that puts them together.
#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/pci/sim.h"

namespace plat::pci::sim {
namespace {

// FpgaPort::write compares the start of a loaded bit stream with these bytes; a stream that begins
// otherwise leaves the port unconfigured.
constexpr std::array<uint8_t, 8> kSyncWord{0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0x99, 0x55, 0x66};

// In the bridge's control register, select, clock and data-in go out to the EEPROM on a write,
// while data-out and user-in are worked out anew on a read.
constexpr uint32_t kCtrlClock = 1u << 24;
constexpr uint32_t kCtrlSelect = 1u << 25;
constexpr uint32_t kCtrlDataIn = 1u << 26;
constexpr uint32_t kCtrlDataOut = 1u << 27;
constexpr uint32_t kCtrlUserIn = 1u << 17;

// Interface word bits of the FPGA port.
constexpr uint32_t kFpgaClock = 0x0100;
constexpr uint32_t kFpgaStrobe = 0x0200;
constexpr uint32_t kFpgaAddress = 0x0400;
constexpr uint32_t kFpgaRegister = 0x0800;
constexpr uint32_t kFpgaClearing = 0x1000;
constexpr uint32_t kFpgaClear = 0x2000;
constexpr uint32_t kFpgaDone = 0x4000;
constexpr uint32_t kFpgaDma = 0x8000;

}  // namespace

// Words start as 0xFFFF. There must be at least one word, since addresses wrap modulo the count,
// and at least two address bits, since opcode 0 looks at the top two.
MicrowireEeprom::MicrowireEeprom(unsigned addr_bits, size_t words)
    : addr_bits_(addr_bits), words_(words, 0xFFFF) {}

// Takes line levels, not edges, and finds the rising clock edge by comparing with the previous
// call. Bits arrive highest first: a start bit, two opcode bits, then the address. With 6 address
// bits, 10 000101 after the start bit gives shift_ 0x85, so opcode 2 (read) and address 5.
void MicrowireEeprom::drive(bool cs, bool sk, bool di) {
  const bool rising = sk && !sk_;
  const bool was_selected = cs_;
  cs_ = cs;
  sk_ = sk;
  if (!cs) {
    // Only a write with all 16 data bits taken and writing enabled reaches this state; deselecting
    // earlier drops the command without touching memory.
    if (was_selected && state_ == State::kWriteReady) {
      // deselect starts the self-timed programming of the word just shifted in
      if (hang_after_ >= 0 && writes_ >= hang_after_) {
        hung_ = true;
      } else {
        words_[addr_ % words_.size()] = data_;
        hung_ = false;
      }
      ++writes_;
      busy_until_ = plat::clock::now() + write_time_;
      // From here a newly selected, idle chip shows ready or busy on its data line until the next
      // start bit clears the flag.
      status_ = true;
    }
    state_ = State::kIdle;
    out_ = true;
    return;
  }
  // Holding the clock high or lowering it changes nothing, so repeated register writes with the
  // same levels shift no extra bits.
  if (!rising) return;
  switch (state_) {
    case State::kIdle:
      // Zeros clocked in ahead of the start bit are skipped.
      if (di) {   // start bit
        state_ = State::kCommand;
        status_ = false;
        shift_ = 0;
        bits_ = 0;
      }
      break;
    case State::kCommand: {
      shift_ = shift_ << 1 | (di ? 1 : 0);
      if (++bits_ < 2 + addr_bits_) break;
      const uint32_t opcode = shift_ >> addr_bits_;
      addr_ = shift_ & ((1u << addr_bits_) - 1);
      bits_ = 0;
      if (opcode == 2) {
        state_ = State::kReading;
        out_ = false;   // the dummy zero before the data
      } else if (opcode == 1) {
        state_ = State::kWriteData;
        data_ = 0;
      } else {
        if (opcode == 0) {
          // The top two address bits choose the action: 11 enables writing, 00 disables it, and
          // the other two patterns change nothing. With 6 address bits, 0x30 enables.
          const uint32_t top = addr_ >> (addr_bits_ - 2);
          if (top == 3) ewen_ = true;
          if (top == 0) ewen_ = false;
        }
        // Further clocks have no effect until deselect returns the chip to idle.
        state_ = State::kIgnore;
      }
      break;
    }
    case State::kReading: {
      const unsigned pos = bits_ % 16;
      // bits_ keeps counting across words: at 16 the position is 0 again, so the address advances
      // and bit 15 of the next word comes out.
      if (pos == 0 && bits_ > 0) ++addr_;   // sequential read runs on into the next word
      out_ = (words_[addr_ % words_.size()] >> (15 - pos) & 1) != 0;
      ++bits_;
      break;
    }
    case State::kWriteData:
      data_ = static_cast<uint16_t>(data_ << 1 | (di ? 1 : 0));
      // With writing disabled the 16 bits are still taken in, but the later deselect stores
      // nothing.
      if (++bits_ == 16) state_ = ewen_ ? State::kWriteReady : State::kIgnore;
      break;
    case State::kWriteReady:
    case State::kIgnore:
      break;
  }
}

// The line reads high when the chip is not selected. After a write it stays low until the write
// time has passed, and a hung write keeps it low however long the caller polls.
bool MicrowireEeprom::data_out() const {
  if (!cs_) return true;
  if (status_ && state_ == State::kIdle) return !hung_ && plat::clock::now() >= busy_until_;
  return out_;
}

// The EEPROM may be null: control reads then show data-out high and writes drive nothing.
PlxBridge::PlxBridge(uint32_t type, std::shared_ptr<MicrowireEeprom> eeprom)
    : type_(type), eeprom_(std::move(eeprom)) {}

// Assembles the bytes in little-endian order; bytes past the end of the register file count as
// zero.
uint32_t PlxBridge::reg(uint32_t off) const {
  uint32_t v = 0;
  for (unsigned i = 0; i < 4 && off + i < sizeof regs_; ++i) v |= uint32_t(regs_[off + i]) << (8 * i);
  return v;
}

void PlxBridge::set_reg(uint32_t off, uint32_t value) {
  for (unsigned i = 0; i < 4 && off + i < sizeof regs_; ++i) regs_[off + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t PlxBridge::read(uint64_t off, unsigned width) {
  const uint32_t base = static_cast<uint32_t>(off & ~uint64_t(3));
  uint32_t v = reg(base);
  // The live bits go into the returned value only, so the stored register keeps what was last
  // written.
  if (base == ctrl_offset()) {
    v &= ~kCtrlDataOut;
    if (eeprom_ == nullptr || eeprom_->data_out()) v |= kCtrlDataOut;
    // Bridges other than the 0x9050 report an attached cable as a low user-in bit.
    if (type_ != 0x9050) v = cable_ ? v & ~kCtrlUserIn : v | kCtrlUserIn;
  }
  // Moves the addressed byte down: offset 3 with width 1 yields bits 24 to 31. Width 4 has its own
  // mask because shifting a 32-bit one by 32 is undefined.
  return v >> (8 * (off & 3)) & (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1);
}

void PlxBridge::write(uint64_t off, unsigned width, uint32_t value) {
  for (unsigned i = 0; i < width && off + i < sizeof regs_; ++i) {
    regs_[off + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  // Read back after the bytes are stored, so a write to part of the register still drives all
  // three EEPROM lines from the complete value.
  const uint32_t ctrl = reg(ctrl_offset());
  // True when the written range overlaps any of the four control bytes.
  if (eeprom_ != nullptr && off < ctrl_offset() + 4 && off + width > ctrl_offset()) {
    eeprom_->drive((ctrl & kCtrlSelect) != 0, (ctrl & kCtrlClock) != 0, (ctrl & kCtrlDataIn) != 0);
  }
}

FpgaPort::FpgaPort(size_t stream_bytes) : stream_bytes_(stream_bytes) {}

// Every read counts down a running clear: with clear_reads_ 2, two reads show the clearing bit and
// the third does not. A negative count never runs out. Register data appears only once a
// configuration has loaded.
uint32_t FpgaPort::read(uint64_t, unsigned) {
  uint32_t v = done_ ? kFpgaDone | regs_[addr_] : 0;
  if (clearing_ != 0) {
    v |= kFpgaClearing;
    if (clearing_ > 0) --clearing_;
  }
  return v;
}

void FpgaPort::write(uint64_t, unsigned, uint32_t value) {
  // The previous word is kept for edge detection, so last_ must be replaced before any of the
  // early returns.
  const uint32_t prev = last_;
  last_ = value & 0xFFFF;
  if ((value & kFpgaClear) != 0) {
    // clearing erases the configuration; the port then waits for a bit stream
    done_ = false;
    loading_ = true;
    stream_.clear();
    clearing_ = clear_reads_;
    return;
  }
  if (loading_) {
    // A zero word straight after one with the register bit set ends the load. The stream must have
    // the exact expected length, and the size test also keeps std::equal from reading past a short
    // stream.
    if (value == 0 && (prev & kFpgaRegister) != 0) {
      loading_ = false;
      done_ = stream_.size() == stream_bytes_ && stream_.size() >= kSyncWord.size() &&
              std::equal(kSyncWord.begin(), kSyncWord.end(), stream_.begin());
    } else if ((value & kFpgaClock) != 0 && (prev & kFpgaClock) == 0 && (value & kFpgaDma) == 0) {
      stream_.push_back(static_cast<uint8_t>(value));
    }
    return;
  }
  // Acts on a rising strobe: 0x0E05 selects register 5, and after a word with the strobe low,
  // 0x0A7F stores 0x7F there.
  if (done_ && (value & kFpgaStrobe) != 0 && (prev & kFpgaStrobe) == 0 && (value & kFpgaRegister) != 0) {
    if ((value & kFpgaAddress) != 0) addr_ = static_cast<uint8_t>(value);
    else regs_[addr_] = static_cast<uint8_t>(value);
  }
}

void FpgaPort::take_dma_byte(uint8_t b) {
  if (loading_ && (last_ & kFpgaDma) != 0) stream_.push_back(b);
}

namespace {
// The local-bus window through which a port takes its bit stream by DMA.
class FpgaDmaSink : public Model {
 public:
  explicit FpgaDmaSink(std::shared_ptr<FpgaPort> port) : port_(std::move(port)) {}
  uint32_t read(uint64_t, unsigned) override { return 0xFFFFFFFF; }
  void write(uint64_t, unsigned width, uint32_t value) override {
    for (unsigned i = 0; i < width; ++i) port_->take_dma_byte(static_cast<uint8_t>(value >> (8 * i)));
  }

 private:
  std::shared_ptr<FpgaPort> port_;
};
}  // namespace

// The EEPROM is made before the bridge that takes it, and the card is added before anything is
// attached to its index.
PlxCard add_plx_card(const PlxCardSpec& spec) {
  PlxCard out;
  if (spec.eeprom_bytes > 0) {
    // Six address bits reach 64 words and eight reach 256; a smaller memory repeats, since
    // addresses wrap at its word count.
    out.eeprom = std::make_shared<MicrowireEeprom>(spec.bridge == 0x9050 ? 6 : 8, spec.eeprom_bytes / 2);
  }
  out.bridge = std::make_shared<PlxBridge>(spec.bridge, out.eeprom);
  CardSpec card;
  card.slot = spec.slot;
  card.vendor = spec.vendor;
  card.device = spec.device;
  card.sub_vendor = spec.sub_vendor;
  card.sub_id = spec.sub_id;
  // Each slot gets 32 KiB and each bus 1 MiB, so 32 slots fill a bus exactly. Bus 1, slot 2 lands
  // at 0xF0110000.
  const uint64_t mem_base = 0xF0000000u + (uint64_t(spec.slot.bus) << 20) + (uint64_t(spec.slot.slot) << 15);
  card.spaces = {
      {.memory = true, .size = 0x100, .bus_addr = mem_base, .mapped = spec.bridge_mem_mapped},
      {.memory = false, .size = 0x100, .bus_addr = spec.bridge_port_base, .mapped = false},
      {.memory = false, .size = spec.port_size, .bus_addr = spec.port_base, .mapped = false},
      {.memory = true, .size = spec.window_size, .bus_addr = 0xE0000000u + (uint64_t(spec.slot.slot) << 24), .mapped = true},
  };
  out.card = add_card(card);
  // Spaces 0 and 1 share one bridge object, so a register written through memory reads the same
  // through ports.
  attach(out.card, 0, 0, 0x100, out.bridge);
  attach(out.card, 1, 0, 0x100, out.bridge);
  if (spec.fpga) {
    out.fpga = std::make_shared<FpgaPort>();
    attach(out.card, 2, spec.fpga_port_offset, 2, out.fpga);
    attach_local(out.card, kFpgaDmaAddr, 0x100000, std::make_shared<FpgaDmaSink>(out.fpga));
  }
  return out;
}

namespace {

// A hexadecimal field of at most `max` from the front of text, which it consumes.
bool take_hex(std::string_view* text, uint32_t max, uint32_t* out) {
  uint64_t v = 0;
  size_t n = 0;
  while (n < text->size() && n < 8 && std::isxdigit(static_cast<unsigned char>((*text)[n])) != 0) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>((*text)[n])));
    v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++n;
  }
  if (n == 0 || v > max) return false;
  text->remove_prefix(n);
  *out = static_cast<uint32_t>(v);
  return true;
}

bool take(std::string_view* text, std::string_view token) {
  if (text->substr(0, token.size()) != token) return false;
  text->remove_prefix(token.size());
  return true;
}

// Accepts bridge@bus:slot, then optionally /vendor:id and +fpga, with numbers in hexadecimal.
// "9050@1:3" gives port base 0x1000 * 2 + 0x300 = 0x2300 and bridge ports at 0x2380. The spec is
// complete only when the result is true.
bool parse_card(std::string_view e, PlxCardSpec* s) {
  uint32_t bridge = 0, bus = 0, slot = 0, sv = 0, sid = 0;
  if (!take_hex(&e, 0xFFFF, &bridge) || (bridge != 0x9050 && bridge != 0x9054)) return false;
  if (!take(&e, "@") || !take_hex(&e, 0xFF, &bus) || !take(&e, ":") || !take_hex(&e, 0x1F, &slot)) {
    return false;
  }
  // The subsystem ids may be missing and are then zero, but after a slash both are required.
  if (take(&e, "/") && (!take_hex(&e, 0xFFFF, &sv) || !take(&e, ":") || !take_hex(&e, 0xFFFF, &sid))) {
    return false;
  }
  s->fpga = take(&e, "+fpga");
  if (!e.empty()) return false;
  s->bridge = bridge;
  s->device = static_cast<uint16_t>(bridge);
  s->slot = {bus, slot, 0};
  s->sub_vendor = static_cast<uint16_t>(sv);
  s->sub_id = static_cast<uint16_t>(sid);
  s->eeprom_bytes = bridge == 0x9050 ? 128 : 256;
  s->port_base = 0x1000 * (uint64_t(bus) + 1) + 0x100 * uint64_t(slot);
  s->bridge_port_base = s->port_base + 0x80;
  return true;
}

}  // namespace

// Parses every entry before adding a card, so a malformed one returns -1 with none added. One
// trailing semicolon is allowed, an empty entry between two is an error, and an empty setting
// returns 0.
int load_cards(std::string_view setting) {
  std::vector<PlxCardSpec> specs;
  while (!setting.empty()) {
    const size_t end = std::min(setting.find(';'), setting.size());
    PlxCardSpec s;
    if (!parse_card(setting.substr(0, end), &s)) return -1;
    specs.push_back(s);
    setting.remove_prefix(std::min(end + 1, setting.size()));
  }
  for (const PlxCardSpec& s : specs) add_plx_card(s);
  return static_cast<int>(specs.size());
}

}  // namespace plat::pci::sim
