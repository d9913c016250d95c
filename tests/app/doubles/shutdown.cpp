// Double of the program's shutdown: counts its calls and says so on standard error, so that a
// death test sees it ran before the process ended; returns 0.
#include <cstdio>

#include "app/shell/startup.h"
#include "tests/app/support/report_files.h"

namespace tpxm {

int16_t shutdown() {
  ++tpxm_test::shutdown_calls;
  std::fputs("shutdown double ran\n", stderr);
  std::fflush(stderr);
  return 0;
}

}  // namespace tpxm
