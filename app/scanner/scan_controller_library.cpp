// The scan-controller library's state, its error texts and the queries that read the state.
#include "app/scanner/scan_controller_library.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "app/scanner/scan_controller_hardware.h"
#include "common/utilities.h"

namespace tpxm {
namespace {

// Holds the library's single state record, rsx_lib, and answers questions about it without
// touching a card. The module queries first pass the module number through rsx_check_module, which
// stores a refusal in rsx_err by way of rsx_fail and returns the same code. The error texts below
// turn such codes into words.
constexpr const char* kErrorTexts[] = {
    "no error",
    "can't open configuration file",
    "not valid configuration file",
    "memory allocation error",
    "can't read string from RSX configuration file",
    "No active modules - nothing was initialized",
    "Module number out of range",
    "RSX is not yet initialized or unknown module type",
    "Can't execute function - module not active",
    "Cannot initialize - RSX module already in use",
    "error during reading EEPROM",
    "error during writing to EEPROM",
    "wrong EEPROM checksum",
    "write access to EEPROM denied",
    "unknown RSX parameter id",
    "wrong RSX parameter value",
    "Error in WinDriver",
    "RSX hardware test error",
    "cannot start scanning on RSX module",
    "cannot stop scanning on RSX module",
    "CFX-BOX init error",
    "error during reading CFX EEPROM",
    "error during writing to CFX EEPROM",
    "wrong CFX EEPROM checksum",
    "CFX-BOX not active - init error or it doesn't exist",
};
// A text's position is its error code without the sign, so the order is fixed and new texts belong
// at the end: -5 gives the text about no active modules, and -24 is the last known code.
constexpr int kLastErrorIndex = static_cast<int>(std::size(kErrorTexts)) - 1;
constexpr const char* kOutOfRangeText = "Error ID is out of range";

constexpr RSXModInfo kNoCard{kRsxNone, kRsxNone, kRsxNone, 0, kRsxInitNot, 0, {}};

}  // namespace

int16_t rsx_fail(int16_t code) {
  rsx_lib.rsx_err = code;
  return code;
}

RsxLibrary rsx_lib;

// This only overwrites the state and closes no card; closing them is the work of rsx_cleanup.
void rsx_library_reset() {
  rsx_lib = RsxLibrary{};
  rsx_lib.rsx_mod.fill(kNoCard);
  rsx_lib.orig_rsx_mod.fill(kNoCard);
  rsx_lib.RSXcardNum.fill(-1);
  rsx_hardware_reset();
}

// The range is checked first because the number then indexes the module arrays. With need_active
// false, a module that failed to initialise can still be asked for its status.
int16_t rsx_check_module(int16_t mod_no, bool need_active) {
  if (mod_no < 0 || mod_no >= kRsxModules) return rsx_fail(kRsxErrModNo);
  if (need_active && rsx_lib.rsx[mod_no].active == 0) return rsx_fail(kRsxErrNotActive);
  return 0;
}

// The result is the active flag or a negative error code, so a plain test for non-zero would take
// a bad module number for an active module.
int16_t RSX_test_if_active(int16_t mod_no) {
  if (const int16_t rc = rsx_check_module(mod_no, false); rc != 0) return rc;
  return rsx_lib.rsx[mod_no].active;
}

int16_t RSX_get_init_status(int16_t mod_no, int16_t* init_status) {
  if (const int16_t rc = rsx_check_module(mod_no, false); rc != 0) return rc;
  if (init_status != nullptr) *init_status = rsx_lib.rsx_mod[mod_no].init;
  return 0;
}

int16_t RSX_get_module_info(int16_t mod_no, RSXModInfo* info) {
  if (const int16_t rc = rsx_check_module(mod_no, false); rc != 0) return rc;
  if (info == nullptr) return rsx_fail(kRsxErrParValue);
  *info = rsx_lib.rsx_mod[mod_no];
  return 0;
}

int16_t RSX_LV_get_module_info(int16_t mod_no, RSX_LV_ModInfo* info) {
  if (const int16_t rc = rsx_check_module(mod_no, false); rc != 0) return rc;
  if (info == nullptr) return rsx_fail(kRsxErrParValue);
  const RSXModInfo& m = rsx_lib.rsx_mod[mod_no];
  info->module_type = m.module_type;
  info->bus_number = m.bus_number;
  info->slot_number = m.slot_number;
  info->in_use = m.in_use;
  info->init = m.init;
  info->base_adr = m.base_adr;
  // the stored text ends at its last byte at the latest
  char serial[sizeof m.serial_no + 1] = {};
  std::memcpy(serial, m.serial_no, sizeof m.serial_no);
  return static_cast<int16_t>(qd::CopyCStringToLVString(info->serial_no, serial));
}

int16_t RSX_get_mode() { return rsx_lib.rsx_hardware; }

int16_t RSX_get_error_string(int16_t error_id, char* dest, int16_t max_length) {
  // The sign is dropped, so 5 and -5 give the same text. Working in int gives -32768 a positive
  // counterpart, which is then out of range.
  const int index = std::abs(static_cast<int>(error_id));
  const bool known = index <= kLastErrorIndex;
  const char* text = known ? kErrorTexts[index] : kOutOfRangeText;
  if (dest != nullptr && max_length > 0) {
    // One byte is kept for the terminator: with max_length 5, "no error" is cut to "no e".
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(max_length - 1));
    std::memcpy(dest, text, n);
    dest[n] = '\0';
  }
  return known ? 0 : kRsxErrIdOutOfRange;
}

}  // namespace tpxm
