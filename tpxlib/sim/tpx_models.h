// Virtual TPX and EVT modules on the simulated PCI bus: the TPX register file with write masks,
// the bit-serial interface of register 0x06 with a decoder of what was shifted out, the
// collection and repeat timers and the fill-busy bit on the platform clock, the EVT TDC
// register blocks in the mapped window, and scenarios that put a module on a bus slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/jtag/jtag.h"
#include "platform/pci/sim.h"
#include "tpxlib/sim/two_wire.h"

namespace tpx_sim {

namespace sim = plat::pci::sim;

// One frame of a serial interface: the data bits in the order they were clocked, ended by the
// load strobe.
using Frame = std::vector<uint8_t>;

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
  // Reads of register `off` are answered by `port` (a FIFO data register).
  void set_read_port(uint32_t off, std::shared_ptr<sim::Model> port) {
    port_off_ = off;
    port_ = std::move(port);
  }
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
  // Fault: the collection (or repeat) timer runs `rate` times as fast as it should.
  void set_timer_rate(bool collection, double rate) { (collection ? col_ : rep_).rate = rate; }

  // Connects the module's EEPROM: its clock is bit `clock_bit` of register `clock_reg`, the
  // data the library drives is bit 15 of register 0x06, and the line reads back in bit
  // `in_bit` of register `in_reg` (null: no EEPROM, the register reads as it is).
  void attach_eeprom(std::shared_ptr<TwoWireBus> bus, uint32_t clock_reg, uint16_t clock_bit, uint32_t in_reg,
                     uint16_t in_bit);

  // The data port 0x0A of the modules without a memory window: each 16-bit access moves one
  // word of `words` at the address latched from the block register 0x16 and the point register
  // 0x12 (block * block_length + point) and advances it. The memory stays the caller's.
  void attach_port_memory(uint16_t* words, size_t count, uint32_t block_length);
  uint32_t port_address() const { return port_addr_; }
  // A fill started by register 0x10 copies word 0 of `words` into all `count` words, as a fill
  // of the whole memory does once the library has written its first point (the memory stays
  // the caller's). Without it a fill only reads busy.
  void attach_fill_memory(uint16_t* words, size_t count);
  // Fault: the `bits` of word `word` of the fill memory read 0 after every fill.
  void set_stuck_bits(size_t word, uint16_t bits);

 private:
  static constexpr size_t kRegs = 0x80;
  struct Timer {
    bool loaded = false;
    uint16_t word = 0;
    double start = 0;
    uint64_t acknowledged = 0;   // expiries cleared by the clear strobe
    double halted_at = -1;       // >= 0 while the module is disarmed
    double rate = 1.0;           // speed of the timer against the clock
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
  uint16_t* port_mem_ = nullptr;
  size_t port_words_ = 0;
  uint32_t port_block_length_ = 1;
  uint32_t port_addr_ = 0;
  uint16_t* fill_mem_ = nullptr;
  size_t fill_words_ = 0;
  size_t stuck_word_ = std::numeric_limits<size_t>::max();
  uint16_t stuck_bits_ = 0;
  struct TwoWirePins {
    uint32_t clock_reg;
    uint16_t clock_bit;
    uint32_t in_reg;
    uint16_t in_bit;
  };
  std::shared_ptr<TwoWireBus> wire_;
  TwoWirePins pins_{};
  uint32_t port_off_ = 0;
  std::shared_ptr<sim::Model> port_;
};

// Plain memory seen through a model: puts the bytes of a memory window on the card's local
// bus, so that bridge DMA reads the same memory as the mapped window.
class MemoryView : public sim::Model {
 public:
  MemoryView(uint8_t* bytes, uint64_t size) : bytes_(bytes), size_(size) {}
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;

 private:
  uint8_t* bytes_;
  uint64_t size_;
};

// Shows `bytes` bytes of the module's window memory at `window` on its local bus from address 0.
void mirror_window_on_local_bus(int card, void* window, uint64_t bytes);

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
  // The add-on board's I2C bus on control register 11: bit 0 clock, bit 3 data out, bit 2
  // data in.
  void wire_i2c(std::shared_ptr<TwoWireBus> bus) { i2c_ = std::move(bus); }

 private:
  std::array<uint32_t, 64> regs_{};
  std::shared_ptr<TwoWireBus> i2c_;
  bool version_ro_;
  std::vector<Frame> frames_;
  Frame bits_;
  std::vector<std::pair<uint32_t, uint32_t>> writes_;
};

// The JTAG port register of an EVT module (32 bits in its window): bit 0 TCK, 1 TDI, 2 TMS,
// 3 port on, 4 TDO when read, 5 the post-programming strobe. While the port is on, the lines
// drive the TAP of the module's configuration memory. Every write is recorded.
class EvtJtagPort : public sim::Model {
 public:
  EvtJtagPort();
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;
  plat::jtag::SimTap& tap() { return tap_; }
  const std::vector<uint32_t>& writes() const { return writes_; }
  void clear_writes() { writes_.clear(); }

 private:
  plat::jtag::SimTap tap_;
  uint32_t value_ = 0;
  std::vector<uint32_t> writes_;
};

// Memory seen both through a PCI window and on the card's local bus (reached by DMA), kept in
// pages allocated on first write; unwritten bytes read 0.
class PagedMemory : public sim::Model {
 public:
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;

 private:
  static constexpr uint64_t kPage = 0x10000;
  std::vector<std::vector<uint8_t>> pages_;
  uint8_t* byte(uint64_t off, bool create);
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

// A FIFO data register: each 16-bit read takes the next word that was pushed, a 32-bit read two
// (low word first); an empty FIFO reads `empty16` (16-bit) or `empty32` (32-bit).
class FifoPort : public sim::Model {
 public:
  FifoPort(uint16_t empty16, uint32_t empty32) : empty16_(empty16), empty32_(empty32) {}
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t, unsigned, uint32_t) override {}
  void push(uint16_t w) { words_.push_back(w); }
  size_t left() const { return words_.size() - next_; }

 private:
  std::vector<uint16_t> words_;
  size_t next_ = 0;
  uint16_t empty16_;
  uint32_t empty32_;
};

// A FIFO area in a module's memory, as the module writes it: units of `unit_bytes` (2 on TPX
// modules, 4 on EVT TDCs) from `area` on, wrapping after `size_units`, put both into the card's
// local memory (reached by DMA) at `local` and into the mapped window at `window` (either may
// be left out: local < 0, window null).
class MemoryFifo {
 public:
  MemoryFifo(int card, int64_t local, uint8_t* window, uint32_t size_units, unsigned unit_bytes)
      : card_(card), local_(local), window_(window), size_(size_units), unit_(unit_bytes) {}
  void push(uint32_t unit);
  uint32_t write_pos() const { return pos_; }
  void set_write_pos(uint32_t pos) { pos_ = pos % size_; }

 private:
  int card_;
  int64_t local_;
  uint8_t* window_;
  uint32_t size_;
  unsigned unit_;
  uint32_t pos_ = 0;
};

// The maker's own subsystem vendor id of the later module families.
inline constexpr uint16_t kOwnSubsystemVendor = 0x5144;

struct ModuleSpec {
  int16_t type = 184;
  uint32_t bus = 0;
  uint32_t slot = 0;
  std::string serial;          // into the bridge EEPROM, on types that keep their image there
  std::string type_text;       // ditto; empty: "TPX-<type>" or "EVT-<type> v.1"
  uint16_t version = 0x300;    // FPGA version word
  bool in_use = false;         // in-use bit already set by another process
  bool addon_board = true;     // EVT: an add-on board answers on the I2C bus
};

struct VirtualModule {
  int card = -1;
  std::shared_ptr<sim::PlxBridge> bridge;          // null on the QuickLogic-bridged types
  std::shared_ptr<sim::MicrowireEeprom> eeprom;    // the bridge's configuration EEPROM
  std::shared_ptr<TpxRegisters> regs;              // TPX modules
  std::array<std::shared_ptr<EvtTdcBlock>, 2> tdc; // EVT modules
  std::shared_ptr<TwoWireBus> module_eeprom;       // the module's own EEPROM (TPX types
                                                   // that keep their image there)
  std::shared_ptr<TwoWireBus> addon;               // EVT: the add-on board's I2C bus
  std::array<std::shared_ptr<PagedMemory>, 2> evt_memory;   // EVT: the memory of each TDC, at
                                                   // window and local address tdc x 0x4000000
  std::shared_ptr<EvtJtagPort> jtag;               // EVT: the configuration memory's JTAG port
};

// Adds a module of spec.type at spec.bus:spec.slot with the bridge, subsystem ids and address
// spaces of its family. Cards scan in the order they are added.
VirtualModule add_module(const ModuleSpec& spec);

// The EEPROM image a module leaves the factory with: type text, serial and date texts, then on
// TPX modules the calibration bytes with every weight and range value 1.00 and clock variant
// `clock_variant`, each part closed by its check byte (138 bytes; EVT modules 49).
std::string factory_image(const ModuleSpec& spec, uint8_t clock_variant = 0);
// Sets the check byte at `at` so that the bytes 0..at sum to 0x55.
void seal(std::string* image, size_t at);

// Writes bytes into a bridge EEPROM from byte `start` (byte 2k is the low byte of word k).
void put_eeprom_bytes(sim::MicrowireEeprom& e, size_t start, const std::string& bytes);

}  // namespace tpx_sim
