// The histogram parameters panel's controls: what each commit changes in the records, SP_ROUT
// and the display state, and which rebuilds it asks for, on the program's instance and on the
// conversion's; the recalculation question of the FCS settings; Refit.
#include <gtest/gtest.h>

#include <cstring>

#include "app/display/window_intervals.h"
#include "app/panels/fit_defaults.h"
#include "app/panels/special_params_panel.h"
#include "tests/app/panels/histpara_fixture.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/panel_checks.h"

namespace panels_test {
namespace {

using tpxm_test::expect_looks;
using tpxm_test::kDimmed;
using tpxm_test::kEnabled;
using tpxm_test::kHidden;
using tpxm_test::kShown;

using namespace tpxm;
namespace ui = plat::ui;

// Adds to the panel fixture the saving of tau_bin, the opening of the standard layout and a count
// of one question. A test sets its records first, since open_std() fills the panel from them, then
// commits to controls of p_ and checks records, display state and controls.
class HistparaControls : public HistparaTest {
 protected:
  // The base start runs first, then tau_bin is noted. A test body that changes tau_bin afterwards
  // gets the old value back in TearDown().
  void start_case() override {
    HistparaTest::start_case();
    saved_tau_bin_ = tau_bin;
  }
  // Undoes start_case() in reverse order, so the base class closes down with tau_bin already back
  // at its saved value.
  void TearDown() override {
    tau_bin = saved_tau_bin_;
    HistparaTest::TearDown();
  }
  // The program's standard layout in a FIFO mode with MCS-TA possible.
  void open_std() {
    // Has to come before the opening: clean() has set it to 0, and the panel decides while opening
    // whether the MCS-TA controls are shown.
    MCSTA_possible = 1;
    // A failed assertion leaves only this helper, not the calling test, which would then go on
    // with p_ still 0.
    ASSERT_EQ(open_hist(184, 11), 0);
    p_ = histpar_panel;
    // Placed after the opening, so that the checks of display calls concern the commits that
    // follow and not the opening itself.
    tpxm_test::reset_display_calls();
  }
  // Counts by the exact text, so other popups do not add to it. A changed wording of the question
  // would make the count 0.
  int recalc_questions() const {
    int n = 0;
    for (const auto& r : responder_.shown()) n += r.text == "Recalculate FCS traces?" ? 1 : 0;
    return n;
  }
  int p_ = 0;
  int32_t saved_tau_bin_ = 1;
};

// The mode word holds two things: bit 15 is the switch for the point count, the low 15 bits are
// the count itself. Both must survive a commit to the other.
TEST_F(HistparaControls, PointCountStepsByTauBin) {
  tau_bin = 3;
  HSTpar[kHstFcs].enable = 2;
  HSTpar[kHstFcs].mode = 0x8000 | 30;
  open_std();
  expect_looks(p_, {{HISTPARA_FCS_POINTS, kShown}});
  struct Case {
    int typed, shown;
  };
  // The count moves to the next multiple of tau_bin in the direction of the change. From 30 with
  // tau_bin 3, typing 31 gives 33 and 29 gives 27, where rounding to the nearest would give 30 for
  // both. Typing 1 stops at 3, the lowest multiple above zero, and 30 stays.
  for (const Case& c : {Case{31, 33}, Case{29, 27}, Case{1, 3}, Case{30, 30}}) {
    // Puts the stored count back to 30 for each row, because the result depends on the direction
    // from the stored value. Without it the second row would start from the 33 of the first.
    HSTpar[kHstFcs].mode = 0x8000 | 30;
    commit(p_, HISTPARA_FCS_POINTS, c.typed);
    EXPECT_EQ(hval(p_, HISTPARA_FCS_POINTS), c.shown) << c.typed;
    EXPECT_EQ(HSTpar[kHstFcs].mode, 0x8000 | c.shown) << c.typed;
  }
  // The switch keeps the count and shows or hides it.
  commit(p_, HISTPARA_FCS_PSW, 0);
  // The last row left 0x8000 | 30, so switching off takes away bit 15 and leaves plain 30.
  EXPECT_EQ(HSTpar[kHstFcs].mode, 30);
  expect_looks(p_, {{HISTPARA_FCS_POINTS, kHidden}});
  EXPECT_EQ(recalc_questions(), 0);
}

// The question appears only when a module has used channels and an active, valid FCS trace exists.
// Declining it stops the rebuild alone: the new time, the limits and the redisplay are expected in
// all four rows.
TEST_F(HistparaControls, CorrelationTimeAsksOnlyWhenAPreparedFcsTraceHasChannels) {
  struct Case {
    const char* name;
    bool used_channels, trace, answer;
    int questions;
    bool rebuilt;
  };
  // With used channels but no trace the rebuild goes ahead unasked, since there is no prepared
  // trace to ask about. Only the third row has channels and no rebuild.
  for (const Case& c : {Case{"nothing", false, false, false, 0, false},
                        Case{"used channels", true, false, false, 0, true},
                        Case{"trace declined", true, true, false, 1, false},
                        Case{"trace accepted", true, true, true, 1, true}}) {
    SCOPED_TRACE(c.name);
    start_row();
    responder_ = ui::ScriptedResponder{};
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstFcs].time_par = 10.0f;
    HSTpar[kHstFcs].disp.x_last.set_value(5000.0);  // shown beyond the new range
    FITset.fit_on = 1;
    // Lies beyond the new range as well. The commit of 2.0 must bring it down to 1800, which is 90
    // % of 2000.
    FITset.fit_range = 5000.0;
    open_std();
    FCSmod[0].no_of_used_chan = c.used_channels ? 2 : 0;
    // Traces lie in blocks of kTracesPerKind, so this is slot 1 of the block of kind 2, the kind
    // that the FCS checks in these tests use.
    trace_2d& t = traces[2 * kTracesPerKind + 1];
    t.active = c.trace ? 1 : 0;
    t.valid = c.trace ? 1 : 0;
    t.module = 0;
    trace_2d& fitted = traces[2 * kTracesPerKind + 5];  // a fitted trace that is not shown
    // The watched trace is the sign of a rebuild: its fit is expected to be invalidated exactly in
    // the rows marked as rebuilt.
    tpxm_test::watch_fit(fitted);
    // An answer is queued only where the question is expected, so no scripted answer is left over
    // in the rows that must not ask.
    if (c.trace) responder_.answer(c.answer ? 1 : 0);
    commit(p_, HISTPARA_FCS_TIME, 2.0);
    EXPECT_EQ(recalc_questions(), c.questions);
    EXPECT_FLOAT_EQ(HSTpar[kHstFcs].time_par, 2.0f);
    EXPECT_EQ(tpxm_test::fit_invalidated(fitted), c.rebuilt);
    EXPECT_DOUBLE_EQ(FITset.fit_range, 1800.0);
    EXPECT_DOUBLE_EQ(hst_hslide[kHstFcs].full_max, 2000.0);
    EXPECT_DOUBLE_EQ(hst_hslide[kHstFcs].upper, 2000.0);
    EXPECT_DOUBLE_EQ(HSTpar[kHstFcs].disp.x_last.value(), 2000.0) << "the shown range follows the slide";
    // The value has one bit for the kind to redraw: 4 is 1 << 2 for FCS, as 8 is 1 << 3 for FIDA
    // and 32 is 1 << 5 for MCS in the bin time test.
    EXPECT_EQ(redisplay, 4);
    // clean() does not touch the trace table, so the slot is emptied here before other cases use
    // it.
    t = trace_2d{};
  }
}

// The limit must reach the record and the control alike, or the panel would show a time that is
// not in use. The typed 20000 has to lie above max_cortime for this to test anything.
TEST_F(HistparaControls, CorrelationTimeIsLimitedToTheModulesRange) {
  HSTpar[kHstFcs].enable = 2;
  open_std();
  commit(p_, HISTPARA_FCS_TIME, 20000.0);
  EXPECT_FLOAT_EQ(HSTpar[kHstFcs].time_par, max_cortime);
  EXPECT_DOUBLE_EQ(hval(p_, HISTPARA_FCS_TIME), static_cast<double>(max_cortime));
}

// The marker number sits in bits 1 and 2 of the mode word, and its routing bit in SP_ROUT is 8
// plus that number. Marker 2 therefore gives bit 10 and marker 1 gives bit 9.
TEST_F(HistparaControls, McsTaSwitchSetsAndClearsTheRoutingBitOfItsMarker) {
  HSTpar[kHstMcsta].mode = 2 << 1;
  open_std();
  // Starts at 1 so that the clearing by the commit can be seen.
  MT_clock_from_file = 1;
  set_sp(SP_ROUT, 0);
  // Opens the special parameters panel as well, because its marker boxes show the same routing
  // bits and must follow a change made in the histogram panel.
  ASSERT_EQ(InitSpecParaCallback(spar_panel, SPAR_SPECPAR, ui::kEventCommit, nullptr, 0, 0), 0);
  auto box = [](int ctrl) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_val(specpara_panel, ctrl, &v), 0);
    return v;
  };
  ASSERT_EQ(box(SPECPARA_MARK10), 0);
  commit(p_, HISTPARA_MCSTA, 1);
  EXPECT_EQ(HSTpar[kHstMcsta].enable, 1);
  // The mask 0xF00 covers bits 8 to 11, the routing bits of markers 0 to 3. Comparing all four
  // also finds a second bit set by mistake.
  EXPECT_EQ(rout() & 0xF00, 1 << 10);
  EXPECT_EQ(MT_clock_from_file, 0);
  EXPECT_EQ(box(SPECPARA_MARK10), 1);
  EXPECT_TRUE(logged("show_hst_wnd(6,1,0)"));
  expect_looks(p_, {{HISTPARA_COUNT, kEnabled}});
  EXPECT_EQ(display_data, 1);
  // The switch-off below expects the hiding call, so the display window has to count as loaded by
  // then.
  grdata[7].panel = ui::new_panel(0, "MCS_TA Display", 0, 0, 100, 100);  // the window, loaded
  commit(p_, HISTPARA_MCSTA, 0);
  EXPECT_EQ(rout() & 0xF00, 0);
  EXPECT_EQ(box(SPECPARA_MARK10), 0);
  EXPECT_TRUE(logged("show_hst_wnd(6,0,1)")) << "its close button hides it";
  expect_looks(p_, {{HISTPARA_COUNT, kDimmed}});
  // A new marker moves the routing bit.
  commit(p_, HISTPARA_MCSTA, 1);
  // Changes the marker while MCS-TA is on. Bit 10 must go as bit 9 comes, which the comparison of
  // the whole masked field checks.
  commit(p_, HISTPARA_TRIG, 1);
  EXPECT_EQ(rout() & 0xF00, 1 << 9);
  EXPECT_EQ((HSTpar[kHstMcsta].mode >> 1) & 3, 1);
  EXPECT_EQ(box(SPECPARA_MARK9), 1);
  EXPECT_EQ(box(SPECPARA_MARK10), 0);
}

// The bin count has 24 bits spread over two words: the low 16 in mode_ext, the high 8 in the upper
// byte of mode. The lower byte of mode holds other settings that a new count must not disturb.
TEST_F(HistparaControls, BinCountFillsTheLowWordAndTheFlagWordsHighByte) {
  HSTpar[kHstMcsta].enable = 1;
  // The lower byte 0x05 is option bit 0 together with marker 2 in bits 1 and 2. It must read the
  // same after every count.
  HSTpar[kHstMcsta].mode = 0x0005;
  open_std();
  // With a period of 0 the expected bin times below would all be 0 and would prove little.
  ASSERT_GT(mt_clock_period(), 0.0);
  struct Case {
    int typed, shown, low, high;
  };
  // 70000 is 1 * 65536 + 4464, hence the high byte 1. 20000000 is above the largest 24-bit number,
  // 16777215, and stops there. The 12 comes last to show that the high byte goes back to 0.
  for (const Case& c : {Case{70000, 70000, 4464, 1}, Case{20000000, 16777215, 0xFFFF, 0xFF},
                        Case{12, 12, 12, 0}}) {
    commit(p_, HISTPARA_COUNT, c.typed);
    EXPECT_EQ(hval(p_, HISTPARA_COUNT), c.shown);
    EXPECT_EQ(HSTpar[kHstMcsta].mode_ext, c.low) << c.typed;
    EXPECT_EQ(HSTpar[kHstMcsta].mode >> 8, c.high) << c.typed;
    EXPECT_EQ(HSTpar[kHstMcsta].mode & 0xFF, 0x05) << c.typed;
    EXPECT_FLOAT_EQ(HSTpar[kHstMcsta].time_par,
                    static_cast<float>(1000.0 * c.shown * mt_clock_period()));
  }
  EXPECT_DOUBLE_EQ(hst_hslide[kHstMcsta].full_min, static_cast<double>(HSTpar[kHstMcsta].time_par) * 0.001);
  commit(p_, HISTPARA_EXP, 7);
  EXPECT_EQ((HSTpar[kHstMcsta].mode >> 3) & 7, 7);
  // The exponent counts powers of four: 4 to the 7th is 16384 points, each one bin wide. The image
  // layout test has 4 to the 3rd, or 64.
  EXPECT_DOUBLE_EQ(hval(p_, HISTPARA_TIME_RANGE), 16384 * hval(p_, HISTPARA_BIN_WIDTH));
}

// Parameter 1 may not go below 0 while parameter 0 keeps its negative value, so the limit belongs
// to the single parameter and not to the whole set.
TEST_F(HistparaControls, FitParametersAndRange) {
  HSTpar[kHstFcs].time_par = 1.0f;
  HSTpar[kHstFcs].enable = 2;
  FITset.fit_on = 1;
  open_std();
  commit(p_, HISTPARA_FITPAR1, -0.5);
  EXPECT_EQ(FITset.par[1], 0.0);
  EXPECT_EQ(hval(p_, HISTPARA_FITPAR1), 0.0);
  commit(p_, HISTPARA_FITPAR0, -3.0);
  EXPECT_EQ(FITset.par[0], -3.0);
  commit(p_, HISTPARA_FIX4, 1);
  EXPECT_EQ(FITset.fix_mask, 1 << 4);
  commit(p_, HISTPARA_FIT_RANGE, 5000.0);
  // With a correlation time of 1.0 the full range is 1000, and the fit may use 90 % of it.
  EXPECT_DOUBLE_EQ(FITset.fit_range, 900.0);
  tpxm_test::watch_plots();
  commit(p_, HISTPARA_FIT, 0);
  EXPECT_EQ(FITset.fit_on, 0);
  expect_looks(p_, {{HISTPARA_FITPAR0, kDimmed}});
  EXPECT_TRUE(tpxm_test::kind_invalidated(2));
  commit(p_, HISTPARA_FIT, 1);
  EXPECT_EQ(FITset.fit_on, 1);
  expect_looks(p_, {{HISTPARA_FITPAR0, kEnabled}});
  press(p_, HISTPARA_FIT_DEFAULT);
  // 76 is 64 + 8 + 4, so the defaults hold parameters 2, 3 and 6 and drop bit 4, which was set
  // above.
  EXPECT_EQ(FITset.fix_mask, 76);
  EXPECT_EQ(FITset.fit_range, 1.0);
  EXPECT_EQ(FITset.par[6], 2.5);
}

TEST_F(HistparaControls, BinTimesAreLimitedAndRedisplayed) {
  open_std();
  measure_data_available = 1;
  HSTpar[kHstMcs].enable = 1;
  // The MCS record was switched on after the opening, so the panel is filled again to bring its
  // controls in line before the commits.
  init_histpara_panel(p_);
  commit(p_, HISTPARA_FIDA, 1);
  EXPECT_EQ(HSTpar[kHstFida].enable, 1);
  EXPECT_TRUE(logged("show_hst_wnd(3,1,0)"));
  EXPECT_EQ(redisplay, 8);
  EXPECT_EQ(calculate_ymax, 3);
  commit(p_, HISTPARA_MCS_TIME, 900.0);
  EXPECT_FLOAT_EQ(HSTpar[kHstMcs].time_par, 700.0f);
  EXPECT_EQ(hval(p_, HISTPARA_MCS_TIME), 700.0);
  EXPECT_DOUBLE_EQ(hst_hslide[kHstMcs].full_max, 700.0);
  // Reads 32 and not 40: the commit replaces the earlier request of 8 instead of adding its bit to
  // it.
  EXPECT_EQ(redisplay, 32);
}

// Refit spans two steps. The button marks the refit as running, sets the wait cursor and blocks
// the panel's input; finish_refit() takes all three back. The test calls it directly in place of
// the redraw.
TEST_F(HistparaControls, RefitDisablesTheInputUntilTheRedraw) {
  HSTpar[kHstFcs].enable = 2;
  FITset.fit_on = 1;
  open_std();
  press(p_, HISTPARA_REFIT);
  EXPECT_EQ(refit_in_progress, 0);  // no fitted trace: nothing
  trace_2d& t = traces[2 * kTracesPerKind + 3];
  t.active = 1;
  tpxm_test::watch_fit(t);
  press(p_, HISTPARA_REFIT);
  EXPECT_EQ(refit_in_progress, 1);
  EXPECT_EQ(redisplay, 4);
  EXPECT_TRUE(tpxm_test::fit_invalidated(t));
  EXPECT_EQ(ui::get_mouse_cursor(), ui::kMouseWait);
  int mode = -1;
  (void)ui::get_input_mode(p_, HISTPARA_FCS, &mode);
  EXPECT_EQ(mode, 0);
  finish_refit();
  EXPECT_EQ(refit_in_progress, 0);
  EXPECT_EQ(ui::get_mouse_cursor(), ui::kMouseNormal);
  (void)ui::get_input_mode(p_, HISTPARA_FCS, &mode);
  EXPECT_EQ(mode, 1);
  t = trace_2d{};
}

// The panel code serves two instances. Commits to the conversion's panel must land in AppAttr
// only, and the program's histogram, image and fit records and SP_ROUT must stay as they were.
TEST_F(HistparaControls, ConversionInstanceChangesOnlyTheApplicationAttributes) {
  tau_bin = 1;
  // Opens only the System Parameters panel, because the histogram panel is to be opened from the
  // conversion panel here.
  open(184, 11);
  conv_panel = ui::new_panel(0, "conversion", 0, 0, 400, 600);
  file_MCSTA_possible = 1;
  // The high byte holds the enable bits: 0x12 is bits 1 and 4, which become bits 9 and 12 of the
  // word. The low byte 0x3C must come through unchanged.
  AppAttr.conv_hist_flags = 0x3C | (0x12 << 8);  // FCS and MCS on, other options
  AppAttr.conv_fcs_points = 0x8000;
  AppAttr.conv_fit.fit_on = 1;
  AppAttr.conv_mcs_time = 5.0f;
  AppAttr.conv_fcs_time = 1.0;
  ASSERT_EQ(InitHistParaCallback(conv_panel, 3, ui::kEventCommit, nullptr, 0, 0), 0);
  const int p = conv_histpar_panel;
  std::array<hst_par_block, kNoOfHistWindows> hst = HSTpar;
  const MIMGparams mimg = MIMGpar;
  const FitSettings fit = FITset;
  const int rout_before = rout();
  commit(p, HISTPARA_FIDA, 1);
  commit(p, HISTPARA_MCSTA, 1);
  commit(p, HISTPARA_COUNT, 70000);
  commit(p, HISTPARA_TRIG, 3);
  commit(p, HISTPARA_FCS_POINTS, 7);
  commit(p, HISTPARA_FITPAR1, -1.0);
  commit(p, HISTPARA_FIT_RANGE, 2000.0);
  commit(p, HISTPARA_FCS, 1);
  // Bits 9 and 12 were on from the start; the commits added bit 10 for FIDA and bit 14 for MCS-TA.
  EXPECT_EQ(AppAttr.conv_hist_flags,
            static_cast<int16_t>(0x3C | (1 << 9) | (1 << 10) | (1 << 12) | (1 << 14)));
  EXPECT_EQ(AppAttr.conv_mcsta_count, 70000);
  EXPECT_EQ((AppAttr.conv_mcsta_flags >> 1) & 3, 3);
  EXPECT_EQ(AppAttr.conv_fcs_points & 0x7FFF, 7);
  EXPECT_EQ(AppAttr.conv_fit.par[1], 0.0);
  EXPECT_DOUBLE_EQ(AppAttr.conv_fit.fit_range, 900.0);
  // Comparing the whole records as bytes finds a change in any field, also in one that this test
  // does not set.
  EXPECT_EQ(std::memcmp(&hst, &HSTpar, sizeof hst), 0);
  EXPECT_EQ(std::memcmp(&mimg, &MIMGpar, sizeof mimg), 0);
  EXPECT_EQ(std::memcmp(&fit, &FITset, sizeof fit), 0);
  EXPECT_EQ(rout(), rout_before);
  // A rejected MCS point-count warning restores the bin time.
  commit(p, HISTPARA_MCS_TIME, 8.0);
  EXPECT_FLOAT_EQ(AppAttr.conv_mcs_time, 8.0f);
  // Any bin time must now be refused. The accepted 8.0 before it is the value that both the
  // property and the control have to return to.
  tpxm_test::conv_mcs_times_answer = -1;
  commit(p, HISTPARA_MCS_TIME, 20.0);
  EXPECT_FLOAT_EQ(AppAttr.conv_mcs_time, 8.0f);
  EXPECT_EQ(hval(p, HISTPARA_MCS_TIME), 8.0);
  EXPECT_TRUE(logged("update_conv_mcs_times(0,0)"));
}

TEST_F(HistparaControls, ImageLayoutClearsTheFileClockExceptForPsFlim) {
  // Stores marker 3 in bits 1 and 2, so that switching on the MCS image sets routing bit 11 first.
  MIMGpar.display_options = 3 << 1;
  MIMGpar.bin_clocks = 1;
  ASSERT_EQ(open_hist(184, 13), 0);
  const int p = histpar_panel;
  set_sp(SP_ROUT, 0);
  // an image time window beyond the axis the new layout gives
  window_intervals mcs_windows = axis_windows(kMcsTimeAxis);
  mcs_windows.count = 1;
  mcs_windows.equal = 0;
  // The window 200 to 250 fits the axis only until the exponent 3 shortens it to 64 points.
  mcs_windows.win[0] = {200, 250};
  store_axis_windows(kMcsTimeAxis, mcs_windows);
  tpxm_test::watch_mcs_window();
  MT_clock_from_file = 1;
  commit(p, HISTIMG_PSFLIM, 1);
  EXPECT_EQ(MT_clock_from_file, 1);
  EXPECT_EQ(HSTpar[kHstFcs].enable & 32, 32);
  struct Case {
    int ctrl;
    ui::Value v;
  };
  // The order matters. The MCS image is switched on first, because its count control is dimmed
  // while it is off, and the marker comes last so that an already set routing bit has to move.
  for (const Case& c : {Case{HISTIMG_MCSFLIM, 1}, Case{HISTIMG_OPTION, 1}, Case{HISTIMG_COUNT, 40},
                        Case{HISTIMG_EXP, 3}, Case{HISTIMG_OFFSET, 20.0}, Case{HISTIMG_TRIG, 1}}) {
    MT_clock_from_file = 1;
    commit(p, c.ctrl, c.v);
    EXPECT_EQ(MT_clock_from_file, 0) << c.ctrl;
  }
  EXPECT_EQ(MIMGpar.mcs_image_on, 1);
  EXPECT_EQ(MIMGpar.bin_clocks, 40u);
  EXPECT_EQ(MIMGpar.time_bins, 64);
  EXPECT_FLOAT_EQ(MIMGpar.reserved, 20.0f);
  EXPECT_EQ(MIMGpar.display_options & 1, 1);
  EXPECT_EQ((MIMGpar.display_options >> 3) & 7, 3);
  // the image time windows brought inside the 64 points
  EXPECT_EQ(axis_windows(kMcsTimeAxis).win[0].first, 63u);
  EXPECT_EQ(axis_windows(kMcsTimeAxis).win[0].last, 63u);
  EXPECT_TRUE(logged("update_mcs_3d_traces()"));
  EXPECT_TRUE(tpxm_test::mcs_window_invalidated());
  // Marker 3 switched on with the MCS image, then moved to marker 1.
  EXPECT_EQ(rout() & 0xF00, (1 << 9));
  commit(p, HISTIMG_MCSFLIM, 0);
  EXPECT_EQ(MIMGpar.mcs_image_on, 0);
  expect_looks(p, {{HISTIMG_COUNT, kDimmed}});
}

// Both callbacks are tried with focus events, one for each layout's controls. The copy taken
// before shows that no histogram record changed.
TEST_F(HistparaControls, OtherEventsDoNothing) {
  open_std();
  const auto before = HSTpar;
  EXPECT_EQ(HistParaCtrlCallback(p_, HISTPARA_FCS, ui::kEventGotFocus, nullptr, 0, 0), 0);
  EXPECT_EQ(HistParCtrlCallback(p_, HISTIMG_MCSFLIM, ui::kEventLostFocus, nullptr, 0, 0), 0);
  EXPECT_EQ(std::memcmp(&before, &HSTpar, sizeof before), 0);
  press(p_, HISTPARA_CLOSE);
  EXPECT_EQ(panel_attr(p_, ui::kAttrVisible), 0);
}

}  // namespace
}  // namespace panels_test
