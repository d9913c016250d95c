// A virtual scan-controller card on the simulated PCI bus: its 16-bit register file with the
// bits that read back, the in-use bit kept in the card (so two library instances see one
// card, as two processes would), the serial load of its sixteen 8-bit DACs, its 512-byte
// EEPROM on the control word's two-wire lines, the box bus with the confocal box's EEPROM and
// FPGA registers, and its 4 MB curve memory. Fault knobs make a register bit stick, the box
// go missing, its data line stay low, its FPGA stop answering and the card refuse to open.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tpxlib/sim/two_wire.h"

namespace rsx_sim {

inline constexpr uint64_t kRegisterBytes = 0x20;
inline constexpr uint64_t kCurveMemoryBytes = 4u << 20;
inline constexpr uint8_t kFpgaSelect = 0xAE;
inline constexpr size_t kFpgaRegisters = 8;

class ScanCard : public plat::pci::sim::Model {
 public:
  explicit ScanCard(uint16_t version);
  uint32_t read(uint64_t off, unsigned width) override;
  void write(uint64_t off, unsigned width, uint32_t value) override;

  // The word as last written (before the read-back rules).
  uint16_t reg(uint32_t off) const { return regs_[(off / 2) % regs_.size()]; }
  void set_reg(uint32_t off, uint16_t v) { regs_[(off / 2) % regs_.size()] = v; }
  bool in_use() const { return (reg(0x02) & 0x10) != 0; }

  // One latch of the DAC interface: the bits clocked in since the last latch, in order.
  struct DacLoad {
    std::vector<int> bits;
    int dac = -1;       // from the first four bits, least significant first
    int value = -1;     // from the next eight, most significant first
  };
  const std::vector<DacLoad>& dac_loads() const { return dac_loads_; }
  uint8_t dac(size_t n) const { return dacs_[n % dacs_.size()]; }

  tpx_sim::TwoWireBus& eeprom() { return *eeprom_; }
  tpx_sim::TwoWireBus& box() { return *box_; }

  // Faults: a register bit that always reads `level`; no box on the box bus (the card's input
  // then follows its own output); the box's data line held low.
  void stick_bit(uint32_t off, uint16_t mask, bool level);
  void set_box_present(bool on) { box_present_ = on; }
  void set_box_line_low(bool on) { box_->set_pulled_up(!on); }

 private:
  void wrote_serial_word(uint16_t old_word, uint16_t word);
  std::array<uint16_t, kRegisterBytes / 2> regs_{};
  std::array<uint16_t, kRegisterBytes / 2> stuck_mask_{}, stuck_level_{};
  std::array<uint8_t, 16> dacs_{};
  std::vector<int> dac_bits_;
  std::vector<DacLoad> dac_loads_;
  std::shared_ptr<tpx_sim::TwoWireBus> eeprom_, box_;
  bool box_present_ = true;
};

struct ScanCardSpec {
  plat::pci::Slot slot{2, 5, 0};
  uint64_t port_base = 0x3000;
  uint16_t version = 264;
  std::string serial = "1234 RSX";   // the serial-number row of the factory image
};

struct VirtualScanCard {
  int card = -1;
  std::shared_ptr<ScanCard> model;
};

// Adds a card with the scan controller's bridge and subsystem ids, its EEPROM and its box
// EEPROM holding the factory images.
VirtualScanCard add_scan_card(const ScanCardSpec& spec = {});

// The n-th card of a test's bus: slot 5 + n on bus 2, port base 0x3000 + 0x100 n.
VirtualScanCard add_numbered_scan_card(size_t n, const std::string& serial, uint16_t version = 264);

// The card's factory EEPROM image: module data, adjust values and defines, each section
// sealed; `serial` in the serial-number row.
std::array<uint8_t, 512> factory_card_image(const std::string& serial);
// The box's factory EEPROM image, sealed; control bytes 0x00 and 0x82.
std::array<uint8_t, 512> factory_box_image();

}  // namespace rsx_sim
