/*
 * Drives the mode, memory and geometry controls of the system-parameter panel and checks what
 * reaches the parameters, the controls, the popups and the recorded calls. A test opens the panel
 * with open_clean for a module type and a mode, sets the globals the change depends on, arms an
 * answer if a warning is due, and then commits a value. The order matters: settings made after
 * opening are the ones the commit sees, and an answer has to be waiting before the popup appears.
 * The state is global, so several tests put values back for the next row or test.
 */
#include "app/panels/spar_mode_change.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datafiles/block_bookkeeping.h"
#include "app/datafiles/data_file_state.h"
#include "app/measure/page_memory.h"
#include "app/params/setter_cases_fifo.h"
#include "tests/app/panels/spar_ctrl_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace panels_test {
namespace {

namespace ui = plat::ui;
using namespace tpxm;

class SparModeChange : public SparCtrlTest {};

// ---- the operation mode ----

TEST_F(SparModeChange, CancelInTheWarningKeepsTheModeAndShowsItAsTheRingDoes) {
  open_clean(184, 5);
  // The parameter goes to 4 while the ring was filled for 5. The ring has no item for 4 and shows
  // such a mode as 5, so after Cancel the parameter must still be 4 and the ring must read 5.
  set_sp(SP_MODE, 4);  // as a setup may hold it
  in_warning(WARN1_CANCEL);
  commit(SPAR_MODE, 0);
  // The mask keeps the low four bits, enough for the modes 0 to 15, so other bits in the parameter
  // do not disturb the comparison.
  EXPECT_EQ(sp_i(SP_MODE) & 15, 4);
  EXPECT_EQ(value(SPAR_MODE), 5);
  EXPECT_FALSE(refreshed());
  EXPECT_TRUE(called("check_all_measure_mode()"));  // the common end ran
}

TEST_F(SparModeChange, TheModeNineLineShowsOnlyForModeNine) {
  for (int mode : {9, 2}) {
    SCOPED_TRACE(mode);
    open_clean(184, 0);
    // Starts at -1, so a probe that never ran fails both expectations instead of passing as
    // "hidden". The attribute is read from inside the answer, while the popup still exists.
    int line_shown = -1;
    in_warning(WARN1_CANCEL, [&](int popup) {
      (void)ui::get_ctrl_attr(popup, WARN1_MODE9_TEXT, ui::kAttrVisible, &line_shown);
    });
    commit(SPAR_MODE, mode);
    EXPECT_EQ(line_shown, mode == 9 ? 1 : 0);
  }
}

TEST_F(SparModeChange, TheSameModeRunsOnlyTheCommonSteps) {
  open_clean(184, 11);
  // With the warning off the commit goes through without a popup, so no answer has to be armed.
  spar_mode_warning = 0;
  // 77 and the 3 below are markers. A real change from a histogram mode to mode 11 with
  // data_from_file at 1 would turn the 3 into -1; committing 11 over 11 must leave both markers
  // alone.
  saved_hist_adc_res = 77;
  data_from_file = 1;
  rate_meas_no[static_cast<size_t>(act_mod)] = 3;
  commit(SPAR_MODE, 11);
  // Put back before the expectations, because the global outlives this test.
  data_from_file = 0;
  EXPECT_EQ(saved_hist_adc_res, 77);  // no resolution or pixel juggling
  EXPECT_EQ(rate_meas_no[static_cast<size_t>(act_mod)], 3);
  EXPECT_EQ(stepping_used, 0);
  EXPECT_TRUE(refreshed());
  EXPECT_TRUE(called("check_all_measure_mode()"));
}

TEST_F(SparModeChange, SteppingIsUsedInTheSteppingModesOnly) {
  for (int mode : {2, 5, 8, 3, 0}) {
    SCOPED_TRACE(mode);
    // The starting mode has to differ from the target, otherwise the commit would take the short
    // path for an unchanged mode. Target 0 therefore starts from 3 and the others from 0.
    open_clean(184, mode == 0 ? 3 : 0);
    spar_mode_warning = 0;
    use_monochr = 1;
    // Neither expected result is -1, so the check also proves that the commit wrote the flag in
    // the modes that do not step.
    stepping_used = -1;
    commit(SPAR_MODE, mode);
    EXPECT_EQ(stepping_used, mode == 2 || mode == 5 || mode == 8 ? 1 : 0);
  }
}

TEST_F(SparModeChange, HistogramFifoHistogramRestoresResolutionAndScanPixels) {
  open_clean(184, 0);
  spar_mode_warning = 0;
  (void)spar_apply(SP_ADC_RE, 1024);
  saved_hist_adc_res = 1024;
  // Taken before the first change, because the round trip through mode 11 has to end with these
  // same scan pixels.
  const int scan_x = sp_i(SP_SCAN_X), scan_y = sp_i(SP_SCAN_Y);
  commit(SPAR_MODE, 11);
  // Fatal on purpose: if the FIFO mode was not entered, the way back has nothing to restore and
  // the later checks would mean nothing.
  ASSERT_NE(fifo_mode, 0);
  EXPECT_EQ(saved_hist_adc_res, 1024);
  (void)spar_apply(SP_ADC_RE, 256);
  // The 256 set during the FIFO mode must not replace the remembered histogram value, so the way
  // back gives 1024.
  commit(SPAR_MODE, 0);
  ASSERT_EQ(fifo_mode, 0);
  EXPECT_EQ(sp_i(SP_ADC_RE), 1024);
  EXPECT_EQ(sp_i(SP_SCAN_X), scan_x);
  EXPECT_EQ(sp_i(SP_SCAN_Y), scan_y);
}

TEST_F(SparModeChange, FifoImageModeKeepsItsOwnResolution) {
  open_clean(184, 0);
  spar_mode_warning = 0;
  (void)spar_apply(SP_ADC_RE, 1024);
  saved_hist_adc_res = 1024;
  // Histogram and FIFO image modes each have their own remembered resolution. Traced through:
  // entering 13 brings 256, the operator makes it 64, leaving stores 64 and brings back 1024, and
  // entering 13 again brings 64.
  saved_fimg_adc_res = 256;
  commit(SPAR_MODE, 13);
  ASSERT_EQ(meas_mode, 13);
  EXPECT_EQ(sp_i(SP_ADC_RE), 256);
  (void)spar_apply(SP_ADC_RE, 64);
  commit(SPAR_MODE, 0);
  EXPECT_EQ(saved_fimg_adc_res, 64);
  EXPECT_EQ(sp_i(SP_ADC_RE), 1024);
  commit(SPAR_MODE, 13);
  EXPECT_EQ(sp_i(SP_ADC_RE), 64);
}

// Leaving a mode that counts as FIFO-like replaces the current 1024 by the saved 256. Mode 10
// counts as such with big_mem_module at 0 but not at 1, where 1024 stays.
TEST_F(SparModeChange, FifoLikePreviousModesRestoreTheHistogramResolution) {
  const struct {
    int prev;
    int16_t big_mem, new_adc;
    bool restored;
  } kCases[] = {
      {10, 0, 1, true},   // mode 10 streams photons without large memory
      {10, 1, 1, false},
      {11, 0, 1, true},   // mode 11 on a new-ADC module
  };
  for (const auto& c : kCases) {
    // Packs the row into one number for the failure message: mode 10 with big_mem 1 and new_adc 1
    // prints 1011.
    SCOPED_TRACE(c.prev * 100 + c.big_mem * 10 + c.new_adc);
    open_clean(184, c.prev);
    spar_mode_warning = 0;
    // Written after opening, so that the commit sees the values of the row.
    big_mem_module = c.big_mem;
    new_adc_module = c.new_adc;
    (void)spar_apply(SP_ADC_RE, 1024);
    saved_hist_adc_res = 256;
    commit(SPAR_MODE, 0);
    EXPECT_EQ(sp_i(SP_ADC_RE), c.restored ? 256 : 1024);
  }
}

TEST_F(SparModeChange, DataOfTheOtherKindForgetTheRateMeasurement) {
  // Going from 0 to 11, a data_from_file of 1 drops the rate measurement and 2 keeps it. Forgotten
  // shows as -1, kept as the 3 written before the commit.
  const struct {
    int from, to;
    int16_t data_from_file;
    bool forgets;
  } kCases[] = {
      // (back in a histogram mode the memory is set up anew, which forgets it as well)
      {11, 0, 2, true}, {0, 11, 1, true}, {0, 11, 2, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.from * 100 + c.to * 10 + c.data_from_file);
    open_clean(184, c.from);
    spar_mode_warning = 0;
    data_from_file = c.data_from_file;
    rate_meas_no[static_cast<size_t>(act_mod)] = 3;
    commit(SPAR_MODE, c.to);
    EXPECT_EQ(rate_meas_no[static_cast<size_t>(act_mod)], c.forgets ? -1 : 3);
    data_from_file = 0;
  }
}

TEST_F(SparModeChange, HistogramWindowsFollowTheirEnablesOutsideFifoImageMode) {
  for (int mode : {11, 13}) {
    SCOPED_TRACE(mode);
    open_clean(184, 0);
    spar_mode_warning = 0;
    // The enables are global and may hold anything from before, so they are cleared before the two
    // wanted ones are set.
    for (auto& h : HSTpar) h.enable = 0;
    HSTpar[kHstFcs].enable = 1;
    HSTpar[kHstMcs].enable = 1;
    commit(SPAR_MODE, mode);
    const bool image = mode == 13;
    // The two enabled histograms give windows 2 and 5 a 1 in mode 11 and a 0 in mode 13. Windows 3
    // and 6 get 0 in both modes, since their histograms are off.
    EXPECT_TRUE(called("show_hst_wnd(2," + std::string(image ? "0" : "1") + ",0)"));
    EXPECT_TRUE(called("show_hst_wnd(3,0,0)"));
    EXPECT_TRUE(called("show_hst_wnd(5," + std::string(image ? "0" : "1") + ",0)"));
    EXPECT_TRUE(called("show_hst_wnd(6,0,0)"));
    // Empties the record, so that the -1 call found below must come from the change back to mode
    // 0.
    forget_calls();
    commit(SPAR_MODE, 0);
    EXPECT_TRUE(called("show_hst_wnd(-1,0,0)"));
  }
}

TEST_F(SparModeChange, TheWarningSwitchedOffStaysOffUntilTheNextLoading) {
  open_clean(184, 0);
  // The answer first turns the "show again" switch off and then cancels, which proves that the
  // switch is read whichever button closes the popup. A failing ASSERT in here leaves the lambda,
  // not the test.
  responder_.act([&] {
    const int popup = ui::top_popup();
    ASSERT_GT(popup, 0);
    (void)ui::operate_value(popup, WARN1_SHOW_AGAIN, 0);
    (void)ui::operate_commit(popup, WARN1_CANCEL);
  });
  commit(SPAR_MODE, 2);
  EXPECT_EQ(spar_mode_warning, 0);  // taken from the switch though the change was cancelled
  EXPECT_EQ(sp_i(SP_MODE) & 15, 0);
  commit(SPAR_MODE, 2);
  EXPECT_EQ(sp_i(SP_MODE) & 15, 2);
  EXPECT_EQ(ui::top_popup(), 0);
  // The number of popups so far; it must not grow during the next commit.
  const size_t shown = responder_.shown().size();
  commit(SPAR_MODE, 3);  // no popup: the change goes through at once
  EXPECT_EQ(sp_i(SP_MODE) & 15, 3);
  EXPECT_EQ(responder_.shown().size(), shown);
  EXPECT_EQ(spar_mode_warning, 0);
  // Reopened while loaded the switch stays; loaded again it is on.
  InitSparCallback(meas_bar, 0, nullptr, 0);
  EXPECT_EQ(spar_mode_warning, 0);
  (void)ui::discard_panel(spar_panel);
  // The discarded panel's handle must not survive in the global, so that the next call loads the
  // panel afresh. That load is what turns the warning on again.
  spar_panel = 0;
  InitSparCallback(meas_bar, 0, nullptr, 0);
  EXPECT_EQ(spar_mode_warning, 1);
}

// Lets the popup load and then fails its display, which reaches the DISP_PANEL branch without
// touching the panel file.
int failing_installer(int) { return ui::kErrBadPanel; }

TEST_F(SparModeChange, AWarningThatCannotBeLoadedOrShownDropsTheChange) {
  for (const char* id : {"LOAD_PANEL", "DISP_PANEL"}) {
    SCOPED_TRACE(id);
    open_clean(184, 0);
    tpxm_test::ReportRecorder rec;
    const bool load = std::string(id) == "LOAD_PANEL";
    if (load)
      ui::set_panel_dir(dir_.path());  // the panel file is gone
    else
      (void)set_spar_popup_installer(failing_installer);
    // Counted before the commit, so that a popup which was loaded but could not be shown is
    // noticed if it stays behind as a child panel.
    const size_t panels = ui::child_panels(spar_panel).size();
    commit(SPAR_MODE, 2);
    EXPECT_EQ(sp_i(SP_MODE) & 15, 0);
    EXPECT_EQ(value(SPAR_MODE), 0);
    ASSERT_EQ(rec.ids(), std::vector<std::string>{id});
    EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"WARN1"});
    EXPECT_EQ(ui::child_panels(spar_panel).size(), panels);  // nothing left behind
    EXPECT_FALSE(refreshed());
    (void)set_spar_popup_installer(nullptr);
    // Undoes both kinds of failure whichever one this row used. The panel directory is the message
    // file's path cut before its last slash.
    const std::string msg = tpxm_test::installed_message_file();
    ui::set_panel_dir(msg.substr(0, msg.rfind('/')));
  }
}

// ---- memory reconfiguration ----

TEST_F(SparModeChange, TheResolutionQuestionOnlyWithUnsavedDescriptionsAndANewLength) {
  // A request of -1 stands for the current block length, which makes the third row a change to the
  // same length. The question needs both unsaved descriptions and a different length.
  const struct {
    int32_t not_saved;
    int requested;
    bool asked;
  } kCases[] = {{1, 256, true}, {0, 256, false}, {1, -1, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.requested * 10 + c.not_saved);
    open_clean(184, 0);
    // Silences the ordinary memory warning, so a recorded popup can come just from the unsaved
    // descriptions.
    spar_mem_warning = 0;
    (void)spar_apply(SP_ADC_RE, 1024);
    const int requested = c.requested < 0 ? block_length : c.requested;
    m_total_minfo_not_saved[1] = c.not_saved;
    // Called to empty the record; the next call then returns what this commit raised.
    popups();
    commit(resol_id, requested);  // no answer: Cancel, the default and the Escape answer
    const auto shown = popups();
    EXPECT_EQ(shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(shown[0],
                "Warning|Changing ADC resolution requires reconfiguration of TPX memory -\n"
                "          - memory contents will be lost \n\n"
                "    Save your measurement results before proceeding !\n");
      EXPECT_EQ(responder_.shown().back().escape_button, 2);
      EXPECT_EQ(responder_.shown().back().focus_button, 2);
      EXPECT_EQ(sp_i(SP_ADC_RE), 1024);
      EXPECT_EQ(value(resol_id), 1024);
      EXPECT_FALSE(refreshed());
    } else {
      EXPECT_EQ(sp_i(SP_ADC_RE), requested);
    }
    // Cleared for the next row and for later tests, which would otherwise meet the question too.
    m_total_minfo_not_saved.fill(0);
  }
}

TEST_F(SparModeChange, ResolutionsTooLargeForTheRoutingShowTheirLine) {
  // The rows sit on both sides of a limit on the summed bits, where 4096 channels count as 12 and
  // 1024 as 10. Without big memory 5 + 12 = 17 fits and 6 + 12 = 18 does not; with it 10 + 12 = 22
  // fits and 11 + 12 = 23 does not. In mode 9 the scanning bits join in, 4 + 7 + 12 = 23, while in
  // mode 0 the same row counts 16.
  const struct {
    int16_t big_mem;
    int mode;
    int32_t routing, scanning, image;
    int resolution;
    bool too_large;
  } kCases[] = {
      {0, 0, 6, 0, 0, 4096, true},    // a TPX-116 with 6 routing bits
      {0, 0, 5, 0, 0, 4096, false},
      {1, 0, 11, 0, 0, 4096, true},
      {1, 0, 10, 0, 0, 4096, false},
      {1, 0, 13, 0, 0, 1024, true},
      {1, 0, 12, 0, 0, 1024, false},
      {1, 9, 4, 7, 0, 4096, true},    // scanning bits count in scan modes
      {1, 0, 4, 7, 0, 4096, false},   // not outside them
      {1, 12, 4, 0, 7, 4096, true},   // image bits in the camera mode
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.routing * 1000 + c.scanning * 100 + c.image * 10 + c.big_mem);
    // Mode 12 is offered on the 194, so the camera row needs that module.
    open_clean(c.mode == 12 ? 194 : 116, c.mode);
    big_mem_module = c.big_mem;
    no_of_routing_bits = c.routing;
    no_of_scanning_bits = c.scanning;
    no_of_image_bits = c.image;
    const int before = sp_i(SP_ADC_RE);
    int line = -1;
    in_warning(WARN_CANCEL, [&](int popup) {
      (void)ui::get_ctrl_attr(popup, WARN_TOO_LARGE_TEXT, ui::kAttrVisible, &line);
    });
    commit(resol_id, c.resolution);
    EXPECT_EQ(line, c.too_large ? 1 : 0);
    EXPECT_EQ(sp_i(SP_ADC_RE), before);
    EXPECT_EQ(value(resol_id), before);
  }
}

TEST_F(SparModeChange, CancelInTheMemoryWarningShowsTheStoredGeometry) {
  // The same two controls stand for different parameters: routing counts in mode 0, scan routing
  // in mode 9 and image routing in modes 12 and 13. Cancel has to read back the one that belongs
  // to the mode.
  const struct {
    int16_t type;
    int mode;
    int ctrl;
    int16_t id;
  } kCases[] = {
      {184, 0, SPAR_NCX, SP_NCX},      {184, 0, SPAR_NCY, SP_NCY},
      {184, 9, SPAR_NCX, SP_SCAN_RX},  {184, 9, SPAR_NCY, SP_SCAN_RY},
      {194, 12, SPAR_NCX, SP_IMG_RX},  {194, 12, SPAR_NCY, SP_IMG_RY},
      {184, 13, SPAR_NCX, SP_IMG_RX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode * 1000 + c.ctrl);
    open_clean(c.type, c.mode);
    in_warning(WARN_CANCEL);
    // Puts a value on the control that differs from the stored one, so the final comparison shows
    // that Cancel rewrote the control.
    spar_show_int(c.ctrl, 77);
    commit(c.ctrl, 2);
    EXPECT_EQ(value(c.ctrl), sp_i(c.id));
    EXPECT_FALSE(refreshed());
  }
}

TEST_F(SparModeChange, ContinueAppliesTheGeometryOfTheMode) {
  open_clean(184, 9);
  in_warning(WARN_CONTINUE);
  commit(SPAR_NCX, 4);
  EXPECT_EQ(sp_i(SP_SCAN_RX), 4);
  EXPECT_TRUE(refreshed());
}

TEST_F(SparModeChange, SequenceModesTellWhenTheMemoryIsTooSmall) {
  for (int mode : {6, 3}) {
    SCOPED_TRACE(mode);
    open_clean(164, mode);
    spar_mem_warning = 0;
    popups();
    // Asks for 1048576 points, more than the memory can take, so ncx ends below the request in
    // both modes. Mode 6 reports the cut; mode 3 makes it silently.
    commit(SPAR_NCX, 1 << 20);
    const bool limited = ncx < (1 << 20);
    ASSERT_TRUE(limited);
    const auto shown = popups();
    if (mode == 6) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], "|Not enough device memory -\n Decrease Points Y or Number of Time intervals ");
    } else {
      EXPECT_TRUE(shown.empty());
    }
  }
}

TEST_F(SparModeChange, TheBankModeSwitchOfTheTpx116) {
  open_clean(116, 9);
  commit(SPAR_BANK_MODE, 1);
  // The switch is held in bit 1 of SP_MST_CLK, hence the mask and the expected 2.
  EXPECT_EQ(sp_i(SP_MST_CLK) & 2, 2);
  EXPECT_TRUE(refreshed());
  EXPECT_TRUE(called("show_hst_wnd(-1,0,0)"));  // the mode steps ran for the same mode
  commit(SPAR_BANK_MODE, 0);
  EXPECT_EQ(sp_i(SP_MST_CLK) & 2, 0);
}

// ---- geometry controls ----

TEST_F(SparModeChange, ImagePixelsXStepDownByHalvesInTheCameraMode) {
  // With 128 stored, typing 100 is passed on as 64, half the stored value, while 40 and 64 are
  // passed on as typed.
  const struct {
    int typed;
    int applied;  // what the panel hands to the parameter model
  } kCases[] = {{100, 64}, {40, 40}, {64, 64}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    open_clean(194, 12);
    (void)spar_apply(SP_IMG_X, c.applied);
    // The model rounds the applied value first and the result becomes the expectation, so the test
    // does not depend on the rounding rule. The parameter then returns to 128, from which the
    // halving starts.
    const int expected = sp_i(SP_IMG_X);  // the model's own rounding of the applied value
    (void)spar_apply(SP_IMG_X, 128);
    ASSERT_EQ(sp_i(SP_IMG_X), 128);
    commit(SPAR_PIX_X, c.typed);
    EXPECT_EQ(sp_i(SP_IMG_X), expected);
    EXPECT_EQ(value(SPAR_PIX_X), expected);
  }
}

TEST_F(SparModeChange, ImagePixelsYAreIgnoredInTheCameraMode) {
  open_clean(194, 12);
  const int before = sp_i(SP_IMG_Y);
  // Half the present value is sent, so an event that was wrongly applied would show in the
  // parameter.
  fire(SPAR_PIX_Y, before / 2);
  EXPECT_EQ(sp_i(SP_IMG_Y), before);
  EXPECT_FALSE(refreshed());
}

TEST_F(SparModeChange, ThePageIsOneInFlowMode) {
  open_clean(116, 14);
  commit(SPAR_PAGE, 3);
  EXPECT_EQ(sp_i(SP_PAGE), 1);
  EXPECT_EQ(value(SPAR_PAGE), 1);
}

TEST_F(SparModeChange, AMemoryBankWithOneThreeDTraceMovesTheMainGraph) {
  // With one active 3D trace the main graph follows the new bank; with two it stays on bank 0,
  // although mem_bank itself changes in both rows.
  for (int32_t active : {1, 2}) {
    SCOPED_TRACE(active);
    open_clean(164, 0);
    no_of_active_3dtraces = active;
    grdata[kMainGraph].bank = 0;
    // a 3D trace that a recomputation lays out along image rows
    grdata[kMainGraph].style3d = &GRpar[0].style3d;
    grdata[kMainGraph].scale = &GRpar[0].disp1;
    GRpar[0].style3d.mode3d = 2;
    // A marker: a recomputation replaces -1 by 2, so the value tells whether the trace was laid
    // out again.
    grdata[kMainGraph].trace3d->x_source = -1;
    commit(SPAR_MEM_BANK, 1);
    ASSERT_EQ(mem_bank, 1);
    EXPECT_EQ(grdata[kMainGraph].bank, active == 1 ? 1 : 0);
    EXPECT_EQ(grdata[kMainGraph].trace3d->x_source == 2, active == 1);
    no_of_active_3dtraces = 0;
  }
}

TEST_F(SparModeChange, TheFifoTypeCutsTheChannelsOfTheTraces) {
  open_clean(164, 11);
  const int32_t beyond = 1 << 24;  // more curves than any memory holds
  // Each trace starts beyond the limit. After the commit the curve is cut in the first kind and
  // cross_chan in the third, while the second kind keeps the value untouched.
  for (auto& t : traces) t.curve = t.cross_chan = beyond;
  commit(SPAR_FIF_TYP, 1);
  EXPECT_LE(traces[0].curve, max_curve);
  EXPECT_LT(traces[0].curve, beyond);
  EXPECT_LT(traces[2 * kTracesPerKind].cross_chan, beyond);
  EXPECT_EQ(traces[kTracesPerKind].curve, beyond);  // the second kind keeps its channels
  EXPECT_TRUE(refreshed());
}

}  // namespace
}  // namespace panels_test
