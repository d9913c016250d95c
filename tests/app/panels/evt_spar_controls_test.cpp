// The control handling of the EVT layout of the System Parameters panel: the mode change
// between groups and base modes with the channel numbers and pixels each keeps, the channel
// number's two warnings, the photon-saving warning, the trigger rings, the input levels with
// the main window's quick display, and when the decay recalculation is offered.
#include "app/panels/evt_spar_controls.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/measure/memory_config.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/page_memory.h"
#include "app/panels/spar_panel.h"
#include "app/shell/panel_handles.h"
#include "tests/app/panels/evt_ctrl_fixture.h"

namespace panels_test {
namespace {

namespace ui = plat::ui;
using namespace tpxm;

// Each test opens the EVT layout with open_evt for a mode word, acts on one control through
// commit, fire or press, and then compares the stored parameter, what the control shows, the
// popups and the recorded display calls. A mode word is the group in the upper bits plus the base
// mode in the lowest four, so 0x4A is group 0x40 with base mode 10. Popups run inside the
// control's callback, so their answers are queued with in_warning or responder_.answer before the
// action. Many checks work on program-wide globals such as the saved_ values, which a test
// therefore sets itself before the step that reads them. Tests with a table open the panel anew
// for each row that needs a fresh state and end that row with tpx::close().
class EvtSparControls : public EvtCtrlTest {};

// ---- the mode change ----

TEST_F(EvtSparControls, CancelInTheModeWarningKeepsTheModeAndItsRings) {
  open_evt(0x40);
  // The answer has to be in place before the commit, because the warning opens and closes within
  // it.
  in_warning(WARN1_CANCEL);
  commit(DSPAR1_MODE_GRP, 0x80);
  EXPECT_EQ(sp_i(SP_MODE), 0x40);
  // The ring already held 0x80 when the warning came up, so a cancel has to put 0x40 back into the
  // control as well as leave the parameter alone.
  EXPECT_EQ(value(DSPAR1_MODE_GRP), 0x40);
  EXPECT_TRUE(shown(DSPAR1_MODE_TC));
  EXPECT_FALSE(shown(DSPAR1_MODE_MS));
  EXPECT_EQ(value(DSPAR1_MODE_TC), 0x40);
  EXPECT_FALSE(refreshed());
  EXPECT_TRUE(called("check_all_measure_mode()"));  // the common end ran
}

// The round trip is 0x40 to 0x4A and back. On the way out the channel number 1024 goes into
// saved_hist_adc_res, and on the way back it is taken from there, whatever the FIFO mode used in
// between.
TEST_F(EvtSparControls, HistogramFifoHistogramRestoresChannelNumberAndPixels) {
  open_evt(0x40);
  // No answer is queued in this test, so the mode changes have to go through without the mode
  // warning.
  spar_mode_warning = 0;
  (void)spar_apply(SP_ADC_RE, 1024);
  // The globals start out equal to the current parameters. The checks at the end read the globals
  // again, so they ask that parameter and saved value agree after the return.
  saved_scan_x = sp_i(SP_SCAN_X);
  saved_scan_y = sp_i(SP_SCAN_Y);
  saved_img_x = sp_i(SP_IMG_X);
  saved_img_y = sp_i(SP_IMG_Y);
  commit(DSPAR1_MODE_TC, 0x4A);
  ASSERT_NE(fifo_mode, 0);
  EXPECT_EQ(saved_hist_adc_res, 1024);
  (void)spar_apply(SP_ADC_RE, 256);
  // The channel number was just set to 256 in FIFO mode, so the 1024 expected after this commit
  // can only come from the saved value and not from a parameter nobody touched.
  commit(DSPAR1_MODE_TC, 0x40);
  ASSERT_EQ(fifo_mode, 0);
  EXPECT_EQ(sp_i(SP_ADC_RE), 1024);
  EXPECT_EQ(sp_i(SP_SCAN_X), saved_scan_x);
  EXPECT_EQ(sp_i(SP_IMG_X), saved_img_x);
  EXPECT_EQ(sp_i(SP_IMG_Y), saved_img_y);
  EXPECT_TRUE(refreshed());
}

// Two channel numbers are kept side by side, saved_fimg_adc_res for base mode 13 and another for
// the histogram modes. Traced through: 1024 in mode 0x40, 256 on entering 0x4D, changed there to
// 64, 1024 again in 0x40, and 64 on the second entry.
TEST_F(EvtSparControls, BaseModeThirteenKeepsItsOwnChannelNumberAndImagePixels) {
  open_evt(0x40);
  spar_mode_warning = 0;
  (void)spar_apply(SP_ADC_RE, 1024);
  // Preset to a value other than the current 1024, so that entering base mode 13 visibly takes
  // this one.
  saved_fimg_adc_res = 256;
  commit(DSPAR1_MODE_TC, 0x4D);
  ASSERT_EQ(meas_mode, 13);
  EXPECT_EQ(sp_i(SP_ADC_RE), 256);
  (void)spar_apply(SP_ADC_RE, 64);
  (void)spar_apply(SP_IMG_X, 32);
  // The pixel count is read back instead of assuming the requested 32, so the later checks hold
  // even if the parameter was stored as something else.
  const int img_x = sp_i(SP_IMG_X);
  commit(DSPAR1_MODE_TC, 0x40);
  // Leaving base mode 13 is what writes its channel number and pixels into the saved globals. The
  // second entry below depends on this.
  EXPECT_EQ(saved_fimg_adc_res, 64);
  EXPECT_EQ(saved_img_x, img_x);
  EXPECT_EQ(sp_i(SP_ADC_RE), 1024);
  commit(DSPAR1_MODE_TC, 0x4D);
  EXPECT_EQ(sp_i(SP_ADC_RE), 64);
  EXPECT_EQ(sp_i(SP_IMG_X), img_x);
}

// Both rows end in 0x4A and never leave FIFO operation, yet they differ. Coming from group 0x20
// the saved histogram channel number 4096 is taken, while from group 0x80 the current one stays.
TEST_F(EvtSparControls, FromTheFifoModeTheGroupDecidesTheChannelNumber) {
  const struct {
    const char* name;
    int from;
    bool takes_saved;
  } rows[] = {
      {"absolute_time", 0x2A, true},
      {"multiscaler", 0x8A, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_evt(r.from);
    spar_mode_warning = 0;
    (void)spar_apply(SP_ADC_RE, 256);
    // Read back after the change, since this is the value the multiscaler row must still have
    // afterwards.
    const int current = sp_i(SP_ADC_RE);
    // Different from the 256 requested above, so the two outcomes can be told apart.
    saved_hist_adc_res = 4096;
    commit(DSPAR1_MODE_GRP, 0x40);  // the TCSPC ring preset to the FIFO mode
    // Only the group was committed, but the stored word carries base mode 10 too: 0x40 + 10 =
    // 0x4A.
    ASSERT_EQ(sp_i(SP_MODE), 0x4A);
    EXPECT_EQ(sp_i(SP_ADC_RE), r.takes_saved ? 4096 : current);
    tpx::close();
  }
}

// All eight traces are given curve 100 and must come back as 20 once the mode is 0x1040, so the
// limit is applied to each trace and not just to the first.
TEST_F(EvtSparControls, IntoHardwareHistogramsTheDecayTracesHoldTwentyCurves) {
  open_evt(0x4A);
  spar_mode_warning = 0;
  for (int i = 0; i < 8; ++i) traces[size_t(i)].curve = 100;
  fire(DSPAR1_MODE_HTC, 0x1040);  // the ring of a group not shown yet
  ASSERT_EQ(sp_i(SP_MODE), 0x1040);
  // The flag holds the module number 136 rather than a plain 1, and code that tests it may depend
  // on that number.
  ASSERT_EQ(evt_hard_hist, 136);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(traces[size_t(i)].curve, 20) << i;
  EXPECT_TRUE(shown(DSPAR1_MODE_HTC));
}

// The second argument of show_hst_wnd tells whether the window is to be shown. An FCS enable of 1
// gives 0 and one of 2 gives 1, but in 0x4D the same enables of 2 and 4 give 0 for both windows.
// Going to a histogram mode makes a single call with -1 instead of one per window.
TEST_F(EvtSparControls, HistogramWindowsFollowTheirEnablesOutsideFifoImageMode) {
  const struct {
    const char* name;
    int to;
    int32_t fcs, fida;
    std::vector<std::string> calls;
  } rows[] = {
      {"fcs_decay_only", 0x4A, 1, 0, {"show_hst_wnd(2,0,0)", "show_hst_wnd(3,0,0)"}},
      {"fcs_and_fida", 0x4A, 2, 4, {"show_hst_wnd(2,1,0)", "show_hst_wnd(3,1,0)"}},
      {"fifo_image", 0x4D, 2, 4, {"show_hst_wnd(2,0,0)", "show_hst_wnd(3,0,0)"}},
      {"histogram_mode", 0x41, 2, 4, {"show_hst_wnd(-1,0,0)"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The starting mode lies on the other side of the FIFO boundary from the target, so every row
    // is a real change between histogram and FIFO operation.
    open_evt(r.to == 0x41 ? 0x4A : 0x40);
    spar_mode_warning = 0;
    // Every enable is cleared first, so that only the two entries set next can influence the
    // calls.
    for (auto& h : HSTpar) h.enable = 0;
    HSTpar[kHstFcs].enable = r.fcs;
    HSTpar[kHstFida].enable = r.fida;
    commit(DSPAR1_MODE_TC, r.to);
    for (const std::string& c : r.calls) EXPECT_TRUE(called(c)) << c;
    tpx::close();
  }
}

// The same visible panel is taken into both FIFO modes. In 0x4D it is filled again and stays, in
// 0x4A it is hidden and its visible flag drops to 0.
TEST_F(EvtSparControls, TheWindowIntervalPanelStaysOnlyInFifoImageMode) {
  for (int to : {0x4D, 0x4A}) {
    SCOPED_TRACE(to);
    open_evt(0x40);
    spar_mode_warning = 0;
    wpar_panel = ui::new_panel(0, "Window intervals", 0, 0, 100, 100);
    ASSERT_EQ(ui::display_panel(wpar_panel), 0);
    // The panel is created directly here, so the flag that goes with it has to be set by hand to
    // match.
    wpar_visible = 1;
    commit(DSPAR1_MODE_TC, to);
    const bool image = to == 0x4D;
    EXPECT_EQ(called("init_wpar_panel()"), image);
    EXPECT_EQ(wpar_visible, image ? 1 : 0);
    EXPECT_EQ(panel_attr_visible(wpar_panel), image);
    tpx::close();
  }
}

// ---- the channel number ----

TEST_F(EvtSparControls, TheChannelNumberAsksOnlyWhenMemoryContentsWouldBeLost) {
  // Two popups can come up in turn. The question appears only when a memory block is unsaved, and
  // its button 2 ends the change before the memory warning opens. With "unsaved_continue", button
  // 1 leads on to the warning, WARN_CONTINUE accepts it, and 256 is stored. Asking for the stored
  // value again brings up neither, even with unsaved data.
  const struct {
    const char* name;
    int32_t unsaved;
    int requested;  // 0: the stored value again
    std::vector<int> answers;  // question (when asked), then the memory warning's button
    bool question, warning, applied;
  } rows[] = {
      {"same_value", 1, 0, {}, false, false, false},
      {"all_saved", 0, 256, {WARN_CONTINUE}, false, true, true},
      {"unsaved_cancel", 1, 256, {2}, true, false, false},
      {"unsaved_continue", 1, 256, {1, WARN_CONTINUE}, true, true, true},
      {"warning_cancel", 0, 256, {WARN_CANCEL}, false, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_evt(0x40);
    (void)spar_apply(SP_ADC_RE, 1024);
    const int stored = sp_i(SP_ADC_RE);
    m_total_minfo_not_saved.fill(0);
    // A single nonzero entry, and not the first one, is enough to bring up the question.
    m_total_minfo_not_saved[2] = r.unsaved;
    // Index of the next unused answer. The question takes one when it is expected, so the
    // warning's button is answers[1] in that case and answers[0] otherwise.
    size_t a = 0;
    if (r.question) responder_.answer(r.answers[a++]);
    // The -1 remains if the warning never opens. The later check for 0 therefore proves both that
    // it opened and that its too-large line was hidden.
    int too_large_line = -1;
    if (r.warning)
      in_warning(r.answers[a], [&](int popup) {
        (void)ui::get_ctrl_attr(popup, WARN_TOO_LARGE_TEXT, ui::kAttrVisible, &too_large_line);
      });
    (void)popups();
    commit(DSPAR1_ADC_RE, r.requested == 0 ? stored : r.requested);
    const std::vector<std::string> shown_popups = popups();
    // Position 0 from rfind with a start of 0 means the text begins with this string, so the rest
    // of the message is left open.
    EXPECT_EQ(!shown_popups.empty() && shown_popups[0].rfind("Warning|Changing Channel number", 0) == 0,
              r.question);
    if (r.warning) {
      EXPECT_EQ(too_large_line, 0);
    }
    EXPECT_EQ(sp_i(SP_ADC_RE), r.applied ? 256 : stored);
    // After a refusal the control must go back to the stored number, since the commit had already
    // put the requested one into it.
    EXPECT_EQ(value(DSPAR1_ADC_RE), sp_i(SP_ADC_RE));
    EXPECT_EQ(refreshed(), r.applied);
    // The array is global and would otherwise carry the unsaved mark into whatever runs next.
    m_total_minfo_not_saved.fill(0);
    tpx::close();
  }
}

// The same change from 1024 to 256 is made twice with a decay trace that has photons. The offer
// comes once with evt_hard_hist at 0 and not at all with 136.
TEST_F(EvtSparControls, AChannelNumberChangeOffersRecalculationOnlyWithoutHardwareHistograms) {
  for (int16_t hard : {int16_t{0}, int16_t{136}}) {
    SCOPED_TRACE(hard);
    open_evt(0x40, hard);
    // Keeps the memory warning out of the way, as no answer is queued for it here.
    spar_mem_warning = 0;
    (void)spar_apply(SP_ADC_RE, 1024);
    decay_trace_with_photons();
    (void)popups();
    // The popups raised so far were just taken away, so the count below belongs to this commit
    // alone.
    commit(DSPAR1_ADC_RE, 256);
    EXPECT_EQ(recalculation_asked(), hard == 0 ? 1 : 0);
    tpx::close();
  }
}

// ---- files and the histogram message ----

TEST_F(EvtSparControls, AChosenPhotonFileShowsTheModulesConvertedPhotonFile) {
  open_evt(0x4A);
  autosave = fifo_autosave = 0;
  // Copied before the press, because choosing a file replaces spar_file_dir while the dialog must
  // still have started in the old folder.
  const std::string remembered = spar_file_dir;
  responder_.answer(1, dir_.file("Run1.tpx"));
  press(DSPAR1_FILE_SELECT);
  const ui::PopupRequest& r = responder_.shown().back();
  EXPECT_EQ(r.title, "Select base FIFO File Name");
  EXPECT_EQ(r.default_dir, remembered);
  // The folder is kept with a closing slash, which is expected exactly once whether or not the
  // test folder's own path already ends in one.
  EXPECT_EQ(spar_file_dir, dir_.path().back() == '/' ? dir_.path() : dir_.path() + "/");
  ASSERT_FALSE(evt_tpx_name[0].empty());
  // If both names were equal, the check of the shown name could not tell which of the two files
  // the control displays.
  ASSERT_NE(evt_tpx_name[0], fifo_tpx_name[0]);
  // The control shows the bare file name in lower case, so the folder is cut off after the last
  // slash or backslash and the rest is lowered before comparing.
  std::string name = evt_tpx_name[0].substr(evt_tpx_name[0].find_last_of("/\\") + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string shown_name;
  ASSERT_EQ(ui::get_ctrl_val(spar_panel, DSPAR1_FILE_NAME, &shown_name), 0);
  EXPECT_EQ(shown_name, name);
}

TEST_F(EvtSparControls, AClickOnTheHistogramLineOpensTheHistogramParameters) {
  open_evt(0x4A);
  // (the operator's click on the message line, which takes no input of its own)
  EXPECT_EQ(ui::call_ctrl_callback(spar_panel, DSPAR1_HIST_MSG, ui::kEventLeftClick, 0, 0), 1);
  ASSERT_GT(histpar_panel, 0);
  EXPECT_TRUE(panel_attr_visible(histpar_panel));
  // The click also moves the focus from the message line to the button that belongs to the same
  // panel.
  EXPECT_EQ(ui::get_active_ctrl(spar_panel), DSPAR1_HISTPAR);
}

// ---- save photons ----

TEST_F(EvtSparControls, SwitchingPhotonSavingOffWarnsWhenNoListFilesAreWritten) {
  // Switching off sets a bit in SP_ASAVE: 0x10 in mode 0x4A (0x21 becomes 0x31) and 0x20 in mode
  // 0x4D (0x11 becomes 0x31). The question comes only in mode 0x4A with no_diff_lists_files set,
  // and cancelling it leaves 0x21 and turns the switch back to 1.
  const struct {
    const char* name;
    int mode;
    int16_t no_lists;
    int answer;  // 0: no question expected
    int asave_before, asave_after, switch_after;
  } rows[] = {
      {"fifo_continue", 0x4A, 1, 1, 0x21, 0x31, 0},
      {"fifo_cancel", 0x4A, 1, 2, 0x21, 0x21, 1},
      {"fifo_with_list_files", 0x4A, 0, 0, 0x21, 0x31, 0},
      {"fifo_image_keeps_bit_4", 0x4D, 1, 0, 0x11, 0x31, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_evt(r.mode);
    no_diff_lists_files = r.no_lists;
    set_sp(SP_ASAVE, r.asave_before);
    if (r.answer != 0) responder_.answer(r.answer);
    (void)popups();
    commit(DSPAR1_SAVE_PHOT, 0);
    const auto shown_popups = popups();
    // A hard assertion, because the text is read from element 0 just below.
    ASSERT_EQ(shown_popups.size(), r.answer != 0 ? 1u : 0u);
    if (r.answer != 0) {
      EXPECT_EQ(shown_popups[0],
                "Warning|Recalculation of created histograms after the measurement\n"
                "             will be not possible");
      const ui::PopupRequest& q = responder_.shown().back();
      EXPECT_EQ(q.enter_button, 1);   // Continue
      EXPECT_EQ(q.escape_button, 2);  // Cancel
    }
    EXPECT_EQ(sp_i(SP_ASAVE), r.asave_after);
    EXPECT_EQ(value(DSPAR1_SAVE_PHOT), r.switch_after);
    no_diff_lists_files = 0;
    tpx::close();
  }
}

// Both bits are set at the start, 0x32 being 0x10 + 0x20 + 2. Mode 0x4A clears only 0x10 and
// leaves 0x22, mode 0x4D clears only 0x20 and leaves 0x12, and no question is asked in this
// direction.
TEST_F(EvtSparControls, SwitchingPhotonSavingOnClearsOnlyTheBitOfTheMode) {
  const struct {
    int mode, before, after;
  } rows[] = {{0x4A, 0x32, 0x22}, {0x4D, 0x32, 0x12}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.mode);
    open_evt(r.mode);
    set_sp(SP_ASAVE, r.before);
    commit(DSPAR1_SAVE_PHOT, 1);
    EXPECT_EQ(sp_i(SP_ASAVE), r.after);
    EXPECT_TRUE(popups().empty());
    tpx::close();
  }
}

// ---- triggers ----

TEST_F(EvtSparControls, TheTriggerRingsStoreTheirBitsWithTheEvt121Replacement) {
  // The first ring owns the lowest four bits and the second ring the next ones, so 0x32 with 0x10
  // chosen in the second becomes 0x12. On an EVT-121 a chosen 1 is never stored: it becomes 2 when
  // the field was 0, and 0 when the field was 2. On a 136 it is stored as it is.
  const struct {
    const char* name;
    int16_t module;
    int ctrl, stored, chosen, expected;
  } rows[] = {
      {"evt121_from_none", 121, DSPAR1_TRIGGER, 0x30, 1, 0x32},
      {"evt121_from_high", 121, DSPAR1_TRIGGER, 0x32, 1, 0x30},
      {"evt121_high", 121, DSPAR1_TRIGGER, 0x30, 2, 0x32},
      {"evt136_low", 136, DSPAR1_TRIGGER, 0x32, 1, 0x31},
      {"second_ring", 136, DSPAR1_TRIG2, 0x32, 0x10, 0x12},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_evt(0x40);
    // Set after opening, so the panel is the same in each row and only the handling of the commit
    // sees the other module number.
    evt_module = r.module;
    set_sp(SP_TRIGGER, r.stored);
    commit(r.ctrl, r.chosen);
    EXPECT_EQ(sp_i(SP_TRIGGER), r.expected);
    if (r.ctrl == DSPAR1_TRIGGER) {
      // The ring must show the value that was stored and not the one chosen: with 0x32 it shows 2
      // although 1 was picked.
      EXPECT_EQ(value(DSPAR1_TRIGGER), r.expected & 0xF);
    }
    tpx::close();
  }
}

// ---- input levels ----

TEST_F(EvtSparControls, InputLevelsShowTheModuleValueAndTheSelectedQuickDisplay) {
  // The selector numbers follow the table's order, first the four thresholds as 0 to 3, then the
  // four zero-cross fields as 4 to 7.
  const struct {
    int ctrl;
    int16_t mp;
    int selector;
  } rows[] = {
      {DSPAR1_CFD1_TH, MP_CFD_LL, 0}, {DSPAR1_CFD2_TH, MP_CFD_LH, 1},
      {DSPAR1_CFD3_TH, MP_CFD_ZC, 2}, {DSPAR1_CFD4_TH, MP_CFD_HF, 3},
      {DSPAR1_CFD1_ZC, MP_SYN_ZC, 4}, {DSPAR1_CFD2_ZC, MP_SYN_HF, 5},
      {DSPAR1_CFD3_ZC, MP_SYN_FQ, 6}, {DSPAR1_CFD4_ZC, MP_TAC_LH, 7},
  };
  open_evt(0x40);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.selector);
    // Once with the matching selector item and once with the next one; the remainder makes item 7
    // wrap round to 0.
    for (int selected : {r.selector, (r.selector + 1) % 8}) {
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_CFD_EVT_SEL, selected), 0);
      // A marker that remains only if the commit leaves the main window alone.
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_CFD_VAL, -999.0), 0);
      const double before = value(r.ctrl);
      commit(r.ctrl, before + 1.0);
      // The expected value is read from the module, which need not have taken the requested level
      // exactly. The control and the quick display must both show this one.
      const double module_value = read_parameter(mod_par[0], r.mp).f;
      EXPECT_DOUBLE_EQ(value(r.ctrl), module_value);
      EXPECT_DOUBLE_EQ(main_value(MAIN_CFD_VAL), selected == r.selector ? module_value : -999.0);
    }
  }
}

// ---- times and the other quick displays ----

TEST_F(EvtSparControls, ValuesReachTheMainWindowOnlyThroughTheirSelectorItem) {
  // One selector serves several values, so a commit may write the shared display only while its
  // own item is selected. Item 2 appears twice, once for the repeat time and once for the time
  // offset, under different selectors.
  const struct {
    const char* name;
    int ctrl;
    double v;
    int16_t id;
    int selector, item, display;
  } rows[] = {
      {"collection_time", DSPAR1_COL_T, 2.0, SP_COL_T, MAIN_TIME_SEL, 0, MAIN_TIME_VAL},
      {"display_time", DSPAR1_DIS_T, 0.5, SP_DIS_T, MAIN_TIME_SEL, 1, MAIN_TIME_VAL},
      {"repeat_time", DSPAR1_REP_T, 30.0, SP_REP_T, MAIN_TIME_SEL, 2, MAIN_TIME_VAL},
      {"sync_divider", DSPAR1_SYN_FD, 2, SP_SYN_FD, MAIN_SYNC_SEL, 0, MAIN_SYNC_VAL},
      {"time_offset", DSPAR1_TAC_OF, 10.0, SP_TAC_OF, MAIN_TAC_SEL, 2, MAIN_TAC_VAL},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_evt(0x40);
    // The second choice is any other item: 0 goes to 1, 1 goes to 2, and 2 goes back to 0.
    for (int selected : {r.item, r.item == 2 ? 0 : r.item + 1}) {
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, r.selector, selected), 0);
      ASSERT_EQ(ui::set_ctrl_val(meas_panel, r.display, 0.0), 0);
      // The second pass commits twice the value, 2.0 and then 4.0 for the collection time. It is
      // thus a real change, and the display staying at 0 is not owed to an unchanged value.
      const double v = selected == r.item ? r.v : r.v * 2;
      commit(r.ctrl, v);
      const double stored = sp_d(r.id);
      EXPECT_NEAR(stored, v, 1e-6 * v) << selected;
      EXPECT_NEAR(value(r.ctrl), stored, 1e-6 * v);
      EXPECT_NEAR(main_value(r.display), selected == r.item ? stored : 0.0, 1e-6 * v) << selected;
    }
    tpx::close();
  }
}

// The repeat time is 1.0 when the collection time becomes 5.0, so it has to be raised to at least
// 5.0. The main window is set to the repeat time and must show the raised value although another
// control was committed.
TEST_F(EvtSparControls, TheRepeatTimeFollowsALongerCollectionTime) {
  open_evt(0x40);
  commit(DSPAR1_REP_T, 1.0);
  ASSERT_EQ(ui::set_ctrl_val(meas_panel, MAIN_TIME_SEL, 2), 0);
  commit(DSPAR1_COL_T, 5.0);
  EXPECT_GE(sp_d(SP_REP_T), 5.0);
  EXPECT_NEAR(value(DSPAR1_REP_T), sp_d(SP_REP_T), 1e-6);
  EXPECT_NEAR(main_value(MAIN_TIME_VAL), sp_d(SP_REP_T), 1e-6);
  // Changing times leaves the memory layout alone, so no refresh may follow.
  EXPECT_FALSE(refreshed());
}

TEST_F(EvtSparControls, ImagePixelsShowBothAxesAndRefreshOnlyWhenChanged) {
  open_evt(0x4D);
  const int x = sp_i(SP_IMG_X);
  commit(DSPAR1_PIX_X, x);
  EXPECT_FALSE(refreshed());
  // Only the control is falsified, not the parameter. The commit on the X control must then write
  // both fields again for the Y field to be right.
  ASSERT_EQ(ui::set_ctrl_val(spar_panel, DSPAR1_PIX_Y, 1), 0);
  // Picks whichever of 32 and 64 differs from the present value, so the commit is a change in
  // either case.
  commit(DSPAR1_PIX_X, x == 64 ? 32 : 64);
  EXPECT_NE(sp_i(SP_IMG_X), x);
  EXPECT_EQ(value(DSPAR1_PIX_X), sp_i(SP_IMG_X));
  EXPECT_EQ(value(DSPAR1_PIX_Y), sp_i(SP_IMG_Y));
  EXPECT_TRUE(refreshed());
}

// ---- decay recalculation ----

TEST_F(EvtSparControls, TimeRangeOffsetAndMultiPhotonOfferTheDecayRecalculation) {
  // The rows cross three conditions: hardware histograms, a changed value, and the event data e1.
  // A range or offset change is offered only without hardware histograms, but kTacRangeReplay
  // brings the offer even with them and with the value unchanged. The multi-photon switch asks
  // regardless of the hardware setting.
  const struct {
    const char* name;
    int16_t hard;
    int ctrl;
    bool change;
    int e1;
    int asked;
  } rows[] = {
      {"range_changed", 0, DSPAR1_TAC_R, true, 0, 1},
      {"range_unchanged", 0, DSPAR1_TAC_R, false, 0, 0},
      {"range_hardware", 136, DSPAR1_TAC_R, true, 0, 0},
      {"range_hardware_replayed", 136, DSPAR1_TAC_R, false, kTacRangeReplay, 1},
      {"offset_changed", 0, DSPAR1_TAC_OF, true, 0, 1},
      {"offset_hardware", 136, DSPAR1_TAC_OF, true, 0, 0},
      {"multi_photon", 136, DSPAR1_MULTI_PHOT, true, 0, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_evt(0x40, r.hard);
    decay_trace_with_photons();
    (void)popups();
    if (r.ctrl == DSPAR1_MULTI_PHOT) {
      for (int on : {1, 0}) {
        fire(r.ctrl, on);  // dimmed with hardware histograms: replayed
        // The switch is kept as bit 0x1000 of SP_ROUT; only that bit is looked at, so the others
        // do not matter here.
        EXPECT_EQ(sp_i(SP_ROUT) & 0x1000, on != 0 ? 0x1000 : 0);
        EXPECT_EQ(recalculation_asked(), 1);
      }
    } else {
      if (!r.change) {  // the stored value first taken to the module's grid, as start-up leaves it
        (void)ui::call_ctrl_callback(spar_panel, r.ctrl, ui::kEventCommit, 0, 0);
        (void)popups();
      }
      // Read after the value has settled on the grid, so that writing it back in the unchanged
      // rows is no change at all.
      const double v = value(r.ctrl);
      const double next = r.ctrl == DSPAR1_TAC_R ? v * 2 : v + 5;
      // The callback is called directly below, because e1 has to be passed along. The new value
      // must therefore be placed in the control beforehand.
      ASSERT_EQ(ui::set_ctrl_val(spar_panel, r.ctrl, r.change ? next : v), 0);
      (void)ui::call_ctrl_callback(spar_panel, r.ctrl, ui::kEventCommit, r.e1, 0);
      EXPECT_EQ(recalculation_asked(), r.asked);
    }
    tpx::close();
  }
}

}  // namespace
}  // namespace panels_test
