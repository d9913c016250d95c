// Value clamps, range checks with a default, and the shared rounding and conversion rules.
#pragma once

#include <cstdint>

namespace qd {

// Clamps: the value forced into the closed range between the two bounds, which may be given in
// either order (the median of the three arguments). A NaN value gives the smaller bound.
int32_t lim(int32_t value, int32_t low, int32_t high);
int32_t liml(int32_t value, int32_t low, int32_t high);
uint32_t limlu(uint32_t value, uint32_t low, uint32_t high);
int64_t liml64(int64_t value, int64_t low, int64_t high);
uint64_t liml64u(uint64_t value, uint64_t low, uint64_t high);
float limf(float value, float low, float high);
double limd(double value, double low, double high);

// Range checks: the value when min <= value <= max, else the default. The bounds are not
// reordered; a NaN value gives the default.
double check_val_d(double value, double min, double max, double def);
float check_val_f(float value, float min, float max, float def);
int32_t check_val_l(int32_t value, int32_t min, int32_t max, int32_t def);
uint32_t check_val_lu(uint32_t value, uint32_t min, uint32_t max, uint32_t def);
int32_t check_val_i(int32_t value, int32_t min, int32_t max, int32_t def);

// Truncation toward zero, except that a fractional part of magnitude 0.99 or more goes to the
// next integer away from zero.
double round_dwn(double x);
// As round_dwn with the threshold 0.98, converted to 32 bits by truncation; values beyond the
// 32-bit range give its nearest end, NaN gives 0.
int32_t get_int(double x);
// A fractional part of magnitude above 0.5 goes away from zero; halves go toward zero.
double round(double x);
// The nearest integer; exact halves go down (2.5 gives 2, -2.5 gives -3).
double round_fraction(double x);
// x rounded to a multiple of 1/n (n > 0); x unchanged when x*n is above 1e9; a product below
// the 32-bit range is taken as its end; NaN gives 0.
double RoundFraction(double x, int32_t n);
// Integer part (toward zero) plus the fractional part rounded to the nearest integer; an exact
// half goes away from zero. Values beyond the 64-bit range give its nearest end, NaN gives 0.
int64_t RoundRealToNearest64Integer(double x);
// The nearest double of a 64-bit value.
double UI64_2dbl(uint64_t v);
double I64_2dbl(int64_t v);

}  // namespace qd
