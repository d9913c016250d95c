// Error ids of the module library and their texts.
#include "tpxlib/tpx_errors.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fpga_config.h"

#include <algorithm>

namespace tpx {
namespace {

constexpr std::array<std::string_view, 50> kErrorTexts = {
    "no error",
    "can't open file",
    "not valid configuration file",
    "memory allocation error",
    "file read error (string or binary)",
    "wrong module id read from TPX",
    "wrong EEPROM checksum",
    "error during reading EEPROM",
    "error during writing to EEPROM",
    "write access to EEPROM denied",
    "unknown TPX parameter id",
    "wrong TPX parameter value",
    "TPX hardware test error",
    "wrong value of 1st function parameter",
    "wrong value of 2nd function parameter",
    "wrong value of 3rd function parameter",
    "wrong value of 4th function parameter",
    "wrong value of 5th function parameter",
    "wrong value of 6th function parameter",
    "wrong value of 7th function parameter",
    "cannot arm TPX module",
    "cannot stop TPX module",
    "invalid contents of repeat timer",
    "sequencer does not exist on the module",
    "cannot execute function when sequencer is running",
    "timeout during filling TPX memory",
    "function not available for the module or current mode",
    "Error in WinDriver",
    "TPX is not yet initialized or unknown module type",
    "Error ID is out of range",
    "Rates values not ready yet",
    "No active modules - nothing was initialized",
    "Module number out of range",
    "Can't execute function - module not active",
    "Cannot initialize - TPX module already in use",
    "Incorrect WinDriver version",
    "DMA Transfer Error",
    "",
    "can't write string to the file",
    "cannot open more than 8 streams of photon files",
    "Xilinx chip not configured - reduced TPX functionality",
    "Cannot find detector's Xilinx file",
    "Incorrect firmware version of EVT module",
    "",
    "",
    "",
    "wrong EEPROM checksum on DITH board",
    "error during reading EEPROM on DITH board",
    "error during writing to EEPROM on DITH board",
    "EVT RAM used by FW - cannot be accessed by SW",
};
static_assert(kErrorTexts[29] == "Error ID is out of range" && kErrorTexts[49].size() > 0);

// Ids -100 .. -111 belong to the FPGA configuration: -111 is its out-of-range text.
constexpr int kFpgaLastId = 111;

struct ErrorTexts {
  std::string driver_msg;      // driver text of the last failed bridge open
  std::string dma_error_text;  // driver text of the last DMA failure
} g_texts;

// Copies at most max_length - 1 bytes of `text` and a terminator; a cut never leaves a part
// of a UTF-8 sequence at the end.
void copy_text(std::string_view text, char* dest, int max_length) {
  if (dest == nullptr || max_length <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(max_length - 1));
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(dest, text.data(), n);
  dest[n] = '\0';
}

// The FPGA configuration's text of id n (n > 100) and its result.
int16_t fpga_error_string(int n, char* dest, int max_length) {
  // the last entry is itself the out-of-range text, so its id answers like any id beyond it
  const bool in_table = n >= 100 && n < kFpgaLastId;
  copy_text(qd::Xerror_text(in_table ? n : kFpgaLastId), dest, max_length);
  return in_table ? 0 : -kFpgaLastId;
}

}  // namespace

std::string_view error_table_text(int n) {
  return (n >= 0 && n < static_cast<int>(kErrorTexts.size())) ? kErrorTexts[n] : "";
}

void set_driver_msg(std::string_view text) { g_texts.driver_msg = text; }
void set_dma_error_text(std::string_view text) { g_texts.dma_error_text = text; }

int16_t get_error_string(int16_t error_id, char* dest, int16_t max_length) {
  // widened first: the negation of -32768 does not fit 16 bits
  int n = std::abs(static_cast<int>(error_id));
  int16_t result = 0;
  if (n > 100) return fpga_error_string(n, dest, max_length);
  if (n >= 50) {
    n = 29;
    result = 29;
  }
  std::string text(kErrorTexts[n]);
  if (n == 36 && !g_texts.dma_error_text.empty()) text += g_texts.dma_error_text;
  if (n == 27 && !g_texts.driver_msg.empty()) text = "WinDriver : " + g_texts.driver_msg;
  copy_text(text, dest, max_length);
  return result;
}

}  // namespace tpx
