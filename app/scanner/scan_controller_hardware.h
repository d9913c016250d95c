// The scan-controller card's hardware access: the serial load of its 8-bit DACs, the two-wire
// bus of its configuration EEPROM and the bus through the card to the confocal box's EEPROM
// and FPGA registers, the sections of both EEPROM images with their check bytes, and the
// version and serial number read at discovery.
#pragma once

#include <cstdint>
#include <vector>

#include "app/scanner/scan_controller_library.h"
#include "common/pci_bridge.h"

namespace tpxm {

// Card registers (byte offsets from the register base) and the bits driven here.
inline constexpr uint32_t kRsxRegVersion = 0x00;
inline constexpr uint32_t kRsxRegControl = 0x02;
inline constexpr uint32_t kRsxRegStatus = 0x04;
inline constexpr uint32_t kRsxRegSerial = 0x1C;
inline constexpr uint16_t kRsxEepClock = 0x8000;    // control word
inline constexpr uint16_t kRsxEepData = 0x4000;     // control word, reads back the line
inline constexpr uint16_t kRsxInUseBit = 0x0010;    // control word
inline constexpr uint16_t kRsxScanningBit = 0x0001; // status word
inline constexpr uint16_t kRsxDacClock = 0x0001;    // serial word
inline constexpr uint16_t kRsxDacData = 0x0002;
inline constexpr uint16_t kRsxDacLoad = 0x0004;
inline constexpr uint16_t kCfxDataOut = 0x0008;
inline constexpr uint16_t kCfxClock = 0x0010;
inline constexpr uint16_t kCfxDataIn = 0x0040;

// A card register of the module (always on the card; callers keep to the hardware mode).
uint16_t rsx_read_reg(int16_t mod_no, uint32_t off);
void rsx_write_reg(int16_t mod_no, uint32_t off, uint16_t value);
// The control word with the bits of `mask` replaced by those of `bits`, the others as read.
void rsx_set_control_field(int16_t mod_no, uint16_t mask, uint16_t bits);

// The card's curve memory as the module has it open: its space (-1 while the card is closed)
// and, when it may be dereferenced, its address in this process.
struct CurveMemory {
  qd::PlxHandle device = 0;
  int32_t space = -1;
  uint64_t bytes = 0;
  uint32_t* direct = nullptr;
};
CurveMemory rsx_curve_memory(int16_t mod_no);
// A 32-bit word at a byte offset (all ones outside the memory; a write there does nothing).
uint32_t rsx_curve_read32(const CurveMemory& m, uint32_t offset);
void rsx_curve_write32(const CurveMemory& m, uint32_t offset, uint32_t value);
// The card's curve memory (byte offsets from its start): `points` written with 32-bit moves,
// two points a move, an odd last point with a zero after it; one point alone.
void rsx_write_curve(int16_t mod_no, uint32_t offset, const std::vector<uint16_t>& points);
void rsx_write_curve_point(int16_t mod_no, uint32_t offset, uint16_t point);

// Targets of the box bus.
inline constexpr int16_t kCfxTargetEeprom = 0;
inline constexpr int16_t kCfxTargetFpga = 2;

// Loads `value` into DAC dac_no (its low four bits) of the module's card: the address least
// significant bit first, the value most significant bit first, then the latch pulse.
void set_rsx_dac(int16_t mod_no, uint16_t dac_no, uint8_t value);
// Clocks bit 0 of `bit` into the DAC interface.
void set_rsx_dac_bit(int16_t mod_no, uint8_t bit);

// The card EEPROM's line operations (control word), on the current module.
void rsx_set_clock(int32_t level);
void rsx_set_dat(int32_t level);
uint8_t rsx_get_byte();
int rsx_get_ack();   // 0 acknowledged, 0x4000 not
void rsx_send_stop_sequence();
void rsx_bus_delay();   // rsx_eep_delay_count reads of the version word

// The box bus: the selection (module, target 0 EEPROM or 2 FPGA) and its line operations.
void cfx_select_bus(int16_t mod_no, int16_t target);
void cfx_set_clock(int32_t level);
void cfx_set_dat(int32_t level);
uint8_t cfx_get_byte();
int cfx_get_ack();   // 0 acknowledged; -3 not, after a stop sequence
void cfx_send_stop_sequence();

// The byte layer on the card EEPROM (512 bytes at 0xA0): 0, or -1 on any failure.
int16_t eeprom_read(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf);
int16_t eeprom_write(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf);
// The byte layer on the device selected on the box bus: 0; -3 no acknowledge; -4 an empty
// range or one beyond the device.
int16_t read_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf);
int16_t write_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf);

// `count` bytes from or to the box EEPROM (`eeprom` not 0) or the box FPGA registers: 0, -3,
// -4; in simulation 0 without a transfer.
int16_t read_cfx_eep(int16_t mod_no, int16_t eeprom, uint16_t address, int16_t count,
                     uint8_t* buffer);
int16_t write_cfx_eep(int16_t mod_no, int16_t eeprom, uint16_t address, int16_t count,
                      const uint8_t* buffer);
// 0 when the box FPGA answers; -4 the box data line stays low; -5 no acknowledge.
int16_t test_CFX_FPGA_access(int16_t mod_no);

// An image section: its first byte and its length with the check byte at its end.
struct EepSection {
  int32_t start;
  int32_t length;
};
// Card sections: 0 module data, 1 adjust values, any other the defines.
EepSection rsx_eep_section(int16_t section);
EepSection cfx_eep_section();
// The 8-bit sum of the section with its check byte is 0x55.
bool eep_section_sealed(const uint8_t* image, EepSection s);
// Stores the check byte over the section's other bytes.
void eep_section_seal(uint8_t* image, EepSection s);
// The adjust rows of a card image parsed, scaled and limited into `adj`.
void rsx_adjust_from_image(const uint8_t* image, RSX_Adjust_Para* adj);

// Card EEPROM sections: loads check the section and, for section 1, parse the adjust rows into
// rsx_adj; saves seal, write and read back. 0; -1 null image; -10 read, -11 write, -12 check
// byte (kept in rsx_err). In simulation 0 and nothing moves.
int16_t RSX_load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t section);
int16_t RSX_save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image, int16_t section);
// The box EEPROM section, whole or (control_only) bytes 48..64 without a check on load; a load
// takes bytes 48 and 49 as the stored control bytes. 0; -1 null image; -21 read, -22 write,
// -23 check byte (kept in rsx_err). In simulation 0 and nothing moves.
int16_t CFX_load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t control_only);
int16_t CFX_save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image, int16_t control_only);

// The card's version word and serial number at discovery, opening its bridge for the call when
// it is closed: 0; -10 the serial row cannot be read; -16 the bridge cannot be opened (the
// module's init status then -5).
int16_t RSX_get_serial_number(int16_t mod_no, int32_t* serial, char* serial_text,
                              int16_t* version);

// The bus state back to the state after load.
void rsx_hardware_reset();

}  // namespace tpxm
