// The scan controller's adjust values and the card EEPROM's module data and defines.
#include "app/scanner/scan_controller_adjust.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/scanner/scan_controller_hardware.h"
#include "common/limits.h"
#include "common/utilities.h"
#include "common/write_enable.h"

namespace tpxm {
namespace {

// The code the library accepts when the environment sets none.
constexpr uint16_t kDefaultWriteEnable = 0x5C93;

// A reset copies this record without passing it through limit_adjust, so a changed default has to
// lie inside the limits there. frame_flyback_lines has no field in the EEPROM image and is
// therefore not restored by a reload.
constexpr RSX_Adjust_Para kDefaults{
    .min_line_time_z1 = 0.0024,
    .min_line_time_zmax = 0.0004,
    .max_line_time = 1.0,
    .flyback_time_z1 = 0.00075,
    .flyback_time_zmax = 0.00015,
    .phase_exponent = 1.2,
    .phase_delay = 130,
    .dac_step = 2,
    .frame_flyback_lines = 1,
    .max_zoom = 10,
};
// Equals the upper zoom limit in limit_adjust; a larger value would be cut as soon as the record
// is set again.
constexpr int16_t kSimulationMaxZoom = 32;

// The EEPROM sections as the interface numbers them.
constexpr int16_t kModuleData = 0, kAdjustValues = 1, kDefines = 2;
// Has to agree with the row widths of the module data section, whose three texts lie back to back
// at 0, 16 and 32.
constexpr int kTextBytes = 16;   // each text of the module data
// Has to equal the offset of the first row of the defines section, as the section's load and save
// work from that table and not from this constant.
constexpr int kDefinesStart = 256;

bool simulated() { return rsx_lib.rsx_hardware != kRsxHardware; }

// A text put into its field of the image: formatted on its own and cut to the field's width, as
// a following field's text would overwrite the excess.
template <typename... Args>
void put_field(int offset, int width, const char* format, Args... value) {
  // Zeroed and longer than the fields in use, so a text shorter than its field is padded with NULs
  // by the fixed-width copy below.
  char text[64] = {};
  (void)std::snprintf(text, sizeof text, format, value...);
  // Copies without a terminator: 1.2 formatted with "%4f" is "1.200000" and reaches the image as
  // "1.20".
  std::memcpy(rsx_lib.eep_buffer.data() + offset, text, static_cast<size_t>(width));
}

// A float value in the unit of its field, rounded to three decimals.
double scaled(double value, double scale) { return qd::RoundFraction(value * scale, 1000); }

// Offsets, widths and scales are the counterpart of rsx_adjust_from_image and its row table;
// change both sides together. The factors 1000 and 1000000 are divided out again on loading, so
// 0.0024 is stored as "2.400000" and a flyback of 0.00075 as "750.0000". Bytes 116-119 and 124-135
// belong to the section but are not filled here, so they are saved as the image holds them.
void adjust_into_image(const RSX_Adjust_Para& a) {
  put_field(64, 8, "%8f", scaled(a.min_line_time_z1, 1000.0));
  put_field(72, 8, "%8f", scaled(a.min_line_time_zmax, 1000.0));
  put_field(80, 8, "%8f", scaled(a.flyback_time_z1, 1000000.0));
  put_field(88, 8, "%8f", scaled(a.flyback_time_zmax, 1000000.0));
  put_field(96, 4, "%4f", scaled(a.phase_exponent, 1.0));
  put_field(100, 6, "%06d", static_cast<int>(a.phase_delay));
  put_field(106, 4, "%04d", static_cast<int>(a.dac_step));
  put_field(110, 6, "%6f", scaled(a.max_line_time, 1.0));
  put_field(120, 4, "%04d", static_cast<int>(a.max_zoom));
}

// The same limits apply to values parsed from the EEPROM, so a record stored after limiting is not
// limited differently when it is loaded. They also keep the integers within their text fields: a
// dac_step of 1024 just fills its four characters.
void limit_adjust(RSX_Adjust_Para* a) {
  a->min_line_time_z1 = qd::limd(a->min_line_time_z1, 0.0001, 1.0);
  a->min_line_time_zmax = qd::limd(a->min_line_time_zmax, 0.0001, 1.0);
  a->max_line_time = qd::limd(a->max_line_time, 0.01, 1000.0);
  a->flyback_time_z1 = qd::limd(a->flyback_time_z1, 0.0001, 1.0);
  a->flyback_time_zmax = qd::limd(a->flyback_time_zmax, 0.0001, 1.0);
  a->phase_exponent = qd::limd(a->phase_exponent, 1.0, 2.0);
  a->phase_delay = static_cast<uint16_t>(qd::lim(a->phase_delay, 0, 1000));
  a->dac_step = static_cast<uint16_t>(qd::lim(a->dac_step, 1, 1024));
  // A requested zoom limit of 50 becomes 32, and one of 4 becomes 10.
  a->max_zoom = static_cast<int16_t>(qd::lim(a->max_zoom, 10, 32));
}

// A text of at most `width` bytes copied into a field of that width, the rest of the field
// after a shorter text filled with NULs.
void copy_text(char* to, const char* from, int width) {
  // The width is tested before the character, so a source that fills its field without a
  // terminator is not read past its end. "RSX-350" copies 7 characters and leaves 9 NULs in a
  // field of 16.
  int n = 0;
  for (; n < width && from[n] != '\0'; ++n) to[n] = from[n];
  std::fill(to + n, to + width, '\0');
}

// The three texts of the module data between a record and the image.
void texts_into_image(const RSX_EEP_Data& d, char* image) {
  copy_text(image, d.module_type, kTextBytes);
  copy_text(image + kTextBytes, d.serial_no, kTextBytes);
  copy_text(image + 2 * kTextBytes, d.date, kTextBytes);
}
void texts_from_image(const char* image, RSX_EEP_Data* d) {
  copy_text(d->module_type, image, kTextBytes);
  copy_text(d->serial_no, image + kTextBytes, kTextBytes);
  copy_text(d->date, image + 2 * kTextBytes, kTextBytes);
}

// The two laser names of a 24-byte area.
void copy_defines(char* to, const char* from) {
  // Both names have fixed places, so a short first name does not move the second, which starts at
  // byte 12.
  copy_text(to, from, kRsxDefineBytes);
  copy_text(to + kRsxDefineBytes, from + kRsxDefineBytes, kRsxDefineBytes);
}

// The image buffer is not kept per module: a load for one module replaces what a load for another
// left in that section. Callers therefore take their texts out right after the transfer.
char* image_text(int offset) { return reinterpret_cast<char*>(rsx_lib.eep_buffer.data()) + offset; }

}  // namespace

bool rsx_write_enable_accepted(uint16_t code) {
  return qd::write_enable_code_accepted(kRsxWriteEnableVariable, kDefaultWriteEnable, code);
}

// Both times fall with 1/zoom from their z1 value towards their zmax value. The results are
// stored, not computed on demand, so they have to be refreshed when the zoom or the adjust values
// change.
void rsx_zoom_timing(int16_t mod_no) {
  const RSX_Adjust_Para& a = rsx_lib.rsx_adj[mod_no];
  // the zoom's own limit keeps it at 1 or above; a record never set holds 0
  const double z = std::max(1.0, static_cast<double>(rsx_lib.rsx[mod_no].zoom_factor));
  // With the defaults, zoom 1 gives 0.0024, zoom 2 gives 0.0004 + 0.002 / 2 = 0.0014, and zoom 10
  // gives 0.0006.
  rsx_lib.rsx_priv[mod_no].min_line_time =
      a.min_line_time_zmax + (a.min_line_time_z1 - a.min_line_time_zmax) / z;
  rsx_lib.sc_info[mod_no].flyback_time = a.flyback_time_zmax + (a.flyback_time_z1 - a.flyback_time_zmax) / z;
}

void rsx_default_adjust_parameters(int16_t mod_no) {
  RSX_Adjust_Para& a = rsx_lib.rsx_adj[mod_no];
  a = kDefaults;
  // Has to follow the copy of the defaults, which would put the hardware limit of 10 back.
  if (simulated()) a.max_zoom = kSimulationMaxZoom;
  rsx_zoom_timing(mod_no);
  // The curve was made for the earlier adjust values, so it may no longer count as valid.
  rsx_lib.sc_info[mod_no].curve_valid = 0;
}

int16_t RSX_get_adjust_parameters(int16_t mod_no, RSX_Adjust_Para* adjpara, int16_t source) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (adjpara == nullptr) return 0;
  if (source == 2) rsx_default_adjust_parameters(mod_no);
  if (source == 1 && !simulated()) {
    // Passing the adjust section makes the loader parse the texts into the module's own record,
    // from which the copy below is taken. It parses after the check byte has matched, so a failed
    // load leaves that record as it was.
    const int16_t rc = RSX_load_adjust_para_from_eeprom(mod_no, rsx_lib.eep_buffer.data(), kAdjustValues);
    if (rc < 0) return rc;
  }
  *adjpara = rsx_lib.rsx_adj[mod_no];
  return 0;
}

int16_t RSX_set_adjust_parameters(int16_t mod_no, const RSX_Adjust_Para* adjpara, int16_t store) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (adjpara == nullptr) return 0;
  RSX_Adjust_Para& a = rsx_lib.rsx_adj[mod_no];
  // The module's copy is limited, not the caller's record; a caller who wants the values in force
  // reads them back.
  a = *adjpara;
  limit_adjust(&a);
  if (store == 0) return 0;
  adjust_into_image(a);
  // The new values are already in force here and stay so when the save fails; the result tells
  // about the EEPROM alone.
  return RSX_save_adjust_para_in_eeprom(mod_no, rsx_lib.eep_buffer.data(), kAdjustValues);
}

int16_t RSX_get_eeprom_data(int16_t mod_no, RSX_EEP_Data* eep_data) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (eep_data == nullptr) return 0;
  if (simulated()) {
    *eep_data = RSX_EEP_Data{};
    copy_text(eep_data->module_type, "RSX-350", kTextBytes);
    (void)std::snprintf(eep_data->serial_no, sizeof eep_data->serial_no, "000%d", mod_no + 1);
    copy_text(eep_data->date, "18.05.2006", kTextBytes);
    return 0;
  }
  const int16_t rc = RSX_load_adjust_para_from_eeprom(mod_no, rsx_lib.eep_buffer.data(), kModuleData);
  if (rc < 0) return rc;
  // Reached with a matching check byte, so a failed load leaves the caller's record untouched.
  texts_from_image(image_text(0), eep_data);
  return 0;
}

int16_t RSX_LV_get_eeprom_data(int16_t mod_no, RSX_LV_EEP_Data* eep_data) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (eep_data == nullptr) return 0;
  const plat::lvstr::LStrHandle handles[] = {eep_data->module_type, eep_data->serial_no, eep_data->date};
  RSX_EEP_Data data{};
  char* texts[] = {data.module_type, data.serial_no, data.date};
  for (int i = 0; i < 3; ++i) qd::CopyLVStringToCString(texts[i], handles[i], kTextBytes);
  // On failure the function returns before any counted string is written.
  const int16_t rc = RSX_get_eeprom_data(mod_no, &data);
  if (rc != 0) return rc;
  for (int i = 0; i < 3; ++i) {
    // a text of all sixteen characters has no terminator of its own
    char text[kTextBytes + 1] = {};
    std::memcpy(text, texts[i], kTextBytes);
    // The copying ends at the first failure, with the strings before it already replaced.
    if (const int32_t copied = qd::CopyCStringToLVString(handles[i], text); copied != 0)
      return static_cast<int16_t>(copied);
  }
  return 0;
}

int16_t RSX_write_eeprom_data(int16_t mod_no, uint16_t write_enable, RSX_EEP_Data* eep_data) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  // Tested before the null record and before the image is touched: a wrong code gives -13 even
  // without a record and leaves the image unchanged.
  if (!rsx_write_enable_accepted(write_enable)) return rsx_fail(kRsxErrEepDenied);
  if (eep_data == nullptr) return 0;
  texts_into_image(*eep_data, image_text(0));
  const int16_t rc = RSX_save_adjust_para_in_eeprom(mod_no, rsx_lib.eep_buffer.data(), kModuleData);
  // The save reads the section back into the image, so these texts come from the card. Simulation
  // transfers nothing, and the caller's record stays as given.
  if (rc == 0 && !simulated()) texts_from_image(image_text(0), eep_data);
  return rc;
}

int16_t RSX_get_eeprom_defines(int16_t mod_no, char defines[2 * kRsxDefineBytes]) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (defines == nullptr) return 0;
  const int16_t rc = RSX_load_adjust_para_from_eeprom(mod_no, rsx_lib.eep_buffer.data(), kDefines);
  // In simulation the load gives 0 without filling the image, so copying then would hand out
  // whatever the buffer held before.
  if (rc == 0 && !simulated()) copy_defines(defines, image_text(kDefinesStart));
  return rc;
}

int16_t RSX_write_eeprom_defines(int16_t mod_no, char defines[2 * kRsxDefineBytes]) {
  if (const int16_t rc = rsx_check_module(mod_no, true); rc != 0) return rc;
  if (defines == nullptr) return 0;
  copy_defines(image_text(kDefinesStart), defines);
  const int16_t rc = RSX_save_adjust_para_in_eeprom(mod_no, rsx_lib.eep_buffer.data(), kDefines);
  // As with the module data, the image now holds the section read back, including the NUL padding
  // of short names.
  if (rc == 0 && !simulated()) copy_defines(defines, image_text(kDefinesStart));
  return rc;
}

}  // namespace tpxm
