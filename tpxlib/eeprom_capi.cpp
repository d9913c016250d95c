// The exported EEPROM, adjust, detector and start-offset functions.
#include <cstddef>
#include <cstring>
#include <new>

#include "common/utilities.h"
#include "platform/lvstr/lvstr.h"
#include "tpxlib/detector_info.h"
#include "tpxlib/module_eeprom.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

// These records cross the C interface, so callers compiled against the layout rely on each size
// and offset; a change of packing or of a member's type must stop the build.
static_assert(sizeof(TPX_Adjust_Para) == 46 && offsetof(TPX_Adjust_Para, gain_weight_1) == 8 &&
              offsetof(TPX_Adjust_Para, range_cal_100) == 40 && offsetof(TPX_Adjust_Para, clock_variant) == 44);
// The adjust parameters end the record without padding: 48 + 46 = 94.
static_assert(sizeof(TPX_EEP_Data) == 94 && offsetof(TPX_EEP_Data, adj_para) == 48);
// put_text casts one handle type to the other, which works only while the count has the same size
// and the text starts at the same offset in both.
static_assert(offsetof(TPXLStr, str) == offsetof(plat::lvstr::LStr, str) &&
              sizeof(TPXLStr::cnt) == sizeof(plat::lvstr::LStr::cnt));

namespace {

// A text of at most 16 characters, not necessarily terminated, into a counted string.
int16_t put_text(TPXLStrHandle h, const char* text) {
  // A null handle means the caller does not want this text, which is no error.
  if (h == nullptr) return tpx::kOk;
  char t[17] = {};
  // Copies 16 bytes whatever the text's length, so the source must be a field of at least that
  // size; the 17th byte of t stays zero and ends a text that fills the field.
  std::memcpy(t, text, 16);
  const auto handle = reinterpret_cast<plat::lvstr::LStrHandle>(h);
  return qd::CopyCStringToLVString(handle, t) == 0 ? tpx::kOk : tpx::kErrAlloc;
}

}  // namespace

using tpx::guarded;

extern "C" {

int16_t TPX_get_eeprom_data(int16_t mod_no, TPX_EEP_Data* eep_data) {
  return guarded([&] { return tpx::get_eeprom_data(mod_no, eep_data); });
}

int16_t TPX_LV_get_eeprom_data(int16_t mod_no, TPXLStrHandle module_type, TPXLStrHandle serial_no,
                               TPXLStrHandle date, TPX_Adjust_Para* adjpara) {
  return guarded([&]() -> int16_t {
    // Checked before anything is written, so a bad module number leaves the caller's strings and
    // adjust parameters unchanged.
    if (const int16_t rc = tpx::check_module(mod_no); rc != tpx::kOk) return rc;
    TPX_EEP_Data data{};
    // The result is kept until the end: the strings and adjust parameters are handed over even
    // when the read fails, taken from a record that started zeroed.
    const int16_t rc = tpx::get_eeprom_data(mod_no, &data);
    // The first string that cannot be stored ends the call with kErrAlloc, which then replaces the
    // read's own result; strings before it are already set, and adjpara is not written.
    for (auto [h, text] : {std::pair{module_type, data.module_type}, std::pair{serial_no, data.serial_no},
                           std::pair{date, data.date}})
      if (put_text(h, text) != tpx::kOk) return tpx::kErrAlloc;
    if (adjpara != nullptr) *adjpara = data.adj_para;
    return rc;
  });
}

int16_t TPX_write_eeprom_data(int16_t mod_no, uint16_t write_enable, TPX_EEP_Data* eep_data) {
  return guarded([&] { return tpx::write_eeprom_data(mod_no, write_enable, eep_data); });
}

int16_t TPX_get_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara) {
  return tpx::get_adjust_parameters(mod_no, adjpara);
}

int16_t TPX_set_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara) {
  return guarded([&] { return tpx::set_adjust_parameters(mod_no, adjpara); });
}

int16_t TPX_get_detector_info(int16_t previous_type, int16_t* det_type, char* fname) {
  return guarded([&] { return tpx::get_detector_info(previous_type, det_type, fname); });
}

int16_t TPX_get_start_offset(int16_t mod_no, int16_t bank, uint32_t* ticks) {
  return tpx::get_start_offset(mod_no, bank, ticks);
}

// The TPXstd functions from here on forward to their TPX counterparts, so both names give the same
// checks and results, and a change is needed in one place only.
int16_t TPXstd_get_eeprom_data(int16_t mod_no, TPX_EEP_Data* eep_data) {
  return TPX_get_eeprom_data(mod_no, eep_data);
}
int16_t TPXstd_write_eeprom_data(int16_t mod_no, uint16_t write_enable, TPX_EEP_Data* eep_data) {
  return TPX_write_eeprom_data(mod_no, write_enable, eep_data);
}
int16_t TPXstd_get_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara) {
  return TPX_get_adjust_parameters(mod_no, adjpara);
}
int16_t TPXstd_set_adjust_parameters(int16_t mod_no, TPX_Adjust_Para* adjpara) {
  return TPX_set_adjust_parameters(mod_no, adjpara);
}
int16_t TPXstd_get_detector_info(int16_t previous_type, int16_t* det_type, char* fname) {
  return TPX_get_detector_info(previous_type, det_type, fname);
}
int16_t TPXstd_get_start_offset(int16_t mod_no, int16_t bank, uint32_t* ticks) {
  return TPX_get_start_offset(mod_no, bank, ticks);
}

}  // extern "C"
