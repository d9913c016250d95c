// Scale limits of value axes.
#include "app/conversion/scale_limits.h"

#include <cmath>

#include "app/analysis/histogram_par.h"

namespace tpxm {

double conv_fida_max_pts = 0.0;

double find_scale_limit(double x) {
  // The loop below would not end for an infinite or undefined value.
  if (!(x > 0.0) || !std::isfinite(x)) return 0.0;
  const double e = std::ceil(10.0 * std::log10(x)) / 10.0;  // raised to the next tenth of a decade
  const double a = std::pow(10.0, e);
  const double p = std::pow(10.0, std::trunc(e));
  double m = a / p;
  int n = 0;
  while (m < 1.0) {  // once, for a negative exponent that is not whole
    m *= 10.0;
    ++n;
  }
  m = std::ceil(m);
  for (; n > 0; --n) m /= 10.0;
  return m * p;
}

void set_conv_fida_xlimit() {
  const double n = conv_fida_max_pts < 100.0 ? 100.0 : std::trunc(conv_fida_max_pts);
  HSTpar[kHstFida].disp.x_last.set_value(find_scale_limit(n));
}

void scale_limits_reset() { conv_fida_max_pts = 0.0; }

}  // namespace tpxm
