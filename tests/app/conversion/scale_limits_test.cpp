// Scale limits: the steps within a decade, their bounds, values that have no limit, and the
// FIDA window's count axis as the setup stores it.
#include "app/conversion/scale_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "app/analysis/histogram_par.h"
#include "tests/app/support/fresh_program.h"

namespace {

using namespace tpxm;

TEST(ScaleLimits, FindScaleLimitTable) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double x, want;
  } kCases[] = {
      {1, 1},          {1.1, 2},       {1.99526, 2},   {1.9953, 3},   {2, 3},
      {2.5, 3},        {2.51188, 3},   {2.5119, 4},    {3, 4},        {3.98107, 4},
      {3.9811, 6},     {4, 6},         {5.01187, 6},   {5.0119, 7},   {5.5, 7},
      {6.30957, 7},    {6.3096, 8},    {7, 8},         {7.94328, 8},  {7.9433, 10},
      {8, 10},         {10, 10},       {10.5, 20},     {100, 100},    {0.5, 0.6},
      {0.035, 0.04},   {399, 600},     {65535, 80000}, {0, 0},        {-1, 0},
      {kInf, 0},       {-kInf, 0},     {std::nan(""), 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_DOUBLE_EQ(find_scale_limit(c.x), c.want);
  }
}

// The X maximum is the f64 at byte 108 of the FIDA block, as the setup stores it.
TEST(ScaleLimits, FidaCountAxisFromTheLargestPointCount) {
  tpxm_test::FreshProgram fresh;
  const struct {
    double max_pts, want;
  } kCases[] = {{0, 100}, {37, 100}, {150, 200}, {1000, 1000}, {2600.7, 4000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.max_pts);
    conv_fida_max_pts = c.max_pts;
    set_conv_fida_xlimit();
    double x_max = 0;
    std::memcpy(&x_max, reinterpret_cast<const uint8_t*>(&HSTpar[kHstFida]) + 108, sizeof x_max);
    EXPECT_DOUBLE_EQ(x_max, c.want);
  }
}

}  // namespace
