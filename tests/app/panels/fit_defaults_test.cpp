// The FCS model's start values and the fit section of the histogram parameters panel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "app/panels/fit_defaults.h"
#include "tests/app/panels/histpara_fixture.h"

namespace panels_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

using FitDefaults = HistparaTest;

TEST(FitParDefaults, WritesTheSevenStartValuesAndNothingElse) {
  std::array<double, 9> par;
  // The array is two longer than the seven values written, and -7.0 is not a start value, so a
  // write past index 6 would show in the last two elements.
  par.fill(-7.0);
  defaultFITpar(par.data());
  EXPECT_EQ(par, (std::array<double, 9>{60.0, 1.0, 0.3, 100.0, 60.0, 200.0, 2.5, -7.0, -7.0}));
  defaultFITpar(nullptr);  // ignored
}

TEST_F(FitDefaults, DefaultFlagWordShowsTripletTimeFractionAndStructureFixed) {
  ASSERT_EQ(open_hist(184, 11), 0);
  const int p = histpar_panel;
  defaultFITpar(FITset.par);
  // Bit i of the mask fixes parameter i: 0x4C is 4 + 8 + 64, so bits 2, 3 and 6 are set, which
  // gives the 1s at those places in the expected array.
  FITset.fix_mask = 0x4C;
  FITset.fit_on = 1;
  FITset.fit_range = 2.5;
  init_fit_controls(p);
  const std::array fixed = {HISTPARA_FIX0, HISTPARA_FIX1, HISTPARA_FIX2, HISTPARA_FIX3,
                            HISTPARA_FIX4, HISTPARA_FIX5, HISTPARA_FIX6};
  const std::array expect = {0, 0, 1, 1, 0, 0, 1};
  for (size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(hval(p, fixed[i]), expect[i]) << i;
  EXPECT_EQ(hval(p, HISTPARA_FIT), 1);
  EXPECT_EQ(hval(p, HISTPARA_FITPAR0), 60.0);
  EXPECT_EQ(hval(p, HISTPARA_FITPAR6), 2.5);
  EXPECT_DOUBLE_EQ(hval(p, HISTPARA_FITPAR1), 1.0);
  EXPECT_DOUBLE_EQ(hval(p, HISTPARA_FIT_RANGE), 2.5);
}

TEST_F(FitDefaults, ConversionPanelShowsTheApplicationAttributesCopy) {
  open(184, 11);
  conv_panel = ui::new_panel(0, "conversion", 0, 0, 400, 600);
  ASSERT_EQ(InitHistParaCallback(conv_panel, 3, ui::kEventCommit, nullptr, 0, 0), 0);
  const int p = conv_histpar_panel;
  defaultFITpar(FITset.par);
  // FITset has all seven fix bits set and the copy only bit 0, so FIX2 reading 0 proves that the
  // refill took the copy; FITset would give 1.
  FITset.fix_mask = 0x7F;
  AppAttr.conv_fit = FitSettings{};
  AppAttr.conv_fit.fix_mask = 0x01;
  AppAttr.conv_fit.par[4] = 33.0;
  AppAttr.conv_fit.fit_range = 4.0;
  AppAttr.conv_fit.fit_on = 1;
  AppAttr.conv_hist_flags = 2 << 8;  // FCS on: the fit section is not dimmed
  // Taken after the last deliberate change to FITset, so both byte comparisons catch a write to
  // it, first by the refill and then by the button.
  const FitSettings before = FITset;
  init_histpara_panel(p);
  EXPECT_EQ(hval(p, HISTPARA_FIX0), 1);
  EXPECT_EQ(hval(p, HISTPARA_FIX2), 0);
  EXPECT_EQ(hval(p, HISTPARA_FITPAR4), 33.0);
  EXPECT_DOUBLE_EQ(hval(p, HISTPARA_FIT_RANGE), 4.0);
  EXPECT_EQ(std::memcmp(&before, &FITset, sizeof before), 0);
  // The Default button resets the copy only.
  ASSERT_EQ(ui::operate_commit(p, HISTPARA_FIT_DEFAULT), 0);
  // 76 is 0x4C, the mask of the test above. The copy held 0x01, 4.0 and 33.0 before the press, so
  // none of these three checks passes unless the button changed it.
  EXPECT_EQ(AppAttr.conv_fit.fix_mask, 76);
  EXPECT_EQ(AppAttr.conv_fit.fit_range, 1.0);
  EXPECT_EQ(AppAttr.conv_fit.par[4], 60.0);
  EXPECT_EQ(std::memcmp(&before, &FITset, sizeof before), 0);
}

}  // namespace
}  // namespace panels_test
