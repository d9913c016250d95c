// The scan-controller interface with the standard calling convention: every function forwards
// to its namesake, with module numbers, ids and flags narrowed to 16 bits.
#pragma once

#include <cstdint>

#include "app/scanner/scan_controller_adjust.h"
#include "app/scanner/scan_controller_library.h"

namespace tpxm {

// Offers the scan-controller calls to callers that pass plain 32-bit integers. Every function
// returns an int16_t, and records, strings and read-out values travel through pointers to memory
// the caller owns. Integer arguments must fit in 16 bits, since the upper half is dropped on the
// way.
int16_t RSXstd_init(const char* ini_file);
int16_t RSXstd_test_if_active(int32_t mod_no);
int16_t RSXstd_get_init_status(int32_t mod_no, int16_t* init_status);
int16_t RSXstd_get_module_info(int32_t mod_no, RSXModInfo* info);
int16_t RSXstd_set_parameters(int32_t mod_no, RSXdata* data);
int16_t RSXstd_get_parameters(int32_t mod_no, RSXdata* data);
int16_t RSXstd_get_parameter(int32_t mod_no, int32_t par_id, float* value);
int16_t RSXstd_set_parameter(int32_t mod_no, int32_t par_id, float value);
int16_t RSXstd_start_scan(int32_t mod_no);
int16_t RSXstd_stop_scan(int32_t mod_no);
int16_t RSXstd_test_state(int32_t mod_no, uint16_t* state);
int16_t RSXstd_prepare_scan_curve(int32_t mod_no);
int16_t RSXstd_park_beam(int32_t mod_no, int32_t park, int32_t at_centre, float* x, float* y);
int16_t RSXstd_get_scan_info(int32_t mod_no, RSXScanInfo* info);
int16_t RSXstd_get_version(int32_t mod_no, uint16_t* version);
int16_t RSXstd_get_mode();
// use_module decays to a pointer and is not narrowed: the caller provides kRsxModules full 32-bit
// entries.
int16_t RSXstd_set_mode(int32_t mode, int32_t force_use, const int32_t use_module[kRsxModules]);
int16_t RSXstd_get_error_string(int32_t error_id, char* dest, int32_t max_length);
int16_t RSXstd_get_adjust_parameters(int32_t mod_no, RSX_Adjust_Para* adjpara, int32_t source);
int16_t RSXstd_set_adjust_parameters(int32_t mod_no, const RSX_Adjust_Para* adjpara, int32_t store);
int16_t RSXstd_get_eeprom_data(int32_t mod_no, RSX_EEP_Data* eep_data);
// write_enable is the one argument narrowed to an unsigned 16-bit value, the others become signed.
int16_t RSXstd_write_eeprom_data(int32_t mod_no, int32_t write_enable, RSX_EEP_Data* eep_data);
int16_t RSXstd_get_eeprom_defines(int32_t mod_no, char defines[2 * kRsxDefineBytes]);
int16_t RSXstd_write_eeprom_defines(int32_t mod_no, char defines[2 * kRsxDefineBytes]);

}  // namespace tpxm
