// The special parameters panel: opening and the adaptation per module kind, the fill per mode
// (what each control shows, its label, dimming and the panel height), the line polarity taken
// from the module, and what each commit stores and refreshes.
#include "app/panels/special_params_panel.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/datadisplay/main_panel_indicators.h"
#include "app/params/tpx_par_ids.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "tests/app/panels/special_params_fixture.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/report_recorder.h"
#include "tpxlib/card_lock.h"
#include "tpxlib/hardware_control.h"
#include "tpxlib/sim/tpx_models.h"

namespace panels_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// The indicators' set-up clears the scan-clock states it shows; a marked state tells whether
// it ran since.
constexpr int16_t kUnseenClockState = 0x55;
// Only element 0 is marked. The mark belongs right before the action under test, after the panel
// is open, so that a set-up run by the opening itself does not count as one caused by the commit.
void mark_indicators() { last_scan_clk_state[0] = kUnseenClockState; }
bool indicators_set_up() { return last_scan_clk_state[0] != kUnseenClockState; }

// NaN compares unequal even to itself, so a row that leaves its value at kAny has to be recognised
// with std::isnan and not with ==.
constexpr double kAny = std::numeric_limits<double>::quiet_NaN();

class SpecialParamsPanel : public SpecialParamsTest {
 protected:
  // The place of `ctrl` in the panel file, before any adaptation.
  static ui::Rect file_place(int ctrl) {
    // Loads a second copy of the panel under its own handle, reads the place and discards the
    // copy, so the moves already made on the open panel do not show in the result. The check is an
    // EXPECT because a googletest ASSERT cannot be used in a function that returns a value.
    const int ref = ui::load_panel(0, kSparPanelFile, SPECPARA);
    EXPECT_GT(ref, 0);
    // Just top and left are read from the file; the other members of the rectangle are not filled,
    // so callers must not use them.
    ui::Rect r;
    (void)ui::get_ctrl_attr(ref, ctrl, ui::kAttrTop, &r.top);
    (void)ui::get_ctrl_attr(ref, ctrl, ui::kAttrLeft, &r.left);
    (void)ui::discard_panel(ref);
    return r;
  }
  static int top(int ctrl) { return sattr(ctrl, ui::kAttrTop); }
  static int left(int ctrl) { return sattr(ctrl, ui::kAttrLeft); }
};

// ---- opening ----

TEST_F(SpecialParamsPanel, EvtModulesKeepTheScanClockControlsMovedUp) {
  simulate(184);
  set_kind(184);
  // Set before the press, because the opening picks the adaptation for evt modules from it. Type
  // and mode are those of the "fifo_image" fill further down, whose height is 285, so the 140
  // expected here comes from evt_module alone.
  evt_module = 136;
  set_mode(13);
  ASSERT_EQ(press_special(), 0);
  const std::vector<int> kept = {SPECPARA_LDIV,    SPECPARA_BORD_U, SPECPARA_BORD_L,
                                 SPECPARA_PIX_CLK, SPECPARA_EPX_DIV, SPECPARA_PIX_T};
  // Walks every control the panel has and not a fixed list, so a control added to the panel file
  // fails here until it is either hidden for evt modules or added to `kept`.
  for (int ctrl : ui::panel_ctrls(sp())) {
    const bool keep = ctrl == SPECPARA_CLOSE ||
                      std::find(kept.begin(), kept.end(), ctrl) != kept.end();
    // the pixel clock decides which of its two fields shows
    if (ctrl == SPECPARA_EPX_DIV || ctrl == SPECPARA_PIX_T) continue;
    EXPECT_EQ(sshown(ctrl), keep) << "control " << ctrl;
  }
  for (int ctrl : {SPECPARA_LDIV, SPECPARA_BORD_U, SPECPARA_BORD_L, SPECPARA_PIX_CLK,
                   SPECPARA_EPX_DIV}) {
    const ui::Rect f = file_place(ctrl);
    // The kept controls move up by 70 and keep their column. A control at top 100 in the file
    // would have to stand at 30.
    EXPECT_EQ(top(ctrl), f.top - 70) << "control " << ctrl;
    EXPECT_EQ(left(ctrl), f.left) << "control " << ctrl;
  }
  // The pixel time lies exactly over the external divider. They can share the place because the
  // pixel clock setting shows one of them at a time.
  EXPECT_EQ(top(SPECPARA_PIX_T), top(SPECPARA_EPX_DIV));
  EXPECT_EQ(left(SPECPARA_PIX_T), left(SPECPARA_EPX_DIV));
  // The close button stays where the file has it while the others move, and must still fit the
  // smaller height of 140.
  EXPECT_EQ(top(SPECPARA_CLOSE), file_place(SPECPARA_CLOSE).top);
  EXPECT_EQ(sheight(), 140);
}

// Whatever the mode, the close button lies inside the panel's height: the operator can close it.
TEST_F(SpecialParamsPanel, TheCloseButtonLiesInsideThePanelInEveryMode) {
  const struct {
    const char* name;
    int16_t type;
    int mode;
    bool scan;
  } kCases[] = {
      {"plain", 184, 0, false},          {"fifo_on_a_marker_module", 184, 11, false},
      {"fifo", 164, 10, false},          {"fifo_image", 184, 13, false},
      {"scan_sync_in", 164, 9, true},    {"scan_sync_out", 164, 10, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    ASSERT_EQ(open_special(c.type, c.mode, c.scan), 0);
    // The lower edge, top plus height, is compared with the panel height. In a panel of height 115
    // with the button at 85, the button may be at most 30 high.
    EXPECT_LE(top(SPECPARA_CLOSE) + sattr(SPECPARA_CLOSE, ui::kAttrHeight), sheight());
  }
}

TEST_F(SpecialParamsPanel, TpxAdaptationMovesTheMarkerGroupsAndEditsTheRingsByModuleType) {
  // Each string is the label and the stored value of an item in list order. The values 1, 2, 0, 3
  // are not the item indexes, so code that picks an item by its position would store the wrong
  // clock.
  const std::vector<std::string> plain = {"Sync=1", "Sync / 2=2", "50 ns=0", "Sync / 4=3"};
  const std::vector<std::string> div = {"Sync / divider=1", "Sync / divider / 2=2", "50 ns=0",
                                        "Sync / divider / 4=3"};
  const struct {
    int16_t type;
    std::vector<std::string> plain, div;
  } kCases[] = {
      {164, plain, div},
      {116, {"Sync=1", "Sync / 2=2", "25 ns=0", "Sync / 4=3"},
       {"Sync / divider=1", "Sync / divider / 2=2", "25 ns=0", "Sync / divider / 4=3"}},
      {184, {"Sync=1", "Sync / 2=2", "25 ns=0", "Sync / 4=3"},
       {"Sync / divider / 2=2", "25 ns=0", "Sync / divider / 4=3"}},
      {194, plain, div},
  };
  // The table shows two separate edits: the fixed clock reads 25 ns on types 116 and 184 and 50 ns
  // on 164 and 194, and on 184 the divider ring also loses its item with value 1. The values of
  // the remaining items do not change with the label.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    start_row();
    // All rows open in mode 0, where the fill hides these rings and marker boxes on a 164. The
    // lists and places are therefore the work of the adaptation at opening and do not depend on a
    // mode that shows the controls.
    ASSERT_EQ(open_special(c.type, 0), 0);
    EXPECT_EQ(list_items(sp(), SPECPARA_MTCLK), c.plain);
    EXPECT_EQ(list_items(sp(), SPECPARA_MTCLK_DIV), c.div);
    for (int ctrl : {SPECPARA_MARK8, SPECPARA_MARK15, SPECPARA_MARK_FRAME1, SPECPARA_MARK_FRAME2})
      EXPECT_EQ(top(ctrl), file_place(ctrl).top - 217) << "control " << ctrl;
    for (int ctrl : {SPECPARA_IMG_MARK11, SPECPARA_IMG_MARK15, SPECPARA_IMG_MARK_FRAME})
      EXPECT_EQ(top(ctrl), file_place(ctrl).top - 89) << "control " << ctrl;
    const bool moved = c.type == 194;
    // Comparing the inequality with `moved` checks both directions: on a 194 the control must have
    // left its place in the file, on the other types it must still be there.
    EXPECT_EQ(top(SPECPARA_DET_TYP) != file_place(SPECPARA_DET_TYP).top, moved);
    EXPECT_EQ(top(SPECPARA_X_AXIS) != file_place(SPECPARA_X_AXIS).top, moved);
  }
}

TEST_F(SpecialParamsPanel, Type194ListsItsDetectorTypesHighestFirst) {
  // The files have to exist before the panel opens, since the ring is filled from their names. The
  // number after the # becomes the item's value, so "fast#205.bit" gives the item "fast#205=205",
  // and 205 comes before 101.
  qd_test::write_bytes(dir_.file("cool#101.bit"), "bits");
  qd_test::write_bytes(dir_.file("fast#205.bit"), "bits");
  ASSERT_EQ(open_special(194, 12), 0);
  EXPECT_EQ(list_items(sp(), SPECPARA_DET_TYP),
            (std::vector<std::string>{"fast#205=205", "cool#101=101"}));
  EXPECT_TRUE(sshown(SPECPARA_DET_TYP));
}

// While a measurement runs the opening shows the panel without a fill: what is seen is the
// adaptation's height, or the saved position.
TEST_F(SpecialParamsPanel, HeightWithoutASavedPlaceAndPositionFromIt) {
  const struct {
    const char* name;
    int16_t evt;
    bool saved;
    int default_geometry;
    int height;
    bool at_slot;
  } kCases[] = {
      {"tpx", 0, false, 0, 210, false},
      {"evt", 136, false, 0, 140, false},
      {"tpx_saved", 0, true, 0, 210, true},
      {"saved_but_default_size", 0, true, 1, 210, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    // The saved place lives in the registry and would carry over from an earlier row or test, so
    // it is deleted before every row. The result is ignored because there may be nothing to
    // delete.
    const std::string key = qd::qd_app_key(kAppAttrApp) + "\\PanelAttr";
    (void)plat::registry::delete_value(plat::registry::Hive::kUser, key,
                                       panel_names_strings[kSlotSpecpar]);
    if (c.saved) {
      // The record is written as raw bytes in the layout of pnl_attr. Its height of 20 is far from
      // the expected 210, so the "tpx_saved" row also shows that the position is taken from the
      // record and the size is not.
      qd::pnl_attr a{};
      a.top = 333;
      a.left = 444;
      a.height = 20;
      a.width = 30;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&a);
      ASSERT_EQ(plat::registry::set_binary(plat::registry::Hive::kUser, key,
                                           panel_names_strings[kSlotSpecpar],
                                           std::vector<uint8_t>(b, b + qd::kPnlAttrSize)),
                0);
    }
    simulate(184);
    set_kind(184);
    evt_module = c.evt;
    set_mode(0);
    // With default_size at 1 the saved place is ignored, as the last row shows: the record is
    // there, yet the panel does not open at 333/444.
    default_size = c.default_geometry;
    measure_in_progress = 1;
    ASSERT_EQ(press_special(), 0);
    EXPECT_EQ(sheight(), c.height);
    int t = 0, l = 0;
    (void)ui::get_panel_attr(sp(), ui::kAttrTop, &t);
    (void)ui::get_panel_attr(sp(), ui::kAttrLeft, &l);
    EXPECT_EQ(t == 333 && l == 444, c.at_slot);
    EXPECT_EQ(panel_attr(sp(), ui::kAttrVisible), 1);
  }
  // clear() does not touch default_size, so the 1 of the last row is taken back here for the tests
  // that follow.
  default_size = 0;
}

TEST_F(SpecialParamsPanel, FailedLoadIsReportedAndTriedAgain) {
  simulate(184);
  set_kind(184);
  // The recorder has to exist before the press, since it collects the reports made during its
  // lifetime.
  tpxm_test::ReportRecorder rec;
  const std::string dir = ui::panel_dir();
  ui::set_panel_dir("/nonexistent-panel-dir");
  EXPECT_EQ(press_special(), -1);
  // A negative handle marks the panel as not loaded. The next press therefore tries the load again
  // once the directory is back, and no second set-up step is needed.
  EXPECT_LT(specpara_panel, 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"SPECPARA"});
  ui::set_panel_dir(dir);
  EXPECT_EQ(press_special(), 0);
  EXPECT_GT(specpara_panel, 0);
  EXPECT_EQ(panel_attr(sp(), ui::kAttrVisible), 1);
}

TEST_F(SpecialParamsPanel, SystemParametersButtonOpensItAndAShownPanelComesToTheFront) {
  simulate(184);
  open(184, 9);
  set_scan_mode(9);
  // Goes through the button on the System Parameters panel, so the callback wired to it is tested
  // too. press_special() calls the callback function directly and would not notice a button
  // without one.
  ASSERT_EQ(ui::operate_commit(spar_panel, SPAR_SPECPAR), 0);
  ASSERT_GT(specpara_panel, 0);
  EXPECT_EQ(ui::get_active_panel(), specpara_panel);
  std::string title;
  (void)ui::get_panel_attr(specpara_panel, ui::kAttrTitle, &title);
  EXPECT_NE(title.find("Simulation - Special Parameters"), std::string::npos) << title;
  // Kept to show that the second press reuses the open panel: the handle must stay the same, and
  // all that changes is which panel is active.
  const int handle = specpara_panel;
  (void)ui::set_active_panel(spar_panel);
  // Other events than a commit do nothing.
  EXPECT_EQ(InitSpecParaCallback(spar_panel, SPAR_SPECPAR, ui::kEventLeftClick, nullptr, 0, 0), 0);
  EXPECT_EQ(ui::get_active_panel(), spar_panel);
  ASSERT_EQ(press_special(), 0);
  EXPECT_EQ(specpara_panel, handle);
  EXPECT_EQ(ui::get_active_panel(), handle);
}

TEST_F(SpecialParamsPanel, GotFocusRefillsAndCloseHides) {
  ASSERT_EQ(open_special(164, 0), 0);
  // Changes the stored value behind the open panel. Focus then goes elsewhere and comes back,
  // because it is the gain of focus that triggers the refill, and the field must show 9 without a
  // new opening.
  set_sp(SP_ADC_DE, 9);
  ASSERT_EQ(ui::operate_focus(0), 0);
  ASSERT_EQ(ui::operate_focus(sp()), 0);
  EXPECT_EQ(sval(SPECPARA_ADC_DE), 9);
  ASSERT_EQ(ui::operate_commit(sp(), SPECPARA_CLOSE), 0);
  EXPECT_EQ(panel_attr(sp(), ui::kAttrVisible), 0);
}

// ---- the fill ----

struct Role {
  int ctrl;
  // Given as 0 or 1 and checked for every role. The members after it have defaults that switch
  // their check off, so {SPECPARA_DET_TYP, 0} asks just for a hidden control.
  int shown;
  int dimmed = -1;      // -1: not checked
  double value = kAny;  // NaN: not checked
  const char* label = nullptr;
  int top = -1;
};

// All rows store the same parameter values; what differs is the module type, the mode, the expert
// flag, the divider and the pixel clock. A difference between two rows, such as height 115 in
// "plain" against 145 in "plain_expert", can thus be traced to the one input that changed.
TEST_F(SpecialParamsPanel, TpxFillShapesThePanelPerMode) {
  // Stored values the fills show; SP_ROUT 0x5A00 has bits 9, 11, 12 and 14 set.
  const struct {
    const char* name;
    int16_t type;
    int mode;
    // qd goes to qd_flag and brings up the register field, sync_div goes to sync_div_val[0] and
    // picks the ring with or without the divider, and pix_clk is the stored SP_PIX_CLK. In
    // "flyback_mode_10" a 1 is stored, yet the ring must show 0 and be dimmed, because that mode
    // has no choice of clock.
    int qd, sync_div, pix_clk;
    int height;
    std::vector<Role> roles;
    bool scan = false;  // mode 11 as a scan mode rather than a FIFO mode
  } kCases[] = {
      {"plain",
       164, 0, 0, 0, 0, 115,
       {{SPECPARA_XY_GAIN, 1, -1, 2}, {SPECPARA_ADC_DE, 1, -1, 7}, {SPECPARA_X_AXIS, 1, 0, 3},
        {SPECPARA_DET_TYP, 0}, {SPECPARA_REG, 0}, {SPECPARA_BORD_U, 0}, {SPECPARA_POL_L, 0},
        {SPECPARA_PIX_CLK, 0}, {SPECPARA_MTCLK, 0}, {SPECPARA_MTCLK_DIV, 0}, {SPECPARA_MARK8, 0},
        {SPECPARA_IMG_MARK11, 0}, {SPECPARA_ROUT, 0}, {SPECPARA_TAC_EH, 0}, {SPECPARA_PIX, 0},
        {SPECPARA_LDIV2, 0}, {SPECPARA_CLOSE, 1, -1, kAny, nullptr, 85}}},
      {"plain_expert", 164, 0, 1, 0, 0, 145, {{SPECPARA_REG, 1, -1, 0}}},
      {"plain_116", 116, 0, 0, 0, 0, 135, {{SPECPARA_XY_GAIN, 1}, {SPECPARA_MARK8, 0}}},
      {"x_axis_from_mode_2", 164, 2, 0, 0, 0, 115, {{SPECPARA_X_AXIS, 1, 1, 0}}},
      {"detector_list_mode_12", 164, 12, 0, 0, 0, 115,
       {{SPECPARA_DET_TYP, 1, -1, 1}, {SPECPARA_X_AXIS, 0}, {SPECPARA_XY_GAIN, 1}}},
      {"borders_mode_9",
       184, 9, 0, 1, 0, 210,
       {{SPECPARA_POL_L, 1}, {SPECPARA_POL_F, 1, -1, 1}, {SPECPARA_POL_P, 1, -1, 1},
        {SPECPARA_LDIV, 1, -1, 3}, {SPECPARA_BORD_U, 1, -1, 11, "Upper border"},
        {SPECPARA_BORD_L, 1, -1, 12, "Left border"}, {SPECPARA_PIX_CLK, 1, 0, 0},
        {SPECPARA_PIX_T, 1, -1, 0.01}, {SPECPARA_EPX_DIV, 0}, {SPECPARA_FLB_NOTE, 0},
        {SPECPARA_XY_GAIN, 0}, {SPECPARA_X_AXIS, 0}, {SPECPARA_MTCLK, 0},
        {SPECPARA_MTCLK_DIV, 0}, {SPECPARA_PIX, 0}, {SPECPARA_LDIV2, 0},
        {SPECPARA_CLOSE, 1, -1, kAny, nullptr, 150}}},
      {"borders_external_pixel_clock", 184, 9, 0, 1, 1, 210,
       {{SPECPARA_PIX_CLK, 1, 0, 1}, {SPECPARA_EPX_DIV, 1, -1, 5}, {SPECPARA_PIX_T, 0}}},
      {"fifo_image",
       184, 13, 0, 1, 0, 285,
       {{SPECPARA_MTCLK_DIV, 1, -1, 2, nullptr, 180}, {SPECPARA_MTCLK, 0},
        {SPECPARA_IMG_MARK11, 1, -1, 1}, {SPECPARA_IMG_MARK15, 1, -1, 0},
        {SPECPARA_IMG_MARK_FRAME, 1}, {SPECPARA_MARK8, 0}, {SPECPARA_MARK_FRAME1, 0},
        {SPECPARA_BORD_U, 1, -1, 11, "Upper border"}, {SPECPARA_POL_P, 1},
        {SPECPARA_PIX_CLK, 1, 0, 0}, {SPECPARA_PIX_T, 1}}},
      {"fifo_image_without_divider", 116, 13, 0, 0, 0, 285,
       {{SPECPARA_MTCLK, 1, -1, 2, nullptr, 180}, {SPECPARA_MTCLK_DIV, 0}}},
      {"flyback_mode_10",
       184, 10, 0, 1, 1, 210,
       {{SPECPARA_BORD_U, 1, -1, 21, "Flyback Y"}, {SPECPARA_BORD_L, 1, -1, 22, "Flyback X"},
        {SPECPARA_PIX_CLK, 1, 1, 0}, {SPECPARA_POL_L, 1}, {SPECPARA_LDIV, 1},
        {SPECPARA_PIX_T, 0}, {SPECPARA_EPX_DIV, 0}, {SPECPARA_FLB_NOTE, 1}}},
      {"flyback_mode_11", 184, 11, 0, 1, 0, 180,
       {{SPECPARA_BORD_U, 1, -1, 21, "Flyback Y"}, {SPECPARA_BORD_L, 1, -1, 22, "Flyback X"},
        {SPECPARA_POL_L, 0}, {SPECPARA_POL_F, 0}, {SPECPARA_POL_P, 0}, {SPECPARA_LDIV, 0},
        {SPECPARA_PIX_CLK, 0}, {SPECPARA_PIX_T, 0}, {SPECPARA_FLB_NOTE, 1}},
       true},
      {"fifo_markers",
       184, 11, 1, 1, 0, 135,
       {{SPECPARA_MTCLK_DIV, 1, -1, 2, nullptr, 25}, {SPECPARA_MTCLK, 0},
        {SPECPARA_MARK8, 1, -1, 0}, {SPECPARA_MARK9, 1, -1, 1}, {SPECPARA_MARK10, 1, -1, 0},
        {SPECPARA_MARK11, 1, -1, 1}, {SPECPARA_MARK12, 1, -1, 1}, {SPECPARA_MARK13, 1, -1, 0},
        {SPECPARA_MARK14, 1, -1, 1}, {SPECPARA_MARK15, 1, -1, 0}, {SPECPARA_MARK_FRAME2, 1},
        {SPECPARA_IMG_MARK11, 0}, {SPECPARA_XY_GAIN, 0}, {SPECPARA_REG, 0},
        {SPECPARA_BORD_U, 0}, {SPECPARA_POL_L, 0}, {SPECPARA_CLOSE, 1, -1, kAny, nullptr, 105}}},
      {"fifo_markers_113", 113, 11, 0, 0, 0, 135,
       {{SPECPARA_MARK8, 1, -1, 0}, {SPECPARA_MARK9, 1, -1, 1}, {SPECPARA_MARK_FRAME1, 1},
        {SPECPARA_MTCLK, 1, -1, 2, nullptr, 25}, {SPECPARA_IMG_MARK11, 0}}},
      {"fifo_without_markers", 164, 11, 0, 0, 0, 115,
       {{SPECPARA_MTCLK, 1, -1, 2, nullptr, 25}, {SPECPARA_MARK8, 0}, {SPECPARA_XY_GAIN, 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    qd_flag = c.qd;
    simulate(c.type);
    set_kind(c.type);
    // Written before the press, since the fill reads it to choose between the two clock rings.
    // With 1 the mode 13 row shows SPECPARA_MTCLK_DIV, with 0 it shows SPECPARA_MTCLK, both at top
    // 180 and with the value 2.
    sync_div_val[0] = static_cast<int16_t>(c.sync_div);
    // Borders and flyback get different numbers because they share two fields. SPECPARA_BORD_U
    // must show 11 in mode 9 and 21 in mode 10, so a field filled from the wrong parameter is
    // noticed.
    for (const auto& [id, v] : std::vector<std::pair<int16_t, double>>{
             {SP_XY_GAIN, 2}, {SP_ADC_DE, 7}, {SP_X_AXIS, 3}, {SP_DET_TYP, 1}, {SP_BORD_U, 11},
             {SP_BORD_L, 12}, {SP_FLB_Y, 21}, {SP_FLB_X, 22}, {SP_PIX_T, 0.01}, {SP_EPX_DIV, 5},
             {SP_MTCLK, 2}, {SP_ROUT, 0x5A00}, {SP_LDIV, 3}, {SP_POL_F, 1}, {SP_POL_P, 1},
             {SP_PIX_CLK, double(c.pix_clk)}})
      set_sp(id, v);
    // Mode 11 can be a FIFO mode or a scan mode, told apart by the mode flags and not by the
    // number. On a 184 the first gives the marker boxes and height 135, the second the flyback
    // fields and height 180.
    if (c.scan)
      set_scan_mode(c.mode);
    else
      set_mode(c.mode);
    ASSERT_EQ(press_special(), 0);
    EXPECT_EQ(sheight(), c.height);
    for (const Role& r : c.roles) {
      SCOPED_TRACE("control " + std::to_string(r.ctrl));
      EXPECT_EQ(sshown(r.ctrl), r.shown != 0);
      if (r.dimmed >= 0) {
        EXPECT_EQ(sdimmed(r.ctrl), r.dimmed != 0);
      }
      if (!std::isnan(r.value)) {
        EXPECT_NEAR(sval(r.ctrl), r.value, 1e-9);
      }
      if (r.label != nullptr) {
        EXPECT_EQ(slabel(r.ctrl), r.label);
      }
      if (r.top >= 0) {
        EXPECT_EQ(top(r.ctrl), r.top);
      }
    }
  }
}

TEST_F(SpecialParamsPanel, FlybackFieldsTakeTheirParametersMaximum) {
  ASSERT_EQ(open_special(184, 10), 0);
  for (int ctrl : {SPECPARA_BORD_U, SPECPARA_BORD_L}) {
    double max = 0;
    (void)ui::get_ctrl_attr(sp(), ctrl, ui::kAttrMaxValue, &max);
    // The maximum of SP_FLB_Y is expected on both fields, also on the one that edits SP_FLB_X.
    const double want = syst_par_table[SP_FLB_Y].max;
    EXPECT_EQ(max, want);
  }
}

// In mode 13 the line polarity follows the module only when its bit 8 is set; elsewhere bit 0
// always. Only the parameter set changes, the module keeps its word.
TEST_F(SpecialParamsPanel, LinePolarityFollowsTheModulesScanPolarity) {
  // Bit 0 of the word is the polarity and bit 8 says in mode 13 whether to take it. With 0x101 the
  // stored 0 becomes 1, with 0x001 it stays 0. In mode 0 the word 0x100 turns a stored 1 into 0,
  // since bit 8 does not matter there.
  const struct {
    int mode;
    int word;
    int before, after;
  } kCases[] = {
      {13, 0x001, 0, 0}, {13, 0x000, 1, 1}, {13, 0x101, 0, 1}, {13, 0x100, 1, 0},
      {0, 0x001, 0, 1},  {0, 0x100, 1, 0},  {9, 0x001, 0, 1},  {11, 0x000, 1, 0},
  };
  ASSERT_EQ(open_special(184, 0), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.word));
    if (c.mode == 9)
      set_scan_mode(9);
    else
      set_mode(c.mode);
    ASSERT_EQ(TPX_set_parameter(0, SCAN_POLARITY, static_cast<float>(c.word)), 0);
    float word = 0;
    ASSERT_EQ(TPX_get_parameter(0, SCAN_POLARITY, &word), 0);
    // Makes sure the module took the word unchanged; otherwise the row would test a different
    // polarity from the one it names.
    ASSERT_EQ(word, c.word);
    // Stored after the module has its word, so that the two can disagree when the fill runs. The
    // last check of the loop then shows that neither this store nor the fill wrote to the module.
    set_sp(SP_POL_L, c.before);
    init_specpara_panel();
    EXPECT_EQ(stored(SP_POL_L), c.after);
    float after = 0;
    ASSERT_EQ(TPX_get_parameter(0, SCAN_POLARITY, &after), 0);
    EXPECT_EQ(after, word);
  }
}

TEST_F(SpecialParamsPanel, LinePolarityRingLosesItsThirdItemOnce) {
  ASSERT_EQ(open_special(184, 0), 0);
  EXPECT_EQ(list_items(sp(), SPECPARA_POL_L),
            (std::vector<std::string>{"Falling edge=0", "Rising edge=1"}));
  // The opening has already run one fill, which removed the third item. A second fill must
  // recognise the shortened ring; deleting again would take one of the two polarities away.
  init_specpara_panel();
  EXPECT_EQ(list_items(sp(), SPECPARA_POL_L).size(), 2u);
}

TEST_F(SpecialParamsPanel, EvtFillShowsPixelTimeOrDivider) {
  simulate(184);
  set_kind(184);
  evt_module = 136;
  set_mode(13);
  ASSERT_EQ(press_special(), 0);
  for (const auto& [id, v] : std::vector<std::pair<int16_t, double>>{
           {SP_LDIV, 4}, {SP_BORD_U, 5}, {SP_BORD_L, 6}, {SP_PIX_T, 0.002}, {SP_EPX_DIV, 9}})
    set_sp(id, v);
  // The order 1, 0, 1 switches the same open panel in both directions, so the field that comes up
  // must also make the other one disappear.
  for (int clk : {1, 0, 1}) {
    SCOPED_TRACE(clk);
    set_sp(SP_PIX_CLK, clk);
    init_specpara_panel();
    EXPECT_EQ(sval(SPECPARA_LDIV), 4);
    EXPECT_EQ(sval(SPECPARA_BORD_U), 5);
    EXPECT_EQ(sval(SPECPARA_BORD_L), 6);
    EXPECT_EQ(sval(SPECPARA_PIX_CLK), clk);
    EXPECT_EQ(sshown(SPECPARA_EPX_DIV), clk != 0);
    EXPECT_EQ(sshown(SPECPARA_PIX_T), clk == 0);
    if (clk != 0)
      EXPECT_EQ(sval(SPECPARA_EPX_DIV), 9);
    else
      EXPECT_NEAR(sval(SPECPARA_PIX_T), 0.002, 1e-9);
  }
}

TEST_F(SpecialParamsPanel, FillDuringAMeasurementLeavesThePanelAsItWas) {
  set_sp(SP_XY_GAIN, 2);
  ASSERT_EQ(open_special(164, 0), 0);
  ASSERT_EQ(sval(SPECPARA_XY_GAIN), 2);
  measure_in_progress = 1;
  set_sp(SP_XY_GAIN, 4);
  // Gain and mode are both changed while the measurement runs. A fill for mode 9 would show the
  // border fields and hide the gain, so the unchanged controls and height prove that the fill
  // returned before touching anything.
  set_scan_mode(9);
  init_specpara_panel();
  EXPECT_EQ(sval(SPECPARA_XY_GAIN), 2);
  EXPECT_TRUE(sshown(SPECPARA_XY_GAIN));
  EXPECT_FALSE(sshown(SPECPARA_BORD_U));
  EXPECT_EQ(sheight(), 115);
}

// ---- commits ----

TEST_F(SpecialParamsPanel, XyGainSkipsThreeTowardsTheNeighbourBeyond) {
  // A gain of 3 does not exist, so a step onto it has to land on a neighbour. Coming from 2 it
  // goes on to 4, coming from 4 it goes down to 2, and coming from 1 it stops at 2. Other choices
  // are stored as they are.
  const struct {
    int current, chosen, stored;
  } kCases[] = {{1, 3, 2}, {4, 3, 2}, {2, 3, 4}, {1, 1, 1}, {1, 2, 2}, {2, 4, 4}, {4, 1, 1}};
  ASSERT_EQ(open_special(164, 0), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.current) + "->" + std::to_string(c.chosen));
    set_sp(SP_XY_GAIN, c.current);
    // The refill puts the row's current gain into the control before the operator's choice, so the
    // step starts from the value the row names.
    init_specpara_panel();
    ASSERT_EQ(ui::operate_value(sp(), SPECPARA_XY_GAIN, c.chosen), 0);
    EXPECT_EQ(stored(SP_XY_GAIN), c.stored);
    EXPECT_EQ(sval(SPECPARA_XY_GAIN), c.stored);
    EXPECT_EQ(ui::get_active_ctrl(sp()), SPECPARA_XY_GAIN);
  }
}

TEST_F(SpecialParamsPanel, MarkerBoxTogglesExactlyItsBit) {
  const struct {
    int ctrl, bit, mode;
  } kCases[] = {
      {SPECPARA_MARK8, 8, 11},   {SPECPARA_MARK9, 9, 11},   {SPECPARA_MARK10, 10, 11},
      {SPECPARA_MARK11, 11, 11}, {SPECPARA_MARK12, 12, 11}, {SPECPARA_MARK13, 13, 11},
      {SPECPARA_MARK14, 14, 11}, {SPECPARA_MARK15, 15, 11}, {SPECPARA_IMG_MARK11, 11, 13},
      {SPECPARA_IMG_MARK15, 15, 13},
  };
  ASSERT_EQ(open_special(184, 11), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bit);
    set_mode(c.mode);
    for (int start : {0x0000, 0xFF00, 0x5A00}) {  // the module keeps the high byte
      set_sp(SP_ROUT, start);
      init_specpara_panel();
      // The opposite of the box's present state. With start 0x5A00 and bit 9 the box is ticked, so
      // `on` is 0 and the stored word becomes 0x5800; the second operation brings back 0x5A00.
      // Comparing the whole word shows that no other bit moved.
      const int on = (start >> c.bit) & 1 ? 0 : 1;
      ASSERT_EQ(ui::operate_value(sp(), c.ctrl, on), 0);
      EXPECT_EQ(static_cast<int>(stored(SP_ROUT)), start ^ (1 << c.bit));
      ASSERT_EQ(ui::operate_value(sp(), c.ctrl, 1 - on), 0);
      EXPECT_EQ(static_cast<int>(stored(SP_ROUT)), start);
    }
  }
}

TEST_F(SpecialParamsPanel, SpecialMarkerSetsTheEnableBoxes) {
  ASSERT_EQ(open_special(184, 11), 0);
  // Marker n belongs to bit 8 + n, so 1 ticks SPECPARA_MARK9. Marker 3 has a box in both groups,
  // and the two must change together.
  set_special_marker(1, 1);
  EXPECT_EQ(sval(SPECPARA_MARK9), 1);
  set_special_marker(3, 1);
  EXPECT_EQ(sval(SPECPARA_MARK11), 1);
  EXPECT_EQ(sval(SPECPARA_IMG_MARK11), 1);
  set_special_marker(3, 0);
  EXPECT_EQ(sval(SPECPARA_MARK11), 0);
  EXPECT_EQ(sval(SPECPARA_IMG_MARK11), 0);
  set_special_marker(4, 1);  // no such marker: nothing changes
  EXPECT_EQ(sval(SPECPARA_MARK12), 0);
  // The function sets boxes and stores nothing: the routing word is still 0 although marker 1 is
  // left ticked.
  EXPECT_EQ(stored(SP_ROUT), 0);
}

// An X-axis change on a TPX-194 changes its ADC scaling: the windows are set up again and the
// traces drawn anew; elsewhere the scaling stays and nothing is refreshed. The cursor panel
// is refilled unless the set-up chose the plain curve display (no ADC bits).
TEST_F(SpecialParamsPanel, XAxisChangeRefreshesOnlyWhenTheScalingChanges) {
  // The cursor panel is refilled if the scaling changed, the panel is open and there are ADC bits.
  // "194_plain_curves" fails the last condition, and "164" fails the first although its cursors
  // are open.
  const struct {
    const char* name;
    int16_t type;
    int cursors, adc_bits;
    bool refresh, cursor_panel;
  } kCases[] = {
      {"194", 194, 0, 8, true, false},
      {"194_with_cursors", 194, 1, 8, true, true},
      {"194_plain_curves", 194, 1, 0, true, false},
      {"164", 164, 1, 8, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    ASSERT_EQ(open_special(c.type, 0), 0);
    cur_panel = c.cursors != 0 ? ui::new_panel(0, "cursors", 0, 0, 10, 10) : 0;
    no_of_adc_bits = c.adc_bits;
    redisplay = 0;
    // Cleared after the opening, so that calls logged by the opening are not taken for effects of
    // the X-axis commit.
    tpxm_test::reset_display_calls();
    tpxm_test::watch_plots();
    ASSERT_EQ(ui::operate_value(sp(), SPECPARA_X_AXIS, 2), 0);
    EXPECT_EQ(stored(SP_X_AXIS), 2);
    EXPECT_EQ(sval(SPECPARA_X_AXIS), 2);
    EXPECT_EQ(logged("check_all_measure_mode()"), c.refresh);
    EXPECT_EQ(tpxm_test::decay_plots_deleted(), c.refresh);
    EXPECT_EQ(tpxm_test::kind_invalidated(0), c.refresh);
    EXPECT_EQ(redisplay, c.refresh ? 1 : 0);
    EXPECT_EQ(logged("init_cur_panel()"), c.cursor_panel);
    // The same value again changes no scaling.
    tpxm_test::reset_display_calls();
    ASSERT_EQ(ui::operate_value(sp(), SPECPARA_X_AXIS, 2), 0);
    EXPECT_FALSE(logged("check_all_measure_mode()"));
  }
}

// The TAC enable hold steps through 2650 / (n + 10): the increment reaches the next step.
TEST_F(SpecialParamsPanel, TacHoldIncrementFollowsTheStoredValue) {
  // For 50, n is 2650 / 50 - 10 = 43 and the next step is 2650 / 54 = 49.07, a distance of 0.93
  // and with the factor 1.1 an increment of 1.02. For 100, n comes to 16.5 and is taken as 17,
  // which makes the divisor 28. For 10, n is 255 and the divisor goes down to 264.
  const struct {
    double value, increment;
  } kCases[] = {
      {50, 1.1 * std::abs(2650.0 / 54 - 50)},   // about 1.02
      {265, 1.1 * std::abs(2650.0 / 11 - 265)}, // 26.5
      {10, 1.1 * std::abs(2650.0 / 264 - 10)},  // n = 255 looks the other way
      {100, 1.1 * std::abs(2650.0 / 28 - 100)},
  };
  ASSERT_EQ(open_special(164, 0), 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    // The field is hidden in mode 0, so scommit() sets the value and calls the callback itself
    // instead of operating the control.
    scommit(SPECPARA_TAC_EH, c.value);
    EXPECT_FLOAT_EQ(static_cast<float>(stored(SP_TAC_EH)), static_cast<float>(c.value));
    double inc = 0;
    (void)ui::get_ctrl_attr(sp(), SPECPARA_TAC_EH, ui::kAttrIncrValue, &inc);
    EXPECT_NEAR(inc, c.increment, 1e-4);
  }
  EXPECT_NEAR(1.1 * std::abs(2650.0 / 54 - 50), 1.02, 0.01);
  EXPECT_NEAR(1.1 * std::abs(2650.0 / 11 - 265), 26.5, 1e-9);
}

TEST_F(SpecialParamsPanel, TacHoldOfZeroLeavesTheIncrement) {
  ASSERT_EQ(open_special(164, 0), 0);
  // A marker value: any recalculation would replace the 3.0. With a stored hold of 0, n would need
  // 2650 / 0, so the callback has to leave the increment alone.
  ASSERT_EQ(ui::set_ctrl_attr(sp(), SPECPARA_TAC_EH, ui::kAttrIncrValue, 3.0), 0);
  // A value no store lets in: the setter's case does nothing, the record holds 0.
  const SetterCase kept = set_setter_case(SP_TAC_EH, [](SetterCall&) {});
  syst_params->records[SP_TAC_EH]->value.f = 0.0f;
  // The typed 20 must differ from the stored 0: the setter does nothing, so the callback reads
  // back 0. The real setter goes back in right after the commit.
  scommit(SPECPARA_TAC_EH, 20.0);
  (void)set_setter_case(SP_TAC_EH, kept);
  double inc = 0;
  (void)ui::get_ctrl_attr(sp(), SPECPARA_TAC_EH, ui::kAttrIncrValue, &inc);
  EXPECT_EQ(inc, 3.0);
  EXPECT_EQ(sval(SPECPARA_TAC_EH), 10.0);  // 0 shown within the field's range
}

TEST_F(SpecialParamsPanel, ScanFieldsEditBordersOrFlybackByMode) {
  const struct {
    const char* name;
    int mode;
    int16_t upper, left;
  } kCases[] = {
      {"mode_9", 9, SP_BORD_U, SP_BORD_L},
      {"fifo_image", 13, SP_BORD_U, SP_BORD_L},
      {"mode_10", 10, SP_FLB_Y, SP_FLB_X},
      {"mode_11", 11, SP_FLB_Y, SP_FLB_X},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    start_row();
    ASSERT_EQ(open_special(184, c.mode, c.mode == 11), 0);
    // a scan of one line or column has no flyback
    ASSERT_EQ(TPX_set_parameter(-1, SCAN_SIZE_X, 64.0f), 0);
    ASSERT_EQ(TPX_set_parameter(-1, SCAN_SIZE_Y, 32.0f), 0);
    // All four start at 0 and the two edits use different numbers. In mode 10 that must leave
    // SP_FLB_Y at 17, SP_FLB_X at 19 and both borders at 0, so a swapped pair or a write to the
    // wrong pair is caught.
    for (int16_t id : {SP_BORD_U, SP_BORD_L, SP_FLB_Y, SP_FLB_X}) set_sp(id, 0);
    ASSERT_EQ(ui::operate_value(sp(), SPECPARA_BORD_U, 17), 0);
    ASSERT_EQ(ui::operate_value(sp(), SPECPARA_BORD_L, 19), 0);
    for (int16_t id : {SP_BORD_U, SP_BORD_L, SP_FLB_Y, SP_FLB_X})
      EXPECT_EQ(stored(id), id == c.upper ? 17 : id == c.left ? 19 : 0) << "id " << id;
  }
}

TEST_F(SpecialParamsPanel, PixelClockSwitchShowsTimeOrDivider) {
  ASSERT_EQ(open_special(184, 9), 0);
  // Both values are stored after the opening, so the fields do not show them yet. Seeing 12 or
  // 0.004 later proves that the commit refills the field it brings up.
  set_sp(SP_PIX_T, 0.004);
  set_sp(SP_EPX_DIV, 12);
  for (int clk : {1, 0}) {
    SCOPED_TRACE(clk);
    mark_indicators();
    ASSERT_EQ(ui::operate_value(sp(), SPECPARA_PIX_CLK, clk), 0);
    EXPECT_EQ(stored(SP_PIX_CLK), clk);
    EXPECT_TRUE(indicators_set_up());
    EXPECT_EQ(sshown(SPECPARA_EPX_DIV), clk != 0);
    EXPECT_EQ(sshown(SPECPARA_PIX_T), clk == 0);
    if (clk != 0)
      EXPECT_EQ(sval(SPECPARA_EPX_DIV), 12);
    else
      EXPECT_NEAR(sval(SPECPARA_PIX_T), 0.004, 1e-9);
  }
}

TEST_F(SpecialParamsPanel, PlainParameterControlsStoreAndShowTheStoredValue) {
  const struct {
    int ctrl;
    int16_t id;
    double typed, shown;
    int mode;
  } kCases[] = {
      {SPECPARA_POL_F, SP_POL_F, 1, 1, 9},
      {SPECPARA_POL_P, SP_POL_P, 1, 1, 9},
      {SPECPARA_LDIV, SP_LDIV, 5, 5, 9},
      {SPECPARA_EPX_DIV, SP_EPX_DIV, 40, 40, 9},
      {SPECPARA_PIX_T, SP_PIX_T, 0.125, 0.125, 9},
      {SPECPARA_ADC_DE, SP_ADC_DE, 12, 12, 0},
      {SPECPARA_LDIV2, SP_LDIV, 6, 6, 0},
      {SPECPARA_ROUT, SP_ROUT, 0x0300, 0x0300, 0},
  };
  // SPECPARA_LDIV and SPECPARA_LDIV2 edit the same parameter. The callback must store the value
  // even for controls the fill hides, such as SPECPARA_LDIV2 and SPECPARA_ROUT in mode 0, which is
  // why scommit() is used.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ctrl);
    start_row();
    ASSERT_EQ(open_special(184, c.mode), 0);
    // The external divider belongs to pixel clock 1 and the pixel time to 0, so the clock is set
    // to suit the control before the refill.
    set_sp(SP_PIX_CLK, c.ctrl == SPECPARA_EPX_DIV ? 1 : 0);
    init_specpara_panel();
    // number() passes whole values as int, which rings and integer fields need; 0.125 stays a
    // double.
    scommit(c.ctrl, number(c.typed));
    EXPECT_NEAR(stored(c.id), c.shown, 1e-9);
    EXPECT_NEAR(sval(c.ctrl), c.shown, 1e-9);
    EXPECT_EQ(ui::get_active_ctrl(sp()), c.ctrl);
  }
}

TEST_F(SpecialParamsPanel, LinePolarityCommitLightsTheScanLedsOnFifoImageModules) {
  for (int16_t type : {184, 164}) {
    SCOPED_TRACE(type);
    start_row();
    ASSERT_EQ(open_special(type, 9, true), 0);
    // Marked after the opening, so that what counts is the commit. The polarity is stored on both
    // types, but the indicators are set up again on the 184 alone.
    mark_indicators();
    ASSERT_EQ(ui::operate_value(sp(), SPECPARA_POL_L, 1), 0);
    EXPECT_EQ(stored(SP_POL_L), 1);
    EXPECT_EQ(indicators_set_up(), type == 184);
  }
}

// ---- the raw register ----

class SpecialParamsRegister : public SpecialParamsPanel {
 protected:
  // The lock directory is a member of the fixture and goes away after TearDown, so the library is
  // pointed elsewhere before that.
  void TearDown() override {
    SpecialParamsPanel::TearDown();
    tpx::set_lock_dir("");
  }
  // A TPX-164 on the simulated bus, driven in hardware mode, as module 0.
  tpx_sim::VirtualModule hardware_164() {
    // The order matters: the library is closed and detached before the simulated bus is reset
    // under it, and the card is added before the library attaches and TPX_init looks for modules.
    tpx::close();
    tpx::library_detach();
    plat::pci::sim::reset();
    tpx::set_lock_dir(locks_.path());
    tpx_sim::ModuleSpec card;
    card.type = 164;
    card.slot = 1;
    tpx_sim::VirtualModule m = tpx_sim::add_module(card);
    tpx::library_attach();
    const std::string path = dir_.file("tpxm.ini");
    // SIMULATION = 0 makes the library use the module on the simulated bus. The check of
    // TPX_get_mode() below confirms it, since in simulation the register tests would read 0.
    qd_test::write_bytes(path, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 0\r\n[TPX_MODULE]\r\n");
    // TPX_init takes a pointer to writable characters, so it gets a copy of the path.
    std::string p = path;
    EXPECT_EQ(TPX_init(p.data()), 0);
    EXPECT_EQ(TPX_get_mode(), 0);
    mod_active.fill(0);
    mod_active[0] = 1;
    act_mod = 0;
    // Set after the library is up, because clear() starts every case with hardware at 0.
    hardware = 1;
    set_kind(164);
    set_mode(0);
    return m;
  }
  qd_test::TempDir locks_;
  plat::clock::FakeClock clock_{1000.0, 0.0001};
};

TEST_F(SpecialParamsRegister, WrittenAndReadBackInHardwareModeOnly) {
  tpx_sim::VirtualModule m = hardware_164();
  ASSERT_TRUE(m.regs);
  qd_flag = 1;
  ASSERT_EQ(press_special(), 0);
  ASSERT_TRUE(sshown(SPECPARA_REG));
  // Written straight into the simulated module, past the panel, so the refill has to read the
  // hardware to show it. As a signed 16-bit number 0xBEEF would appear as -16657.
  m.regs->set_reg(kSpecialRawRegister, 0xBEEF);
  init_specpara_panel();
  EXPECT_EQ(sval(SPECPARA_REG), 0xBEEF);  // shown unsigned

  ASSERT_EQ(ui::operate_value(sp(), SPECPARA_REG, 0x8123), 0);
  EXPECT_EQ(m.regs->reg(kSpecialRawRegister), 0x8123);
  EXPECT_EQ(sval(SPECPARA_REG), 0x8123);

  // While a measurement runs nothing is written; the field shows the register as it is.
  const size_t writes = m.regs->writes_to(kSpecialRawRegister);
  measure_in_progress = 1;
  scommit(SPECPARA_REG, 0x0042);
  // Counting the writes also catches one that stores the same value again, which the register
  // content alone would not show. The typed 0x0042 must be replaced in the field by the 0x8123
  // still in the register.
  EXPECT_EQ(m.regs->writes_to(kSpecialRawRegister), writes);
  EXPECT_EQ(m.regs->reg(kSpecialRawRegister), 0x8123);
  EXPECT_EQ(sval(SPECPARA_REG), 0x8123);
}

TEST_F(SpecialParamsRegister, SimulationShowsZeroAfterAWrite) {
  // Set before the opening, since the fill shows the register field for the expert flag. In
  // simulation there is no register to read back, so the typed 0x1234 does not stay in the field.
  qd_flag = 1;
  ASSERT_EQ(open_special(164, 0), 0);
  ASSERT_EQ(ui::operate_value(sp(), SPECPARA_REG, 0x1234), 0);
  EXPECT_EQ(sval(SPECPARA_REG), 0);
}

}  // namespace
}  // namespace panels_test
