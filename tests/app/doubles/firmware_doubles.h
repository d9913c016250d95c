// Scripts of the firmware-service doubles (AskIfAbort, update_firmware, get_fpga_version_text).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tpxm_test {

// AskIfAbort: with user_abort at 1 the next answer is taken (true: "Yes", abort); without an
// answer left it says "No". Every call is counted.
extern std::deque<bool> ask_if_abort_answers;
extern int ask_if_abort_calls;

// update_firmware: each call is recorded; it returns the next scripted result (0 when none).
struct FirmwareCall {
  int16_t mod_no;
  std::string file;     // "" for the default file
  int sleep_policy;     // the process sleep policy during the call
};
extern std::vector<FirmwareCall> firmware_calls;
extern std::deque<int> firmware_results;

// get_fpga_version_text: "- V<version in hex>".
void reset_firmware_doubles();

}  // namespace tpxm_test
