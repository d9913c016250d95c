// The scan controller's adjust values (the calibration of its timing and waveform) with their
// defaults and limits, and the three sections of the card EEPROM as the interface reads and
// writes them: module data, adjust values as text, and the defines that name the two lasers.
#pragma once

#include <cstdint>

#include "app/scanner/scan_controller_library.h"
#include "platform/lvstr/lvstr.h"

namespace tpxm {

#pragma pack(push, 2)
// The module data of the card EEPROM; a text of 16 characters carries no terminator.
struct RSX_EEP_Data {
  char module_type[16];
  char serial_no[16];
  char date[16];
};
#pragma pack(pop)
static_assert(sizeof(RSX_EEP_Data) == 48);

// The module data for callers with counted strings.
struct RSX_LV_EEP_Data {
  plat::lvstr::LStrHandle module_type;
  plat::lvstr::LStrHandle serial_no;
  plat::lvstr::LStrHandle date;
};

// The defines: two laser names of 12 characters each, the first in bytes 0-11.
inline constexpr int kRsxDefineBytes = 12;

// The write-enable code of the EEPROM writes of card and box comes from the environment
// variable named here (decimal, or hex with 0x); without it the library's default code holds.
// A set value that is not a 16-bit number accepts no code at all. Never logged or shown.
inline constexpr const char* kRsxWriteEnableVariable = "QD_RSX_EEPROM_CODE";
// True when `code` is the write-enable code (compared in constant time).
[[nodiscard]] bool rsx_write_enable_accepted(uint16_t code);

// Every function checks the module number (-6) and that the module is active (-8); a null
// record does nothing and gives 0. EEPROM failures come back unchanged: -10 read, -11 write,
// -12 check byte.

// Copies the module's adjust values: source 0 as they are; 2 after resetting the module's own
// values to the defaults; 1 after reloading them from the EEPROM (in simulation as they are).
// A failed reload copies nothing.
int16_t RSX_get_adjust_parameters(int16_t mod_no, RSX_Adjust_Para* adjpara, int16_t source);
// Takes the record as the module's adjust values, limited field by field; with `store` also
// writes them into the EEPROM's adjust section (no write-enable code needed) and returns that
// result.
int16_t RSX_set_adjust_parameters(int16_t mod_no, const RSX_Adjust_Para* adjpara, int16_t store);
// The module data from the EEPROM; in simulation type "RSX-350", serial "000<module + 1>" and
// date "18.05.2006".
int16_t RSX_get_eeprom_data(int16_t mod_no, RSX_EEP_Data* eep_data);
// As RSX_get_eeprom_data through counted strings: that result when not 0, else the copies'.
int16_t RSX_LV_get_eeprom_data(int16_t mod_no, RSX_LV_EEP_Data* eep_data);
// Writes the module data when `write_enable` is the write-enable code, else -13 with nothing
// written; in hardware the record is then refreshed from what the EEPROM holds.
int16_t RSX_write_eeprom_data(int16_t mod_no, uint16_t write_enable, RSX_EEP_Data* eep_data);
// The two laser names of the defines section (in hardware; simulation leaves them).
int16_t RSX_get_eeprom_defines(int16_t mod_no, char defines[2 * kRsxDefineBytes]);
// Writes the two laser names (no write-enable code needed); in hardware they are then
// refreshed from what the EEPROM holds.
int16_t RSX_write_eeprom_defines(int16_t mod_no, char defines[2 * kRsxDefineBytes]);

// The default adjust values of a module (the largest zoom 10 in hardware, 32 in simulation),
// with its minimum line time and flyback time recomputed for its zoom and its curve marked out
// of date.
void rsx_default_adjust_parameters(int16_t mod_no);
// The minimum line time and the X flyback time of the module at its current zoom, from its
// adjust values: the minimum line time into the private record, the flyback into the scan
// information.
void rsx_zoom_timing(int16_t mod_no);

}  // namespace tpxm
