// Double of the firmware update's starter: records the call and the sleep policy in force,
// returns scripted results.
#include "app/shell/firmware_services.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/firmware_doubles.h"

namespace tpxm_test {
std::vector<FirmwareCall> firmware_calls;
std::deque<int> firmware_results;

void reset_firmware_doubles() {
  firmware_calls.clear();
  firmware_results.clear();
  ask_if_abort_answers.clear();
  ask_if_abort_calls = 0;
}
}  // namespace tpxm_test

namespace tpxm {

int update_firmware(int16_t mod_no, const char* file) {
  tpxm_test::firmware_calls.push_back(
      {mod_no, file == nullptr ? "" : file, plat::ui::get_sleep_policy()});
  if (tpxm_test::firmware_results.empty()) return 0;
  const int r = tpxm_test::firmware_results.front();
  tpxm_test::firmware_results.pop_front();
  return r;
}

}  // namespace tpxm
