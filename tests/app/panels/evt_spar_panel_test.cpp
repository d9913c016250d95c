// The System Parameters panel of EVT modules: its opening, the fill by mode group, base mode
// and hardware-histogramming variant, the time-range increment from the module's time bin,
// the expert control, and what the levels and a running measurement leave alone.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/panels/device_panel.h"
#include "app/measure/module_version.h"
#include "app/panels/evt_inputs.h"
#include "app/panels/inpconf_panel.h"
#include "app/panels/value_format.h"
#include "app/shell/info_panel.h"
#include "tests/app/panels/spar_fixture.h"
#include "uir/tpx_spar.h"
#include "tpxlib/tpx_library.h"

namespace panels_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

using Strings = std::vector<std::string>;

// The tests put the program's mode globals into a chosen state, let the panel be filled, and read
// visibility, dimming and values back from its controls. open_evt does the first fill through
// InitSparCallback, so the flags have to be set before it. Later fills call init_evt_spar_panel
// directly with a level: 0 fills values only, 1 also sets visibility and dimming, and 2 refills
// two dependent panels as well. The table here ties each base-mode ring to a short name, which the
// fill cases use to say which ring must be the visible one.
constexpr std::pair<int, const char*> kRings[] = {{DSPAR1_MODE_AT, "at"},
                                                  {DSPAR1_MODE_TC, "tc"},
                                                  {DSPAR1_MODE_MS, "ms"},
                                                  {DSPAR1_MODE_HTC, "htc"},
                                                  {DSPAR1_MODE_HMS, "hms"}};

class EvtSpar : public SparTest {
 protected:
  // The base class sets up first, so that these values stand when the panel is opened. With
  // multi_photon at 0x1000 the switch shows 1 in the TCSPC groups, while the other groups must
  // show 0 in spite of it.
  void start_case() override {
    SparTest::start_case();
    qd_flag = 0;
    multi_photon = 0x1000;
  }
  // Resets the globals before the base class closes down, also when a failed assertion has left a
  // test early. A measure_in_progress left at 1 would stop the panel fills of the next test.
  void TearDown() override {
    qd_flag = 0;
    multi_photon = 0;
    measure_in_progress = 0;
    SparTest::TearDown();
  }
  // The flags the parameter model derives from an EVT mode word.
  static void evt_flags(int mode, int16_t hard_hist) {
    // Splits the word the same way throughout: 0x2D gives base mode 13 and group 0x20, hence
    // fifo_mode 1, fifo_image_mode 1 and image_mode -1, while 0x4A gives fifo_mode 1 only. The
    // flags must agree with SP_MODE, because nothing recalculates them here.
    set_sp(SP_MODE, mode);
    meas_mode = mode & 15;
    evt_mode = mode & ~15;
    fifo_mode = meas_mode == 10 || meas_mode == 13 ? 1 : 0;
    fifo_image_mode = meas_mode == 13 ? 1 : 0;
    image_mode = meas_mode == 13 ? -1 : 0;
    scan_mode = flow_mode = moments_mode = 0;
    // Passed in separately since it does not follow from the mode word: 0x80 is used with 0 as
    // well as with 121.
    evt_hard_hist = hard_hist;
  }
  // Opens the panel for `modules` simulated EVT-136 modules in `mode`.
  void open_evt(int mode, int16_t hard_hist, int16_t version = 3, int modules = 1) {
    // The modules are simulated first and the globals written afterwards, so the values chosen by
    // the test are the ones in force when the callback fills the panel.
    simulate(136);
    dspar1_module = 1;
    mod_version = version;
    no_of_active_tpx = static_cast<int16_t>(modules);
    evt_flags(mode, hard_hist);
    InitSparCallback(meas_bar, 0, nullptr, 0);
    // A fatal failure leaves only this helper. The calling test goes on with its next statement.
    ASSERT_GT(spar_panel, 0);
  }
  // Visibility and dimming of every control of the layout, as "id:vd" (v shown, d dimmed).
  static Strings layout_state() {
    // Used as a snapshot: two lists are equal only if no control changed its visibility or
    // dimming. A shown and enabled control 5 reads "5:v-", a hidden and dimmed one "5:-d".
    Strings out;
    for (int ctrl = 1; ctrl < 128; ++ctrl) {
      int v = 0, d = 0;
      // Numbers with no control behind them answer with an error and are left out, so the loop can
      // run over a fixed range. A control numbered 128 or above would not be covered.
      if (ui::get_ctrl_attr(spar_panel, ctrl, ui::kAttrVisible, &v) != 0) continue;
      (void)ui::get_ctrl_attr(spar_panel, ctrl, ui::kAttrDimmed, &d);
      out.push_back(std::to_string(ctrl) + ":" + (v != 0 ? "v" : "-") + (d != 0 ? "d" : "-"));
    }
    return out;
  }
  // Turns the short name back into a control number; an unknown name gives 0.
  static int ring_of(const std::string& name) {
    for (auto [c, n] : kRings)
      if (name == n) return c;
    return 0;
  }
  // Returns the first visible ring in the table's order, or an empty string if none is shown,
  // which then fails against every case's name.
  static std::string shown_sub_ring() {
    for (auto [c, n] : kRings)
      if (shown(c)) return n;
    return "";
  }
};

// The two hardware groups are 4160 = 0x1040 and 4224 = 0x1080, the plain groups 64 and 128 with
// bit 0x1000 added. They stay in the ring only in the row with version 3; versions 0 and 2 lose
// both.
TEST_F(EvtSpar, OpeningTakesTheHardwareGroupsAwayWithoutTheAddOnBoard) {
  const struct {
    const char* name;
    int16_t version;
    int modules;
    Strings groups;
    bool common_shown;
  } rows[] = {
      {"add_on_board_two_modules", 3, 2,
       {"Absolute Time=32", "TCSPC=64", "Multiscaler=128", "TCSPC, HW histograms=4160",
        "Multiscaler, HW histograms=4224"},
       true},
      {"plain_one_module", 0, 1, {"Absolute Time=32", "TCSPC=64", "Multiscaler=128"}, false},
      {"evt121_histogram_firmware", 2, 1, {"Absolute Time=32", "TCSPC=64", "Multiscaler=128"},
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Brings the shared state back to its start, since each row opens the panel again with another
    // version and module count.
    start_row();
    open_evt(0x40, 0, r.version, r.modules);
    EXPECT_EQ(items(DSPAR1_MODE_GRP), r.groups);
    // The three controls for common settings are checked together and must agree. They are
    // expected only in the row with two modules.
    for (int c : {DSPAR1_COM_SET, DSPAR1_SYNCHRONIZE, DSPAR1_COM_FRAME})
      EXPECT_EQ(shown(c), r.common_shown) << c;
    tpx::close();
  }
}

// The expectations for one mode and hardware setting. The cases fill it by position, and with so
// many bools in a row a member inserted or moved here shifts their meaning without a compiler
// error, so the table and its column note have to change along with it.
struct FillCase {
  const char* name;
  int mode;
  int16_t hard_hist;
  const char* sub_ring;
  int sub_value;
  bool tac_dimmed, tac_of_dimmed, sync_div_dimmed, multi_dimmed;
  int multi_value;
  bool pixels_shown, offset_shown, histogram_ctrls_shown, fifo_ctrls_shown, histpar_shown,
      img_hist_shown, page_dimmed, repeat_dimmed, accum_dimmed, trig2_dimmed, specpar_dimmed;
};
// GoogleTest finds this by its name and argument type and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

// Joins the panel helpers with the parameter interface, so one test body runs once for each
// FillCase.
class EvtSparFill : public EvtSpar, public ::testing::WithParamInterface<FillCase> {};

TEST_P(EvtSparFill, ByGroupBaseModeAndVariant) {
  const FillCase& c = GetParam();
  open_evt(c.mode, c.hard_hist);
  // The group ring shows the word without its lowest four bits, 0x2A as 0x20, whereas the
  // base-mode ring below holds the full word 0x2A.
  EXPECT_EQ(value(DSPAR1_MODE_GRP), c.mode & ~15);
  EXPECT_EQ(shown_sub_ring(), c.sub_ring);
  EXPECT_EQ(value(ring_of(c.sub_ring)), c.sub_value);
  for (int ctrl : {DSPAR1_TAC_R, DSPAR1_TAC_TC, DSPAR1_ADC_RE})
    EXPECT_EQ(dimmed(ctrl), c.tac_dimmed) << ctrl;
  // Kept apart from the time range because the two can differ: multiscaler with hardware 121 or
  // 136 leaves the range enabled but dims the offset.
  EXPECT_EQ(dimmed(DSPAR1_TAC_OF), c.tac_of_dimmed);
  EXPECT_EQ(dimmed(DSPAR1_SYN_FD), c.sync_div_dimmed);
  EXPECT_EQ(dimmed(DSPAR1_MULTI_PHOT), c.multi_dimmed);
  EXPECT_EQ(value(DSPAR1_MULTI_PHOT), c.multi_value);
  // Pixels and offset take turns in the cases: pixels are shown with hard_hist 0 and the offset
  // with 121 or 136.
  EXPECT_EQ(shown(DSPAR1_PIX_X) && shown(DSPAR1_PIX_Y), c.pixels_shown);
  EXPECT_EQ(shown(DSPAR1_OFFSET), c.offset_shown);
  for (int ctrl : {DSPAR1_STEPS, DSPAR1_DAES, DSPAR1_ACCUM})
    EXPECT_EQ(shown(ctrl), c.histogram_ctrls_shown) << ctrl;
  for (int ctrl : {DSPAR1_PH_BUF, DSPAR1_DLIM, DSPAR1_PH_BUF_UNIT, DSPAR1_DLIM_UNIT,
                   DSPAR1_SAVE_PHOT})
    EXPECT_EQ(shown(ctrl), c.fifo_ctrls_shown) << ctrl;
  // The histogram-parameters button goes with base mode 10 and the image-histogram switch with
  // base mode 13, so the two are not shown together in any case.
  EXPECT_EQ(shown(DSPAR1_HISTPAR) && shown(DSPAR1_HIST_MSG), c.histpar_shown);
  EXPECT_EQ(shown(DSPAR1_IMG_HIST), c.img_hist_shown);
  // Only base mode 0 leaves the page enabled, while the sequence group below is dimmed in base
  // mode 1 alone.
  EXPECT_EQ(dimmed(DSPAR1_PAGE), c.page_dimmed);
  for (int ctrl : {DSPAR1_REPEAT, DSPAR1_ASAVE, DSPAR1_CYCLES, DSPAR1_DAEC})
    EXPECT_EQ(dimmed(ctrl), c.repeat_dimmed) << ctrl;
  // Dimmed in base modes 0 and 1, which are also the cases where the control is shown.
  EXPECT_EQ(dimmed(DSPAR1_ACCUM), c.accum_dimmed);
  EXPECT_EQ(dimmed(DSPAR1_TRIG2), c.trig2_dimmed);
  EXPECT_EQ(dimmed(DSPAR1_SPECPAR), c.specpar_dimmed);
  // Derived from the mode instead of a column: only base mode 13 leaves the field enabled, so 0x8D
  // does and 0x80 does not, even though both show it.
  EXPECT_EQ(dimmed(DSPAR1_PIX_X), (c.mode & 15) != 13);
}

// Columns: sub ring and its value; dimmed: time range group, time offset, sync divider,
// multi-photon switch; its value; shown: pixels, offset, histogram-mode controls, FIFO
// controls, histogram-parameters button, image-histogram switch; dimmed: page, the sequence
// group, accumulate, second trigger ring, special-parameters button.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvtSparFill,
    ::testing::Values(
        FillCase{"absolute_time_fifo", 0x2A, 0, "at", 0x2A, true, true, true, true, 0,
                 true, false, false, true, true, false, true, false, false, true, true},
        FillCase{"absolute_time_fifo_image", 0x2D, 0, "at", 0x2D, true, true, true, true, 0,
                 true, false, false, true, false, true, true, false, false, true, false},
        FillCase{"absolute_time_hardware_136", 0x2A, 136, "at", 0x2A, true, true, false, true,
                 0, false, true, false, true, true, false, true, false, false, true, true},
        FillCase{"tcspc_single", 0x40, 0, "tc", 0x40, false, false, false, false, 1, true,
                 false, true, false, false, false, false, false, true, false, true},
        FillCase{"tcspc_oscilloscope", 0x41, 0, "tc", 0x41, false, false, false, false, 1,
                 true, false, true, false, false, false, false, true, true, true, true},
        FillCase{"tcspc_fifo_121", 0x4A, 121, "tc", 0x4A, false, false, true, true, 1, false,
                 true, false, true, true, false, true, false, false, true, true},
        FillCase{"multiscaler_single", 0x80, 0, "ms", 0x80, false, false, true, true, 0, true,
                 false, true, false, false, false, false, false, true, false, true},
        FillCase{"multiscaler_121", 0x80, 121, "ms", 0x80, false, true, false, true, 0, false,
                 true, true, false, false, false, false, false, true, false, true},
        FillCase{"multiscaler_fifo_image", 0x8D, 0, "ms", 0x8D, false, false, true, true, 0,
                 true, false, false, true, false, true, true, false, false, true, false},
        FillCase{"tcspc_hardware_136", 0x1040, 136, "htc", 0x1040, false, false, false, true,
                 1, false, true, true, false, false, false, false, false, true, false, true},
        FillCase{"tcspc_hardware_oscilloscope", 0x1041, 136, "htc", 0x1041, false, false,
                 false, true, 1, false, true, true, false, false, false, false, true, true, true,
                 true},
        FillCase{"multiscaler_hardware_136", 0x1080, 136, "hms", 0x1080, false, true, false,
                 true, 0, false, true, true, false, false, false, false, false, true, false,
                 true},
        FillCase{"multiscaler_hardware_oscilloscope", 0x1081, 136, "hms", 0x1081, false, true,
                 false, true, 0, false, true, true, false, false, false, false, true, true, true,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected step is twice the bin times the block length: 1000 ps times 4096 is 4.096e-6 s,
// doubled 8.192e-6. A bin of 0 or a failed read must leave the old increment in place.
TEST_F(EvtSpar, TimeRangeIncrementFromTheModulesTimeBin) {
  open_evt(0x40, 0);
  // Fixed after opening so that the expected number does not depend on what opening the panel has
  // set.
  block_length = 4096;
  const struct {
    const char* name;
    float bin;
    int16_t act;  // the active slot; one without a module cannot be read
    double increment;
  } rows[] = {
      {"bin_1000_ps", 1000.0f, 0, 8.192e-6},
      {"bin_not_positive_keeps_it", 0.0f, 0, 1e-3},
      {"failed_read_keeps_it", 1000.0f, 1, 1e-3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Written again for each row, so that a kept increment shows as 1e-3 and not as the result of
    // the row before.
    ASSERT_EQ(ui::set_ctrl_attr(spar_panel, DSPAR1_TAC_R, ui::kAttrIncrValue, 1e-3), 0);
    // The simulated module hands out its time bin through this field.
    tpx::tpxdata[0]->tac_enable_hold = r.bin;
    act_mod = r.act;
    // The panel stays open across the rows, so the fill has to be started by hand to pick up the
    // new bin.
    init_evt_spar_panel(1);
    double incr = 0;
    ASSERT_EQ(ui::get_ctrl_attr(spar_panel, DSPAR1_TAC_R, ui::kAttrIncrValue, &incr), 0);
    EXPECT_NEAR(incr, r.increment, r.increment * 1e-6);
  }
  // Back to the slot that has a module, as later code reads through the active one.
  act_mod = 0;
}

TEST_F(EvtSpar, ExpertControlOnlyWithTheExpertFlag) {
  open_evt(0x40, 0);
  // The last 1 checks that a control once hidden by the flag is also brought back.
  for (int flag : {1, 0, 1}) {
    SCOPED_TRACE(flag);
    qd_flag = flag;
    init_evt_spar_panel(1);
    EXPECT_EQ(shown(DSPAR1_EXPERT), flag != 0);
  }
  std::string name;
  (void)ui::get_ctrl_attr(spar_panel, DSPAR1_EXPERT, ui::kAttrCallbackName, &name);
  // The callback is looked up by name, so renaming the function without the layout file would
  // leave the control without action.
  EXPECT_EQ(name, "InitEVTParaCallback");
}

// The flags are moved as far as possible, from 0x40 without hardware to 0x8D with 136 and the
// expert flag on. Level 0 must still leave every control's visibility and dimming as it was, yet
// fill in the values.
TEST_F(EvtSpar, LevelZeroChangesNoVisibilityOrDimming) {
  open_evt(0x40, 0);
  const Strings before = layout_state();
  evt_flags(0x8D, 136);
  qd_flag = 1;
  set_sp(SP_TRIGGER, 0x20);
  init_evt_spar_panel(0);
  EXPECT_EQ(layout_state(), before);
  EXPECT_EQ(value(DSPAR1_TRIG2), 0x20);  // the values it fills are filled
  // The counter-check: the same flags at level 1 do change the layout, so the equality above was
  // not owed to flags without effect.
  init_evt_spar_panel(1);
  EXPECT_NE(layout_state(), before);
}

// Stricter than level 0: while measuring, no level may change values either, so the page, the
// second trigger ring and the group ring must all keep what they showed before the parameters
// moved.
TEST_F(EvtSpar, FillDuringAMeasurementChangesNothing) {
  open_evt(0x40, 0);
  const Strings before = layout_state();
  const double page = value(DSPAR1_PAGE), trig2 = value(DSPAR1_TRIG2);
  evt_flags(0x2D, 136);
  set_sp(SP_TRIGGER, 0x30);
  set_sp(SP_PAGE, 3);
  // Raised only now, because the opening fill must have run for there to be a state worth keeping.
  measure_in_progress = 1;
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    init_evt_spar_panel(level);
    EXPECT_EQ(layout_state(), before);
    EXPECT_EQ(value(DSPAR1_PAGE), page);
    EXPECT_EQ(value(DSPAR1_TRIG2), trig2);
    EXPECT_EQ(value(DSPAR1_MODE_GRP), 0x40);
  }
}

TEST_F(EvtSpar, LevelTwoRefillsOnlyLoadedVisiblePanels) {
  open_evt(0x40, 0);
  const struct {
    const char* name;
    bool loaded, visible;
    Strings calls;
  } rows[] = {
      {"not_loaded", false, false, {}},
      {"loaded_hidden", true, false, {}},
      {"loaded_visible", true, true, {"init_inpconf_panel()", "init_dev_panel()"}},
  };
  register_inpconf_callbacks();
  register_device_panel_callbacks();
  // Takes bit 1 of the detector type down to 0 or 1, the form in which the control shows it.
  const int ttl_bit = (static_cast<int>(sp_number(SP_DET_TYP)) & 2) != 0 ? 1 : 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Panels left from the previous row are discarded and their handles zeroed; a handle of 0 is
    // how the row without loaded panels is represented.
    for (int* h : {&inpconf_panel, &dev_panel}) {
      if (*h > 0) (void)ui::discard_panel(*h);
      *h = 0;
    }
    if (r.loaded) {
      // The input configuration is loaded as a child of the System Parameters panel, while the
      // step-device panel stands on its own with parent 0.
      inpconf_panel = ui::load_panel(spar_panel, kSparPanelFile, INPCONF);
      dev_panel = ui::load_panel(0, kSparPanelFile, DEVICE);
      ASSERT_GT(inpconf_panel, 0);
      ASSERT_GT(dev_panel, 0);
    }
    for (int* h : {&inpconf_panel, &dev_panel})
      if (r.loaded && r.visible) (void)ui::display_panel(*h);
    // Level 1 runs first and must refill neither panel, whatever their state. Level 2 then refills
    // both, but only if they are visible.
    for (int level : {1, 2}) {
      tpxm_test::reset_display_calls();
      // a refill of the input configuration panel shows the stored input type again
      if (inpconf_panel > 0) (void)ui::set_ctrl_val(inpconf_panel, INPCONF_TDC1_TTL, 1 - ttl_bit);
      // and that of the step-device panel the stepping switch
      const int ext = read_parameter(syst_params, SP_EXTST).i;
      // A refill is recognised by its effect: the control is set to the opposite of the stored
      // value, and only a refill brings the stored one back.
      if (dev_panel > 0) (void)ui::set_ctrl_val(dev_panel, DEVICE_USE, 1 - ext);
      init_evt_spar_panel(level);
      Strings calls;
      // The -1 matches neither 0 nor 1, so a panel that is not loaded adds nothing to the list.
      int shown_ttl = -1;
      if (inpconf_panel > 0) (void)ui::get_ctrl_val(inpconf_panel, INPCONF_TDC1_TTL, &shown_ttl);
      if (shown_ttl == ttl_bit) calls.push_back("init_inpconf_panel()");
      int shown_ext = -1;
      if (dev_panel > 0) (void)ui::get_ctrl_val(dev_panel, DEVICE_USE, &shown_ext);
      if (shown_ext == ext) calls.push_back("init_dev_panel()");
      // The order in the list comes from the two checks above, so this comparison says nothing
      // about which panel is refilled first.
      EXPECT_EQ(calls, level == 2 ? r.calls : Strings{}) << level;
    }
  }
}

// Each FIFO mode keeps one of the two panels: 0x4A the histogram parameters, 0x2D the special
// parameters. The histogram modes 0x40 and 0x41 hide both.
TEST_F(EvtSpar, PanelsOfOtherModesAreHidden) {
  const struct {
    const char* name;
    int mode;
    bool histpar_hidden, specpara_hidden;
  } rows[] = {
      {"single", 0x40, true, true},
      {"oscilloscope", 0x41, true, true},
      {"fifo", 0x4A, false, true},
      {"fifo_image", 0x2D, true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    start_row();
    open_evt(r.mode, 0);
    // Bare panels are enough, because only their visibility is read. They are made after opening,
    // so it is the fill below that has to hide them.
    histpar_panel = ui::new_panel(0, "Histogram Parameters", 0, 0, 100, 100);
    specpara_panel = ui::new_panel(0, "Special Parameters", 0, 0, 100, 100);
    (void)ui::display_panel(histpar_panel);
    (void)ui::display_panel(specpara_panel);
    init_evt_spar_panel(1);
    int v = 0;
    (void)ui::get_panel_attr(histpar_panel, ui::kAttrVisible, &v);
    EXPECT_EQ(v == 0, r.histpar_hidden);
    (void)ui::get_panel_attr(specpara_panel, ui::kAttrVisible, &v);
    EXPECT_EQ(v == 0, r.specpara_hidden);
    tpx::close();
  }
}

// The photon bit is inverted, a set bit showing the switch as 0. Mode 0x4A reads 0x10 and mode
// 0x2D reads 0x20, and each mode is also given the other's bit, which must leave the switch at 1.
TEST_F(EvtSpar, SavePhotonsSwitchReadsTheBitOfTheMode) {
  const struct {
    const char* name;
    int mode, asave;
    int shown_value;
  } rows[] = {
      {"fifo_bit_4_set", 0x4A, 0x11, 0},
      {"fifo_bit_5_is_not_its_bit", 0x4A, 0x21, 1},
      {"fifo_image_bit_5_set", 0x2D, 0x21, 0},
      {"fifo_image_bit_4_is_not_its_bit", 0x2D, 0x11, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    start_row();
    // Stored before opening, because the opening fill is what sets the switch.
    set_sp(SP_ASAVE, r.asave);
    open_evt(r.mode, 0);
    EXPECT_EQ(value(DSPAR1_SAVE_PHOT), r.shown_value);
    // The autosave ring takes only the low bits: 0x11 and 0x21 both show 1, whichever photon bit
    // is set beside it.
    EXPECT_EQ(value(DSPAR1_ASAVE), 1);
    tpx::close();
  }
}

// In FIFO mode the file controls are dimmed only when neither use of a file remains. With 16
// photons are off and autosave is off, so they dim; with 17 autosave is on and with 0 photons are
// saved, so they stay enabled.
TEST_F(EvtSpar, FileAndPhotonControlsDimByTheAutoSaveSetting) {
  const struct {
    const char* name;
    int mode, asave, disk_limited;
    bool file_dimmed;
    int photon_dimmed;  // -1: not touched (hidden in histogram modes)
    bool limit_dimmed;
  } rows[] = {
      {"histogram_autosave_on", 0x40, 1, 0, false, -1, false},
      {"oscilloscope_mode", 0x41, 1, 0, true, -1, false},
      {"fifo_photons_off_autosave_off", 0x4A, 16, 1, true, 1, true},
      {"fifo_photons_off_autosave_on", 0x4A, 17, 1, false, 1, true},
      {"fifo_without_disk_limit", 0x4A, 0, 0, false, 0, true},
      {"fifo_image_bit_5", 0x2D, 32, 1, true, 1, true},
  };
  // Opened once; each row then changes only the globals and calls the dimming function itself,
  // without a new fill.
  open_evt(0x40, 0);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    evt_flags(r.mode, 0);
    set_sp(SP_ASAVE, r.asave);
    disk_space_limited = r.disk_limited;
    // Dimmed beforehand, so that enabling shows as a change and a control that is not touched can
    // be recognised by still being dimmed.
    for (int c : {DSPAR1_PH_BUF, DSPAR1_PH_BUF_UNIT, DSPAR1_DLIM, DSPAR1_DLIM_UNIT})
      (void)ui::set_ctrl_attr(spar_panel, c, ui::kAttrDimmed, 1);
    dim_spar_file_controls();
    for (int c : {DSPAR1_FILE_NAME, DSPAR1_FILE_HIST, DSPAR1_FILE_SELECT})
      EXPECT_EQ(dimmed(c), r.file_dimmed) << c;
    if (r.photon_dimmed < 0) {
      // In histogram modes the photon controls are left alone, which shows as the preset dimming
      // still being there.
      EXPECT_TRUE(dimmed(DSPAR1_PH_BUF));
      continue;
    }
    for (int c : {DSPAR1_PH_BUF, DSPAR1_PH_BUF_UNIT, DSPAR1_DLIM_UNIT})
      EXPECT_EQ(dimmed(c), r.photon_dimmed != 0) << c;
    // Expected separately, because the limit also depends on disk_space_limited. With photons
    // saved and no disk limit the buffer controls and the limit's unit are enabled while the limit
    // itself stays dimmed.
    EXPECT_EQ(dimmed(DSPAR1_DLIM), r.limit_dimmed);
  }
  disk_space_limited = 0;
}

// The EVT layout labels the four zero-cross fields as what they show, the zero-cross levels of
// CFD 1 to 4 in mV, as the other layout of the file does.
TEST_F(EvtSpar, TheZeroCrossFieldsAreLabelledAsTheCfdsLevels) {
  // Both layouts are loaded straight from the file, with no module simulated and no fill run, so
  // the labels checked are the ones stored in the layout itself.
  const int evt = ui::load_panel(0, kSparPanelFile, DSPAR1);
  const int plain = ui::load_panel(0, kSparPanelFile, DSPAR);
  ASSERT_GT(evt, 0);
  ASSERT_GT(plain, 0);
  const struct {
    int evt_ctrl, plain_ctrl;
    const char* label;
  } kFields[] = {{DSPAR1_CFD1_ZC, DSPAR_CFD1_ZC, "CFD1 ZC level [mV]"},
                 {DSPAR1_CFD2_ZC, DSPAR_CFD2_ZC, "CFD2 ZC level [mV]"},
                 {DSPAR1_CFD3_ZC, DSPAR_CFD3_ZC, "CFD3 ZC level [mV]"},
                 {DSPAR1_CFD4_ZC, DSPAR_CFD4_ZC, "CFD4 ZC level [mV]"}};
  // Each label is compared with the text and not only with its counterpart, so the same wrong
  // label in both layouts would be noticed too.
  for (const auto& f : kFields) {
    SCOPED_TRACE(f.label);
    std::string evt_label, plain_label;
    ASSERT_EQ(ui::get_ctrl_attr(evt, f.evt_ctrl, ui::kAttrLabelText, &evt_label), 0);
    ASSERT_EQ(ui::get_ctrl_attr(plain, f.plain_ctrl, ui::kAttrLabelText, &plain_label), 0);
    EXPECT_EQ(evt_label, f.label);
    EXPECT_EQ(plain_label, f.label);
  }
}

}  // namespace
}  // namespace panels_test
