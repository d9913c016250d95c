// Error texts of the step-motor controller library.
#include "mtr/mtr_errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace mtr {
namespace {

// Turns error ids into text for callers. The negated id indexes a fixed table, and an id outside
// it falls back to the unknown text. For the configuration-value error, get_error_string also
// appends a detail that was stored beforehand in a string shared by all callers.
constexpr std::string_view kUnknownError = "Unknown MTR error";

// Indexed by the negated id; ids without a meaning of their own keep the unknown text.
constexpr std::array<std::string_view, 25> kTexts{{
    "No error",
    "Can't open MTR configuration file",
    "Not a valid MTR configuration file",
    "Wrong or missing value in MTR configuration file",
    "Can't read MTR configuration file",
    "MTR library not initialized",
    "Wrong MTR module id - no MTR controller found",
    "Wrong motor number",
    "Invalid argument",
    "Motor position unknown - calibrate or step to a limit switch first",
    "Position outside the device range",
    "No limit switch fitted on this side",
    "Motor does not stand on this limit switch",
    "Motor is switched off",
    "Can't execute while stepping is in progress",
    "Wrong MTR mode",
    "Wrong MTR module number",
    kUnknownError,
    kUnknownError,
    kUnknownError,
    "Motor not in use",
    "Cannot initialize - MTR module already in use",
    kUnknownError,
    kUnknownError,
    "Wrong MTR EEPROM checksum",
}};
// These tie table slots to ids, for example -14 to index 14, so an entry inserted or dropped ahead
// of them breaks the build instead of shifting the texts.
static_assert(kTexts[-kErrStepping] == "Can't execute while stepping is in progress");
static_assert(kTexts[-kErrInUse] == "Cannot initialize - MTR module already in use");
static_assert(kTexts[-kErrEepChecksum] == "Wrong MTR EEPROM checksum");
static_assert(kTexts[-kErrMotorNotUsed] == "Motor not in use");

std::string g_config_detail;

}  // namespace

std::string_view error_text(int16_t error) {
  const int n = -static_cast<int>(error);  // widened: -32768 negated does not fit 16 bits
  // A positive id fails the lower bound: 5 gives n = -5 and so the unknown text.
  return (n >= 0 && n < static_cast<int>(kTexts.size())) ? kTexts[n] : kUnknownError;
}

void set_config_error_detail(std::string_view detail) { g_config_detail = detail; }

int16_t get_error_string(int16_t error, char* dest, int16_t max_length) {
  if (dest == nullptr || max_length <= 0) return kErrArgument;
  std::string text(error_text(error));
  if (error == kErrConfigValue && !g_config_detail.empty()) text += ": " + g_config_detail;
  // max_length is at least 1 here, so the cast cannot wrap. With max_length 10, up to 9 bytes are
  // copied; a longer text is cut and the call still returns kOk.
  const size_t n = std::min(text.size(), static_cast<size_t>(max_length - 1));
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
  return kOk;
}

}  // namespace mtr
