// The standard-calling-convention twins of the scan-controller interface.
#include "app/scanner/scan_controller_std.h"

#include "app/scanner/scan_controller_init.h"
#include "app/scanner/scan_controller_params.h"
#include "app/scanner/scan_waveform.h"

namespace tpxm {
namespace {
// Forwards each call to the function of the same name without the std part, so these twins hold no
// state and add no checks. Integers passed by value arrive as 32 bits and are cut to the 16 bits
// the library takes, mostly through n16, which keeps the low half: -1 stays -1, but 65536 becomes
// 0. Pointers and floats go through as they are, and the library's result is returned unchanged.
int16_t n16(int32_t v) { return static_cast<int16_t>(v); }
}  // namespace

int16_t RSXstd_init(const char* ini_file) { return RSX_init(ini_file); }
int16_t RSXstd_test_if_active(int32_t mod_no) { return RSX_test_if_active(n16(mod_no)); }
int16_t RSXstd_get_init_status(int32_t mod_no, int16_t* init_status) {
  return RSX_get_init_status(n16(mod_no), init_status);
}
int16_t RSXstd_get_module_info(int32_t mod_no, RSXModInfo* info) { return RSX_get_module_info(n16(mod_no), info); }
int16_t RSXstd_set_parameters(int32_t mod_no, RSXdata* data) { return RSX_set_parameters(n16(mod_no), data); }
int16_t RSXstd_get_parameters(int32_t mod_no, RSXdata* data) { return RSX_get_parameters(n16(mod_no), data); }
int16_t RSXstd_get_parameter(int32_t mod_no, int32_t par_id, float* value) {
  return RSX_get_parameter(n16(mod_no), n16(par_id), value);
}
int16_t RSXstd_set_parameter(int32_t mod_no, int32_t par_id, float value) {
  return RSX_set_parameter(n16(mod_no), n16(par_id), value);
}
int16_t RSXstd_start_scan(int32_t mod_no) { return RSX_start_scan(n16(mod_no)); }
int16_t RSXstd_stop_scan(int32_t mod_no) { return RSX_stop_scan(n16(mod_no)); }
int16_t RSXstd_test_state(int32_t mod_no, uint16_t* state) { return RSX_test_state(n16(mod_no), state); }
int16_t RSXstd_prepare_scan_curve(int32_t mod_no) { return RSX_prepare_scan_curve(n16(mod_no)); }
int16_t RSXstd_park_beam(int32_t mod_no, int32_t park, int32_t at_centre, float* x, float* y) {
  return RSX_park_beam(n16(mod_no), n16(park), n16(at_centre), x, y);
}
int16_t RSXstd_get_scan_info(int32_t mod_no, RSXScanInfo* info) { return RSX_get_scan_info(n16(mod_no), info); }
int16_t RSXstd_get_version(int32_t mod_no, uint16_t* version) { return RSX_get_version(n16(mod_no), version); }
int16_t RSXstd_get_mode() { return RSX_get_mode(); }
int16_t RSXstd_set_mode(int32_t mode, int32_t force_use, const int32_t use_module[kRsxModules]) {
  return RSX_set_mode(n16(mode), n16(force_use), use_module);
}
// The length is narrowed too, so a buffer size has to stay at or below 32767: 40000 would reach
// the library as -25536.
int16_t RSXstd_get_error_string(int32_t error_id, char* dest, int32_t max_length) {
  return RSX_get_error_string(n16(error_id), dest, n16(max_length));
}
int16_t RSXstd_get_adjust_parameters(int32_t mod_no, RSX_Adjust_Para* adjpara, int32_t source) {
  return RSX_get_adjust_parameters(n16(mod_no), adjpara, n16(source));
}
int16_t RSXstd_set_adjust_parameters(int32_t mod_no, const RSX_Adjust_Para* adjpara, int32_t store) {
  return RSX_set_adjust_parameters(n16(mod_no), adjpara, n16(store));
}
int16_t RSXstd_get_eeprom_data(int32_t mod_no, RSX_EEP_Data* eep_data) {
  return RSX_get_eeprom_data(n16(mod_no), eep_data);
}
// The enable word is cut to an unsigned 16-bit value instead of going through n16, so 40000 stays
// 40000 and does not turn negative.
int16_t RSXstd_write_eeprom_data(int32_t mod_no, int32_t write_enable, RSX_EEP_Data* eep_data) {
  return RSX_write_eeprom_data(n16(mod_no), static_cast<uint16_t>(write_enable), eep_data);
}
// The array bound in the signature is not enforced by the language; the caller has to supply a
// buffer of 2 * kRsxDefineBytes characters.
int16_t RSXstd_get_eeprom_defines(int32_t mod_no, char defines[2 * kRsxDefineBytes]) {
  return RSX_get_eeprom_defines(n16(mod_no), defines);
}
int16_t RSXstd_write_eeprom_defines(int32_t mod_no, char defines[2 * kRsxDefineBytes]) {
  return RSX_write_eeprom_defines(n16(mod_no), defines);
}

}  // namespace tpxm
