// Module EEPROM images, the two-wire and I2C bus protocols, and the adjust values.
#include "tpxlib/module_eeprom.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bridge_eeprom.h"
#include "common/utilities.h"
#include "common/write_enable.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/module_discovery.h"
#include "tpxlib/module_hardware.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"
#include "tpxlib/tpx_params.h"
#include "tpxlib/two_wire_bytes.h"

namespace tpx {
namespace {

// The code the library accepts when the environment sets none.
constexpr uint16_t kDefaultWriteEnable = 0x7E3A;

// Register offsets and bits of the module's own two-wire lines. kRegVersion is read here only to
// let time pass; kRegSerial also carries clock-variant bits, so it is changed by
// read-modify-write.
constexpr uint32_t kRegVersion = 0x00;
constexpr uint32_t kRegSerial = 0x06;
constexpr uint32_t kRegStatus = 0x0C;
constexpr uint32_t kRegTimerCtl = 0x1C;
constexpr uint16_t kDataOut = 0x8000;
constexpr uint32_t kI2cReg = 11;              // control register of TDC 0
constexpr uint32_t kI2cClock = 0x1, kI2cSelect = 0x2, kI2cDataIn = 0x4, kI2cDataOut = 0x8;
constexpr int kI2cDelaysPerByte = 20;
constexpr float kAdjustEpsilon = 1e-4f;
constexpr int16_t kParTacRange = 8, kParTacGain = 9, kParMacroTimeClk = 41;

// The lines of the transfer in progress.
struct Lines {
  // The line functions take no module argument and find it here, so select_lines must run before
  // each transfer.
  int16_t mod_no = 0;
  uint32_t clock_reg = kRegSerial;
  uint16_t clock_bit = 0x2000;
  uint32_t in_reg = kRegSerial;
  uint16_t in_bit = 0x4000;
};

struct I2cSelection {
  int16_t mod_no = 0;
  uint8_t select = 0xA0;
  int32_t size = 512;
};

// State shared by the transfers and image operations, which therefore must not overlap: selecting
// lines for another module would redirect a transfer under way, and a load into the shared image
// replaces what an earlier one left. The two spare image bytes leave room for the byte that
// follows an odd image.
struct EepromState {
  Lines lines;
  I2cSelection i2c;
  std::array<uint8_t, kTpxImageBytes + 2> image{};   // shared by every operation
  std::array<std::array<char, 17>, kMaxModules> serial_cache{};
} g_eep;

bool is_evt_type(int16_t t) { return t == 121 || t == 136; }
bool fam_116(int16_t t) { return t == 113 || t == 116 || t == 118; }
bool image_in_bridge(int16_t t) { return is_evt_type(t) || fam_116(t); }
int16_t type_of(int16_t mod_no) { return tpx_mod[mod_no].module_type; }
bool simulated() { return tpx_hardware != 0; }

// The sum wraps at 256. Images are sealed by a check byte that brings the total to 0x55: data
// summing to 0x60 gets 0xF5, and 0x60 + 0xF5 = 0x155 keeps 0x55.
uint8_t byte_sum(const uint8_t* p, int n) {
  uint8_t s = 0;
  for (int i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
  return s;
}

// ---- two-wire protocol of the module's own EEPROM ----

void select_lines(int16_t mod_no) {
  const int16_t t = type_of(mod_no);
  Lines& l = g_eep.lines;
  l.mod_no = mod_no;
  // Clock and data input are chosen separately: 113, 116 and 118 take the clock from the port in
  // the private record but read data in register 0x06, while 164, for one, reads data in the
  // status register. For types that clock through the port the private record must exist.
  const bool clock06 = t == 112 || t == 114 || t == 194;
  l.clock_reg = clock06 ? kRegSerial : static_cast<uint16_t>(tpx_priv[mod_no]->port2_offset);
  l.clock_bit = clock06 ? 0x2000 : 0x20;
  const bool in06 = t == 112 || fam_116(t) || t == 114 || t == 194;
  l.in_reg = in06 ? kRegSerial : kRegStatus;
  l.in_bit = in06 ? 0x4000 : 0x2000;
}

void set_line(uint32_t reg, uint16_t bit, int level) {
  const int16_t m = g_eep.lines.mod_no;
  // The register is read first because its other bits belong to other functions, the serial DACs
  // among them in 0x06, and must survive each edge.
  const uint16_t r = read_reg(m, reg);
  write_reg(m, reg, static_cast<uint16_t>(level != 0 ? r | bit : r & ~bit));
}
void set_clock(int level) { set_line(g_eep.lines.clock_reg, g_eep.lines.clock_bit, level); }
void set_dat(int level) { set_line(kRegSerial, kDataOut, level); }
int data_in() { return (read_reg(g_eep.lines.mod_no, g_eep.lines.in_reg) & g_eep.lines.in_bit) != 0 ? 1 : 0; }

// One bus delay: reads of the version register, as many as the delay count says.
void eep_bus_wait() {
  for (int i = 0; i < eep_delay_count; ++i) (void)read_reg(g_eep.lines.mod_no, kRegVersion);
}
uint8_t eep_get_byte() { return two_wire_get_byte(set_clock, set_dat, data_in, eep_bus_wait); }
int eep_get_ack() { return two_wire_get_ack(set_clock, set_dat, data_in, eep_bus_wait); }
void eep_stop() { two_wire_stop(set_clock, set_dat, eep_bus_wait); }
constexpr TwoWireLines kEepLines{set_clock, set_dat, eep_get_byte, eep_get_ack, eep_bus_wait, eep_stop};

// ---- I2C bus of the EVT add-on board ----

void select_i2c_device(int16_t mod_no, int16_t which) {
  g_eep.i2c.mod_no = mod_no;
  // The select bit is cleared for either device. A which of 1 stands for the 512-byte device at
  // 0xA0, other values for a single-byte one at 0x40.
  const uint32_t r = read_evt_reg(mod_no, 0, true, kI2cReg);
  write_evt_reg(mod_no, 0, true, kI2cReg, r & ~kI2cSelect);
  g_eep.i2c.select = which == 1 ? 0xA0 : 0x40;
  g_eep.i2c.size = which == 1 ? 512 : 1;
}

void i2c_set_bit(uint32_t bit, int level) {
  const int16_t m = g_eep.i2c.mod_no;
  const uint32_t r = read_evt_reg(m, 0, true, kI2cReg);
  write_evt_reg(m, 0, true, kI2cReg, level != 0 ? r | bit : r & ~bit);
}
void i2c_set_clock(int level) { i2c_set_bit(kI2cClock, level); }
void i2c_set_data(int level) { i2c_set_bit(kI2cDataOut, level); }
int i2c_data_in() { return (read_evt_reg(g_eep.i2c.mod_no, 0, true, kI2cReg) & kI2cDataIn) != 0 ? 1 : 0; }

// A bus delay without register access: a counted busy loop.
void i2c_bus_wait() {
  // volatile keeps the compiler from dropping a loop without other effect.
  volatile int turns = 0;
  for (int i = 0; i < eep_delay_count; ++i) turns = turns + 1;
}

uint8_t i2c_get_byte() { return two_wire_get_byte(i2c_set_clock, i2c_set_data, i2c_data_in, i2c_bus_wait); }
void i2c_stop() { two_wire_stop(i2c_set_clock, i2c_set_data, i2c_bus_wait); }
// On this bus a byte that is not acknowledged ends the transfer with a stop.
int i2c_get_ack() {
  const int bit = two_wire_get_ack(i2c_set_clock, i2c_set_data, i2c_data_in, i2c_bus_wait);
  if (bit != 0) i2c_stop();
  return bit;
}
constexpr TwoWireLines kI2cLines{i2c_set_clock, i2c_set_data, i2c_get_byte, i2c_get_ack, i2c_bus_wait, i2c_stop};
TwoWireDevice i2c_device() { return {g_eep.i2c.select, g_eep.i2c.size, kI2cDelaysPerByte}; }

// ---- images ----

// Bridge EEPROM words to and from image bytes (byte 2k is the low byte of word k).
bool write_bridge_image(int16_t mod_no, const uint8_t* bytes, int count) {
  // an odd count writes one more byte: the caller has put the byte that follows there
  std::array<uint16_t, 80> words{};
  // A count of 5 builds three words and the third takes bytes[5] as its high byte, so the buffer
  // must hold one byte more than an odd count.
  for (int k = 0; k < (count + 1) / 2; ++k) words[k] = static_cast<uint16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
  return qd::write_pci_eep54(module_handle(mod_no), 0x9054, 256, kBridgeImageStart, count, words.data()) == 0;
}

int image_length(int16_t mod_no) { return is_evt_type(type_of(mod_no)) ? kEvtImageBytes : kTpxImageBytes; }

bool read_image(int16_t mod_no, uint8_t* image, int len) {
  if (image_in_bridge(type_of(mod_no)))
    return read_bridge_image(mod_no, 0, len, reinterpret_cast<char*>(image));
  return eeprom_read(mod_no, 0, len, image) == 0;
}

void correct_type_from_text(int16_t mod_no, const uint8_t* image) {
  const std::string text(reinterpret_cast<const char*>(image), strnlen(reinterpret_cast<const char*>(image), 16));
  // Works on the table entry itself, so type_of gives the new type from here on. The change goes
  // one way: 164 to 166 and 172 to 174.
  int16_t& t = tpx_mod[mod_no].module_type;
  if (t == 164 && text.find("166") != std::string::npos) t = 166;
  if (t == 172 && text.find("174") != std::string::npos) t = 174;
}

// The clock-variant bits of the module's registers.
void write_clock_bits(int16_t mod_no, int32_t cv, uint16_t keep112) {
  // Each mask clears the old variant bits before the new one goes in. For type 112 with keep112
  // 0xF7F7, a register at 0x1808 becomes 0x1008 for variant 1 and 0x1800 for variant 2. Types not
  // named here are left alone.
  const int16_t t = type_of(mod_no);
  if (t == 112) {
    const uint16_t r = read_reg(mod_no, kRegSerial);
    write_reg(mod_no, kRegSerial, static_cast<uint16_t>((r & keep112) + (cv == 1 ? 8 : cv == 2 ? 0x800 : 0)));
  } else if (t == 114) {
    const uint16_t r = read_reg(mod_no, kRegTimerCtl);
    write_reg(mod_no, kRegTimerCtl, static_cast<uint16_t>((r & 0x0FF3) + (cv == 1 ? 4 : cv == 2 ? 8 : 0)));
  } else if (t == 194 || fam_116(t)) {
    const uint16_t r = read_reg(mod_no, kRegSerial);
    write_reg(mod_no, kRegSerial, static_cast<uint16_t>((r & 0xF8F7) | (cv == 2 ? 8 : 0)));
  }
}

void copy_text(char* dest, const uint8_t* src) {
  std::memcpy(dest, src, 16);
}

// Clearing the field first keeps leftovers out of the image and its checksum. A text of 16
// characters fills the field with no terminator.
void put_text(uint8_t* dest, const char* src) {
  const size_t n = strnlen(src, 16);
  std::memset(dest, 0, 16);
  std::memcpy(dest, src, n);
}

// Byte layout: 48 to 51 the DACs, 52 to 87 nine weights of four characters, 88 the short check
// byte, 89 the clock variant.
void adjust_from_image(const uint8_t* image, bool extended, TPX_Adjust_Para* a) {
  a->cal_dac_a = image[48];
  a->cal_dac_b = image[49];
  a->cal_dac_c = image[50];
  a->tac_gain_dac = image[51];
  // The nine floats are walked as an array from the first, so they must stay adjacent and in this
  // order in TPX_Adjust_Para.
  float* f = &a->gain_weight_1;
  for (int k = 0; k < 9; ++k) f[k] = decode_cal_value(reinterpret_cast<const char*>(image + 52 + 4 * k));
  // Byte 89 lies beyond the short seal, so it counts only when the whole image is sealed;
  // otherwise the variant is 0.
  a->clock_variant = extended ? image[89] : 0;
}

bool whole_image_sealed(const uint8_t* image, int len) { return byte_sum(image, len) == 0x55; }

// Rejects values the module or the image cannot hold; the record is left as it was.
bool adjust_valid(const TPX_Adjust_Para* a) {
  // Each DAC value is stored in one byte: 256 would wrap to 0.
  for (int16_t w : {a->cal_dac_a, a->cal_dac_b, a->cal_dac_c, a->tac_gain_dac})
    if (w < 0 || w > 255) return false;
  if (a->clock_variant < 0 || a->clock_variant > 2) return false;
  const float* f = &a->gain_weight_1;
  for (int k = 0; k < 9; ++k)
    if (!std::isfinite(f[k])) return false;
  return true;
}

}  // namespace

bool write_enable_accepted(uint16_t code) {
  return qd::write_enable_code_accepted(kWriteEnableVariable, kDefaultWriteEnable, code);
}

bool encode_cal_value(float v, char out[4]) {
  if (!std::isfinite(v)) return false;
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  if (r.ec != std::errc()) return false;
  const size_t len = static_cast<size_t>(r.ptr - text);
  const char* dot = std::find(text, r.ptr, '.');
  if (dot - text > 4) return false;   // the integer part itself would be cut
  // The text is cut, not rounded: 1.2345 becomes "1.234500" and is stored as "1.23", -0.5 as
  // "-0.5" and 123.4 as "123.".
  for (size_t i = 0; i < 4; ++i) out[i] = i < len ? text[i] : '0';
  return true;
}

float decode_cal_value(const char in[4]) {
  const char* p = in;
  const char* const end = in + 4;
  while (p < end && *p == ' ') ++p;
  const char* const start = p;
  // The sign is taken by hand because from_chars accepts no plus; the minus is put back at the
  // return.
  if (p < end && (*p == '+' || *p == '-')) ++p;
  const char* const number = p;
  int digits = 0;
  bool point = false;
  // Stops at the first space or zero byte. A second point, an exponent or other text gives
  // kCalDefault: "1e5" is refused, "1.23" passes.
  for (; p < end && *p != '\0' && *p != ' '; ++p) {
    if (*p == '.' && !point)
      point = true;
    else if (std::isdigit(static_cast<unsigned char>(*p)) != 0)
      ++digits;
    else
      return kCalDefault;
  }
  // After the number the field may hold just padding, so "1 2" gives the default too.
  for (const char* q = p; q < end; ++q)
    if (*q != '\0' && *q != ' ') return kCalDefault;
  if (digits == 0) return kCalDefault;
  // only a plain decimal is left: from_chars reads it whole (a cut value such as "123." too)
  float v = 0;
  const auto r = std::from_chars(number, p, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != p) return kCalDefault;
  return *start == '-' ? -v : v;
}

int16_t eeprom_read(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf) {
  // The last byte touched must lie inside the EEPROM: address + count may equal kModuleEepromBytes
  // but not exceed it.
  if (buf == nullptr || count <= 0 || address < 0 || address + count - 1 >= kModuleEepromBytes) return -1;
  select_lines(mod_no);
  return two_wire_eeprom_read(kEepLines, address, count, buf);
}

int16_t eeprom_write(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf) {
  if (buf == nullptr || count <= 0 || address < 0 || address + count - 1 >= kModuleEepromBytes) return -1;
  select_lines(mod_no);
  return two_wire_eeprom_write(kEepLines, address, count, buf);
}

int16_t read_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf) {
  // The device selected last stays in use for the same module; a change of module falls back to
  // device 1.
  if (g_eep.i2c.mod_no != mod_no) select_i2c_device(mod_no, 1);
  return two_wire_device_read(kI2cLines, i2c_device(), address, count, buf);
}

int16_t write_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf) {
  if (g_eep.i2c.mod_no != mod_no) select_i2c_device(mod_no, 1);
  return two_wire_device_write(kI2cLines, i2c_device(), address, count, buf);
}

int16_t read_i2c_eep(int16_t mod_no, int16_t which, int32_t address, int32_t count, uint8_t* buf) {
  if (simulated()) return 0;
  select_i2c_device(mod_no, which);
  return read_i2c_eeprom(mod_no, address, count, buf);
}

int16_t write_i2c_eep(int16_t mod_no, int16_t which, int32_t address, int32_t count, const uint8_t* buf) {
  if (simulated()) return 0;
  select_i2c_device(mod_no, which);
  return write_i2c_eeprom(mod_no, address, count, buf);
}

int16_t test_EVT_DITH_access(int16_t mod_no) {
  if (simulated()) return 0;
  select_i2c_device(mod_no, 1);
  i2c_stop();
  if (i2c_data_in() == 0) return -4;   // nothing pulls the line up: no board
  if (two_wire_send_address(kI2cLines, i2c_device(), 0, 0) != 0) return -5;
  i2c_stop();
  return 0;
}

int16_t EVT_load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t from_adjust) {
  if (image == nullptr) return -1;
  select_i2c_device(mod_no, 1);
  if (simulated()) return 0;
  i2c_stop();
  // With from_adjust the first 48 bytes of image keep what the caller has there, so no checksum
  // over the whole can be expected and none is tested.
  const int32_t start = from_adjust != 0 ? 48 : 0;
  if (read_i2c_eep(mod_no, 1, start, kAddonImageBytes - start, image + start) != 0) return kErrDithRead;
  if (from_adjust != 0) return 0;
  return byte_sum(image, kAddonImageBytes) == 0x55 ? 0 : kErrDithChecksum;
}

int16_t EVT_save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image, int16_t from_adjust) {
  if (image == nullptr) return -1;
  if (simulated()) return 0;
  // The check byte covers the whole image even when only the part from byte 48 is written. The
  // caller must then supply the stored first 48 bytes, or the sum over the image read back may
  // miss 0x55.
  image[kAddonImageBytes - 1] = static_cast<uint8_t>(0x55 - byte_sum(image, kAddonImageBytes - 1));
  const int32_t start = from_adjust != 0 ? 48 : 0;
  if (write_i2c_eep(mod_no, 1, start, kAddonImageBytes - start, image + start) != 0) return kErrDithWrite;
  std::array<uint8_t, kAddonImageBytes> sent{};
  std::memcpy(sent.data(), image, sent.size());
  // Read back into the caller's buffer, which so ends up holding what the EEPROM holds; the copy
  // in sent is what it is compared with.
  if (read_i2c_eep(mod_no, 1, 0, kAddonImageBytes, image) != 0) return kErrDithRead;
  if (byte_sum(image, kAddonImageBytes) != 0x55) return kErrDithChecksum;
  return std::memcmp(sent.data() + start, image + start, static_cast<size_t>(kAddonImageBytes - start)) == 0
             ? 0
             : kErrDithWrite;
}

bool read_bridge_image(int16_t mod_no, int start, int count, char* out) {
  std::array<uint16_t, 80> words{};
  if (count <= 0 || count > 2 * static_cast<int>(words.size()) - 2) return false;
  const int first = kBridgeImageStart + start;
  // The read begins at an even address and takes one byte more. With first = 101 and count = 2 it
  // starts at 100; out gets the high byte of word 0 and the low byte of word 1.
  const int16_t rc = qd::read_pci_eep54(module_handle(mod_no), 0x9054, 256, first & ~1, count + 1, words.data());
  if (rc != 0) return false;
  for (int i = 0; i < count; ++i) {
    const int a = (first & 1) + i;
    out[i] = static_cast<char>(a % 2 == 0 ? words[a / 2] & 0xFF : words[a / 2] >> 8);
  }
  return true;
}

int16_t load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t apply) {
  if (image == nullptr) return kOk;
  const int16_t t0 = type_of(mod_no);
  const int len = image_length(mod_no);
  TPXPriv& p = *tpx_priv[mod_no];
  if (simulated()) {
    if (t0 == 184) p.adjust_last_word = 1;  // its clock variant, whether applied or only read
    return kOk;
  }
  if (!read_image(mod_no, image, len)) return kErrEepRead;
  // A TPX image passes with either seal: the whole image, or just its first 89 bytes, in which
  // case the clock variant is not used. An EVT image must be sealed whole.
  const bool extended = whole_image_sealed(image, len);
  if (!extended && (is_evt_type(t0) || byte_sum(image, 89) != 0x55)) return kErrEepChecksum;
  if (is_evt_type(t0)) return kOk;
  correct_type_from_text(mod_no, image);
  // The image is only read here: the module keeps its values unless they are applied.
  if (apply == 0) return kOk;
  // Read again, because the type text may just have changed the table entry.
  const int16_t t = type_of(mod_no);
  TPX_Adjust_Para a{};
  adjust_from_image(image, extended, &a);
  if (t == 184) a.clock_variant = 1;
  // get_adjust_parameters and set_adjust_parameters work from this record, so it must match what
  // the DACs receive below.
  p.adjust_words = {a.cal_dac_a, a.cal_dac_b, a.cal_dac_c, a.tac_gain_dac};
  const float* f = &a.gain_weight_1;
  for (int k = 0; k < 9; ++k) p.adjust_floats[k] = f[k];
  p.adjust_last_word = a.clock_variant;
  const auto w = [&](int k) { return static_cast<uint8_t>(p.adjust_words[k]); };
  if (p.serial_dac == 0) {
    set_dac(mod_no, 0x8000, w(0));
    set_dac(mod_no, 0x4000, w(1));
    set_dac(mod_no, 0xC000, w(2));
    set_dac(mod_no, 0x2000, w(3));
    return kOk;
  }
  // With serial DACs the gain goes out for every type that gets here, the other three only for
  // 113, 116 and 118.
  set_dac(mod_no, 2, w(3));
  write_clock_bits(mod_no, p.adjust_last_word, 0xF7F7);
  if (fam_116(t)) {
    set_dac(mod_no, 0x800C, w(0));
    set_dac(mod_no, 0x8004, w(1));
    set_dac(mod_no, 0x8008, w(2));
  }
  return kOk;
}

int16_t load_adjust_para_from_eeprom(int16_t mod_no) {
  return load_adjust_para_from_eeprom(mod_no, g_eep.image.data(), 1);
}

std::string shared_image_serial() {
  // Gives the serial of the image last placed in the shared buffer, whichever module that was, so
  // call it right after a load. At most 15 of the field's 16 characters are returned.
  const char* field = reinterpret_cast<const char*>(g_eep.image.data() + 16);
  return std::string(field, strnlen(field, 15));
}

int16_t save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image) {
  const int16_t t = type_of(mod_no);
  const int len = image_length(mod_no);
  if (simulated()) return kOk;
  const bool bridge = image_in_bridge(t);
  // the bridge EEPROM takes whole words: the byte after an odd image is written back as it is
  if (bridge && len % 2 != 0 && !read_bridge_image(mod_no, len - 1, 2, reinterpret_cast<char*>(image + len - 1)))
    return kErrEepRead;
  // The short seal goes in first, since the last byte must cover it. The first 89 bytes then sum
  // to 0x55, and a clock variant of 1 followed by zeros makes the last byte 0xFF.
  if (!is_evt_type(t)) image[88] = static_cast<uint8_t>(0x55 - byte_sum(image, 88));
  image[len - 1] = static_cast<uint8_t>(0x55 - byte_sum(image, len - 1));
  const bool written = bridge ? write_bridge_image(mod_no, image, len) : eeprom_write(mod_no, 0, len, image) == 0;
  if (!written) return kErrEepWrite;
  std::array<uint8_t, kTpxImageBytes> sent{};
  std::memcpy(sent.data(), image, static_cast<size_t>(len));
  if (!read_image(mod_no, image, len)) return kErrEepRead;
  if (!whole_image_sealed(image, len)) return kErrEepChecksum;
  // an EEPROM that kept its old (sealed) image has not been written
  return std::memcmp(sent.data(), image, static_cast<size_t>(len)) == 0 ? kOk : kErrEepWrite;
}

int16_t get_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  // EVT modules take no adjust values here; the record stays untouched and even a null pointer is
  // accepted.
  if (is_evt_type(type_of(mod_no))) return kOk;
  if (adjpara == nullptr) return kErrArg2;
  const TPXPriv& p = *tpx_priv[mod_no];
  adjpara->cal_dac_a = static_cast<int16_t>(p.adjust_words[0]);
  adjpara->cal_dac_b = static_cast<int16_t>(p.adjust_words[1]);
  adjpara->cal_dac_c = static_cast<int16_t>(p.adjust_words[2]);
  adjpara->tac_gain_dac = static_cast<int16_t>(p.adjust_words[3]);
  float* f = &adjpara->gain_weight_1;
  for (int k = 0; k < 9; ++k) f[k] = p.adjust_floats[k];
  adjpara->clock_variant = static_cast<int16_t>(p.adjust_last_word);
  return kOk;
}

// Compares each value with the private record and passes on just the differences: DACs directly,
// weights through the parameters that depend on them, the clock variant last. Values are checked
// before the first change, so a refused record alters nothing.
int16_t set_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  const int16_t t = type_of(mod_no);
  if (is_evt_type(t)) return kOk;
  if (adjpara == nullptr || !adjust_valid(adjpara)) return tpx_error = kErrArg2;
  TPXPriv& p = *tpx_priv[mod_no];
  const bool hw = !simulated();
  constexpr std::array<uint16_t, 3> kPlainDacs = {0x8000, 0x4000, 0xC000};
  constexpr std::array<uint16_t, 3> kSerialDacs = {0x800C, 0x8004, 0x8008};
  const std::array<int16_t, 3> dacs = {adjpara->cal_dac_a, adjpara->cal_dac_b, adjpara->cal_dac_c};
  for (int k = 0; k < 3; ++k) {
    if (dacs[k] == p.adjust_words[k]) continue;
    p.adjust_words[k] = dacs[k];
    if (!hw) continue;
    if (p.serial_dac == 0) set_dac(mod_no, kPlainDacs[k], static_cast<uint8_t>(dacs[k]));
    else if (fam_116(t)) set_dac(mod_no, kSerialDacs[k], static_cast<uint8_t>(dacs[k]));
  }
  bool gain_changed = false, range_changed = false;
  if (adjpara->tac_gain_dac != p.adjust_words[3]) {
    p.adjust_words[3] = adjpara->tac_gain_dac;
    gain_changed = true;
  }
  const float* f = &adjpara->gain_weight_1;
  for (int k = 0; k < 9; ++k) {
    // The first four weights call for the gain to be applied again, the other five for the range.
    if (std::fabs(f[k] - p.adjust_floats[k]) <= kAdjustEpsilon) continue;
    p.adjust_floats[k] = f[k];
    (k < 4 ? gain_changed : range_changed) = true;
  }
  TPXdata& d = *tpxdata[mod_no];
  int16_t rc = kOk;
  if (range_changed) rc = apply_parameter(mod_no, kParTacRange, field_value(&d, kParTacRange));
  if (gain_changed) rc = apply_parameter(mod_no, kParTacGain, field_value(&d, kParTacGain));
  // Variant 0 is turned into 1 for these types, in the caller's record too.
  if (adjpara->clock_variant == 0 && (t == 194 || fam_116(t))) adjpara->clock_variant = 1;
  if (adjpara->clock_variant == p.adjust_last_word) return rc;
  p.adjust_last_word = t == 184 ? 1 : adjpara->clock_variant;
  // This mask clears bits 0x0700 of type 112 as well, which the mask used on loading keeps.
  if (hw) write_clock_bits(mod_no, p.adjust_last_word, 0xF0F7);
  return apply_parameter(mod_no, kParMacroTimeClk, field_value(&d, kParMacroTimeClk));
}

int16_t read_module_eeprom_serial(int16_t mod_no, std::string* serial) {
  serial->clear();
  std::array<uint8_t, 16> text{};
  if (eeprom_read(mod_no, 16, 16, text.data()) != 0) return kErrEepRead;
  serial->assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), 16));
  return kOk;
}

int16_t read_module_type_text(int16_t mod_no, std::string* text) {
  text->clear();
  std::array<uint8_t, 16> bytes{};
  if (eeprom_read(mod_no, 0, 16, bytes.data()) != 0) return kErrEepRead;
  correct_type_from_text(mod_no, bytes.data());
  text->assign(reinterpret_cast<const char*>(bytes.data()), strnlen(reinterpret_cast<const char*>(bytes.data()), 16));
  return kOk;
}

void clear_serial_cache() {
  for (auto& e : g_eep.serial_cache) e.fill(0);
}

int16_t get_eeprom_data(int16_t mod_no, TPX_EEP_Data* eep_data) {
  if (mod_no < 0 || mod_no >= kMaxModules) return tpx_error = kErrModNo;
  if (eep_data == nullptr) return tpx_error = kErrArg2;
  eep_data->module_type[15] = 0;
  // "ASK" in module_type on entry requests only the serial; it works from the cache and without
  // check_module, and returns 0 with an empty text when no serial is known.
  if (std::strcmp(eep_data->module_type, "ASK") == 0) {
    auto& entry = g_eep.serial_cache[mod_no];
    const TPXModInfo& e = tpx_mod[mod_no];
    // The module is read just once: later requests use the entry until it is cleared. A failed or
    // empty read leaves it empty, so the next request tries again.
    if (!simulated() && e.module_type != kNoModule && entry[0] == 0 && e.base_adr > 0) {
      ModuleIdentity id;
      if (get_tpx_serial_number(mod_no, cardNum[mod_no], &id) < 0) {
        entry.fill(0);
      } else {
        FPGA_ver[mod_no] = id.version;
        std::snprintf(entry.data(), entry.size(), "%.15s", id.serial.c_str());
        entry[15] = 0;
      }
    }
    std::memset(eep_data->serial_no, 0, sizeof eep_data->serial_no);
    std::memcpy(eep_data->serial_no, entry.data(), 16);
    eep_data->serial_no[15] = 0;
    return kOk;
  }
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  const int16_t t = type_of(mod_no);
  if (simulated()) {
    std::snprintf(eep_data->module_type, 16, is_evt_type(t) ? "EVT-%d" : "TPX-%d", t);
    std::snprintf(eep_data->serial_no, 16, "000%d", mod_no + 1);
    std::snprintf(eep_data->date, 16, "%s", qd::MyDateStr());
  }
  (void)get_adjust_parameters(mod_no, &eep_data->adj_para);
  uint8_t* image = g_eep.image.data();
  // Apply 0 only reads and checks the image, so a query does not change the module's DACs.
  if (const int16_t rc = load_adjust_para_from_eeprom(mod_no, image, 0); rc != kOk) return tpx_error = rc;
  if (simulated()) return kOk;
  copy_text(eep_data->module_type, image);
  copy_text(eep_data->serial_no, image + 16);
  copy_text(eep_data->date, image + 32);
  if (is_evt_type(t)) return kOk;
  adjust_from_image(image, whole_image_sealed(image, kTpxImageBytes), &eep_data->adj_para);
  return kOk;
}

int16_t write_eeprom_data(int16_t mod_no, uint16_t write_enable, TPX_EEP_Data* eep_data) {
  if (const int16_t rc = check_module(mod_no); rc != kOk) return rc;
  if (eep_data == nullptr) return tpx_error = kErrArg3;
  if (!write_enable_accepted(write_enable)) return kErrEepDenied;
  const int16_t t = type_of(mod_no);
  const bool evt = is_evt_type(t);
  TPX_Adjust_Para& a = eep_data->adj_para;
  uint8_t* image = g_eep.image.data();
  // Bytes not set below go into the EEPROM as zeros, not as leftovers of the last image.
  std::memset(image, 0, g_eep.image.size());
  if (!evt) {
    // Everything is checked before anything changes: a value that the image cannot hold is
    // refused rather than stored wrong.
    if (!adjust_valid(&a)) return tpx_error = kErrArg3;
    const float* f = &a.gain_weight_1;
    // The weights are encoded first because this step can still refuse: 12345.6 has five
    // characters before the point.
    for (int k = 0; k < 9; ++k)
      if (!encode_cal_value(f[k], reinterpret_cast<char*>(image + 52 + 4 * k))) return tpx_error = kErrArg3;
    if (a.clock_variant == 0 && (t == 194 || fam_116(t))) a.clock_variant = 1;
    image[48] = static_cast<uint8_t>(a.cal_dac_a);
    image[49] = static_cast<uint8_t>(a.cal_dac_b);
    image[50] = static_cast<uint8_t>(a.cal_dac_c);
    image[51] = static_cast<uint8_t>(a.tac_gain_dac);
    image[89] = static_cast<uint8_t>(a.clock_variant);
  }
  put_text(image, eep_data->module_type);
  put_text(image + 16, eep_data->serial_no);
  put_text(image + 32, eep_data->date);
  if (simulated()) return set_adjust_parameters(mod_no, &a);
  // The module takes the new values only once they are stored: a failed write leaves it as
  // it was.
  if (const int16_t rc = save_adjust_para_in_eeprom(mod_no, image); rc != kOk) return tpx_error = rc;
  // After the save, image holds the bytes read back, so the caller sees what is really stored.
  copy_text(eep_data->module_type, image);
  copy_text(eep_data->serial_no, image + 16);
  copy_text(eep_data->date, image + 32);
  if (evt) return kOk;
  // Weights return as stored: 1.2345 comes back as 1.23, and the module is given that value, as it
  // would be after a later load.
  adjust_from_image(image, true, &a);
  return set_adjust_parameters(mod_no, &a);
}

}  // namespace tpx
