// FPGA bit files: the file checks before anything reaches the configuration port, which here is
// an absent card on the simulated bus (it reads all-ones). The fake clock steps on every reading
// so the port's timeouts pass at once.
#include <cstdint>

#include "common/fpga_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::clock::FakeClock clock(0.0, 0.01);
  const qd_fuzz::Run run;
  qd_fuzz::InputFile in(data, size);
  if (!in.ok()) return 0;
  qd::Xconfigure_from_file(0x300, in.path(), 0);
  return 0;
}
