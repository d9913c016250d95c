// The confocal box behind a scan-controller card: its initialisation, version and status byte,
// its two control bytes (registers and the copy stored in the box EEPROM) and the identification
// texts of its EEPROM under the write-enable code. Each module keeps its own box EEPROM image.
#pragma once

#include <cstdint>

#include "app/scanner/scan_controller_library.h"
#include "platform/lvstr/lvstr.h"

namespace tpxm {

// Box status of a module.
inline constexpr int16_t kCfxConnected = 0;
inline constexpr int16_t kCfxBadChecksum = -1;     // connected; the EEPROM check byte is wrong
inline constexpr int16_t kCfxNotConnected = -2;    // until the box is initialised
inline constexpr int16_t kCfxOldCard = -3;         // card firmware too old for a box
inline constexpr int16_t kCfxLineLow = -4;
inline constexpr int16_t kCfxNoAck = -5;
inline constexpr int16_t kCfxEepromFailed = -6;
inline constexpr int16_t kCfxWriteFailed = -7;

inline constexpr int16_t kRsxErrCfxInit = -20;
// The last card firmware version that cannot serve a box.
inline constexpr uint16_t kCfxLastOldCardVersion = 262;
// The version and the default control bytes a simulated box reports.
inline constexpr uint8_t kCfxSimVersion = 0x11;
inline constexpr CFXdata kCfxSimDefaults{0x33, 0x3E};
// Bit 7 of ctrl1, set on every control-byte write.
inline constexpr uint8_t kCfxCtrl1Always = 0x80;
// Sources of CFX_get_parameters.
inline constexpr int16_t kCfxFromRegisters = 0;
inline constexpr int16_t kCfxFromDefaults = 1;
inline constexpr int16_t kCfxFromEeprom = 2;
// FPGA registers.
inline constexpr uint16_t kCfxRegVersion = 0;
inline constexpr uint16_t kCfxRegStatus = 1;
inline constexpr uint16_t kCfxRegDefaults = 2;
inline constexpr uint16_t kCfxRegControl = 4;

#pragma pack(push, 2)
// The box EEPROM section as a record; texts fill their width and then carry no terminator.
struct CFX_EEP_Data {
  char module_type[16];
  char serial_no[16];
  char date[16];
  uint8_t ctrl0;
  uint8_t ctrl1;
  char text[14];
};
#pragma pack(pop)
static_assert(sizeof(CFX_EEP_Data) == 64);

// The same content for callers with counted strings.
struct CFX_LV_EEP_Data {
  plat::lvstr::LStrHandle module_type;
  plat::lvstr::LStrHandle serial_no;
  plat::lvstr::LStrHandle date;
  uint8_t ctrl0;
  uint8_t ctrl1;
  plat::lvstr::LStrHandle text;
};

// Every function checks the module number (-6) and that the module is active (-8); all but
// CFX_init and CFX_get_init_status refuse a box whose status is below -1 with -24. A null record
// where a value is returned or taken gives -15.

// Initialises the module's box: the card version, the bus, the EEPROM section and the control
// bytes of the INI file written to the registers. The EEPROM copy of the control bytes is
// rewritten only when it differs from them and the section is sound; a section whose check byte
// is wrong is left as it is (status -1). 0, -20 (old card or no box on the bus) or the error of
// the step that failed.
int16_t CFX_init(int16_t mod_no);
// The box FPGA's version byte; 0x11 in simulation.
int16_t CFX_get_version(int16_t mod_no, uint8_t* version);
// The box status (a null pointer stores nothing).
int16_t CFX_get_init_status(int16_t mod_no, int16_t* status);
// The box's status byte, sign-extended; in simulation the last one read.
int16_t CFX_read_status(int16_t mod_no, int16_t* status);
// The control bytes: source 0 the registers, 1 the box defaults, 2 the EEPROM copy (read
// without a check-byte test); -15 for another source. In simulation the current bytes, which
// source 1 first sets to 0x33/0x3E.
int16_t CFX_get_parameters(int16_t mod_no, int16_t source, CFXdata* data);
// Writes the control bytes (bit 7 of ctrl1 set, also in the caller's record) to the registers
// and stores them in the box EEPROM: 0; -22 the register write failed (nothing changed); the
// EEPROM save's -21, -22 or -23 with the registers already written. A section whose check byte
// is wrong is not sealed over: -23 after the register write.
int16_t CFX_set_parameters(int16_t mod_no, CFXdata* data);
// The box EEPROM section into the record (null: 0, nothing done); the load's error leaves the
// record unchanged. In simulation the three texts of a simulated box.
int16_t CFX_get_eeprom_data(int16_t mod_no, CFX_EEP_Data* eep_data);
// As CFX_get_eeprom_data through counted strings: its error when not 0, else the first failing
// copy's, else 0.
int16_t CFX_LV_get_eeprom_data(int16_t mod_no, CFX_LV_EEP_Data* eep_data);
// Writes the record into the box EEPROM section when `write_enable` is the write-enable code
// (else -13, nothing written); in hardware the record then holds what was verified. A box with
// a wrong check byte is sound again after it.
int16_t CFX_write_eeprom_data(int16_t mod_no, uint16_t write_enable, CFX_EEP_Data* eep_data);

// The box status in both private records of the module.
void cfx_set_status(int16_t mod_no, int16_t status);

// The twins with the standard calling convention: they only forward.
int16_t CFXstd_init(int16_t mod_no);
int16_t CFXstd_get_version(int16_t mod_no, uint8_t* version);
int16_t CFXstd_get_init_status(int16_t mod_no, int16_t* status);
int16_t CFXstd_read_status(int16_t mod_no, int16_t* status);
int16_t CFXstd_get_parameters(int16_t mod_no, int16_t source, CFXdata* data);
int16_t CFXstd_set_parameters(int16_t mod_no, CFXdata* data);
int16_t CFXstd_get_eeprom_data(int16_t mod_no, CFX_EEP_Data* eep_data);
int16_t CFXstd_write_eeprom_data(int16_t mod_no, uint16_t write_enable, CFX_EEP_Data* eep_data);

}  // namespace tpxm
