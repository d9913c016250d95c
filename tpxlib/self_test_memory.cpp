// The parts of the self-test that fill and read the histogram memory. They need the memory
// configuration, fill and transfer functions, which this build does not have: each fails with
// a message that says so.
#include "tpxlib/self_test.h"

namespace tpx {
namespace {
int16_t not_available(const char* what) {
  message = std::string("\n  ") + what + " not available in this build\n";
  return 1;
}
}  // namespace

int16_t memtest(int16_t) { return not_available("Memory test"); }
int16_t speedtest(int16_t) { return not_available("Speed test"); }
int16_t evt_transfer_test(int16_t) { return not_available("EVT transfer test"); }
void init_evt_test(int16_t) {}

}  // namespace tpx
