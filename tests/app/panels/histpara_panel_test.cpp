// The histogram parameters panel: loading its two layouts, the layout and size for the mode
// and module kind, the fill of both instances, the summary of the enabled histograms and the
// rebuild of the histogram tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/app/panels/histpara_fixture.h"
#include "tests/app/support/panel_checks.h"
#include "app/analysis/histogram_init.h"
#include "tests/app/support/report_recorder.h"

namespace panels_test {
namespace {

using tpxm_test::expect_looks;
using tpxm_test::kDimmed;
using tpxm_test::kEnabled;
using tpxm_test::kHidden;
using tpxm_test::kShown;

using namespace tpxm;
namespace ui = plat::ui;

using HistparaPanel = HistparaTest;

// Both layouts are loaded at the first opening, though the mode shows only one. A second opening
// must use the same panels again.
TEST_F(HistparaPanel, LoadsBothLayoutsOnceAsChildrenOfTheSystemParametersPanel) {
  ASSERT_EQ(open_hist(184, 11), 0);
  ASSERT_GT(histpara_std_panel, 0);
  ASSERT_GT(histpara_img_panel, 0);
  const std::vector<int> children = ui::child_panels(spar_panel);
  EXPECT_NE(std::find(children.begin(), children.end(), histpara_std_panel), children.end());
  EXPECT_NE(std::find(children.begin(), children.end(), histpara_img_panel), children.end());
  EXPECT_EQ(histpar_panel, histpara_std_panel);
  EXPECT_EQ(panel_attr(histpar_panel, ui::kAttrVisible), 1);
  EXPECT_EQ(panel_attr(histpara_img_panel, ui::kAttrVisible), 0);
  // Checked again after the second opening: a list filled twice would hold 38 entries.
  EXPECT_EQ(fit_ctrl_list.size(), 19u);
  const int std_handle = histpara_std_panel;
  ASSERT_EQ(InitHistParaCallback(spar_panel, SPAR_HISTPAR, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(histpara_std_panel, std_handle);
  EXPECT_EQ(fit_ctrl_list.size(), 19u);
  // Other events do nothing.
  EXPECT_EQ(InitHistParaCallback(spar_panel, SPAR_HISTPAR, ui::kEventGotFocus, nullptr, 0, 0), 0);
}

// The mode alone makes the difference here: the same module kind gets the standard layout in mode
// 11 and the image layout in mode 13.
TEST_F(HistparaPanel, TpxModuleInFifoImageModeGetsTheImageLayout) {
  ASSERT_EQ(open_hist(184, 13), 0);
  EXPECT_EQ(histpar_panel, histpara_img_panel);
  EXPECT_EQ(panel_attr(histpara_img_panel, ui::kAttrVisible), 1);
}

TEST_F(HistparaPanel, EvtModuleInFifoImageModeGetsTheNarrowStandardLayoutLabelledImage) {
  open(184, 13);
  // Set between the two openings, so that the histogram panel already finds the EVT kind when it
  // chooses its layout. That is why open_hist() is not used.
  evt_module = 136;
  ASSERT_EQ(InitHistParaCallback(spar_panel, SPAR_HISTPAR, ui::kEventCommit, nullptr, 0, 0), 0);
  const int p = histpar_panel;
  ASSERT_EQ(p, histpara_std_panel);
  std::string label;
  (void)ui::get_ctrl_attr(p, HISTPARA_DECAY, ui::kAttrLabelText, &label);
  EXPECT_EQ(label, "Image");
  for (int c : {HISTPARA_FCS, HISTPARA_FIDA, HISTPARA_FILDA, HISTPARA_MCS, HISTPARA_FIT,
                HISTPARA_FCS_TIME, HISTPARA_MCS_TIME, HISTPARA_FITPAR0, HISTPARA_REFIT})
    expect_looks(p, {{c, kDimmed}});
  expect_looks(p, {{HISTPARA_DECAY, kEnabled}});
  // The panel has no fixed sizes in the code under test: marker controls in the layout give them.
  // The left edge of one marker is the width and the top edge of another is the height.
  EXPECT_EQ(panel_attr(p, ui::kAttrWidth), hattr(p, HISTPARA_MARK_W_IMG, ui::kAttrLeft));
  EXPECT_EQ(panel_attr(p, ui::kAttrHeight), hattr(p, HISTPARA_MARK_H_SHORT, ui::kAttrTop));
}

// Two choices are made independently. The module kind picks the height marker and MCSTA_possible
// picks the width marker, so the three rows change one of them at a time.
TEST_F(HistparaPanel, HeightWithoutFcsFollowsTheModuleKindAndMcsTaDecidesTheWidth) {
  struct Case {
    int16_t evt;
    int16_t mcsta_possible;
    int height_marker, width_marker;
  };
  for (const Case& c : {Case{136, 0, HISTPARA_MARK_H_SHORT, HISTPARA_MARK_W_NOTA},
                        Case{0, 0, HISTPARA_MARK_H_TALL, HISTPARA_MARK_W_NOTA},
                        Case{0, 1, HISTPARA_MARK_H_TALL, HISTPARA_MARK_W_TA}}) {
    // Builds one number per row to tell failures apart: 1360, 0 and 1.
    SCOPED_TRACE(c.evt * 10 + c.mcsta_possible);
    // Brings the state back to the case's start, since a row must not inherit the panel or the
    // flags of the one before.
    start_row();
    open(184, 11);
    evt_module = c.evt;
    MCSTA_possible = c.mcsta_possible;
    ASSERT_EQ(InitHistParaCallback(spar_panel, SPAR_HISTPAR, ui::kEventCommit, nullptr, 0, 0), 0);
    const int p = histpar_panel;
    EXPECT_EQ(panel_attr(p, ui::kAttrHeight), hattr(p, c.height_marker, ui::kAttrTop));
    EXPECT_EQ(panel_attr(p, ui::kAttrWidth), hattr(p, c.width_marker, ui::kAttrLeft));
    // The whole MCS-TA group goes together, frame and read-only fields included. A control left
    // out would stand alone beyond the narrow panel's edge.
    for (int ctrl : {HISTPARA_MCSTA, HISTPARA_TRIG, HISTPARA_OPTION, HISTPARA_COUNT, HISTPARA_EXP,
                     HISTPARA_BIN_WIDTH, HISTPARA_TIME_RANGE, HISTPARA_OFFSET, HISTPARA_MCSTA_FRAME})
      expect_looks(p, {{ctrl, c.mcsta_possible != 0 ? kShown : kHidden}});
    expect_looks(p, {{HISTPARA_FCS_TIME, kDimmed}});
    expect_looks(p, {{HISTPARA_FILDA, c.evt != 0 ? kDimmed : kEnabled}});
  }
}

// A failed load must leave both handles at 0, as the next commit loads the layouts only because it
// finds none. The report names the panel file once in its arguments.
TEST_F(HistparaPanel, FailedLoadIsReportedAndTriedAgain) {
  open(184, 11);
  tpxm_test::ReportRecorder rec;
  const std::string dir = ui::panel_dir();
  ui::set_panel_dir("/nonexistent-panel-dir");
  EXPECT_EQ(InitHistParaCallback(spar_panel, SPAR_HISTPAR, ui::kEventCommit, nullptr, 0, 0), -1);
  EXPECT_LE(histpar_panel, 0);
  EXPECT_EQ(histpara_std_panel, 0);
  EXPECT_EQ(histpara_img_panel, 0);
  ASSERT_FALSE(rec.reports.empty());
  EXPECT_EQ(rec.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"HISTPARA"});
  // Brings back the real directory, which the second attempt needs.
  ui::set_panel_dir(dir);
  EXPECT_EQ(InitHistParaCallback(spar_panel, SPAR_HISTPAR, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_GT(histpar_panel, 0);
}

// The panel that the call comes from decides the instance. Anything other than the System
// Parameters panel leads to the conversion's own pair of layouts and leaves histpar_panel at 0.
TEST_F(HistparaPanel, AnotherCallingPanelSelectsTheConversionInstance) {
  open(184, 11);
  conv_panel = ui::new_panel(0, "conversion", 0, 0, 400, 600);
  // 2 << 8 is enable bit 1, FCS, in the high byte. The low byte 0x5A must still be there after the
  // opening.
  AppAttr.conv_hist_flags = static_cast<int16_t>((2 << 8) | 0x5A);  // FCS on, other options
  // The program's record says off, so the 1 shown later can only come from the conversion's flags.
  HSTpar[kHstFcs].enable = 0;
  ASSERT_EQ(InitHistParaCallback(conv_panel, 3, ui::kEventCommit, nullptr, 0, 0), 0);
  EXPECT_EQ(histpar_panel, 0);
  ASSERT_GT(conv_fifo_hpanel, 0);
  ASSERT_GT(conv_img_hpanel, 0);
  EXPECT_EQ(conv_histpar_panel, conv_fifo_hpanel);
  EXPECT_EQ(hval(conv_histpar_panel, HISTPARA_FCS), 1);
  expect_looks(conv_histpar_panel, {{HISTPARA_REFIT, kDimmed}});
  EXPECT_EQ(AppAttr.conv_hist_flags & 0xFF, 0x5A);
}

// The fill also corrects what it reads: an offset outside the limits is changed in the record, not
// just shown within them.
TEST_F(HistparaPanel, FillClampsStoredOffsetsAndShowsTheTwentyFourBitCount) {
  MCSTA_possible = 1;
  HSTpar[kHstMcsta].enable = 1;
  // The high byte 1 and the 4464 in mode_ext make 65536 + 4464 = 70000. The low byte packs
  // exponent 7 in bits 3 to 5, marker 2 in bits 1 and 2 and option 1 in bit 0.
  HSTpar[kHstMcsta].mode = static_cast<uint16_t>(0x0100 | (7 << 3) | (2 << 1) | 1);
  HSTpar[kHstMcsta].mode_ext = 4464;
  set_mcsta_offset(250.0f);
  ASSERT_EQ(open_hist(184, 11), 0);
  const int p = histpar_panel;
  EXPECT_EQ(hval(p, HISTPARA_COUNT), 70000);
  EXPECT_EQ(hval(p, HISTPARA_TRIG), 2);
  EXPECT_EQ(hval(p, HISTPARA_OPTION), 1);
  EXPECT_EQ(hval(p, HISTPARA_EXP), 7);
  expect_looks(p, {{HISTPARA_COUNT, kEnabled}});
  EXPECT_FLOAT_EQ(mcsta_offset(), 100.0f);
  EXPECT_EQ(hval(p, HISTPARA_OFFSET), 100.0);
  const double width = hval(p, HISTPARA_BIN_WIDTH);
  EXPECT_GT(width, 0.0);
  EXPECT_DOUBLE_EQ(width, 70000 * mt_clock_period());
  EXPECT_DOUBLE_EQ(hval(p, HISTPARA_TIME_RANGE), 16384 * width);
  // A stored offset that is no number becomes 0.
  set_mcsta_offset(std::numeric_limits<float>::quiet_NaN());
  init_histpara_panel(p);
  EXPECT_EQ(mcsta_offset(), 0.0f);
}

// The image layout reads its settings from MIMGpar, apart from the PS FLIM switch, which is bit 5
// of the FCS enable word.
TEST_F(HistparaPanel, ImageLayoutShowsTheMcsImageRecord) {
  MIMGpar.mcs_image_on = 0;
  // Packs marker 3 into bits 1 and 2 and exponent 2 into bits 3 to 5, the same places as in the
  // MCS-TA mode word.
  MIMGpar.display_options = static_cast<uint16_t>((3 << 1) | (2 << 3));
  MIMGpar.bin_clocks = 12;
  // Below the lower limit, where the standard layout's test goes above the upper one. Together
  // they show limits of -100 and 100.
  MIMGpar.reserved = -130.0f;
  HSTpar[kHstFcs].enable = 32;
  ASSERT_EQ(open_hist(184, 13), 0);
  const int p = histpar_panel;
  EXPECT_EQ(hval(p, HISTIMG_PSFLIM), 1);
  EXPECT_EQ(hval(p, HISTIMG_MCSFLIM), 0);
  expect_looks(p, {{HISTIMG_COUNT, kDimmed}});
  EXPECT_EQ(hval(p, HISTIMG_COUNT), 12);
  EXPECT_EQ(hval(p, HISTIMG_TRIG), 3);
  EXPECT_EQ(hval(p, HISTIMG_EXP), 2);
  EXPECT_FLOAT_EQ(MIMGpar.reserved, -100.0f);
}

// The first fill takes mt_resolution, the next one mt_clock_period(). The bin width for 4 clocks
// is therefore 100 ns at first and is worked out anew at the second fill.
TEST_F(HistparaPanel, ConversionFirstFillTakesThePeriodOfThePhotonFile) {
  open(184, 11);
  conv_panel = ui::new_panel(0, "conversion", 0, 0, 400, 600);
  file_MCSTA_possible = 1;
  // Differs from the 50 ns that clean() sets, so a width made from the starting value would be
  // noticed.
  mt_resolution = 25e-9;
  AppAttr.conv_mcsta_count = 4;
  AppAttr.conv_mcsta_flags = 0;
  ASSERT_EQ(InitHistParaCallback(conv_panel, 3, ui::kEventCommit, nullptr, 0, 0), 0);
  const int p = conv_histpar_panel;
  EXPECT_DOUBLE_EQ(hval(p, HISTPARA_BIN_WIDTH), 4 * 25e-9);
  expect_looks(p, {{HISTPARA_MTCLK1, kDimmed}, {HISTPARA_MTCLK2, kDimmed}});
  init_histpara_panel(p);
  EXPECT_DOUBLE_EQ(hval(p, HISTPARA_BIN_WIDTH), 4 * mt_clock_period());
}

// ---- the summary ----

struct MsgCase {
  const char* name;
  // 0 asks for the program's instance, 1 for the conversion's.
  int mode;
  int fifo, fifo_image;
  int16_t evt;
  // A length of 1 turns the word "Decay" into "Counts" in the summary.
  int32_t block_len;
  int fcs_enable;  // HSTpar FCS block enable word, or the conversion's enable byte
  // Reach the records only with mode 0. In the conversion's cases the enable byte above carries
  // all of these switches.
  int fida, filda, mcs, mcsta, mimg;
  int16_t markers, version, ta_possible;
  const char* text;
};

class HistMsg : public HistparaTest, public ::testing::WithParamInterface<MsgCase> {};

// Sets the inputs of both instances that are plain globals, but the enable switches only of the
// one that is asked, then compares the whole text. Order and separators are thus part of the
// check.
TEST_P(HistMsg, ReadsAsTheOperatorExpects) {
  const MsgCase& c = GetParam();
  fifo_mode = static_cast<int16_t>(c.fifo);
  fifo_image_mode = static_cast<int16_t>(c.fifo_image);
  evt_module = c.evt;
  block_length = c.block_len;
  // Both lengths get the same value, so a case need not say whether it is the measurement's or the
  // file's length that counts.
  file_block_length = c.block_len;
  file_with_markers = c.markers;
  conv_file_version = c.version;
  file_MCSTA_possible = c.ta_possible;
  if (c.mode == 0) {
    HSTpar[kHstFcs].enable = c.fcs_enable;
    HSTpar[kHstFida].enable = c.fida;
    HSTpar[kHstFilda].enable = c.filda;
    HSTpar[kHstMcs].enable = c.mcs;
    HSTpar[kHstMcsta].enable = c.mcsta;
    MIMGpar.mcs_image_on = c.mimg;
  } else {
    // The enable byte becomes the high byte of a signed word. For 0xA3 the word turns negative, so
    // the summary must pick single bits and not rely on the sign or size.
    AppAttr.conv_hist_flags = static_cast<int16_t>(c.fcs_enable << 8);
  }
  EXPECT_EQ(hist_msg_text(c.mode), c.text);
}

// In the conversion's byte, 0x5F is bits 0 to 4 and 6: Decay, FCS, FIDA, FILDA, MCS and MCS_TA.
// 0xA3 adds bits 5 and 7, PS FLIM and MCS FLIM, to bits 0 and 1, which the image summary leaves
// out. 0x41 asks for MCS_TA too, but ta_possible is 0, so only "Counts" remains. FILDA drops out
// for an EVT module in both instances.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistMsg,
    ::testing::Values(
        MsgCase{"nothing", 0, 1, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 0, 0, "None"},
        MsgCase{"decay_fida", 0, 1, 0, 0, 256, 1, 1, 0, 0, 0, 0, 0, 0, 0, "Decay, FIDA"},
        MsgCase{"counts_fcs", 0, 1, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, "Counts, FCS"},
        MsgCase{"all", 0, 1, 0, 0, 256, 3, 1, 1, 1, 1, 0, 0, 0, 0,
                "Decay, FCS, FIDA, FILDA, MCS, MCS_TA"},
        MsgCase{"evt_no_filda", 0, 1, 0, 136, 256, 2, 0, 1, 0, 0, 0, 0, 0, 0, "FCS"},
        MsgCase{"evt_histogram_mode", 0, 0, 0, 136, 256, 2, 1, 0, 0, 0, 0, 0, 0, 0, "Decay"},
        MsgCase{"not_fifo", 0, 0, 0, 0, 256, 2, 1, 1, 1, 1, 0, 0, 0, 0, "None"},
        MsgCase{"image", 0, 1, 1, 0, 256, 33, 1, 0, 0, 0, 1, 0, 0, 0, "PS FLIM, MCS FLIM"},
        MsgCase{"image_mcs_only", 0, 1, 1, 0, 256, 0, 0, 0, 0, 0, 1, 0, 0, 0, "MCS FLIM"},
        MsgCase{"conv_markers_v3", 1, 0, 0, 0, 256, 0xA3, 0, 0, 0, 0, 0, 1, 3, 1,
                "PS FLIM, MCS FLIM"},
        MsgCase{"conv_other", 1, 0, 0, 0, 256, 0x5F, 0, 0, 0, 0, 0, 1, 2, 1,
                "Decay, FCS, FIDA, FILDA, MCS, MCS_TA"},
        MsgCase{"conv_counts_no_ta", 1, 0, 0, 0, 1, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, "Counts"},
        MsgCase{"conv_evt_no_filda", 1, 0, 0, 136, 256, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, "None"}),
    [](const ::testing::TestParamInfo<MsgCase>& i) { return std::string(i.param.name); });

// Each instance writes into its own field. The last check reads the first field again to see that
// the conversion's summary did not overwrite it.
TEST_F(HistparaPanel, SummaryGoesToTheSummaryFieldOfItsPanel) {
  open(184, 11);
  HSTpar[kHstFida].enable = 1;
  display_hist_msg(0);
  std::string text;
  (void)ui::get_ctrl_val(spar_panel, SPAR_HIST_MSG, &text);
  EXPECT_EQ(text, "FIDA");
  conv_panel = ui::new_panel(0, "conversion", 0, 0, 400, 600);
  const int field = ui::new_ctrl(conv_panel, ui::ControlType::kTextMessage, "", 10, 10);
  ASSERT_GT(field, 0);
  // The conversion's summary finds its field through this variable, so the new text control has to
  // be entered here before the call.
  conv_hist_msg_ctrl = field;
  AppAttr.conv_hist_flags = static_cast<int16_t>(16 << 8);
  display_hist_msg(1);
  (void)ui::get_ctrl_val(conv_panel, field, &text);
  EXPECT_EQ(text, "MCS");
  (void)ui::get_ctrl_val(spar_panel, SPAR_HIST_MSG, &text);
  EXPECT_EQ(text, "FIDA");
}

// ---- the table rebuild ----

TEST_F(HistparaPanel, TableRebuildActsOnActiveModulesWhoseTablesAreMissingOrWhenForced) {
  // init_fcs_tables sets the slot's image binning to 1 outside the image mode: the sign that
  // it ran.
  const uint32_t saved_flags = FCSmod[0].calc_flags;
  // The module records keep their values between tests apart from the used channel count, which
  // clean() resets, so flags and binning are saved and put back.
  const int16_t saved_bin = FCSmod[0].img_bin;
  mod_active[0] = 1;
  struct Case {
    uint32_t present;
    int kinds, force;
    bool runs;
  };
  // Tables already present are skipped, tables of another kind do not count as present, and force
  // rebuilds even those that are there.
  for (const Case& c : {Case{kKindFcs, kKindFcs, 0, false}, Case{kKindFida, kKindFcs, 0, true},
                        Case{kKindFcs, kKindFcs, 1, true}}) {
    FCSmod[0].calc_flags = c.present;
    // 77 is a value the rebuild would not leave behind: afterwards the field reads 1 if the tables
    // were built and 77 if not.
    FCSmod[0].img_bin = 77;
    update_hst_tables(c.kinds, c.force);
    EXPECT_EQ(FCSmod[0].img_bin == 1, c.runs) << c.present << " " << c.force;
  }
  // Force does not reach an inactive module, so the 77 has to stay even with force set.
  mod_active[0] = 0;
  FCSmod[0].img_bin = 77;
  update_hst_tables(kKindFcs, 1);
  EXPECT_EQ(FCSmod[0].img_bin, 77);
  FCSmod[0].calc_flags = saved_flags;
  FCSmod[0].img_bin = saved_bin;
}

}  // namespace
}  // namespace panels_test

namespace panels_test {
namespace {

// A record changed outside the panel becomes visible when the panel gets the focus, both in the
// switch and in the dimming of the control that depends on it.
TEST_F(HistparaTest, GotFocusRefillsFromTheRecords) {
  using namespace tpxm;
  ASSERT_EQ(open_hist(184, 11), 0);
  const int p = histpar_panel;
  EXPECT_EQ(hval(p, HISTPARA_FIDA), 0);
  HSTpar[kHstFida].enable = 1;  // a setup load elsewhere
  // Takes the focus away first, so that the next call is a real change of focus and brings the
  // event.
  ASSERT_EQ(plat::ui::operate_focus(0), 0);
  ASSERT_EQ(plat::ui::operate_focus(p), 0);
  EXPECT_EQ(hval(p, HISTPARA_FIDA), 1);
  expect_looks(p, {{HISTPARA_FIDA_TIME, kEnabled}});
}

}  // namespace
}  // namespace panels_test
