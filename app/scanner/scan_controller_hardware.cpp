// The scan-controller card's serial interfaces, EEPROM images and serial number.
#include "app/scanner/scan_controller_hardware.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/limits.h"
#include "common/pci_bridge.h"
#include "platform/pci/pci.h"
#include "tpxlib/two_wire_bytes.h"

namespace tpxm {
namespace {

// The select byte, together with the matching size, tells the shared two-wire code which of the
// two box devices is addressed; cfx_select_bus picks the pair.
constexpr uint8_t kCfxEepromSelect = 0xA0;
constexpr uint8_t kCfxFpgaSelect = 0xAE;
constexpr int32_t kCfxEepromBytes = 512;
constexpr int32_t kCfxFpgaBytes = 8;
constexpr int kBoxDelaysPerByte = 20;
// Transfers limited to the control bytes start here and run through the check byte, leaving out
// the three texts in bytes 0-47.
constexpr int32_t kCfxControlStart = 48;   // the stored control bytes, then the rest
constexpr int kSerialRow = 16;             // offset and width of the serial-number row

// The box bus selection.
struct BoxBus {
  // The initial values describe the EEPROM target, the same as cfx_select_bus sets for it. The
  // three lines share one register and differ by their masks.
  int16_t target = kCfxTargetEeprom;
  uint8_t select = kCfxEepromSelect;
  uint16_t size = kCfxEepromBytes;
  uint32_t in_reg = kRsxRegSerial, out_reg = kRsxRegSerial, clock_reg = kRsxRegSerial;
  uint16_t in_mask = kCfxDataIn, out_mask = kCfxDataOut, clock_mask = kCfxClock;
  uint16_t out_memory = 0;
};

// One transfer at a time: the module whose card the lines address and the buses' memories.
struct BusState {
  // The line functions handed to the two-wire code take no module number, so they find it here. It
  // has to be set before any of them runs, which the byte layer does at the start of each
  // transfer.
  int16_t mod_no = 0;
  uint16_t data_memory = kRsxEepData;
  BoxBus box;
} g_bus;

bool simulated() { return rsx_lib.rsx_hardware != kRsxHardware; }

uint16_t read_word(int16_t mod_no, uint32_t off) { return rsx_read_reg(mod_no, off); }
void write_word(int16_t mod_no, uint32_t off, uint16_t v) { rsx_write_reg(mod_no, off, v); }

// ---- image sections ----

struct EepRow {
  // One field of an image: its first byte and its width. The tables serve both to find a field and
  // to work out the extent of a section.
  uint16_t offset;
  uint16_t length;
  uint16_t unused;
};
// Covers bytes 0-47, which puts the check byte at 48.
constexpr EepRow rsx_eep_par[] = {{0, 16, 0}, {16, 16, 0}, {32, 16, 0}};
// rsx_adjust_from_image addresses these rows by index, so a row inserted in the middle would shift
// the fields it parses. Rows 8 and 10 are not parsed but count for the extent: the last row ends
// at 136, where the check byte lies.
constexpr EepRow rsx_eep_adj_par[] = {{64, 8, 0},  {72, 8, 0},  {80, 8, 0},  {88, 8, 0},
                                      {96, 4, 0},  {100, 6, 0}, {106, 4, 0}, {110, 6, 0},
                                      {116, 4, 0}, {120, 4, 0}, {124, 12, 0}};
constexpr EepRow rsx_eep_def[] = {{256, 12, 0}, {268, 12, 0}, {280, 16, 0}};
// The two single-byte rows at 48 and 49 are the control bytes. The last row ends at 64, the place
// of the check byte.
constexpr EepRow cfx_eep_par[] = {{0, 16, 0},  {16, 16, 0}, {32, 16, 0},
                                  {48, 1, 0},  {49, 1, 0},  {50, 14, 0}};

template <size_t N>
constexpr EepSection section_of(const EepRow (&rows)[N]) {
  // Relies on the first row starting lowest and the last row ending highest. For the adjust rows
  // the start is 64 and the end 136, giving a length of 73 with the check byte included.
  const int32_t start = rows[0].offset;
  const int32_t end = rows[N - 1].offset + rows[N - 1].length;   // the check byte
  return {start, end - start + 1};
}

// Summed modulo 256; the seal depends on this wrap-around.
uint8_t byte_sum(const uint8_t* p, int32_t n) {
  uint8_t s = 0;
  for (int32_t i = 0; i < n; ++i) s = static_cast<uint8_t>(s + p[i]);
  return s;
}

// A row's text read by a conversion of at most the row's width, as a field of that width does.
void row_text(const uint8_t* image, const EepRow& row, char* out) {
  // The rows stand in the image without terminators, so parsing in place would run on into the
  // next field. The output needs room for the row's length plus one.
  std::memcpy(out, image + row.offset, row.length);
  out[row.length] = '\0';
}

// The leading blanks skipped, then the longest decimal number; false when there is none.
bool parse_double(const char* text, double* v) {
  char* end = nullptr;
  const double d = std::strtod(text, &end);
  // strtod also accepts texts such as "nan" and "inf"; they are refused here, as limits could not
  // be applied to them sensibly.
  if (end == text || !std::isfinite(d)) return false;
  *v = d;
  return true;
}
bool parse_int(const char* text, long* v) {
  char* end = nullptr;
  // Base 10 is given explicitly because the fields are zero-padded: "000130" has to give 130,
  // while automatic base detection would read it as octal 88.
  const long n = std::strtol(text, &end, 10);
  if (end == text) return false;
  *v = n;
  return true;
}

// ---- line sets ----

int rsx_data_in() { return (read_word(g_bus.mod_no, kRsxRegControl) & kRsxEepData) != 0 ? 1 : 0; }
// Gives the level as 0 or 1 whatever bit the mask selects, like its counterpart for the card.
int cfx_data_in() {
  return (read_word(g_bus.mod_no, g_bus.box.in_reg) & g_bus.box.in_mask) != 0 ? 1 : 0;
}

// The members go by position, so their order has to follow the declaration of TwoWireLines. Card
// and box share the delay function but have their own lines.
constexpr tpx::TwoWireLines kCardLines{rsx_set_clock, rsx_set_dat,   rsx_get_byte,
                                       rsx_get_ack,   rsx_bus_delay, rsx_send_stop_sequence};
constexpr tpx::TwoWireLines kBoxLines{cfx_set_clock, cfx_set_dat,   cfx_get_byte,
                                      cfx_get_ack,   rsx_bus_delay, cfx_send_stop_sequence};

// Built anew for each transfer from the current selection; cfx_select_bus therefore has to run
// before any box transfer.
tpx::TwoWireDevice box_device() {
  return {g_bus.box.select, g_bus.box.size, kBoxDelaysPerByte};
}

}  // namespace

// ---- registers ----

uint16_t rsx_read_reg(int16_t mod_no, uint32_t off) {
  // Needs the module's reg_base, which is set when the card is opened. The upper bits of the value
  // read are dropped, as the registers are used with 16 bits.
  return static_cast<uint16_t>(qd::P9050_ReadQDWord(rsx_lib.rsx_priv[mod_no].reg_base + off));
}

void rsx_write_reg(int16_t mod_no, uint32_t off, uint16_t value) {
  (void)qd::P9050_WriteQDWord(rsx_lib.rsx_priv[mod_no].reg_base + off, value);
}

// Changes the masked bits and writes the others back as read. With 0x00F3 in the register, mask
// 0x000F and bits 0x0125 the result is 0x00F5: bits outside the mask are ignored.
void rsx_set_control_field(int16_t mod_no, uint16_t mask, uint16_t bits) {
  const uint16_t w = rsx_read_reg(mod_no, kRsxRegControl);
  rsx_write_reg(mod_no, kRsxRegControl, static_cast<uint16_t>((w & ~mask) | (bits & mask)));
}

CurveMemory rsx_curve_memory(int16_t mod_no) {
  CurveMemory m;
  std::vector<plat::pci::AddrSpace> spaces;
  m.device = rsx_lib.rsx_priv[mod_no].device;
  // Without an open device or a list of its spaces the record goes back with its initial space,
  // which the curve accessors test before they use it.
  if (m.device == 0 || plat::pci::spaces(m.device, &spaces) != plat::pci::kOk) return m;
  for (const plat::pci::AddrSpace& sp : spaces) {
    if (!sp.is_memory) continue;
    m.space = static_cast<int32_t>(sp.number);
    m.bytes = sp.size;
    // A directly mapped space is accessed through this pointer; otherwise the accessors go through
    // the PCI layer with the space number.
    if (sp.direct) m.direct = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(sp.user_addr));
    break;
  }
  return m;
}

uint32_t rsx_curve_read32(const CurveMemory& m, uint32_t offset) {
  // Offsets count bytes and the whole word has to fit: in a space of 4096 bytes the last one
  // allowed is 4092. Outside it the result is all ones, the same start value that is used for the
  // PCI read below.
  if (m.space < 0 || offset + 4 > m.bytes) return 0xFFFFFFFF;
  if (m.direct != nullptr) return m.direct[offset / 4];
  uint32_t v = 0xFFFFFFFF;
  (void)plat::pci::space_read(m.device, static_cast<uint32_t>(m.space), offset, 4, &v);
  return v;
}

void rsx_curve_write32(const CurveMemory& m, uint32_t offset, uint32_t value) {
  // The same bounds as for reading; a word outside the space is dropped without a report to the
  // caller.
  if (m.space < 0 || offset + 4 > m.bytes) return;
  if (m.direct != nullptr) {
    m.direct[offset / 4] = value;
    return;
  }
  (void)plat::pci::space_write(m.device, static_cast<uint32_t>(m.space), offset, 4, value);
}

// Two 16-bit points share a 32-bit word, the earlier one in the lower half. Points 1, 2, 3 at
// offset 0 become the words 0x00020001 and 0x00000003. The offset should be a multiple of 4,
// because direct access divides it by 4 and drops the rest.
void rsx_write_curve(int16_t mod_no, uint32_t offset, const std::vector<uint16_t>& points) {
  const CurveMemory m = rsx_curve_memory(mod_no);
  for (size_t i = 0; i < points.size(); i += 2) {
    // With an odd number of points the upper half of the last word is written as 0, replacing the
    // point that stood there.
    const uint32_t high = i + 1 < points.size() ? points[i + 1] : 0;
    rsx_curve_write32(m, static_cast<uint32_t>(offset + 2 * i), points[i] | high << 16);
  }
}

void rsx_write_curve_point(int16_t mod_no, uint32_t offset, uint16_t point) {
  const CurveMemory m = rsx_curve_memory(mod_no);
  // the other point of the 32-bit word stays as it is
  const uint32_t word_offset = offset & ~3u;
  // The memory is accessed in whole words, so a single point needs the word read first. An offset
  // outside the space gives all ones here, and the write below then drops the word by the same
  // test.
  const uint32_t w = rsx_curve_read32(m, word_offset);
  // Bit 1 of the offset picks the half: offset 6 changes the upper half of the word at 4, offset 4
  // its lower half.
  const uint32_t v = (offset & 2) != 0 ? (w & 0x0000FFFF) | static_cast<uint32_t>(point) << 16 : (w & 0xFFFF0000) | point;
  rsx_curve_write32(m, word_offset, v);
}

// ---- DACs ----

void set_rsx_dac_bit(int16_t mod_no, uint8_t bit) {
  // The register also carries the box bus lines, so its other bits are kept while clock, data and
  // load start low.
  const uint16_t base = read_word(mod_no, kRsxRegSerial) & ~(kRsxDacClock | kRsxDacData | kRsxDacLoad);
  const uint16_t w = base | ((bit & 1) != 0 ? kRsxDacData : 0);
  // The data level is set while the clock is low and held through the clock pulse, so it is stable
  // at both edges.
  write_word(mod_no, kRsxRegSerial, w);
  write_word(mod_no, kRsxRegSerial, w | kRsxDacClock);
  write_word(mod_no, kRsxRegSerial, w);
}

// Shifts out twelve bits, four of the DAC number and eight of the value, then pulses the load
// line. The simulation test stands here and not in set_rsx_dac_bit, which writes to the register
// in any case.
void set_rsx_dac(int16_t mod_no, uint16_t dac_no, uint8_t value) {
  if (simulated()) return;
  const uint16_t base = read_word(mod_no, kRsxRegSerial) & ~(kRsxDacClock | kRsxDacData | kRsxDacLoad);
  write_word(mod_no, kRsxRegSerial, base);
  // The number goes out lowest bit first, the value highest bit first: DAC 1 with value 0x80 sends
  // 1,0,0,0 and then 1 followed by seven zeros.
  for (int i = 0; i < 4; ++i) set_rsx_dac_bit(mod_no, static_cast<uint8_t>(dac_no >> i));
  for (int i = 7; i >= 0; --i) set_rsx_dac_bit(mod_no, static_cast<uint8_t>(value >> i));
  // Load is raised after the last bit, with clock and data low, and taken back at once so that the
  // next transfer starts from the same state.
  write_word(mod_no, kRsxRegSerial, base | kRsxDacLoad);
  write_word(mod_no, kRsxRegSerial, base);
}

// ---- card EEPROM lines ----

void rsx_bus_delay() {
  // The time comes from the register reads themselves, whose values are dropped; a count of 0
  // gives no delay.
  for (int i = 0; i < rsx_lib.rsx_eep_delay_count; ++i) (void)read_word(g_bus.mod_no, kRsxRegVersion);
}

void rsx_set_dat(int32_t level) {
  // Remembered because the register gives back the level on the line, which a device can pull low
  // while this side has released it. rsx_set_clock needs the level last asked for.
  g_bus.data_memory = level != 0 ? kRsxEepData : 0;
  const uint16_t r = read_word(g_bus.mod_no, kRsxRegControl);
  write_word(g_bus.mod_no, kRsxRegControl, static_cast<uint16_t>((r & ~kRsxEepData) | g_bus.data_memory));
}

// The data line reads back the line itself: OR-ing the memory keeps a released line released.
void rsx_set_clock(int32_t level) {
  const uint16_t r = read_word(g_bus.mod_no, kRsxRegControl);
  write_word(g_bus.mod_no, kRsxRegControl,
             static_cast<uint16_t>((level != 0 ? kRsxEepClock : 0) | (r & ~kRsxEepClock) | g_bus.data_memory));
}

uint8_t rsx_get_byte() { return tpx::two_wire_get_byte(rsx_set_clock, rsx_set_dat, rsx_data_in, rsx_bus_delay); }

// Nonzero means that no acknowledge came. No stop is sent here, in contrast to cfx_get_ack.
int rsx_get_ack() {
  return tpx::two_wire_get_ack(rsx_set_clock, rsx_set_dat, rsx_data_in, rsx_bus_delay) != 0 ? kRsxEepData : 0;
}

void rsx_send_stop_sequence() { tpx::two_wire_stop(rsx_set_clock, rsx_set_dat, rsx_bus_delay); }

// ---- box bus lines ----

void cfx_select_bus(int16_t mod_no, int16_t target) {
  // Records the selection without touching a register, so callers may run it ahead of their
  // simulation test. Any target other than the FPGA counts as the EEPROM.
  g_bus.mod_no = mod_no;
  BoxBus& b = g_bus.box;
  b.target = target;
  const bool fpga = target == kCfxTargetFpga;
  b.select = fpga ? kCfxFpgaSelect : kCfxEepromSelect;
  b.size = static_cast<uint16_t>(fpga ? kCfxFpgaBytes : kCfxEepromBytes);
  b.in_reg = b.out_reg = b.clock_reg = kRsxRegSerial;
  b.in_mask = kCfxDataIn;
  b.out_mask = kCfxDataOut;
  b.clock_mask = kCfxClock;
}

void cfx_set_dat(int32_t level) {
  BoxBus& b = g_bus.box;
  const uint16_t r = read_word(g_bus.mod_no, b.out_reg);
  b.out_memory = level != 0 ? b.out_mask : 0;
  write_word(g_bus.mod_no, b.out_reg, static_cast<uint16_t>((r & ~b.out_mask) | b.out_memory));
}

void cfx_set_clock(int32_t level) {
  const BoxBus& b = g_bus.box;
  // Writes the register back as read apart from the clock bit; the box data output has its own
  // mask and is not merged in from memory as on the card.
  const uint16_t r = read_word(g_bus.mod_no, b.clock_reg);
  write_word(g_bus.mod_no, b.clock_reg, static_cast<uint16_t>(level != 0 ? r | b.clock_mask : r & ~b.clock_mask));
}

uint8_t cfx_get_byte() { return tpx::two_wire_get_byte(cfx_set_clock, cfx_set_dat, cfx_data_in, rsx_bus_delay); }

int cfx_get_ack() {
  // A missing acknowledge ends the transfer on the spot: the stop is sent here, and the caller
  // sees -3.
  if (tpx::two_wire_get_ack(cfx_set_clock, cfx_set_dat, cfx_data_in, rsx_bus_delay) == 0) return 0;
  cfx_send_stop_sequence();
  return -3;
}

void cfx_send_stop_sequence() { tpx::two_wire_stop(cfx_set_clock, cfx_set_dat, rsx_bus_delay); }

// ---- byte layer ----

int16_t eeprom_read(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf) {
  // The line functions address the card through this number; without it the transfer would go to
  // the module used last.
  g_bus.mod_no = mod_no;
  return tpx::two_wire_eeprom_read(kCardLines, address, count, buf);
}

int16_t eeprom_write(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf) {
  g_bus.mod_no = mod_no;
  return tpx::two_wire_eeprom_write(kCardLines, address, count, buf);
}

int16_t read_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf) {
  // Sets the module but not the target, which stays as cfx_select_bus last left it.
  g_bus.mod_no = mod_no;
  return tpx::two_wire_device_read(kBoxLines, box_device(), address, count, buf);
}

int16_t write_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf) {
  g_bus.mod_no = mod_no;
  return tpx::two_wire_device_write(kBoxLines, box_device(), address, count, buf);
}

int16_t read_cfx_eep(int16_t mod_no, int16_t eeprom, uint16_t address, int16_t count, uint8_t* buffer) {
  // Nonzero picks the EEPROM and 0 the FPGA. The selection changes in simulation too, where the
  // buffer is left untouched and 0 is returned.
  cfx_select_bus(mod_no, eeprom != 0 ? kCfxTargetEeprom : kCfxTargetFpga);
  if (simulated()) return 0;
  return read_i2c_eeprom(mod_no, address, count, buffer);
}

int16_t write_cfx_eep(int16_t mod_no, int16_t eeprom, uint16_t address, int16_t count, const uint8_t* buffer) {
  cfx_select_bus(mod_no, eeprom != 0 ? kCfxTargetEeprom : kCfxTargetFpga);
  if (simulated()) return 0;
  return write_i2c_eeprom(mod_no, address, count, buffer);
}

int16_t test_CFX_FPGA_access(int16_t mod_no) {
  if (simulated()) return 0;
  cfx_select_bus(mod_no, kCfxTargetFpga);
  // A stop first brings the bus to its idle state, in which the data line has to read high; a
  // transfer broken off earlier could otherwise look like a fault of the line.
  cfx_send_stop_sequence();
  if ((read_word(mod_no, kRsxRegSerial) & kCfxDataIn) == 0) return -4;   // the line is held low
  // Sends the address phase without transferring data, so the test changes nothing in the FPGA.
  const int16_t rc = tpx::two_wire_send_address(kBoxLines, box_device(), 0, 0);
  // Sent before the result is looked at, so the bus is free after a failure too.
  cfx_send_stop_sequence();
  return rc != 0 ? -5 : 0;
}

// ---- image sections ----

EepSection rsx_eep_section(int16_t section) {
  // Any number other than 0 and 1 gives the defines section; the number is not checked.
  if (section == 0) return section_of(rsx_eep_par);
  if (section == 1) return section_of(rsx_eep_adj_par);
  return section_of(rsx_eep_def);
}

EepSection cfx_eep_section() { return section_of(cfx_eep_par); }

bool eep_section_sealed(const uint8_t* image, EepSection s) {
  // The length includes the check byte, so a sealed section sums to 0x55 modulo 256. A section of
  // zeros sums to 0 and is refused.
  return byte_sum(image + s.start, s.length) == 0x55;
}

void eep_section_seal(uint8_t* image, EepSection s) {
  // The check byte is what the other bytes lack to 0x55. If they sum to 0xF0, it becomes 0x65,
  // since 0xF0 + 0x65 = 0x155 and the lowest byte is 0x55.
  image[s.start + s.length - 1] = static_cast<uint8_t>(0x55 - byte_sum(image + s.start, s.length - 1));
}

void rsx_adjust_from_image(const uint8_t* image, RSX_Adjust_Para* adj) {
  // Shared by both parsers below; it has to hold the widest parsed row, 8 characters, and its
  // terminator.
  char text[16];
  // a float row: parsed, rounded to three decimals, scaled back and limited to what the adjust
  // values may hold; a row without a number gives the field's value back (the record is packed:
  // its fields go by value, never by address)
  const auto float_row = [&](int row, double scale, double low, double high, double field) {
    row_text(image, rsx_eep_adj_par[row], text);
    double v = 0;
    if (!parse_double(text, &v)) return field;
    // Rounded in the unit of the text before it is scaled back: "2.400000" gives 2.4 and then
    // 0.0024. Rounding afterwards would turn it into 0.002.
    v = qd::RoundFraction(v, 1000) / scale;
    return qd::limd(v, low, high);
  };
  const auto int_row = [&](int row, long* v) {
    row_text(image, rsx_eep_adj_par[row], text);
    return parse_int(text, v);
  };
  adj->min_line_time_z1 = float_row(0, 1000.0, 0.0001, 1.0, adj->min_line_time_z1);
  adj->min_line_time_zmax = float_row(1, 1000.0, 0.0001, 1.0, adj->min_line_time_zmax);
  adj->flyback_time_z1 = float_row(2, 1000000.0, 0.0001, 1.0, adj->flyback_time_z1);
  adj->flyback_time_zmax = float_row(3, 1000000.0, 0.0001, 1.0, adj->flyback_time_zmax);
  adj->phase_exponent = float_row(4, 1.0, 1.0, 2.0, adj->phase_exponent);
  long n = 0;
  // Narrowed to 16 bits before limiting, so a text of "-1" becomes 65535 and ends at 1000. A row
  // without a number leaves the field as it is.
  if (int_row(5, &n)) adj->phase_delay = static_cast<uint16_t>(qd::lim(static_cast<uint16_t>(n), 0, 1000));
  if (int_row(6, &n)) adj->dac_step = static_cast<uint16_t>(qd::lim(static_cast<uint16_t>(n), 1, 1024));
  // Row 7 follows the integer rows because the index counts places in the image, not fields of the
  // record.
  adj->max_line_time = float_row(7, 1.0, 0.01, 1000.0, adj->max_line_time);
  if (int_row(9, &n)) {
    const auto z = static_cast<int16_t>(n);
    adj->max_zoom = z == 0 ? int16_t{10} : static_cast<int16_t>(qd::lim(z, 10, 32));
  }
}

// ---- card EEPROM sections ----

int16_t RSX_load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t section) {
  if (image == nullptr) return -1;
  const EepSection s = rsx_eep_section(section);
  if (simulated()) return 0;
  // The image has to reach to the end of the section, as the bytes go to their own offsets in it.
  // They are there before the check, so a bad check byte leaves the image changed but not the
  // module's values.
  if (eeprom_read(mod_no, s.start, s.length, image + s.start) != 0) return rsx_fail(kRsxErrEepRead);
  if (!eep_section_sealed(image, s)) return rsx_fail(kRsxErrEepChecksum);
  if (section == 1) rsx_adjust_from_image(image, &rsx_lib.rsx_adj[mod_no]);
  return 0;
}

int16_t RSX_save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image, int16_t section) {
  if (image == nullptr) return -1;
  const EepSection s = rsx_eep_section(section);
  if (simulated()) return 0;
  // Has to come after the caller's last change to the section; a byte changed later would no
  // longer match the check byte.
  eep_section_seal(image, s);
  if (eeprom_write(mod_no, s.start, s.length, image + s.start) != 0) return rsx_fail(kRsxErrEepWrite);
  // Reads into the same image, so on success the caller holds what the card gave back and can
  // refresh its own record from it.
  if (eeprom_read(mod_no, s.start, s.length, image + s.start) != 0) return rsx_fail(kRsxErrEepRead);
  if (!eep_section_sealed(image, s)) return rsx_fail(kRsxErrEepChecksum);
  return 0;
}

// ---- box EEPROM section ----

int16_t CFX_load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t control_only) {
  if (image == nullptr) return -1;
  if (simulated()) return 0;
  const EepSection s = cfx_eep_section();
  cfx_select_bus(mod_no, kCfxTargetEeprom);
  // Frees the bus from whatever an earlier transfer left before a new one starts.
  cfx_send_stop_sequence();
  // A full load takes the 65 bytes 0-64, a control load the 17 bytes 48-64.
  const int32_t start = control_only != 0 ? kCfxControlStart : s.start;
  const int32_t end = s.start + s.length;
  if (read_i2c_eeprom(mod_no, start, end - start, image + start) != 0) return rsx_fail(kRsxErrCfxRead);
  // The check byte covers the texts as well, which a control load does not fetch; its sum could
  // not be judged from the image, so the test is left out.
  if (control_only == 0 && !eep_section_sealed(image, s)) return rsx_fail(kRsxErrCfxChecksum);
  rsx_lib.cfx_adj[mod_no] = CFXdata{image[kCfxControlStart], image[kCfxControlStart + 1]};
  return 0;
}

int16_t CFX_save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image, int16_t control_only) {
  if (image == nullptr) return -1;
  const EepSection s = cfx_eep_section();
  cfx_select_bus(mod_no, kCfxTargetEeprom);
  if (simulated()) return 0;
  // The seal is computed over the whole section even when the control part alone is written. The
  // texts in the image therefore have to match those in the EEPROM, or the check after reading
  // back fails.
  eep_section_seal(image, s);
  const int32_t start = control_only != 0 ? kCfxControlStart : s.start;
  const int32_t end = s.start + s.length;
  if (write_i2c_eeprom(mod_no, start, end - start, image + start) != 0) return rsx_fail(kRsxErrCfxWrite);
  // Reads the whole section whatever was written, because the check needs the texts too.
  if (read_i2c_eeprom(mod_no, s.start, s.length, image + s.start) != 0) return rsx_fail(kRsxErrCfxRead);
  if (!eep_section_sealed(image, s)) return rsx_fail(kRsxErrCfxChecksum);
  return 0;
}

// ---- version and serial number ----

int16_t RSX_get_serial_number(int16_t mod_no, int32_t* serial, char* serial_text, int16_t* version) {
  RSXPriv& priv = rsx_lib.rsx_priv[mod_no];
  // Remembers whether this call opens the card, so that a device opened by someone else stays open
  // at the end.
  const bool opened_here = priv.device == 0;
  if (opened_here) {
    qd::PlxHandle h = 0;
    if (qd::P9050_Open(&h, kRsxVendor, kRsxDevice, static_cast<uint32_t>(rsx_lib.RSXcardNum[mod_no]), 0) == 0) {
      rsx_lib.rsx_mod[mod_no].init = kRsxInitOpenFailed;
      return kRsxErrDriver;
    }
    // Stored in the module's record because the register and EEPROM functions below work through
    // that record.
    priv.device = h;
    std::vector<plat::pci::AddrSpace> spaces;
    (void)plat::pci::spaces(h, &spaces);
    for (const plat::pci::AddrSpace& sp : spaces)
      if (sp.number == 0 && !sp.is_memory) priv.reg_base = sp.bus_addr;
    // The records keep the low 16 bits of the register base: 0x0001D400 would be noted as 0xD400.
    const auto low = static_cast<uint16_t>(priv.reg_base & 0xFFFF);
    rsx_lib.rsx_mod[mod_no].base_adr = low;
    rsx_lib.orig_rsx_mod[mod_no].base_adr = low;
  }
  int16_t rc = 0;
  if (simulated()) {
    // The caller's text needs room for 16 characters. Module 0 gives the text "0001" and the
    // number 1; the version is not set in simulation.
    std::snprintf(serial_text, 16, "000%d", mod_no + 1);
    *serial = mod_no + 1;
  } else {
    // port transfers of the access layer need no kernel driver handle of their own
    *version = static_cast<int16_t>(read_word(mod_no, kRsxRegVersion));
    // the row holds at most 16 characters and no terminator of its own
    char row[kSerialRow + 1] = {};
    // Reads the serial-number text of the module data directly, without the section's check byte.
    if (eeprom_read(mod_no, kSerialRow, kSerialRow, reinterpret_cast<uint8_t*>(row)) != 0) {
      // Noted and not returned at once, so that a card opened here is still closed below. Number
      // and text keep the caller's values.
      rc = kRsxErrEepRead;
    } else {
      long n = 0;
      // Emptied first, so a row without a number gives an empty text together with the number 0.
      serial_text[0] = '\0';
      // A row "000123 A" gives the number 123 and the text "000123": the text keeps the leading
      // zeros and ends at the first blank, after at most 15 characters.
      if (parse_int(row, &n)) {
        *serial = static_cast<int32_t>(n);
        (void)std::sscanf(row, "%15s", serial_text);
      } else {
        *serial = 0;
      }
    }
  }
  // Puts the module back to not open. The address stays noted in orig_rsx_mod, while the one in
  // rsx_mod is cleared with the device.
  if (opened_here) {
    qd::plx_close(priv.device);
    priv.device = 0;
    rsx_lib.rsx_mod[mod_no].base_adr = 0;
  }
  return rc;
}

// Copied bytewise from a static start value, so that the padding bytes of the state come back
// the same after every reset too.
void rsx_hardware_reset() {
  // Holds the start state of the bus selection: module 0, the card's data line released and the
  // box bus on its EEPROM. The reset restores this memory and writes to no register.
  static const BusState kStart{};
  std::memcpy(static_cast<void*>(&g_bus), &kStart, sizeof g_bus);
}

}  // namespace tpxm
