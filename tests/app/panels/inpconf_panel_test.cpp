// The input configuration panel: its opening with the paired-input layout, the fill by mode
// group, hardware histogramming, FIFO image mode and input types, the commits of switches,
// boxes and rings with the input rules, the image re-layout, and a running measurement.
#include "app/panels/inpconf_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/app/panels/evt_ctrl_fixture.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/panel_checks.h"
#include "tests/app/support/report_recorder.h"
#include "app/params/tpx_par_ids.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace panels_test {
namespace {

namespace ui = plat::ui;
using namespace tpxm;
using tpxm_test::expect_looks;
using tpxm_test::kDimmed;
using tpxm_test::kEnabled;
using tpxm_test::kHidden;
using Strings = std::vector<std::string>;

// The expected ring contents, written as label=value in the form that iitems() returns. A
// comparison thus covers the text, the stored code and the order of the items.
const Strings kInputOnly = {"Input=0"};
const Strings kReferenceOnly = {"Reference=1"};
const Strings kInputReference = {"Input=0", "Reference=1"};
const Strings kClocks = {"Frame Clk=2", "Line Clk=3", "Pixel Clk=4"};
// Puts one leading item before the three clocks, because the first item of such a ring differs
// with the input type while the clocks stay the same.
Strings with_clocks(const std::string& first) {
  Strings s = {first};
  s.insert(s.end(), kClocks.begin(), kClocks.end());
  return s;
}

// Opens the input configuration panel in a chosen state and reaches its controls by TDC and row
// instead of by control name. Rows 0 to 7 are the TTL inputs and rows 8 and 9 the CFD inputs.
class InpConf : public EvtCtrlTest {
 protected:
  // The EVT layout in `mode`, the input words as given (stored as they stand, bypassing the
  // setter's rules), then the input configuration panel opened from its button.
  void open_inpconf(int mode, int16_t hard, bool paired, int banks = 6, int det_typ = 6,
                    int16_t type = 136) {
    // The layout is opened first and the input words are stored after it, since the test's values
    // must be the ones in place when the button's callback fills the panel.
    open_evt(mode, hard, type);
    // A non-zero evt_dither is what makes the panel use the paired-input layout.
    evt_dither = paired ? 136 : 0;
    set_sp(SP_MEM_BANK, banks);
    set_sp(SP_DET_TYP, det_typ);
    // The global copy has to agree with the stored parameter, as set_sp() here stands in for the
    // setter that would otherwise be used.
    mem_bank = banks;
    ASSERT_EQ(InitInpConfCallback(spar_panel, DSPAR1_INPCONF, ui::kEventCommit, nullptr, 0, 0), 0);
    ASSERT_GT(inpconf_panel, 0);
    tpxm_test::reset_display_calls();
  }
  // These four take the TDC from 0 while the control names count from 1, so en(1, 9) is a box of
  // TDC 2.
  static int en(int tdc, int i) { return inpconf_rows[size_t(tdc)].enable[size_t(i)]; }
  static int sl(int tdc, int i) { return inpconf_rows[size_t(tdc)].edge[size_t(i)]; }
  static int fn(int tdc, int i) { return inpconf_rows[size_t(tdc)].function[size_t(i)]; }
  static int lbl(int tdc, int i) { return inpconf_rows[size_t(tdc)].label[size_t(i)]; }

  static int ia(int ctrl, int a) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(inpconf_panel, ctrl, a, &v), 0) << ctrl;
    return v;
  }
  // An indicator shows its value but takes no operator input. This is different from dimmed, and
  // the tests check the two separately.
  static bool indicator(int ctrl) { return ia(ctrl, ui::kAttrCtrlMode) == ui::kModeIndicator; }
  static int ival(int ctrl) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_val(inpconf_panel, ctrl, &v), 0) << ctrl;
    return v;
  }
  // Reads the items as they stand in the ring. The values are taken as int, which holds for the
  // function rings.
  static Strings iitems(int ctrl) {
    int n = 0;
    (void)ui::get_num_list_items(inpconf_panel, ctrl, &n);
    Strings out;
    for (int i = 0; i < n; ++i) {
      std::string l;
      ui::Value v;
      (void)ui::get_label_from_index(inpconf_panel, ctrl, i, &l);
      (void)ui::get_value_from_index(inpconf_panel, ctrl, i, &v);
      out.push_back(l + "=" + std::to_string(std::get<int>(v)));
    }
    return out;
  }
  static std::string label_text(int ctrl) {
    std::string s;
    (void)ui::get_ctrl_attr(inpconf_panel, ctrl, ui::kAttrLabelText, &s);
    return s;
  }
  // The operator sets `ctrl` of the input panel and commits it.
  static void icommit(int ctrl, int v) {
    ASSERT_EQ(ui::operate_value(inpconf_panel, ctrl, v), 0) << "control " << ctrl;
  }
  // A commit of a control the operator cannot reach (an indicator or dimmed).
  static void ifire(int ctrl, int v) {
    // Sets the value and then calls the callback directly, because the operator's route would
    // refuse such a control. So the callback's own checks are tested and not only the look of the
    // control.
    ASSERT_EQ(ui::set_ctrl_val(inpconf_panel, ctrl, v), 0) << "control " << ctrl;
    (void)ui::call_ctrl_callback(inpconf_panel, ctrl, ui::kEventCommit, 0, 0);
  }
  static int mp_i(int16_t id) { return read_parameter(mod_par[0], id).i; }
  // Writes straight into the record of module 0 without refilling the panel, so the boxes and
  // rings keep showing the earlier state until the next fill.
  static void set_mp(int16_t id, int v) {
    parameter_value p{};
    p.i = v;
    (void)set_parameter(mod_par[0], id, p);
  }
};

// ---- opening ----

TEST_F(InpConf, ThePairedLayoutLabelsItsPairsAndDimsTheMirroredRowsForGood) {
  // Pairs are rows 0 and 1, 2 and 3, 4 and 5, 6 and 7. The lower row of a pair is the one in use,
  // except in the last, where row 7 is used and row 6 mirrors it.
  open_inpconf(0x80, 0, true);
  const int rows[] = {2, 4, 7};
  const char* labels[2][3] = {{"4", "5", "6"}, {"14", "15", "16"}};
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(label_text(lbl(t, rows[k])), labels[t][k]);
    for (int i : {1, 3, 5, 6})
      expect_looks(inpconf_panel, {{lbl(t, i), kHidden},
                                   {en(t, i), kDimmed},
                                   {sl(t, i), kDimmed},
                                   {fn(t, i), kDimmed}});
    // the TTL inputs of an active TDC
    for (int i : {0, 2, 4, 7}) expect_looks(inpconf_panel, {{en(t, i), kEnabled}});
  }
}

TEST_F(InpConf, AFailedLoadIsReportedAndTriedAgainAtTheNextCommit) {
  open_evt(0x80);
  tpxm_test::ReportRecorder rec;
  ui::set_panel_dir(dir_.path());  // the panel file is gone
  // The failed call returns -1 and leaves a negative handle, which must not count as an open panel
  // at the next commit.
  EXPECT_EQ(InitInpConfCallback(spar_panel, DSPAR1_INPCONF, ui::kEventCommit, nullptr, 0, 0), -1);
  ASSERT_EQ(rec.ids(), Strings{"LOAD_PANEL"});
  EXPECT_EQ(rec.reports[0].args, Strings{"INPCONF"});
  EXPECT_LT(inpconf_panel, 0);
  const std::string msg = tpxm_test::installed_message_file();
  // The message file lies in the same directory as the panel files, so cutting its path at the
  // last slash gives the directory to go back to.
  ui::set_panel_dir(msg.substr(0, msg.rfind('/')));
  press(DSPAR1_INPCONF);
  ASSERT_GT(inpconf_panel, 0);
  EXPECT_EQ(ui::get_active_panel(), inpconf_panel);
  // Still one report: the second attempt succeeded without adding another.
  EXPECT_EQ(rec.ids().size(), 1u);
}

// ---- the fill ----

TEST_F(InpConf, TcspcWithTheSecondTdcOnCfdInputsLocksItsReference) {
  // In SP_DET_TYP bit 1 puts TDC 1 on TTL inputs and bit 2 does so for TDC 2. The value 2
  // therefore gives the mixed state this test needs, and 6 puts both on TTL.
  open_inpconf(0x40, 0, false, 6, 2);  // TDC 1 on TTL, TDC 2 on CFD inputs
  EXPECT_EQ(iitems(fn(1, 9)), kReferenceOnly);
  EXPECT_EQ(ival(fn(1, 9)), 1);
  // With a single item there is nothing to choose, and the enable box beside it is locked as well,
  // so the reference cannot be switched off.
  EXPECT_TRUE(indicator(fn(1, 9)));
  EXPECT_TRUE(indicator(en(1, 9)));
  EXPECT_TRUE(indicator(INPCONF_TDC1_TTL));
  EXPECT_TRUE(indicator(INPCONF_TDC2_ACTIVE));
  EXPECT_FALSE(indicator(INPCONF_TDC2_TTL));
  EXPECT_FALSE(indicator(fn(0, 0)));
  EXPECT_EQ(iitems(fn(0, 0)), kInputOnly);
  EXPECT_EQ(iitems(fn(1, 7)), kReferenceOnly);
  // rows by input type: TDC 1 its TTL rows, TDC 2 its CFD rows
  expect_looks(inpconf_panel, {{fn(0, 3), kEnabled},
                               {fn(0, 8), kDimmed},
                               {sl(1, 3), kDimmed},
                               {sl(1, 8), kEnabled}});
}

TEST_F(InpConf, RingItemsByGroupHardwareHistogramsAndFifoImageMode) {
  // Each row names only the rings that tell its mode apart. In FIFO image mode the clocks appear
  // on TTL rings, while the CFD ring of TDC 1, row 8, does not offer them.
  const struct {
    const char* name;
    int mode;
    int16_t hard;
    int det_typ;
    struct Ring {
      int tdc, index;
      Strings items;
    };
    std::vector<Ring> rings;
  } rows[] = {
      {"absolute_time", 0x2A, 0, 6, {{0, 0, kInputOnly}, {1, 9, kInputOnly}}},
      {"multiscaler", 0x80, 0, 6,
       {{0, 0, kInputReference}, {0, 9, kInputReference}, {1, 7, kInputReference}}},
      {"multiscaler_fifo_image", 0x8D, 0, 6,
       {{0, 0, {"Input=0", "Reference=1", "Frame Clk=2", "Line Clk=3", "Pixel Clk=4"}},
        {1, 7, {"Input=0", "Reference=1", "Frame Clk=2", "Line Clk=3", "Pixel Clk=4"}},
        {0, 8, kInputReference}}},
      {"multiscaler_hardware", 0x1080, 136, 6,
       {{0, 0, kInputOnly}, {0, 6, kReferenceOnly}, {0, 7, kReferenceOnly},
        {1, 6, kReferenceOnly}, {1, 9, kInputOnly}}},
      {"tcspc_hardware", 0x1040, 136, 6,
       {{0, 6, kReferenceOnly}, {0, 7, kReferenceOnly}, {1, 6, kReferenceOnly},
        {1, 9, kReferenceOnly}, {1, 5, kInputOnly}}},
      // TDC 2 on CFD inputs, its CFD input 2 ring usable (D false)
      {"tcspc_fifo_image_cfd", 0x4D, 0, 2,
       {{0, 0, with_clocks("Not used=0")}, {1, 0, kClocks}, {1, 6, kClocks},
        {1, 7, kReferenceOnly}, {0, 8, kInputOnly}}},
      // TDC 2 on TTL inputs, its CFD input 2 ring dimmed (D true)
      {"tcspc_fifo_image_ttl", 0x4D, 0, 6,
       {{0, 0, with_clocks("Input=0")}, {1, 0, with_clocks("Input=0")}, {1, 7, kReferenceOnly}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_inpconf(r.mode, r.hard, false, 6, r.det_typ);
    for (const auto& ring : r.rings)
      EXPECT_EQ(iitems(fn(ring.tdc, ring.index)), ring.items) << ring.tdc << "/" << ring.index;
    // Each row opens the layout and the module anew, so the library is closed at the end of every
    // pass.
    tpx::close();
  }
}

TEST_F(InpConf, RingsShowTheStoredCodesAndTheModesFixedReferences) {
  const struct {
    const char* name;
    int mode;
    int16_t hard;
    // The function words hold three bits per row, so 1u << 6 is code 1, Reference, for row 2 of
    // TDC 1.
    uint32_t f1, f2;
    struct Shown {
      int tdc, index, value;
    };
    std::vector<Shown> shown;
  } rows[] = {
      {"multiscaler", 0x80, 0, 1u << 6, 0, {{0, 2, 1}, {0, 0, 0}}},
      // a code the ring does not offer shows its first item, the word keeps it
      {"absolute_time_reference", 0x2A, 0, 1u << 6, 0, {{0, 2, 0}}},
      {"hardware", 0x1040, 136, 0, 0, {{0, 6, 1}, {0, 7, 1}, {1, 6, 1}, {1, 7, 1}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The steps of open_inpconf() are spelled out here because the function words must be written
    // after the layout opens and before the panel is filled.
    open_evt(r.mode, r.hard);
    evt_dither = 0;
    set_mp(MP_CH_F1, static_cast<int>(r.f1));
    set_mp(MP_CH_F2, static_cast<int>(r.f2));
    ASSERT_EQ(InitInpConfCallback(spar_panel, DSPAR1_INPCONF, ui::kEventCommit, nullptr, 0, 0), 0);
    for (const auto& s : r.shown) EXPECT_EQ(ival(fn(s.tdc, s.index)), s.value) << s.tdc << s.index;
    // Filling the panel only reads. A ring that falls back to its first item must not write that
    // item into the stored word.
    EXPECT_EQ(static_cast<uint32_t>(mp_i(MP_CH_F1)), r.f1);
    tpx::close();
  }
}

TEST_F(InpConf, RowsAndSwitchesDimByTheStateOfTheirTdc) {
  const struct {
    const char* name;
    // Bit 1 of the memory bank word makes TDC 1 active. 4 leaves only TDC 2 running and 6 has
    // both.
    int mem_bank, det_typ;
    bool ttl_rows_dimmed, cfd_rows_dimmed, ttl_switch_dimmed;
  } rows[] = {
      {"inactive", 4, 2, true, true, true},
      {"active_ttl", 6, 2, false, true, false},
      {"active_cfd", 6, 0, true, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_inpconf(0x80, 0, false, r.mem_bank, r.det_typ);
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i);
      // An active TDC has just one of its two groups enabled, by its input type. An inactive one
      // has both dimmed, and its TTL switch too.
      const auto look = (i < 8 ? r.ttl_rows_dimmed : r.cfd_rows_dimmed) ? kDimmed : kEnabled;
      expect_looks(inpconf_panel, {{en(0, i), look}, {sl(0, i), look}, {fn(0, i), look}});
    }
    expect_looks(inpconf_panel, {{INPCONF_TDC1_TTL, r.ttl_switch_dimmed ? kDimmed : kEnabled}});
    EXPECT_EQ(ival(INPCONF_TDC1_ACTIVE), (r.mem_bank & 2) != 0 ? 1 : 0);
    tpx::close();
  }
}

// ---- commits ----

TEST_F(InpConf, TheSecondTdcToTtlInTcspcModeForcesItsReferenceInput) {
  open_inpconf(0x40, 0, false, 6, 2, 121);  // (an EVT-136 keeps TCSPC on its CFD inputs)
  // TDC 1 uses bits 0 to 9 and TDC 2 starts at bit 12, so 0x3FF switches on all of TDC 1 and
  // nothing of TDC 2.
  set_mp(MP_CH_EN, 0x3FF);  // TDC 2 all off
  icommit(INPCONF_TDC2_TTL, 1);
  EXPECT_NE(sp_i(SP_DET_TYP) & 4, 0);
  // Bit 19 is 12 + 7, row 7 of TDC 2, the same row whose ring offers only Reference. It has to be
  // on in the system parameter and in the module's record.
  EXPECT_NE(sp_i(SP_CH_EN) & (1 << 19), 0);
  EXPECT_NE(mp_i(MP_CH_EN) & (1 << 19), 0);
  EXPECT_EQ(iitems(fn(1, 7)), kReferenceOnly);
  EXPECT_EQ(ival(fn(1, 7)), 1);
  expect_looks(inpconf_panel, {{fn(1, 7), kEnabled}});
}

// There can be one reference only. Choosing a new one, even on the other TDC, sets the earlier
// ring and its stored code back to Input.
TEST_F(InpConf, ASecondReferenceInMultiscalerModeResetsTheFirst) {
  open_inpconf(0x80, 0, false);
  set_mp(MP_CH_EN, 0xFFFFFF);
  icommit(fn(0, 2), 1);
  EXPECT_EQ(ref_ch_no, 4);
  icommit(fn(1, 3), 1);
  EXPECT_EQ(ref_ch_no, 15);
  EXPECT_EQ(ival(fn(0, 2)), 0);
  // Row 2 sits at bits 6 to 8 of the first word and row 3 of TDC 2 at bits 9 to 11 of the second,
  // three bits for each row.
  EXPECT_EQ((mp_i(MP_CH_F1) >> 6) & 7, 0);
  EXPECT_EQ((mp_i(MP_CH_F2) >> 9) & 7, 1);
  icommit(fn(1, 3), 0);
  // -1 stands for no reference at all. The earlier one does not come back by itself.
  EXPECT_EQ(ref_ch_no, -1);
}

TEST_F(InpConf, PairedEnableAndEdgeBoxesSetBothBitsOfTheirPair) {
  open_inpconf(0x80, 0, true);
  set_mp(MP_CH_EN, 0);
  set_mp(MP_CH_SL, 0);
  // 0xC0 is bits 6 and 7: the commit on row 7 also switches its dimmed partner, row 6, and the
  // partner's box shows it.
  icommit(en(0, 7), 1);
  EXPECT_EQ(mp_i(MP_CH_EN) & 0xFF, 0xC0);
  EXPECT_EQ(ival(en(0, 6)), 1);
  icommit(sl(1, 2), 1);
  // 0xC000 is bits 14 and 15, that is 12 + 2 and 12 + 3 for rows 2 and 3 of TDC 2.
  EXPECT_EQ(mp_i(MP_CH_SL), 0xC000);
  EXPECT_EQ(ival(sl(1, 3)), 1);
  icommit(en(0, 7), 0);
  EXPECT_EQ(mp_i(MP_CH_EN) & 0xFF, 0);
  EXPECT_EQ(ival(en(0, 6)), 0);
}

TEST_F(InpConf, PairedFunctionRingsCarryTheCodeToTheirPartner) {
  open_inpconf(0x80, 0, true);
  set_mp(MP_CH_EN, 0xFFFFFF);
  icommit(fn(0, 4), 1);
  // Octal 011 is code 1 in two neighbouring fields of three bits. The shift of 12 is 3 * 4, the
  // place of row 4.
  EXPECT_EQ((mp_i(MP_CH_F1) >> 12) & 0x3F, 011);  // indices 4 and 5 both "Reference"
  EXPECT_EQ(ival(fn(0, 5)), 1);
  EXPECT_EQ(ref_ch_no, 4);  // pairs are numbered 2..5
}

// With paired inputs the two TDCs cannot differ in input type, so one switch sets or clears bits 1
// and 2 together and the other switch follows.
TEST_F(InpConf, ThePairedTtlSwitchSetsBothTdcsAndReplaysTheTimeRange) {
  open_inpconf(0x80, 0, true, 6, 0);
  // Gives the change of the time range recorded photons, so that the question of recalculating has
  // something to refer to.
  decay_trace_with_photons();
  (void)popups();
  icommit(INPCONF_TDC1_TTL, 1);
  EXPECT_EQ(sp_i(SP_DET_TYP) & 6, 6);
  EXPECT_EQ(recalculation_asked(), 1);  // the time range treated as changed
  EXPECT_EQ(ival(INPCONF_TDC2_TTL), 1);
  icommit(INPCONF_TDC1_TTL, 0);
  EXPECT_EQ(sp_i(SP_DET_TYP) & 6, 0);
  EXPECT_EQ(recalculation_asked(), 1);
}

// A new layout of the image is needed when a clock input may have come or gone, so enable boxes,
// rings and TDC switches cause one. An edge box does not, and neither does an enable box outside
// the image mode.
TEST_F(InpConf, OnlyChangesOfTheImageInputsLayTheImageOutAgain) {
  const struct {
    const char* name;
    int mode;
    int ctrl;  // 0: the enable box of TDC 1 index 0
    bool relayout;
  } rows[] = {
      {"edge_box_image", 0x8D, INPCONF_SL1_0, false},
      {"enable_box_image", 0x8D, INPCONF_EN1_0, true},
      {"ring_image", 0x8D, INPCONF_FN1_0, true},
      {"tdc_switch_image", 0x8D, INPCONF_TDC2_ACTIVE, true},
      {"enable_box_no_image", 0x80, INPCONF_EN1_0, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open_inpconf(r.mode, 0, false);
    const int v = ival(r.ctrl);
    // a refill of the System Parameters panel would show the stored page again
    ASSERT_EQ(ui::set_ctrl_val(spar_panel, DSPAR1_PAGE, sp_i(SP_PAGE) + 1), 0);
    const int32_t x = img_x, y = img_y;
    tpxm_test::watch_windows_3d();
    // The ring gets code 2, Frame Clk, which it offers in image mode. A box or switch is turned to
    // the opposite of what it shows, so the commit is a true change.
    icommit(r.ctrl, r.ctrl == INPCONF_FN1_0 ? 2 : 1 - v);
    EXPECT_EQ(tpxm_test::windows_3d_invalidated(), r.relayout);
    // The page is checked only when the size stayed the same, since a new image size may rightly
    // refill the panel.
    if (img_x == x && img_y == y) {
      EXPECT_EQ(value(DSPAR1_PAGE), sp_i(SP_PAGE) + 1) << "the image size stayed";
    }
    tpx::close();
  }
}

TEST_F(InpConf, TheCloseButtonHidesThePanelWithoutLayingOut) {
  // Uses the image mode, where a commit on this panel can lead to a new layout, so its absence
  // after Close means something.
  open_inpconf(0x8D, 0, false);
  tpxm_test::watch_windows_3d();
  ASSERT_EQ(ui::operate_commit(inpconf_panel, INPCONF_CLOSE), 0);
  EXPECT_FALSE(panel_attr_visible(inpconf_panel));
  EXPECT_FALSE(tpxm_test::windows_3d_invalidated());
}

TEST_F(InpConf, GettingTheFocusRefillsAndAppliesTheSpecialInputs) {
  open_inpconf(0x80, 0, false);
  (void)ui::set_ctrl_val(inpconf_panel, INPCONF_TDC1_ACTIVE, 0);
  // An easily recognised value put into the module behind the panel's back. Getting the focus must
  // replace it with the word that fits the settings.
  uint32_t word = 0xFFFF;
  ASSERT_EQ(TPX_set_word_parameter(0, CHAN_SPEC_NO, word), 0);
  (void)ui::call_ctrl_callback(inpconf_panel, 0, ui::kEventGotFocus, 0, 0);
  EXPECT_EQ(ival(INPCONF_TDC1_ACTIVE), 1);
  ASSERT_EQ(TPX_get_word_parameter(0, CHAN_SPEC_NO, &word), 0);
  EXPECT_NE(word, 0xFFFFu) << "the special-channel word written again";
}

// Goes past the controls with ifire() to show that the callbacks themselves refuse during a
// measurement. Records, the special-channel word and the enable parameter are compared with their
// values from before.
TEST_F(InpConf, NothingChangesWhileAMeasurementRuns) {
  open_inpconf(0x80, 0, false);
  set_mp(MP_CH_EN, 0);
  uint32_t word_before = 0;
  ASSERT_EQ(TPX_get_word_parameter(0, CHAN_SPEC_NO, &word_before), 0);
  float enable_before = 0;
  ASSERT_EQ(TPX_get_parameter(0, CHAN_ENABLE, &enable_before), 0);
  measure_in_progress = 1;
  (void)ui::set_ctrl_val(inpconf_panel, INPCONF_TDC1_ACTIVE, 0);
  init_inpconf_panel();
  // The box was set to 0 by hand although TDC 1 is active, so a refill would have turned it back
  // to 1.
  EXPECT_EQ(ival(INPCONF_TDC1_ACTIVE), 0) << "no refill";
  for (int ctrl : {en(0, 0), fn(0, 2), INPCONF_TDC1_TTL}) ifire(ctrl, 1);
  // Cleared before the checks, because a failing ASSERT below leaves the test at once and would
  // otherwise keep the flag set.
  measure_in_progress = 0;
  EXPECT_EQ(mp_i(MP_CH_EN), 0);
  EXPECT_EQ(mp_i(MP_CH_F1), 0);
  EXPECT_EQ(sp_i(SP_DET_TYP), 6);
  uint32_t word = 0;
  ASSERT_EQ(TPX_get_word_parameter(0, CHAN_SPEC_NO, &word), 0);
  EXPECT_EQ(word, word_before);
  float enable = 0;
  ASSERT_EQ(TPX_get_parameter(0, CHAN_ENABLE, &enable), 0);
  EXPECT_EQ(enable, enable_before);
}

TEST_F(InpConf, OnHardwareNothingReachesTheModuleWhileAMeasurementRuns) {
  use_bus();
  // The second pass makes the first one meaningful: the same actions without a measurement must
  // produce writes, so a count of 0 is not just the result of controls that do nothing.
  for (int running : {1, 0}) {
    SCOPED_TRACE(running);
    open_inpconf(0x80, 0, false);
    const int ttl = ival(INPCONF_TDC1_TTL);
    measure_in_progress = running;
    // Comes after the opening, whose own writes to the module must not be counted.
    plat::pci::sim::clear_log();
    init_inpconf_panel();
    init_evt_spar_panel(2);
    for (int ctrl : {en(0, 0), sl(0, 1), fn(0, 2), INPCONF_TDC1_TTL, INPCONF_TDC2_ACTIVE})
      ifire(ctrl, ctrl == INPCONF_TDC1_TTL ? 1 - ttl : 1);
    // Only the three kinds of write count. Reading from the module is allowed while a measurement
    // runs.
    size_t writes = 0;
    for (const auto& op : plat::pci::sim::log())
      if (op.kind == plat::pci::sim::OpKind::kSpaceWrite ||
          op.kind == plat::pci::sim::OpKind::kPortWrite ||
          op.kind == plat::pci::sim::OpKind::kConfigWrite)
        ++writes;
    measure_in_progress = 0;
    if (running != 0) {
      EXPECT_EQ(writes, 0u);
      EXPECT_EQ(sp_i(SP_DET_TYP), 6);
    } else {
      EXPECT_GT(writes, 0u) << "the same changes reach the module between runs";
    }
  }
}

}  // namespace
}  // namespace panels_test
