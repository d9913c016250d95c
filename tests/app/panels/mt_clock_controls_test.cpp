// The macro-time clock selectors: the period each choice gives, the mirroring between the
// special and the histogram parameters panel, and the MCS-TA and MCS-image bin widths that
// follow the clock.
#include "app/panels/mt_clock_controls.h"

#include <gtest/gtest.h>

#include <string>

#include "app/display/graph_windows.h"
#include "tests/app/panels/special_params_fixture.h"
#include "tests/app/support/display_effects.h"

namespace panels_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

class MtClock : public SpecialParamsTest {
 protected:
  void TearDown() override {
    grdata[kMainGraph].open = 0;
    SpecialParamsTest::TearDown();
  }
  // Both panels open for a simulated module of `type` in FIFO mode `mode` (11 or 13), the
  // module's SYNC at `sync` Hz in hardware mode.
  void open_both(int16_t type, int mode, int16_t sync_div, float sync = 80e6f) {
    MCSTA_possible = 1;
    sync_div_val[0] = sync_div;
    ASSERT_EQ(open_hist(type, mode), 0);
    ASSERT_EQ(press_special(), 0);
    hardware = 1;
    rates[0].sync_rate = sync;
    tpxm_test::reset_display_calls();
  }
  // The operator's choice `v` in a selector, as its callback gets it (hidden ones too).
  static void choose(int panel, int ctrl, int v) {
    ASSERT_EQ(ui::set_ctrl_val(panel, ctrl, v), 0) << "control " << ctrl;
    EXPECT_EQ(MTCtrlCallback(panel, ctrl, ui::kEventCommit, nullptr, 0, 0), 0);
  }
  static void set_bins(int panel, int count_ctrl, int exp_ctrl, int n, int k) {
    ASSERT_EQ(ui::set_ctrl_val(panel, count_ctrl, n), 0);
    ASSERT_EQ(ui::set_ctrl_val(panel, exp_ctrl, k), 0);
  }
};

TEST_F(MtClock, PeriodFromTheSyncRateOrTheInternalClock) {
  const struct {
    const char* name;
    int16_t type;
    int16_t sync_div;
    int syn_fd;
    float sync;  // 0: the module shows no SYNC
    int clk;
    double period;
  } kCases[] = {
      {"sync", 164, 0, 2, 80e6f, 1, 12.5e-9},
      {"sync_half", 164, 0, 2, 80e6f, 2, 25e-9},
      {"sync_quarter", 164, 0, 2, 80e6f, 3, 50e-9},
      {"divider_184", 184, 1, 4, 80e6f, 1, 50e-9},
      {"divider_184_half", 184, 1, 4, 80e6f, 2, 100e-9},
      {"divider_184_quarter", 184, 1, 4, 80e6f, 3, 200e-9},
      {"internal", 164, 0, 2, 80e6f, 0, 50e-9},
      {"internal_116", 116, 0, 2, 80e6f, 0, 25e-9},
      {"no_sync", 164, 0, 2, 0.0f, 2, 50e-9},
      {"no_sync_fifo_image_module", 184, 1, 4, 0.0f, 3, 25e-9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    // No earlier period to fall back on: the MCS-image settings were never checked.
    MIMGpar.bin_clocks = 0;
    open_both(c.type, 11, c.sync_div, c.sync);
    set_sp(SP_SYN_FD, c.syn_fd);
    // The simulated TPX-184 keeps selectors 0 and 1 only; these rows take a module that
    // accepts every selector.
    const SetterCase kept =
        c.type == 184 ? set_setter_case(SP_MTCLK, [](SetterCall& call) {
          sp_store(call, SP_MTCLK, call.value);
        })
                      : nullptr;
    if (c.sync == 0.0f) {
      // A module slot without a module: its rates cannot be read.
      act_mod = 1;
      sync_div_val[1] = c.sync_div;
    }
    const int ring = c.sync_div != 0 ? HISTPARA_MTCLK1 : HISTPARA_MTCLK2;
    set_bins(histpar_panel, HISTPARA_COUNT, HISTPARA_EXP, 1, 0);
    choose(histpar_panel, ring, c.clk);
    if (c.type == 184) (void)set_setter_case(SP_MTCLK, kept);
    act_mod = 0;
    EXPECT_EQ(stored(SP_MTCLK), c.clk);
    EXPECT_NEAR(hval(histpar_panel, HISTPARA_BIN_WIDTH), c.period, c.period * 1e-6);
    EXPECT_NEAR(HSTpar[kHstMcsta].time_par, 1000.0 * c.period, 1000.0 * c.period * 1e-6);
  }
}

// 10 clocks of 25 ns, 4^2 bins: 250 ns wide, 4 us long, stored as 0.00025 ms.
TEST_F(MtClock, BinWidthAndTimeRangeFollowTheClock) {
  const struct {
    const char* name;
    int no_diff, data;
    bool same_before;
    bool slides, cleared;
    int redisplay;
  } kCases[] = {
      {"changed", 0, 1, false, true, true, 64},
      {"changed_without_data", 0, 0, false, true, true, 0},
      {"without_difference_lists", 1, 1, false, true, false, 0},
      {"unchanged", 0, 1, true, false, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    open_both(164, 11, 0);
    set_bins(histpar_panel, HISTPARA_COUNT, HISTPARA_EXP, 10, 2);
    no_diff_lists_files = static_cast<int16_t>(c.no_diff);
    measure_data_available = static_cast<int16_t>(c.data);
    // the period as the clock computes it: 80 MHz halved
    const float stored_width = 1000.0f * (10.0f * (1.0f / 40e6f));
    HSTpar[kHstMcsta].time_par = c.same_before ? stored_width : 1.0f;
    const uint16_t count_before = HSTpar[kHstMcsta].mode_ext;
    redisplay = 0;
    MT_clock_from_file = 1;
    tpxm_test::watch_plots();
    tpxm_test::watch_x_slide(6);
    choose(histpar_panel, HISTPARA_MTCLK2, 2);
    EXPECT_EQ(MT_clock_from_file, 0);
    EXPECT_NEAR(hval(histpar_panel, HISTPARA_BIN_WIDTH), 250e-9, 250e-9 * 1e-6);
    EXPECT_NEAR(hval(histpar_panel, HISTPARA_TIME_RANGE), 4e-6, 4e-6 * 1e-6);
    EXPECT_EQ(HSTpar[kHstMcsta].time_par, stored_width);
    EXPECT_FLOAT_EQ(stored_width, 0.00025f);
    EXPECT_EQ(tpxm_test::x_slide_updated(6), c.slides);
    EXPECT_EQ(tpxm_test::kind_invalidated(6), c.cleared);
    EXPECT_EQ(redisplay, c.redisplay);
    // The count is not stored: only the width follows the clock.
    EXPECT_EQ(HSTpar[kHstMcsta].mode_ext, count_before);
  }
}

TEST_F(MtClock, ChoiceIsMirroredOnTheOtherPanel) {
  const struct {
    const char* name;
    int mode;
    int from;  // 0 special panel, 1 standard layout, 2 image layout
    int from_ctrl;
    int to;
    int to_ctrl;
  } kCases[] = {
      {"special_plain", 11, 0, SPECPARA_MTCLK, 1, HISTPARA_MTCLK2},
      {"special_divider", 11, 0, SPECPARA_MTCLK_DIV, 1, HISTPARA_MTCLK1},
      {"standard_plain", 11, 1, HISTPARA_MTCLK2, 0, SPECPARA_MTCLK},
      {"standard_divider", 11, 1, HISTPARA_MTCLK1, 0, SPECPARA_MTCLK_DIV},
      {"special_plain_image", 13, 0, SPECPARA_MTCLK, 2, HISTIMG_MTCLK2},
      {"special_divider_image", 13, 0, SPECPARA_MTCLK_DIV, 2, HISTIMG_MTCLK1},
      {"image_plain", 13, 2, HISTIMG_MTCLK2, 0, SPECPARA_MTCLK},
      {"image_divider", 13, 2, HISTIMG_MTCLK1, 0, SPECPARA_MTCLK_DIV},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    open_both(116, c.mode, 0);
    const auto panel_of = [](int which) {
      return which == 0 ? specpara_panel : which == 1 ? histpara_std_panel : histpara_img_panel;
    };
    ASSERT_EQ(histpar_panel, c.mode == 13 ? histpara_img_panel : histpara_std_panel);
    // The simulated TPX-116 keeps selectors up to 2: both rings show what was stored.
    choose(panel_of(c.from), c.from_ctrl, 3);
    EXPECT_EQ(stored(SP_MTCLK), 2);
    EXPECT_EQ(hval(panel_of(c.from), c.from_ctrl), 2);
    EXPECT_EQ(hval(panel_of(c.to), c.to_ctrl), 2);
  }
}

TEST_F(MtClock, HiddenHistogramPanelIsMirroredButKeepsItsBinWidth) {
  open_both(164, 11, 0);
  ASSERT_EQ(ui::hide_panel(histpar_panel), 0);
  HSTpar[kHstMcsta].time_par = 0.125f;
  MT_clock_from_file = 1;
  tpxm_test::watch_x_slide(6);
  choose(specpara_panel, SPECPARA_MTCLK, 2);
  EXPECT_EQ(hval(histpar_panel, HISTPARA_MTCLK2), 2);
  EXPECT_EQ(MT_clock_from_file, 0);
  EXPECT_EQ(HSTpar[kHstMcsta].time_par, 0.125f);
  EXPECT_FALSE(tpxm_test::x_slide_updated(6));
}

TEST_F(MtClock, WithoutMcsTaOnlyTheChoiceAndItsMirror) {
  open_both(164, 11, 0);
  MCSTA_possible = 0;
  HSTpar[kHstMcsta].time_par = 0.125f;
  MT_clock_from_file = 1;
  choose(histpar_panel, HISTPARA_MTCLK2, 1);
  EXPECT_EQ(stored(SP_MTCLK), 1);
  EXPECT_EQ(hval(specpara_panel, SPECPARA_MTCLK), 1);
  EXPECT_EQ(MT_clock_from_file, 1);
  EXPECT_EQ(HSTpar[kHstMcsta].time_par, 0.125f);
  EXPECT_TRUE(tpxm_test::display_calls.log.empty());
}

TEST_F(MtClock, UnloadedPartnerIsSkipped) {
  MCSTA_possible = 1;
  ASSERT_EQ(open_special(164, 11), 0);
  ASSERT_EQ(histpar_panel, 0);
  HSTpar[kHstMcsta].time_par = 0.125f;
  MT_clock_from_file = 1;
  choose(specpara_panel, SPECPARA_MTCLK, 2);
  EXPECT_EQ(stored(SP_MTCLK), 2);
  EXPECT_EQ(MT_clock_from_file, 1);  // no histogram panel: nothing follows the clock
  EXPECT_EQ(HSTpar[kHstMcsta].time_par, 0.125f);
}

TEST_F(MtClock, OtherControlsAndEventsChangeNoClock) {
  open_both(164, 11, 0);
  set_sp(SP_MTCLK, 1);
  MT_clock_from_file = 1;
  // Not a commit.
  EXPECT_EQ(MTCtrlCallback(specpara_panel, SPECPARA_MTCLK, ui::kEventValueChanged, nullptr, 0, 0),
            0);
  // A control of the special panel that is no selector ends at once.
  EXPECT_EQ(MTCtrlCallback(specpara_panel, SPECPARA_LDIV, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(MT_clock_from_file, 1);
  // One of the histogram panel goes straight to the bin width.
  set_bins(histpar_panel, HISTPARA_COUNT, HISTPARA_EXP, 4, 0);
  EXPECT_EQ(MTCtrlCallback(histpar_panel, HISTPARA_COUNT, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(stored(SP_MTCLK), 1);
  EXPECT_EQ(MT_clock_from_file, 0);
  EXPECT_NEAR(hval(histpar_panel, HISTPARA_BIN_WIDTH), 4 * 12.5e-9, 1e-15);
}

// In FIFO image mode the MCS-image width follows the clock, and the 3D traces and graph
// windows are brought up to date whether it changed or not.
TEST_F(MtClock, FifoImageStoresTheMcsImageBinWidth) {
  const struct {
    const char* name;
    bool changed, image_on;
    int redisplay, display;
  } kCases[] = {
      {"changed", true, true, 128, 1},
      {"changed_image_off", true, false, 0, 0},
      {"unchanged", false, true, 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    open_both(184, 13, 1);
    set_sp(SP_SYN_FD, 2);
    ASSERT_EQ(histpar_panel, histpara_img_panel);
    set_bins(histpara_img_panel, HISTIMG_COUNT, HISTIMG_EXP, 10, 1);
    MIMGpar.mcs_image_on = c.image_on ? 1 : 0;
    measure_data3D_available = 1;
    redisplay = 0;
    display_data = -1;
    // 80 MHz times the SYNC divider 2: 25 ns
    const float width = 10.0f * (1.0f / 80e6f * 2.0f);
    MIMGpar.bin_width = c.changed ? 0.5f : 1000.0f * width;
    tpxm_test::watch_mcs_window();
    tpxm_test::watch_x_slide(6);
    choose(histpara_img_panel, HISTIMG_MTCLK1, 1);
    EXPECT_EQ(MIMGpar.bin_width, 1000.0f * width);
    EXPECT_NEAR(hval(histpara_img_panel, HISTIMG_BIN_WIDTH), 250e-9, 250e-9 * 1e-6);
    EXPECT_NEAR(hval(histpara_img_panel, HISTIMG_TIME_RANGE), 1e-6, 1e-6 * 1e-6);
    EXPECT_EQ(tpxm_test::mcs_window_invalidated(), c.changed);
    EXPECT_EQ(redisplay, c.redisplay);
    EXPECT_EQ(display_data, c.display);
    EXPECT_TRUE(logged("update_mcs_3d_traces()"));
    EXPECT_FALSE(tpxm_test::x_slide_updated(6));
  }
}

// The graph windows are set up again after the change, the main window's controls are not.
TEST_F(MtClock, FifoImageSetsUpTheGraphWindows) {
  open_both(184, 13, 1);
  grdata[kMainGraph].open = 1;
  tpxm_test::watch_titles();
  choose(histpara_img_panel, HISTIMG_MTCLK1, 1);
  EXPECT_TRUE(tpxm_test::titled()) << "the main graph's set-up gives it its title";
}

}  // namespace
}  // namespace panels_test
