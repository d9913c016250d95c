// The simulated PCI bus: virtual cards with configuration space, address spaces, a local bus
// with a DMA engine, device models behind register ranges, and a log of every access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/pci/pci.h"

namespace plat::pci::sim {

// Behaviour behind a range of an address space, of a card's ports or of its local bus. Offsets
// are relative to the start of the range; width is 1, 2 or 4 bytes.
class Model {
 public:
  virtual ~Model() = default;
  virtual uint32_t read(uint64_t off, unsigned width) = 0;
  virtual void write(uint64_t off, unsigned width, uint32_t value) = 0;
};

// One address space of a card. Without models a space is plain memory (allocated on first
// use, so large windows cost nothing until touched). A memory space with `mapped` false has no
// address in the process; an I/O space answers ports from bus_addr on (bus_addr 0: no ports).
struct SpaceSpec {
  bool memory = true;
  uint64_t size = 0;
  uint64_t bus_addr = 0;
  bool mapped = true;
};

struct CardSpec {
  Slot slot;
  uint16_t vendor = 0;
  uint16_t device = 0;
  uint16_t sub_vendor = 0;
  uint16_t sub_id = 0;
  std::vector<SpaceSpec> spaces;   // space numbers in order, at most 6
};

enum class DmaFault {
  kNone,      // transfers complete at once
  kAbort,     // the transfer never completes and the card flags a master abort in PCI status
  kTimeout,   // the transfer never completes, no error bits
};

enum class OpKind {
  kConfigRead, kConfigWrite, kPortRead, kPortWrite, kSpaceRead, kSpaceWrite,
  kOpen, kClose, kDmaOpen, kDmaStart, kDmaSync, kDmaClose,
};

// One logged access. card is -1 for a port or slot where no card answers. For DMA operations
// addr is the local address, value the byte count, space the channel and width the options.
struct Op {
  OpKind kind;
  int card;
  uint32_t space;
  uint64_t addr;
  uint32_t value;
  unsigned width;
};

// Empties the bus, the log and every open device and DMA.
void reset();
// Adds a card; the result is its id, and cards scan in the order they were added.
int add_card(const CardSpec& spec);
// Puts a model behind [off, off + len) of a space of a card.
void attach(int card, uint32_t space, uint64_t off, uint64_t len, std::shared_ptr<Model> model);
// Puts a model behind [addr, addr + len) of the card's local bus (reached by DMA).
void attach_local(int card, uint64_t addr, uint64_t len, std::shared_ptr<Model> model);
// Fault: the card cannot be opened (the driver refuses it); its ports still answer.
void set_open_fault(int card, bool on);
// The card's DMA engine fails with `fault` from its (after + 1)-th transfer on.
void set_dma_fault(int card, DmaFault fault, int after = 0);
// The card's local memory, for tests to fill and inspect (unwritten bytes read 0).
void local_write(int card, uint64_t addr, const void* buf, size_t n);
void local_read(int card, uint64_t addr, void* buf, size_t n);

// The accesses since the last clear_log(), at most the newest 2^20 (the older half is dropped
// when the log is full).
const std::vector<Op>& log();
void clear_log();
// Whether accesses are logged (on by default, and again after reset()). A fuzz run that never
// looks at the log turns it off: a bit-driven bus makes tens of thousands of accesses per run.
void set_logging(bool on);
// The logged operations of one kind, in order.
std::vector<Op> ops(OpKind kind);

// A 93Cxx-type Microwire EEPROM with 16-bit words, driven through chip select, clock and data
// lines. Writes take `write_time` seconds of the platform clock to program.
class MicrowireEeprom {
 public:
  MicrowireEeprom(unsigned addr_bits, size_t words);
  void drive(bool cs, bool sk, bool di);
  bool data_out() const;                      // the data line; 1 when the chip drives nothing
  std::vector<uint16_t>& words() { return words_; }
  unsigned addr_bits() const { return addr_bits_; }
  void set_write_time(double seconds) { write_time_ = seconds; }
  // Word writes after the first `n` never finish programming (busy for ever); -1: none.
  void hang_writes_after(int n) { hang_after_ = n; }
  int writes_started() const { return writes_; }
  bool write_enabled() const { return ewen_; }

 private:
  enum class State { kIdle, kCommand, kReading, kWriteData, kWriteReady, kIgnore };
  unsigned addr_bits_;
  std::vector<uint16_t> words_;
  State state_ = State::kIdle;
  bool cs_ = false, sk_ = false;
  bool out_ = true;
  bool status_ = false;         // chip select raised after a write: data out shows ready
  bool hung_ = false;
  double busy_until_ = 0;
  double write_time_ = 0.004;
  int hang_after_ = -1;
  int writes_ = 0;
  bool ewen_ = false;
  uint32_t shift_ = 0;
  unsigned bits_ = 0;
  uint32_t addr_ = 0;
  uint16_t data_ = 0;
};

// The local configuration registers of a 9050 or 9054 bridge (256 bytes). The control register
// (0x50 on a 9050, 0x6C otherwise) drives the EEPROM: bit 24 clock, 25 chip select, 26 data in,
// and reads bit 27 from the EEPROM's data out (1 without an EEPROM). On a 9054 bit 16 is the
// general-purpose output (USERO, kept as written) and bit 17 the general-purpose input (USERI),
// which reads 0 while an external programming cable is attached.
class PlxBridge : public Model {
 public:
  PlxBridge(uint32_t type, std::shared_ptr<MicrowireEeprom> eeprom);
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;
  uint32_t reg(uint32_t off) const;
  void set_reg(uint32_t off, uint32_t value);
  uint32_t ctrl_offset() const { return type_ == 0x9050 ? 0x50 : 0x6C; }
  void set_cable_attached(bool attached) { cable_ = attached; }

 private:
  uint32_t type_;
  bool cable_ = false;
  std::shared_ptr<MicrowireEeprom> eeprom_;
  uint8_t regs_[256] = {};
};

// The configuration port of an FPGA loaded by software: a 16-bit interface word (bit 8 clock
// of a bit-stream byte, 9 strobe, 10 address phase, 11 register access, 12 clearing read back,
// 13 start clearing, 14 DONE read back, 15 bit stream by DMA). DONE follows a stream of exactly
// `stream_bytes` bytes that begins with the synchronisation word.
class FpgaPort : public Model {
 public:
  explicit FpgaPort(size_t stream_bytes = 130012);
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;
  // Clearing reads back as running for `reads` reads; -1: for ever.
  void set_clear_reads(int reads) { clear_reads_ = reads; }
  bool configured() const { return done_; }
  const std::vector<uint8_t>& stream() const { return stream_; }
  uint8_t reg(uint8_t n) const { return regs_[n]; }
  void set_reg(uint8_t n, uint8_t v) { regs_[n] = v; }
  // A byte of the bit stream arriving by DMA (taken only while the port is set for DMA).
  void take_dma_byte(uint8_t b);

 private:
  size_t stream_bytes_;
  int clear_reads_ = 2;
  int clearing_ = 0;            // reads left that show clearing; -1 for ever
  bool loading_ = false;        // cleared and not yet ended
  bool done_ = false;
  uint32_t last_ = 0;
  uint8_t addr_ = 0;
  std::vector<uint8_t> stream_;
  uint8_t regs_[256] = {};
};

// A card with a 9050 or 9054 bridge: space 0 the bridge registers memory-mapped, space 1 the
// same registers I/O-mapped, space 2 the card's own ports, space 3 its memory window.
struct PlxCardSpec {
  uint32_t bridge = 0x9054;                // 0x9050 or 0x9054
  Slot slot;
  uint16_t vendor = 0x10B5;
  uint16_t device = 0x9054;
  uint16_t sub_vendor = 0;
  uint16_t sub_id = 0;
  size_t eeprom_bytes = 256;               // 0: no EEPROM answers
  uint64_t bridge_port_base = 0;           // 0: the I/O-mapped registers have no address
  bool bridge_mem_mapped = true;           // false: the memory-mapped registers have no address
  uint64_t port_base = 0;                  // ports of the card
  uint64_t port_size = 0x40;
  uint64_t window_size = 0x100000;
  bool fpga = false;                       // an FPGA configuration port in the card's ports
  uint64_t fpga_port_offset = 0x38;
};

// The local address at which a loaded FPGA takes its bit stream by DMA.
inline constexpr uint64_t kFpgaDmaAddr = 0x08000000;

struct PlxCard {
  int card = -1;
  std::shared_ptr<PlxBridge> bridge;
  std::shared_ptr<MicrowireEeprom> eeprom;   // null without one
  std::shared_ptr<FpgaPort> fpga;            // null without one
};

PlxCard add_plx_card(const PlxCardSpec& spec);

// Adds bridged cards from a setting: entries separated by ';', each
// "BRIDGE@BUS:SLOT[/SUBVENDOR:SUBID][+fpga]" in hexadecimal, BRIDGE 9050 or 9054, for example
// "9054@3:4/10b5:a100+fpga;9050@4:2". Ports of a card start at 0x1000 * (BUS + 1) + 0x100 * SLOT.
// Returns the number of cards added, or -1 for a malformed setting (nothing is added then).
int load_cards(std::string_view setting);

}  // namespace plat::pci::sim
