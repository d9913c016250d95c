// The virtual scan-controller card.
#include "tests/app/scanner/scan_card_model.h"

#include <algorithm>
#include <cstring>

namespace rsx_sim {
namespace {

// Answers port reads and writes as the card would: a write stores a 16-bit word and, for the
// control and serial words, moves the two-wire lines, while a read rebuilds the word from that
// store, the live line levels and finally the stuck bits. DAC bits gather over serial-word writes
// until a load edge turns them into a DAC value. The setup functions register the PCI card, attach
// the model to its register space and copy sealed factory images into both EEPROMs.
constexpr uint32_t kControl = 0x02, kStatus = 0x04, kSerial = 0x1C;
constexpr uint16_t kEepClock = 0x8000, kEepData = 0x4000;
constexpr uint16_t kDacClock = 0x1, kDacData = 0x2, kDacLoad = 0x4;
constexpr uint16_t kBoxOut = 0x08, kBoxClock = 0x10, kBoxIn = 0x40;
// The bits of each word that read back as written; the version word and the status word are
// the card's own, the EEPROM data bit and the box input are lines.
constexpr std::array<uint16_t, kRegisterBytes / 2> kReadBack = {
    0x0000, 0xBFFF, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFBF, 0xFFFF};

// Clears the whole field first, so none of the image's 0xFF fill is left behind a short text. A
// text as long as its field, such as "2.400000" in 8 bytes, gets no terminating zero.
void put(std::array<uint8_t, 512>& image, size_t off, size_t width, const char* text) {
  std::memset(image.data() + off, 0, width);
  std::memcpy(image.data() + off, text, std::min(width, std::strlen(text)));
}

// Picks the check byte so that section and check add up to 0x55 modulo 256: a sum of 0x60 gives
// 0xF5, and 0x60 + 0xF5 = 0x155. It has to run after the last put into the section.
void seal(std::array<uint8_t, 512>& image, size_t start, size_t check) {
  uint8_t sum = 0;
  for (size_t i = start; i < check; ++i) sum = static_cast<uint8_t>(sum + image[i]);
  image[check] = static_cast<uint8_t>(0x55 - sum);
}

}  // namespace

ScanCard::ScanCard(uint16_t version)
    : eeprom_(std::make_shared<tpx_sim::TwoWireBus>(512, false)),
      box_(std::make_shared<tpx_sim::TwoWireBus>(512, false)) {
  box_->add_registers(kFpgaSelect, kFpgaRegisters);
  regs_[0] = version;
  // both buses idle: clock and data released
  regs_[kControl / 2] = kEepClock | kEepData;
  regs_[kSerial / 2] = kBoxClock | kBoxOut;
}

// Acts on reads only: writes still store the real bit, so reg() and in_use() show what was
// written. Masks add up over calls, and a later call for the same bit replaces its level.
void ScanCard::stick_bit(uint32_t off, uint16_t mask, bool level) {
  const size_t i = (off / 2) % regs_.size();
  stuck_mask_[i] |= mask;
  stuck_level_[i] = static_cast<uint16_t>(level ? stuck_level_[i] | mask : stuck_level_[i] & ~mask);
}

uint32_t ScanCard::read(uint64_t off, unsigned width) {
  const size_t i = (off / 2) % regs_.size();
  uint16_t v = regs_[i] & kReadBack[i];
  if (i == 0) v = regs_[0];
  if (i == kStatus / 2) v = (regs_[kControl / 2] & 0x1) != 0 ? 0x3 : 0x0;   // scanning
  if (i == kControl / 2 && eeprom_->sda()) v |= kEepData;
  if (i == kSerial / 2) {
    const bool in = box_present_ ? box_->sda() : (regs_[i] & kBoxOut) != 0;
    if (in) v |= kBoxIn;
  }
  // Comes last so that a stuck bit wins over the line levels, the version and the scan status
  // alike.
  v = static_cast<uint16_t>((v & ~stuck_mask_[i]) | (stuck_level_[i] & stuck_mask_[i]));
  if (width == 1) return (off & 1) != 0 ? v >> 8 : v & 0xFF;
  return v;
}

void ScanCard::write(uint64_t off, unsigned width, uint32_t value) {
  const size_t i = (off / 2) % regs_.size();
  uint16_t w = static_cast<uint16_t>(value);
  if (width == 1) {
    // A byte write keeps the other half of the stored word: 0xAB written to the odd address of
    // 0x1234 gives 0xAB34.
    w = (off & 1) != 0 ? static_cast<uint16_t>((regs_[i] & 0x00FF) | (value & 0xFF) << 8)
                       : static_cast<uint16_t>((regs_[i] & 0xFF00) | (value & 0xFF));
  }
  if (i == 0 || i == kStatus / 2) return;   // read-only
  const uint16_t old = regs_[i];
  regs_[i] = w;
  if (i == kControl / 2) eeprom_->drive((w & kEepClock) != 0, (w & kEepData) != 0);
  if (i == kSerial / 2) wrote_serial_word(old, w);
}

void ScanCard::wrote_serial_word(uint16_t old_word, uint16_t word) {
  if (box_present_) box_->drive((word & kBoxClock) != 0, (word & kBoxOut) != 0);
  // The clock edge is handled before the load edge, so a word that raises both still gets its bit
  // into this load. Rewriting a word with the clock already high adds no bit.
  if ((old_word & kDacClock) == 0 && (word & kDacClock) != 0)
    dac_bits_.push_back((word & kDacData) != 0 ? 1 : 0);
  if ((old_word & kDacLoad) == 0 && (word & kDacLoad) != 0) {
    DacLoad load;
    load.bits = dac_bits_;
    dac_bits_.clear();
    // The last twelve bits count, as in a shift register: 1,0,1,0 then 1,0,0,0,0,0,0,1 sets DAC 5
    // to 0x81. A shorter load is still recorded, with dac and value left at -1, and changes no
    // DAC.
    if (load.bits.size() >= 12) {
      const int* b = load.bits.data() + load.bits.size() - 12;
      load.dac = b[0] | b[1] << 1 | b[2] << 2 | b[3] << 3;
      load.value = 0;
      for (int k = 4; k < 12; ++k) load.value = load.value << 1 | b[k];
      dacs_[static_cast<size_t>(load.dac)] = static_cast<uint8_t>(load.value);
    }
    dac_loads_.push_back(load);
  }
}

VirtualScanCard add_scan_card(const ScanCardSpec& spec) {
  namespace sim = plat::pci::sim;
  sim::CardSpec cs;
  cs.slot = spec.slot;
  cs.vendor = 0x11E3;
  cs.device = 0x001B;
  cs.sub_vendor = 0x11E3;
  cs.sub_id = 0x1211;
  cs.spaces = {sim::SpaceSpec{.memory = false, .size = kRegisterBytes, .bus_addr = spec.port_base},
               sim::SpaceSpec{.memory = true, .size = kCurveMemoryBytes}};
  VirtualScanCard v;
  v.card = sim::add_card(cs);
  v.model = std::make_shared<ScanCard>(spec.version);
  sim::attach(v.card, 0, 0, kRegisterBytes, v.model);
  const auto card_image = factory_card_image(spec.serial);
  std::copy(card_image.begin(), card_image.end(), v.model->eeprom().eeprom().begin());
  const auto box_image = factory_box_image();
  std::copy(box_image.begin(), box_image.end(), v.model->box().eeprom().begin());
  return v;
}

VirtualScanCard add_numbered_scan_card(size_t n, const std::string& serial, uint16_t version) {
  ScanCardSpec spec;
  spec.slot = plat::pci::Slot{2, static_cast<uint32_t>(5 + n), 0};
  // Card 2 gets slot 7 and ports from 0x3200; the step of 0x100 keeps the 0x20-byte register
  // ranges apart.
  spec.port_base = 0x3000 + 0x100 * n;
  spec.version = version;
  spec.serial = serial;
  return add_scan_card(spec);
}

std::array<uint8_t, 512> factory_card_image(const std::string& serial) {
  std::array<uint8_t, 512> im;
  im.fill(0xFF);
  put(im, 0, 16, "RSX-360");
  put(im, 16, 16, serial.c_str());
  put(im, 32, 16, "18.05.2006");
  seal(im, 0, 48);
  // adjust rows as the writer formats them: times in ms and us, cut at their widths
  put(im, 64, 8, "2.400000");
  put(im, 72, 8, "0.400000");
  put(im, 80, 8, "750.0000");
  put(im, 88, 8, "150.0000");
  put(im, 96, 4, "1.20");
  put(im, 100, 6, "000130");
  put(im, 106, 4, "0002");
  put(im, 110, 6, "1.0000");
  put(im, 116, 4, "");
  put(im, 120, 4, "0010");
  put(im, 124, 12, "");
  // The rows fill 64 to 135 without a gap and the check byte follows at 136, so a row that changes
  // width moves all those after it.
  seal(im, 64, 136);
  put(im, 256, 12, "Laser 1");
  put(im, 268, 12, "Laser 2");
  put(im, 280, 16, "");
  seal(im, 256, 296);
  return im;
}

std::array<uint8_t, 512> factory_box_image() {
  std::array<uint8_t, 512> im;
  im.fill(0xFF);
  put(im, 0, 16, "CFX-BOX-380");
  put(im, 16, 16, "0001");
  put(im, 32, 16, "18.05.2006");
  im[48] = 0x00;
  im[49] = 0x82;
  put(im, 50, 14, "confocal box");
  // The control bytes at 48 and 49 lie inside the sealed range, so changing them changes the check
  // byte at 64 too.
  seal(im, 0, 64);
  return im;
}

}  // namespace rsx_sim
