// Stand-in: the 2D display's axis module holds the real round_up (the integer part, plus one
// when the fraction exceeds 0.01).
#include <cmath>

#include "app/datadisplay/round_up.h"

namespace tpxm {

double round_up(double x) {
  const double i = std::trunc(x);
  const double f = x - i;
  return std::fabs(f) > 0.01 && (i > 0.0 || (i == 0.0 && f > 0.0)) ? i + 1.0 : i;
}

}  // namespace tpxm
