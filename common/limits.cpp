// Value clamps, range checks and rounding rules.
#include "common/limits.h"

#include <cmath>
#include <limits>

namespace qd {
namespace {

// One shape for every clamp: with ordered bounds max(value, low) then min(., high), else the
// same with the bounds swapped. Comparisons are written so that a NaN value never wins and
// comes out as the smaller bound.
template <typename T>
T clamp_either(T value, T low, T high) {
  if (high < low) {
    const T t = value > high ? value : high;
    return t < low ? t : low;
  }
  const T t = value > low ? value : low;
  return t < high ? t : high;
}

template <typename T>
T check_range(T value, T min, T max, T def) {
  return (min <= value && value <= max) ? value : def;
}

// Integer part plus one step away from zero when the fractional part passes the threshold.
double round_away_past(double x, double threshold, bool inclusive) {
  if (std::isnan(x)) return x;
  double ip = 0;
  const double f = std::modf(x, &ip);
  const double af = std::fabs(f);
  const bool stays = inclusive ? af <= threshold : af < threshold;
  if (stays) return ip;
  if (ip > 0) return ip + 1;
  if (ip < 0) return ip - 1;
  return f > 0 ? 1.0 : -1.0;
}

// A double as a T: NaN gives 0, values beyond T's range its nearest end, the rest truncated
// toward zero. A plain cast of such values is undefined.
template <typename T>
T saturate(double x) {
  static_assert(std::numeric_limits<T>::is_signed);
  if (std::isnan(x)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());  // -2^(bits-1), exact
  if (x <= lo) return std::numeric_limits<T>::min();
  if (x >= -lo) return std::numeric_limits<T>::max();
  return static_cast<T>(x);
}

}  // namespace

int32_t lim(int32_t v, int32_t lo, int32_t hi) { return clamp_either(v, lo, hi); }
int32_t liml(int32_t v, int32_t lo, int32_t hi) { return clamp_either(v, lo, hi); }
uint32_t limlu(uint32_t v, uint32_t lo, uint32_t hi) { return clamp_either(v, lo, hi); }
int64_t liml64(int64_t v, int64_t lo, int64_t hi) { return clamp_either(v, lo, hi); }
uint64_t liml64u(uint64_t v, uint64_t lo, uint64_t hi) { return clamp_either(v, lo, hi); }
float limf(float v, float lo, float hi) { return clamp_either(v, lo, hi); }
double limd(double v, double lo, double hi) { return clamp_either(v, lo, hi); }

double check_val_d(double v, double mn, double mx, double d) { return check_range(v, mn, mx, d); }
float check_val_f(float v, float mn, float mx, float d) { return check_range(v, mn, mx, d); }
int32_t check_val_l(int32_t v, int32_t mn, int32_t mx, int32_t d) { return check_range(v, mn, mx, d); }
uint32_t check_val_lu(uint32_t v, uint32_t mn, uint32_t mx, uint32_t d) {
  return check_range(v, mn, mx, d);
}
int32_t check_val_i(int32_t v, int32_t mn, int32_t mx, int32_t d) { return check_range(v, mn, mx, d); }

double round_dwn(double x) { return round_away_past(x, 0.99, false); }

int32_t get_int(double x) { return saturate<int32_t>(round_away_past(x, 0.98, false)); }

double round(double x) { return round_away_past(x, 0.5, true); }

// Negative arguments (base-10 logarithms of display scales) take the nearest integer too: the
// floor/ceiling rule written for positive values would give the farther one there.
double round_fraction(double x) {
  const double fl = std::floor(x);
  if (fl == x) return x;
  return (x - fl) <= 0.5 ? fl : fl + 1.0;
}

double RoundFraction(double x, int32_t n) {
  const long double p = static_cast<long double>(x) * n;
  if (std::isnan(p)) return 0;
  if (p > 1e9L) return x;
  // exact halves away from zero, the rule kept everywhere here; products below the 32-bit
  // range stop at its end
  const int32_t k = saturate<int32_t>(std::round(static_cast<double>(p)));
  return static_cast<double>(k) / n;
}

int64_t RoundRealToNearest64Integer(double x) {
  if (std::isnan(x)) return 0;
  double ip = 0;
  const double f = std::modf(x, &ip);
  const auto whole = saturate<int64_t>(ip);
  const auto step = static_cast<int64_t>(std::lround(f));
  // at the ends of the range the step must not carry past them
  if ((step > 0 && whole == std::numeric_limits<int64_t>::max()) ||
      (step < 0 && whole == std::numeric_limits<int64_t>::min()))
    return whole;
  return whole + step;
}

double UI64_2dbl(uint64_t v) { return static_cast<double>(v); }
double I64_2dbl(int64_t v) { return static_cast<double>(v); }

}  // namespace qd
