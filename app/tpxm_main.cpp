// The acquisition program. Until the module library runs a simulated measurement, it shows the
// time base and the shared rounding rules that the rest of the system is built on.
#include <cstdio>

#include "common/limits.h"
#include "platform/clock/clock.h"

int main() {
  const plat::clock::Date d = plat::clock::today();
  std::printf("tpxm_32r64 (simulation)\n");
  std::printf("date %04d-%02d-%02d, clock %.3f s\n", d.year, d.month, d.day, plat::clock::now());
  std::printf("lim(12, 10, 0) = %d, round(2.5) = %.1f, RoundFraction(0.123456, 1000) = %.3f\n",
              qd::lim(12, 10, 0), qd::round(2.5), qd::RoundFraction(0.123456, 1000));
  return 0;
}
