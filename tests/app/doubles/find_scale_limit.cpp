// Double of the display scale limit: ten logarithmic steps per decade, rounded up to one
// significant digit.
#include <cmath>

#include "app/conversion/photon_decoders.h"

namespace tpxm {

double find_scale_limit(double x) {
  if (!(x > 0.0) || !std::isfinite(x)) return 0.0;
  const double step = std::pow(10.0, std::ceil(10.0 * std::log10(x) - 1e-9) / 10.0);
  const double unit = std::pow(10.0, std::floor(std::log10(step)));
  return std::ceil(step / unit - 1e-9) * unit;
}

}  // namespace tpxm
