/*
 * Checks the defaults of the fit settings and the byte layout of their record by copying it to raw
 * bytes, as a changed offset would alter the stored form.
 */
#include "app/measure/fit_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tpxm::FitSettings;

TEST(FitSettings, DefaultsSetSwitchesMaskRangeAndParametersOnly) {
  FitSettings s;
  // A pattern no default produces, so bytes the call leaves alone can be told from bytes it sets.
  std::memset(&s, 0x5a, sizeof s);
  tpxm::default_FITset(&s);
  EXPECT_EQ(s.fit_on, 0);
  EXPECT_EQ(s.trace_mask, 0);
  EXPECT_EQ(s.fix_mask, 76);
  EXPECT_EQ(s.fit_range, 1.0);
  const double want[7] = {60.0, 1.0, 0.3, 100.0, 60.0, 200.0, 2.5};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(s.par[i], want[i]) << i;
  // the chi-square slot and the further fields keep what was there
  uint8_t rest[8 + 12];
  // Seven doubles from offset 16 end at 72; these 20 bytes reach the record's end at 92.
  std::memcpy(rest, &s.par[7], sizeof rest);
  for (const uint8_t b : rest) EXPECT_EQ(b, 0x5a);
  tpxm::default_FITset(nullptr);
}

TEST(FitSettings, RecordHasTheSetupLayout) {
  FitSettings s{};
  s.fix_mask = 0x1234;
  s.fit_range = 2.0;
  s.par[0] = 3.0;
  uint8_t bytes[92];
  static_assert(sizeof s == sizeof bytes);
  std::memcpy(bytes, &s, sizeof bytes);
  EXPECT_EQ(bytes[6], 0x34);
  EXPECT_EQ(bytes[7], 0x12);
  double v = 0;
  std::memcpy(&v, bytes + 8, 8);
  EXPECT_EQ(v, 2.0);
  std::memcpy(&v, bytes + 16, 8);
  EXPECT_EQ(v, 3.0);
}

}  // namespace
