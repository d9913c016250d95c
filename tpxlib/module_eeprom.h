// The module EEPROM: the image of type text, serial number, date and calibration values, the
// two-wire protocol of a TPX module's own EEPROM, the image in the bridge's configuration
// EEPROM, the I2C bus of an EVT module's add-on board, and the adjust values of a module.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tpxlib/tpx_capi.h"

namespace tpx {

inline constexpr int16_t kErrEepWrite = -8;       // "error during writing to EEPROM"
inline constexpr int16_t kErrEepDenied = -9;      // "write access to EEPROM denied"
inline constexpr int16_t kErrDithChecksum = -46;  // add-on board: wrong checksum
inline constexpr int16_t kErrDithRead = -47;      // add-on board: read failed
inline constexpr int16_t kErrDithWrite = -48;     // add-on board: write failed

inline constexpr int kTpxImageBytes = 138;
inline constexpr int kEvtImageBytes = 49;
inline constexpr int kAddonImageBytes = 81;
inline constexpr int kBridgeImageStart = 100;     // the image's first byte in the bridge EEPROM
inline constexpr int kModuleEepromBytes = 512;

// The write-enable code comes from the environment variable named here (decimal, or hex with
// 0x); without it the library's default code holds. A value that is not a 16-bit number
// accepts no code at all. The code is never logged or shown.
inline constexpr const char* kWriteEnableVariable = "QD_TPX_EEPROM_CODE";
// True when `code` is the write-enable code (compared in constant time).
[[nodiscard]] bool write_enable_accepted(uint16_t code);

// Four characters of a calibration value: the first four of its text with six decimals
// (1.0 gives "1.00", 12.345 "12.3"). False, with nothing written, for a value whose integer
// part needs more than the four characters (or that is not finite): cutting would change its
// magnitude.
[[nodiscard]] bool encode_cal_value(float v, char out[4]);
// The value of four such characters: blanks, an optional sign, digits with at most one point,
// then nothing (NULs or blanks). Anything else ("nan", "inf", "1e5", no digit) is a damaged
// value and gives the default of the adjust values, kCalDefault.
inline constexpr float kCalDefault = 1.0f;
[[nodiscard]] float decode_cal_value(const char in[4]);

// Module EEPROM range transfers of a TPX module (`count` bytes from `address`): 0, or -1 for a
// range beyond the 512 bytes, a count of 0 or a transfer the EEPROM does not acknowledge.
[[nodiscard]] int16_t eeprom_read(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf);
[[nodiscard]] int16_t eeprom_write(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf);

// Transfers on the add-on board's I2C device last selected for module `mod_no` (the board's
// EEPROM when another module's device was selected): `count` bytes from `address`, split at
// byte 256 and written by pages. 0; -3 no acknowledge; -4 a range beyond the device, a count of
// 0 or no buffer.
[[nodiscard]] int16_t read_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, uint8_t* buf);
[[nodiscard]] int16_t write_i2c_eeprom(int16_t mod_no, int32_t address, int32_t count, const uint8_t* buf);
// The add-on board's I2C devices of an EVT module: `which` 1 the EEPROM (512 bytes), 0 the
// control byte (1 byte); selects the device, then as read_i2c_eeprom / write_i2c_eeprom. 0; -3 no acknowledge; -4 a range beyond the device or a count of 0.
// In simulation 0 without bus traffic.
[[nodiscard]] int16_t read_i2c_eep(int16_t mod_no, int16_t which, int32_t address, int32_t count, uint8_t* buf);
[[nodiscard]] int16_t write_i2c_eep(int16_t mod_no, int16_t which, int32_t address, int32_t count,
                                    const uint8_t* buf);
// 0 the add-on board answers; -4 no board (data line not pulled up); -5 no acknowledge.
[[nodiscard]] int16_t test_EVT_DITH_access(int16_t mod_no);
// The add-on board image (81 bytes; with from_adjust only bytes 48..80 are moved and, when
// loading, not checked). 0; -1 null image; -46 check byte; -47 read; -48 write.
[[nodiscard]] int16_t EVT_load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t from_adjust);
[[nodiscard]] int16_t EVT_save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image, int16_t from_adjust);

// Reads the module's image into `image` (138 bytes, EVT 49) and, with `apply`, takes its
// calibration values into the module and writes their DACs and clock bits. A TPX-164/172 whose
// type text names a 166/174 becomes one. 0; -6 check byte; -7 read failure. A null image
// returns 0.
[[nodiscard]] int16_t load_adjust_para_from_eeprom(int16_t mod_no, uint8_t* image, int16_t apply);
// Seals the image with its check bytes, writes it, reads it back into `image` and checks it.
// 0; -6 check byte of the read-back; -7 read; -8 write. In simulation 0 without writing.
[[nodiscard]] int16_t save_adjust_para_in_eeprom(int16_t mod_no, uint8_t* image);

// Bytes [start, start + count) of the image in the bridge EEPROM of a 9054-bridged module.
[[nodiscard]] bool read_bridge_image(int16_t mod_no, int start, int count, char* out);

// The exported operations.
[[nodiscard]] int16_t get_eeprom_data(int16_t mod_no, TPX_EEP_Data* eep_data);
[[nodiscard]] int16_t write_eeprom_data(int16_t mod_no, uint16_t write_enable, TPX_EEP_Data* eep_data);
[[nodiscard]] int16_t get_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);
[[nodiscard]] int16_t set_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara);

// The serial text (bytes 16..31) of a TPX module's own EEPROM: 0, or -7 when it cannot be read.
[[nodiscard]] int16_t read_module_eeprom_serial(int16_t mod_no, std::string* serial);
// The type text (bytes 0..15) of a TPX module's own EEPROM; a TPX-164/172 whose text names a
// 166/174 becomes one. 0, or -7 when it cannot be read.
[[nodiscard]] int16_t read_module_type_text(int16_t mod_no, std::string* text);

// The serial-number field (bytes 16..31) of the image last read into the shared buffer, cut at
// its first NUL and at 15 characters.
[[nodiscard]] std::string shared_image_serial();
// Forgets the cached serial numbers of the "ASK" query.
void clear_serial_cache();

}  // namespace tpx
