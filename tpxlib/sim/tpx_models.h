// Virtual TPX and EVT modules on the simulated PCI bus: the TPX register file with write masks,
// the bit-serial interface of register 0x06 with a decoder of what was shifted out, the
// collection and repeat timers and the fill-busy bit on the platform clock, the EVT TDC
// register blocks in the mapped window, and scenarios that put a module on a bus slot.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/pci/sim.h"

namespace tpx_sim {

namespace sim = plat::pci::sim;

// One frame of a serial interface: the data bits in the order they were clocked, ended by the
// load strobe.
using Frame = std::vector<uint8_t>;

// A two-wire serial EEPROM of 512 bytes (device select 0xA0, bit 1 = address bit 8, bit 0 =
// read). drive() gives the levels of the clock and of the data line the master drives;
// data_out() is what the EEPROM puts on the line (1 when it drives nothing).
class TwoWireEeprom {
 public:
  TwoWireEeprom() { mem_.fill(0xFF); }
  void drive(bool scl, bool sda);
  bool data_out() const { return out_; }
  std::array<uint8_t, 512>& bytes() { return mem_; }
  int reads_started() const { return reads_; }

 private:
  enum class Mode { kIdle, kDevice, kAddress, kWrite, kRead };
  void next_read_bit();
  std::array<uint8_t, 512> mem_{};
  Mode mode_ = Mode::kIdle;
  bool scl_ = true, sda_ = true, out_ = true;
  bool acking_ = false, master_ack_ = false, reading_next_ = false;
  int bits_ = 0;
  uint8_t shift_ = 0;
  uint32_t addr_ = 0, page_ = 0;
  int reads_ = 0;
};

// The 16-bit registers of a TPX module, byte offsets 0x00..0xFE. A write changes only the bits
// of the register's write mask (register 0, the FPGA version, and the status register 0x0C are
// read-only). Register 0x06 clocks serial data in on the rising edge of bit 1 (data bit 0) and
// ends a frame on the rising edge of bit 2. The collection timer (0x18, load strobe 0x1C bit 9,
// clear strobes bits 12/13) and the repeat timer (0x1A, bit 11, bits 14/15) count down on the
// platform clock and restart on expiry, raising status bits 3 and 5; a rising load bit in 0x1C
// reloads its timer from the word last written. Setting bit 12 of register 0x10 starts a fill
// that reads busy for fill_time seconds. A write to the arm strobe 0x20 arms the module (status
// bit 7) and lets halted timers go on; the stop strobe 0x22 disarms it and halts the timers. An
// armed module with stop on time (register 0x08 bit 1) ends itself when the collection timer
// expires: bit 7 clears and bit 2 sets. The rate read-out 0x1E gives the rate word of the input
// that 0x1C bits 0..1 select.
class TpxRegisters : public sim::Model {
 public:
  explicit TpxRegisters(uint16_t version = 0);
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;

  uint16_t reg(uint32_t off) const { return regs_[(off / 2) % kRegs]; }
  void set_reg(uint32_t off, uint16_t v) { regs_[(off / 2) % kRegs] = v; }  // past the mask
  void set_write_mask(uint32_t off, uint16_t mask) { masks_[(off / 2) % kRegs] = mask; }
  bool in_use_bit() const { return (reg(0x0E) & 8) != 0; }
  void set_in_use_bit(bool on);

  const std::vector<Frame>& frames() const { return frames_; }
  void clear_frames() { frames_.clear(); }
  size_t writes_to(uint32_t off) const { return writes_[(off / 2) % kRegs]; }

  // Connects the module's EEPROM: its clock is bit `clock_bit` of register `clock_reg`, the
  // data the library drives is bit 15 of register 0x06, and the EEPROM's output reads back in
  // bit `in_bit` of register `in_reg`.
  void attach_eeprom(std::shared_ptr<TwoWireEeprom> e, uint32_t clock_reg, uint16_t clock_bit,
                     uint32_t in_reg, uint16_t in_bit);

  bool armed() const { return (reg(0x0C) & 0x80) != 0; }
  int arms() const { return arms_; }
  // A module that ignores the stop strobe stays armed (a stop that does not take).
  void set_ignore_stop(bool on) { ignore_stop_ = on; }
  // A module that does not take the arm strobe (the strobes are still counted).
  void set_ignore_arm(bool on) { ignore_arm_ = on; }
  // Scan-clock inputs: bits 0..2 (pixel, line, frame) latch into register 0x06 bits 8..10,
  // which a write of ones clears. Until this is called those bits read back as written.
  void set_scan_clocks(uint16_t bits) { scan_inputs_ = true; scan_latch_ |= bits & 7; }
  void set_rate_words(const std::array<uint16_t, 4>& w) { rate_words_ = w; rates_set_ = true; }
  // The detector FPGA of a TPX-194 (on by default on that type) behind the interface word at
  // 0x38: configured (DONE, bit 14) with 256 byte registers, an address phase (bits 10..11 both
  // set) and a register phase (bit 11 alone) each latched on the rising strobe, bit 9; a
  // register phase without the strobe reads the addressed register in the low byte.
  void enable_detector_fpga() { det_fpga_ = true; }
  uint8_t det_reg(uint8_t n) const { return det_regs_[n]; }
  void set_det_reg(uint8_t n, uint8_t v) { det_regs_[n] = v; }

  // Seconds a fill takes; infinity: it never ends.
  void set_fill_time(double seconds) { fill_time_ = seconds; }
  int fills_started() const { return fills_; }

 private:
  static constexpr size_t kRegs = 0x80;
  struct Timer {
    bool loaded = false;
    uint16_t word = 0;
    double start = 0;
    uint64_t acknowledged = 0;   // expiries cleared by the clear strobe
    double halted_at = -1;       // >= 0 while the module is disarmed
  };
  double timer_now(const Timer& t) const;
  void halt_timers();
  void resume_timers();
  void update_timers();
  uint16_t timer_count(const Timer& t) const;
  uint64_t expiries(const Timer& t) const;

  std::array<uint16_t, kRegs> regs_{};
  std::array<uint16_t, kRegs> masks_{};
  std::array<size_t, kRegs> writes_{};
  std::vector<Frame> frames_;
  Frame bits_;
  Timer col_, rep_;
  std::shared_ptr<TwoWireEeprom> eeprom_;
  uint32_t eep_clock_reg_ = 0, eep_in_reg_ = 0;
  uint16_t eep_clock_bit_ = 0, eep_in_bit_ = 0;
  bool det_fpga_ = false;
  std::array<uint8_t, 256> det_regs_{};
  uint8_t det_addr_ = 0;
  uint16_t det_word_ = 0;
  double fill_time_ = 0.001;
  double fill_end_ = 0;
  int fills_ = 0;
  int arms_ = 0;
  bool ignore_stop_ = false;
  bool ignore_arm_ = false;
  bool scan_inputs_ = false;
  uint16_t scan_latch_ = 0;
  bool rates_set_ = false;
  std::array<uint16_t, 4> rate_words_{};
};

// A further port of a module that reaches one register of the module's register file (the DAC
// and TAC control ports of the 9050-bridged modules sit in address spaces of their own).
class RegisterAlias : public sim::Model {
 public:
  RegisterAlias(std::shared_ptr<TpxRegisters> regs, uint32_t target)
      : regs_(std::move(regs)), target_(target) {}
  uint32_t read(uint64_t off, unsigned width) override { return regs_->read(target_ + off, width); }
  void write(uint64_t off, unsigned width, uint32_t v) override {
    regs_->write(target_ + off, width, v);
  }

 private:
  std::shared_ptr<TpxRegisters> regs_;
  uint32_t target_;
};

// One TDC register block of an EVT module: 32-bit data registers from byte 0, control
// registers from byte 0x80. Control register 2 is the serial interface (bit 3 data, rising bit
// 2 clocks, rising bit 4 ends a frame); on TDC 0 its bit 24 is the in-use bit and control
// register 0 the read-only version word.
class EvtTdcBlock : public sim::Model {
 public:
  explicit EvtTdcBlock(uint32_t version = 0);
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;
  uint32_t data(uint32_t n) const { return regs_[n % 32]; }
  uint32_t ctrl(uint32_t n) const { return regs_[32 + n % 32]; }
  void set_ctrl(uint32_t n, uint32_t v) { regs_[32 + n % 32] = v; }
  void set_data(uint32_t n, uint32_t v) { regs_[n % 32] = v; }
  const std::vector<Frame>& frames() const { return frames_; }
  // Every write in order: register index (control registers from 32) and value.
  const std::vector<std::pair<uint32_t, uint32_t>>& writes() const { return writes_; }

 private:
  std::array<uint32_t, 64> regs_{};
  bool version_ro_;
  std::vector<Frame> frames_;
  Frame bits_;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

// Decoders of what a serial frame carries.
struct DacWord {
  uint16_t address;
  uint8_t value;
};
// A 24-bit bit-serial DAC frame: 4 address bits (least significant first), 8 value bits (most
// significant first), 12 zero bits; or 16 address bits and 8 value bits. `long_address`
// chooses the form.
DacWord decode_dac_frame(const Frame& f, bool long_address);
// The low `bits` of a shift word sent least significant bit first, starting at frame bit
// `first`.
uint32_t decode_word(const Frame& f, size_t first, size_t bits);

// The maker's own subsystem vendor id of the later module families.
inline constexpr uint16_t kOwnSubsystemVendor = 0x5144;

struct ModuleSpec {
  int16_t type = 184;
  uint32_t bus = 0;
  uint32_t slot = 0;
  std::string serial;        // into the EEPROM that holds the module's image
  std::string type_text;     // ditto; empty: "TPX-<type>" or "EVT-<type> v.1"
  uint16_t version = 0x300;  // FPGA version word
  bool in_use = false;       // in-use bit already set by another process
};

struct VirtualModule {
  int card = -1;
  std::shared_ptr<sim::PlxBridge> bridge;           // null on the QuickLogic-bridged types
  std::shared_ptr<sim::MicrowireEeprom> eeprom;     // the bridge's configuration EEPROM
  std::shared_ptr<TwoWireEeprom> module_eeprom;     // the module's own, on the other types
  std::shared_ptr<TpxRegisters> regs;               // TPX modules
  std::array<std::shared_ptr<EvtTdcBlock>, 2> tdc;  // EVT modules
};

// Adds a module of spec.type at spec.bus:spec.slot with the bridge, subsystem ids and address
// spaces of its family. Cards scan in the order they are added.
VirtualModule add_module(const ModuleSpec& spec);

// Writes bytes into a bridge EEPROM from byte `start` (byte 2k is the low byte of word k).
void put_eeprom_bytes(sim::MicrowireEeprom& e, size_t start, const std::string& bytes);

}  // namespace tpx_sim
