// The count scale: the stepped increments, their way to the panel and the sliders, the new
// maximum of curve, value and count windows against ceiling and slider, and the precision of
// double values in numeric controls.
#include "app/datadisplay/count_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/analysis/histogram_par.h"
#include "app/datadisplay/color_scale.h"
#include "app/datadisplay/display_mode.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/ogl_view.h"
#include "app/display/scale_slides.h"
#include "app/display/trace3d.h"
#include "app/measure/measure_state.h"
#include "app/shell/panel_handles.h"
#include "platform/ogl/ogl.h"
#include "platform/ui/ui.h"
#include "tests/app/datadisplay/dpar_test_panel.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
using Log = std::vector<std::string>;

constexpr int kW2 = kFirstGraphWindow;

// Helpers for reading the panel back and for setting up a curve window. The tests change the
// records, call one function of the count scale and compare records, sliders, controls and logged
// display calls.
class CountScale : public ScaleTest {
 protected:
  static double incr(int ctrl) {
    double v = 0;
    EXPECT_EQ(ui::get_ctrl_attr(dpar_panel, ctrl, ui::kAttrIncrValue, &v), 0);
    return v;
  }
  static double value(int ctrl) {
    double v = 0;
    EXPECT_EQ(ui::get_ctrl_val(dpar_panel, ctrl, &v), 0);
    return v;
  }
  // The main graph (kind 0) or W2 (kind 1) with its records, a ceiling and a maximum.
  static graph_window& curve_window(int kind, uint32_t ceiling, uint32_t maxcnt) {
    graph_window& w = grdata[static_cast<size_t>(kind == 1 ? kW2 : kMainGraph)];
    w.kind = kind;
    if (kind == 1) w.wnd_no = WindowSlot::of(1).value();
    // Ties the window to the records the checks read: index 1 for W2, seen as GRpar[1].disp2, and
    // index 0 for the main graph, seen as GRpar[0].disp1.
    give_records(w, kind == 1 ? 1 : 0);
    // Written straight into the record, so neither value is limited or passed on to a slider here.
    w.scale->count_ceiling.set_count(ceiling);
    w.scale->maxcnt.set_count(maxcnt);
    // A null window passed to upgrade_max_count means the active graph, so both pointers have to
    // name this one.
    active_gr = active_wnd = &w;
    return w;
  }
};

TEST_F(CountScale, IncrementOfARange) {
  // Neighbouring values fix where the step changes: 20 gives 1 and 21 gives 5, 204 gives 10 and
  // 205 gives 50, 9999 gives 500 and 10000 gives 1000. Zero and negative ranges still give 1, so a
  // control does not get a step of 0.
  const struct {
    int64_t range, want;
  } kCases[] = {{5, 1},      {20, 1},     {21, 5},       {100, 10},    {204, 10},   {205, 50},
                {990, 50},   {1000, 100}, {3000, 500},   {9999, 500},  {10000, 1000}, {65535, 1000},
                {100000, 10000}, {0, 1},  {-7, 1},       {1, 1},       {2, 1},      {3, 1}};
  for (const auto& c : kCases) EXPECT_EQ(calc_y_incr(c.range), c.want) << c.range;
}

// The step of the maximum comes from the range between lower limit and maximum, or from the head
// up to the ceiling if that is smaller and not 0. The controls of the panel and the slider in use
// are checked together.
TEST_F(CountScale, IncrementsOfTheControlsAndTheSlider) {
  struct Row {
    const char* name;
    std::function<void()> given;
    int kind, flags;
    int64_t maximum, lower, ceiling;
    double max_incr, lin_incr, log_incr;  // the panel's controls; 7 is left as it was
    std::function<void()> check;
  };
  // With maximum 60000 and ceiling 65535 the head is 5535, which gives 500 where the range would
  // give 1000. With maximum 1000 and lower limit 10 the range 990 gives 50, while the limit itself
  // steps by calc_y_incr(10) = 1. At the ceiling the head is 0 and the range decides.
  const Row kRows[] = {
      {"full_16_bit_range", [] {}, 1, 0, 65535, 0, 65535, 1000, 1000, 7,
       [] { EXPECT_EQ(grvslide[0].increment, 1000); }},
      {"lower_limit_steps_finer", [] {}, 1, 0, 1000, 10, 65535, 50, 1, 7,
       [] { EXPECT_EQ(grvslide[0].increment, 1); }},
      {"log_scale_sets_the_log_limit", [] {}, 1, kIncrLog, 1000, 10, 65535, 50, 7, 1,
       [] { EXPECT_EQ(grvslide[0].increment, 1); }},
      {"head_below_the_range", [] {}, 0, 0, 60000, 0, 65535, 500, 500, 7,
       [] { EXPECT_EQ(grvslide[0].increment, 500); }},
      {"ceiling_above_2_to_the_31", [] {}, 0, 0, 2500000000, 0, 3000000000, 10000000, 10000000, 7,
       [] { EXPECT_EQ(grvslide[0].increment, 10000000); }},
      {"bit_1_leaves_the_panel_alone", [] {}, 0, kIncrKeepPanel, 65535, 0, 65535, 7, 7, 7,
       [] { EXPECT_EQ(grvslide[0].increment, 1000); }},
      {"panel_hidden", [] { dpar_visible = 0; }, 0, 0, 65535, 0, 65535, 7, 7, 7,
       [] { EXPECT_EQ(grvslide[0].increment, 1000); }},
      {"slider_of_the_active_graph", [] { active_gr = &grdata[kW2]; }, 1, 0, 65535, 0, 65535, 1000, 1000, 7,
       [] {
         // The slider follows active_gr and not the kind passed: the first row also passes kind 1,
         // but reaches slider 0.
         EXPECT_EQ(grvslide[1].increment, 1000);
         EXPECT_EQ(grvslide[0].increment, 0);
       }},
      {"2d_display_panel", [] { dis2d_active = 1; }, 0, 0, 65535, 0, 65535, 1000, 1000, 7,
       [] {
         // While the 2D display panel is active, its own slider takes the step and the graph's
         // slider is left at 0.
         EXPECT_EQ(gr2d_vslide.increment, 1000);
         EXPECT_EQ(grvslide[0].increment, 0);
       }},
      {"3d_display_no_slider", [] { disp3d = 1; }, 1, 0, 65535, 0, 65535, 1000, 1000, 7,
       [] { EXPECT_EQ(grvslide[0].increment, 0); }},
      {"fida_window", [] {}, 3, kIncrHistogram, 65535, 0, 65535, 1000, 1000, 7,
       [] {
         // Histogram sliders are indexed by kind - 2, so kind 3 uses entry 1; moment sliders use
         // kind - 7, so kind 8 in the next row uses entry 1 as well.
         EXPECT_EQ(hst_vslide[1].increment, 1000);
         EXPECT_EQ(grvslide[0].increment, 0);
       }},
      {"m1_window", [] {}, 8, kIncrHistogram + kIncrLog, 1000, 10, 65535, 50, 7, 1,
       [] { EXPECT_EQ(mom_vslide[1].increment, 1); }},
      {"empty_range", [] {}, 0, 0, 10, 10, 10, 1, 1, 7, [] { EXPECT_EQ(grvslide[0].increment, 1); }},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset_all();
    (void)make_dpar_test_panel();
    grdata[kW2].wnd_no = WindowSlot::of(1).value();
    // 7 is not a step that calc_y_incr gives in the table above, so a control still at 7 was not
    // written.
    for (int c : {DPAR_MAXCNT, DPAR_BLINE, DPAR_LBLINE}) (void)ui::set_ctrl_attr(dpar_panel, c, ui::kAttrIncrValue, 7.0);
    // Runs after the panel is made and preset, so a row can hide the panel or switch the display
    // without losing the preset.
    r.given();
    set_y_incr(r.kind, r.flags, r.maximum, r.lower, r.ceiling);
    EXPECT_EQ(incr(DPAR_MAXCNT), r.max_incr);
    EXPECT_EQ(incr(DPAR_BLINE), r.lin_incr);
    EXPECT_EQ(incr(DPAR_LBLINE), r.log_incr);
    r.check();
  }
}

// The new maximum is first held between 2 and the ceiling, or raises the ceiling where the display
// allows it. The lower limits are then moved to fit, and the slider, colour map or 3D geometry
// follows according to the style.
TEST_F(CountScale, NewMaximumOfACurveWindow) {
  struct Row {
    const char* name;
    std::function<graph_window*()> given;  // the window passed (null: the active graph)
    uint32_t value;
    // The result is 1 if the maximum was applied and 0 if it was the same as before and not
    // forced.
    int force, want_result;
    std::function<void()> check;
  };
  const auto w2 = [] { return &grdata[kW2]; };
  const Row kRows[] = {
      {"16_bit_display_stays_at_the_ceiling",
       [] {
         curve_window(0, 65535, 1000);
         return nullptr;
       },
       100000, 0, 1,
       [] {
         EXPECT_EQ(GRpar[0].disp1.maxcnt.count(), 65535u);
         EXPECT_EQ(GRpar[0].disp1.count_ceiling.count(), 65535u);
       }},
      {"32_bit_display_raises_the_ceiling",
       [] {
         // With 32-bit display on, the main graph may go beyond 65535, so the request for 100000
         // is taken in full.
         curve_window(0, 65535, 1000);
         ulong_2Ddisp = 1;
         return nullptr;
       },
       100000, 0, 1, [] { EXPECT_EQ(GRpar[0].disp1.maxcnt.count(), 100000u); }},
      {"3d_window_raises_the_ceiling",
       [] {
         curve_window(1, 65535, 1000);
         return nullptr;
       },
       100000, 0, 1,
       [] {
         EXPECT_EQ(GRpar[1].disp2.count_ceiling.count(), 100000u);
         EXPECT_EQ(GRpar[1].disp2.maxcnt.count(), 100000u);
       }},
      {"a_window_given_keeps_the_ceiling",
       [w2] {
         // The same request as in the row before, but with the window passed explicitly: here
         // 65535 stays the limit.
         curve_window(1, 65535, 1000);
         return w2();
       },
       100000, 0, 1, [] { EXPECT_EQ(GRpar[1].disp2.maxcnt.count(), 65535u); }},
      {"maximum_of_2_moves_both_lower_limits",
       [] {
         graph_window& w = curve_window(0, 65535, 1000);
         w.scale->bline.set_count(50);
         w.scale->lbline.set_count(10);
         return nullptr;
       },
       2, 0, 1,
       [] {
         // The linear limit has to stay 2 below the maximum, so 50 becomes 2 - 2 = 0. The log
         // limit would also come to 0, but cannot go below 1.
         const scale_par& s = GRpar[0].disp1;
         EXPECT_EQ(s.maxcnt.count(), 2u);
         EXPECT_EQ(s.bline.count(), 0u);
         EXPECT_EQ(s.lbline.count(), 1u);
       }},
      {"below_2_becomes_2",
       [] {
         curve_window(0, 65535, 1000);
         return nullptr;
       },
       0, 0, 1, [] { EXPECT_EQ(GRpar[0].disp1.maxcnt.count(), 2u); }},
      {"lower_limit_log_0_becomes_1",
       [] {
         curve_window(0, 65535, 1000);
         return nullptr;
       },
       500, 0, 1, [] { EXPECT_EQ(GRpar[0].disp1.lbline.count(), 1u); }},
      {"same_maximum_does_nothing",
       [] {
         // The limit 2000 lies above the maximum on purpose. An early return leaves it there,
         // while the forced row below lowers it to 1000 - 2 = 998.
         graph_window& w = curve_window(0, 65535, 1000);
         w.scale->bline.set_count(2000);  // would be lowered by a change
         return nullptr;
       },
       1000, 0, 0, [] { EXPECT_EQ(GRpar[0].disp1.bline.count(), 2000u); }},
      {"same_maximum_forced",
       [] {
         graph_window& w = curve_window(0, 65535, 1000);
         w.scale->bline.set_count(2000);
         return nullptr;
       },
       1000, 1, 1, [] { EXPECT_EQ(GRpar[0].disp1.bline.count(), 998u); }},
      {"style_0_lays_the_stack_out_again",
       [] {
         curve_window(1, 65535, 1000);
         return nullptr;
       },
       5000, 0, 1,
       [] {
         // Curve style uses the stack geometry, so the new maximum must arrive there and the
         // colour map stays untouched.
         EXPECT_EQ(trace3d_records[1].max_count, 5000);
         EXPECT_EQ(ColorMap[1][1].value, 0.0f);  // the map is not built
       }},
      {"style_1_on_the_panel_refills_the_map_and_the_bar",
       [] {
         graph_window& w = curve_window(1, 65535, 1000);
         w.style3d->style = 1;
         w.style3d->col_no = 6;
         (void)make_dpar_test_panel();
         return nullptr;
       },
       50000, 0, 1,
       [] {
         // The map's entry 1 carries the new maximum as its upper value. The bar needs the panel,
         // so the handle is set here and stays 0 in the next row.
         EXPECT_EQ(ColorMap[1][1].value, 50000.0f);
         EXPECT_GT(colorScaleHandle, 0);
         EXPECT_EQ(trace3d_records[1].max_count, 0);  // no stack geometry
       }},
      {"style_1_off_the_panel_builds_the_map_only",
       [] {
         graph_window& w = curve_window(1, 65535, 1000);
         w.style3d->style = 1;
         w.style3d->col_no = 6;
         // A colour set by the user must survive the rebuild of the map.
         w.style3d->colors[3] = 0x123456;
         return nullptr;
       },
       50000, 0, 1,
       [] {
         EXPECT_EQ(ColorMap[1][1].value, 50000.0f);
         EXPECT_EQ(ColorMap[1][3].color, 0x123456);
         EXPECT_EQ(colorScaleHandle, 0);
       }},
      {"style_2_sets_the_opengl_z_range",
       [] {
         graph_window& w = curve_window(1, 65535, 1000);
         w.style3d->style = 2;
         w.scale->log_y = 1;
         w.scale->lbline.set_count(10);
         // The z range is an attribute of a real OpenGL control, so this row needs a panel and a
         // converted picture control before the call.
         meas_panel = ui::new_panel(0, "Main", 0, 0, 300, 300);
         OGLControlID = plat::ogl::convert_ctrl(meas_panel, ui::new_ctrl(meas_panel, ui::ControlType::kPicture, "", 0, 0));
         return nullptr;
       },
       40000, 0, 1,
       [] {
         double zmax = 0, zmin = 0;
         ASSERT_EQ(plat::ogl::get_ctrl_attr(meas_panel, OGLControlID, plat::ogl::kAttrZMax, &zmax), 0);
         ASSERT_EQ(plat::ogl::get_ctrl_attr(meas_panel, OGLControlID, plat::ogl::kAttrZMin, &zmin), 0);
         EXPECT_EQ(zmax, 40000.0);
         // The scale is logarithmic, so the axis starts at the log limit 10 and not at the linear
         // limit.
         EXPECT_EQ(zmin, 10.0);
       }},
      {"the_panel_shows_what_changed",
       [] {
         graph_window& w = curve_window(0, 65535, 1000);
         w.scale->bline.set_count(900);
         (void)make_dpar_test_panel();
         (void)ui::set_ctrl_val(dpar_panel, DPAR_LBLINE, 77.0);
         // The log limit 5 fits under the new maximum 600 and does not change, so the control must
         // go on showing 77. The linear limit 900 does not fit and becomes 600 - 2 = 598.
         w.scale->lbline.set_count(5);
         return nullptr;
       },
       600, 0, 1,
       [] {
         EXPECT_EQ(value(DPAR_MAXCNT), 600);
         EXPECT_EQ(value(DPAR_BLINE), 598);
         EXPECT_EQ(value(DPAR_LBLINE), 77);  // unchanged: not written
         EXPECT_EQ(incr(DPAR_MAXCNT), 1);  // head 64935 above the range 2: the range's
       }},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset_all();
    // Must follow reset_all, because the pointer returned refers to a window set up in the global
    // table.
    graph_window* w = r.given();
    EXPECT_EQ(upgrade_max_count(r.value, r.force, w), r.want_result);
    r.check();
  }
}

// The slider of an FCS window: 0.001 .. 100, at least 0.01 wide, log values from 0.001.
ext_slide fcs_slider() {
  // Fields not set here are zero. The starting position 0.5 .. 20 differs from the limits the
  // tests store, so a slider that was not updated is noticed.
  ext_slide sl{};
  sl.full_min = 0.001;
  sl.full_max = 100;
  sl.min_gap = 0.01;
  sl.min_log = 0.001;
  sl.min_lin = 0;
  sl.lower = 0.5;
  sl.upper = 20;
  return sl;
}
// The slider of an MCS window: 0 .. 65535, at least 10 wide, log values from 1.
ext_slide mcs_slider() {
  // full_min is left at 0 by the initialisation, which is the low end of the range.
  ext_slide sl{};
  sl.full_max = 65535;
  sl.min_gap = 10;
  sl.min_log = 1;
  sl.min_lin = 0;
  return sl;
}

// For windows with a slider the limits come from the slider: the maximum lies between full_min +
// min_gap and the upper end, and the linear limit at least min_gap below it. Value windows hold
// doubles; count windows hold integers and may widen the slider.
TEST_F(CountScale, NewMaximumOfValueAndCountWindows) {
  struct Row {
    const char* name;
    std::function<void()> given;
    std::function<void()> act;
    std::function<void()> check;
    Log calls;
  };
  const Row kRows[] = {
      {"fcs_maximum_below_the_low_end_plus_the_span",
       [] {
         // The lowest maximum is 0.001 + 0.01 = 0.011. The linear limit 5 then drops to 0.011 -
         // 0.01 = 0.001, and the log limit 0.0001 is raised to min_log 0.001.
         hst_vslide[0] = fcs_slider();
         HSTpar[0].disp.bline.set_value(5);
         HSTpar[0].disp.lbline.set_value(0.0001);
       },
       [] { upgrade_hst_max_count(2, 0.0); },
       [] {
         const scale_par& s = HSTpar[0].disp;
         EXPECT_DOUBLE_EQ(s.maxcnt.value(), 0.011);
         EXPECT_DOUBLE_EQ(s.bline.value(), 0.001);
         EXPECT_DOUBLE_EQ(s.lbline.value(), 0.001);
       },
       {}},
      {"fcs_maximum_above_the_range",
       [] { hst_vslide[0] = fcs_slider(); },
       [] { upgrade_hst_max_count(2, 500.0); },
       [] { EXPECT_DOUBLE_EQ(HSTpar[0].disp.maxcnt.value(), 100.0); },
       {}},
      {"m2_window",
       [] {
         // Kind 9 uses entry 9 - 7 = 2. The lower limit 30 is above the new maximum 20 and becomes
         // 20 - 0.01 = 19.99.
         mom_vslide[2] = fcs_slider();
         MOMpar[2].scale.bline.set_value(30);
       },
       [] { upgrade_hst_max_count(9, 20.0); },
       [] {
         EXPECT_DOUBLE_EQ(MOMpar[2].scale.maxcnt.value(), 20.0);
         EXPECT_DOUBLE_EQ(MOMpar[2].scale.bline.value(), 19.99);
       },
       {"update_MOM_Vslide(9)"}},
      {"mcs_maximum_above_the_ceiling_widens_the_slider",
       [] {
         hst_vslide[3] = mcs_slider();
         HSTpar[3].disp.count_ceiling.set_count(65535);
       },
       [] { upgrade_mt_max_count(5, 100000); },
       [] {
         // For a count window the upper end is not a hard limit: slider and ceiling both grow to
         // 100000, unlike the FCS window above, which stops at 100.
         EXPECT_EQ(hst_vslide[3].full_max, 100000);
         EXPECT_EQ(HSTpar[3].disp.count_ceiling.count(), 100000u);
         EXPECT_EQ(HSTpar[3].disp.maxcnt.count(), 100000u);
       },
       {}},
      {"mcs_ta_limits_within_the_slider",
       [] {
         // With full_min at 100 and a span of 10, the request for 50 becomes 110 and the linear
         // limit 110 - 10 = 100. The setting min_lin = 3 lies below that and has no effect.
         hst_vslide[4] = mcs_slider();
         hst_vslide[4].full_min = 100;
         hst_vslide[4].min_lin = 3;
         HSTpar[4].disp.count_ceiling.set_count(65535);
         HSTpar[4].disp.bline.set_count(60000);
       },
       [] { upgrade_mt_max_count(6, 50); },
       [] {
         const scale_par& s = HSTpar[4].disp;
         EXPECT_EQ(s.maxcnt.count(), 110u);  // low end plus the span
         EXPECT_EQ(s.bline.count(), 100u);   // the maximum less the span
         EXPECT_EQ(s.lbline.count(), 1u);    // 0 becomes the lowest log value
       },
       {}},
      {"m0_window",
       [] {
         mom_vslide[0] = mcs_slider();
         MOMpar[0].scale.count_ceiling.set_count(65535);
       },
       [] { upgrade_mt_max_count(7, 2000); },
       [] { EXPECT_EQ(MOMpar[0].scale.maxcnt.count(), 2000u); },
       {"update_MOM_Vslide(7)", "set_m0_yscale(7)"}},
      {"by_group_a_count_window_truncates",
       [] {
         // upgrade_hst_max takes a double for either group and chooses by kind: kind 5 keeps
         // counts, so 1234.9 loses its fraction and is not rounded up to 1235.
         hst_vslide[3] = mcs_slider();
         HSTpar[3].disp.count_ceiling.set_count(65535);
       },
       [] { upgrade_hst_max(5, 1234.9); },
       [] { EXPECT_EQ(HSTpar[3].disp.maxcnt.count(), 1234u); },
       {}},
      {"by_group_a_value_window",
       [] { hst_vslide[0] = fcs_slider(); },
       [] { upgrade_hst_max(2, 12.5); },
       [] {
         EXPECT_DOUBLE_EQ(HSTpar[0].disp.maxcnt.value(), 12.5);
         EXPECT_DOUBLE_EQ(hst_vslide[0].upper, 12.5);  // the slider follows
       },
       {}},
      {"the_panel_shows_the_active_window",
       [] {
         (void)make_dpar_test_panel();
         hst_vslide[3] = mcs_slider();
         HSTpar[3].disp.count_ceiling.set_count(65535);
         HSTpar[3].disp.bline.set_count(9000);
         // The panel is written for the active window, so the window of kind 5 has to be the
         // active one for the controls to change.
         active_wnd = &grdata[kFirstHistWindow + 3];
         active_wnd->kind = 5;
       },
       [] { upgrade_mt_max_count(5, 5000); },
       [] {
         EXPECT_EQ(value(DPAR_MAXCNT), 5000);
         // The limit 9000 is lowered to 5000 - 10 = 4990. That leaves a range of 10, for which the
         // step is 1.
         EXPECT_EQ(value(DPAR_BLINE), 4990);
         EXPECT_EQ(hst_vslide[3].increment, 1);  // a range of 10
       },
       {}},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset_all();
    r.given();
    r.act();
    r.check();
    // Compares the whole log, so a row with an empty list also demands that no display call was
    // made.
    EXPECT_EQ(display_calls.log, r.calls);
  }
}

TEST_F(CountScale, ValueWindowsYAxisFollowsTheSlider) {
  const int p = ui::new_panel(0, "FCS", 0, 0, 200, 300);
  graph_window& w = grdata[kFirstHistWindow];
  w.panel = p;
  w.graph_ctrl = ui::new_ctrl(p, ui::ControlType::kGraph, "", 0, 0);
  hst_vslide[0] = fcs_slider();
  // Differs from the slider's starting lower end of 0.5, so the axis check can tell which of the
  // two was used.
  HSTpar[0].disp.bline.set_value(0.25);
  upgrade_hst_max_count(2, 50.0);
  // the slider takes the new maximum and the record's lower limit, the axis the slider's range
  double lo = 0, hi = 0;
  ASSERT_EQ(ui::get_axis_range(p, w.graph_ctrl, ui::kAxisLeftY, &lo, &hi), 0);
  // 0.25 and 50 are exact in binary, so comparing for equality is sound here.
  EXPECT_EQ(lo, 0.25);
  EXPECT_EQ(hi, 50);
}

TEST_F(CountScale, DimmingTheScaleControls) {
  (void)make_dpar_test_panel();
  // Dims first and undims after, so the second pass starts from dimmed controls and proves that
  // the flag works both ways.
  for (int flag : {1, 0}) {
    dim_scale_y_ctrls(flag);
    for (int c : {DPAR_MAXCNT, DPAR_BLINE, DPAR_LBLINE}) {
      int dimmed = -1;
      ASSERT_EQ(ui::get_ctrl_attr(dpar_panel, c, ui::kAttrDimmed, &dimmed), 0);
      EXPECT_EQ(dimmed, flag) << c;
    }
    // The colour number stands for the controls outside the count scale, which must stay enabled
    // in both passes.
    int other = -1;
    ASSERT_EQ(ui::get_ctrl_attr(dpar_panel, DPAR_COL_NO, ui::kAttrDimmed, &other), 0);
    EXPECT_EQ(other, 0);
  }
}

TEST_F(CountScale, PrecisionByMagnitude) {
  (void)make_dpar_test_panel();
  (void)ui::set_ctrl_attr(dpar_panel, DPAR_MAXCNT, ui::kAttrDataType, static_cast<int>(ui::kTypeDouble));
  // The magnitude decides and the sign does not matter: 12345 and -10000 go to scientific form
  // with 4 digits, as does the tiny 0.00005. In between, smaller values get more decimals, from 0
  // at 1000 to 6 at 0.005. Zero is a case of its own with one decimal.
  const struct {
    double v;
    int format, precision;
  } kCases[] = {{12345, ui::kFormatScientific, 4}, {0.00005, ui::kFormatScientific, 4},
                {0, ui::kFormatFloating, 1},       {0.005, ui::kFormatFloating, 6},
                {999.5, ui::kFormatFloating, 1},   {1000, ui::kFormatFloating, 0},
                {-42, ui::kFormatFloating, 2},     {0.05, ui::kFormatFloating, 5},
                {0.5, ui::kFormatFloating, 3},     {-10000, ui::kFormatScientific, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.v);
    SetCtrlValPrecD(dpar_panel, DPAR_MAXCNT, c.v);
    int format = 0, precision = -1;
    ASSERT_EQ(ui::get_ctrl_attr(dpar_panel, DPAR_MAXCNT, ui::kAttrFormat, &format), 0);
    ASSERT_EQ(ui::get_ctrl_attr(dpar_panel, DPAR_MAXCNT, ui::kAttrPrecision, &precision), 0);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(precision, c.precision);
    // Format and precision change the display alone; the control still has to return the exact
    // value.
    EXPECT_EQ(value(DPAR_MAXCNT), c.v);
  }
}

TEST_F(CountScale, DoublesAsCounts) {
  // Converting a double outside the range of uint32_t is undefined in C++, so the limits are
  // handled first: NaN and negative values give 0, and 5e9 and infinity give 4294967295. Inside
  // the range the fraction is cut off, also above 2^31.
  const struct {
    double v;
    uint32_t want;
  } kCases[] = {{std::numeric_limits<double>::quiet_NaN(), 0}, {-1, 0}, {0.9, 0}, {123.9, 123},
                {3000000000.5, 3000000000u}, {5e9, 4294967295u}, {std::numeric_limits<double>::infinity(), 4294967295u}};
  for (const auto& c : kCases) EXPECT_EQ(count_of(c.v), c.want) << c.v;
}

// The count-scale controls of the panel: each commit's stored field, the value written back into
// the control, the working values of the completion and the calls that follow.
class CountScaleControls : public CountScale {
 protected:
  struct Want {
    // The defaults describe a commit that leaves the working values as they were; a row names just
    // the fields that differ.
    bool full = true;
    int light = 0, reason = T3D_ATTRIBUTES, redisplay = 0;
  };
  struct Row {
    const char* name;
    std::function<void()> given;  // after the panel is made: the window, made active
    int control;
    double typed;
    Want want;
    std::function<void()> check;
    Log calls;
  };
  // Types `r.typed` into the control and commits it; checks the working values and the calls.
  static void run(const Row& r) {
    SCOPED_TRACE(r.name);
    // Clears the log, the records and dpar_redisplay of the row before, so the order of the rows
    // does not matter.
    reset_all();
    (void)make_dpar_test_panel();
    r.given();
    // Puts the number into the control without committing it, as typing does; the commit is the
    // separate call below.
    ASSERT_EQ(ui::set_ctrl_val(dpar_panel, r.control, r.typed), 0);
    DparWork work;
    ASSERT_TRUE(count_scale_commit(dpar_panel, r.control, work));
    EXPECT_EQ(work.full, r.want.full);
    EXPECT_EQ(work.light, r.want.light);
    EXPECT_EQ(work.reason, r.want.reason);
    // Selector and extra are the same for the whole table, so they are checked here and not
    // carried in Want.
    EXPECT_EQ(work.selector, -1);
    EXPECT_EQ(work.extra, 0);
    EXPECT_EQ(dpar_redisplay, r.want.redisplay);
    r.check();
    EXPECT_EQ(display_calls.log, r.calls);
  }
  static scale_par& w2() { return GRpar[1].disp2; }
  static scale_par& main16() { return GRpar[0].disp1; }
  // W2 in display style `style` with a 6-colour linear map, seen on the full variant.
  static graph_window& w2_in_style(int style, uint32_t maxcnt) {
    graph_window& w = curve_window(1, 65535, maxcnt);
    w.style3d->style = style;
    w.style3d->col_no = 6;
    return w;
  }
  // The main graph on the reduced variant.
  static graph_window& main_reduced(uint32_t maxcnt) {
    dpar3_panel = ui::new_panel(0, "Full", 0, 0, 10, 10);
    return curve_window(0, 65535, maxcnt);
  }
  // Histogram or moment window kind `kind` made active, with its graph and slider.
  static graph_window& hist_window(int kind, const ext_slide& sl) {
    // Kinds 2 to 6 follow kFirstHistWindow in order, and kinds from 7 start at window 15, so kind
    // 8 is window 16.
    graph_window& w = grdata[static_cast<size_t>(kind < 7 ? kFirstHistWindow + kind - 2 : 15 + kind - 7)];
    w.kind = kind;
    w.panel = ui::new_panel(0, "Histogram", 0, 0, 200, 300);
    w.graph_ctrl = ui::new_ctrl(w.panel, ui::ControlType::kGraph, "", 0, 0);
    (kind < 7 ? hst_vslide[static_cast<size_t>(kind - 2)] : mom_vslide[static_cast<size_t>(kind - 7)]) = sl;
    active_wnd = &w;
    // These kinds hold doubles, and the panel's controls must have that type before fractions such
    // as 19.99 can be stored in them. Kinds 5, 6 and 7 keep the count type.
    if (kind == 2 || kind == 3 || kind == 4 || kind == 8 || kind == 9)
      for (int c : {DPAR_MAXCNT, DPAR_BLINE, DPAR_LBLINE})
        (void)ui::set_ctrl_attr(dpar_panel, c, ui::kAttrDataType, static_cast<int>(ui::kTypeDouble));
    return w;
  }
  static bool y_log(const graph_window& w) {
    ui::AxisSettings a;
    EXPECT_EQ(ui::get_axis(w.panel, w.graph_ctrl, ui::kAxisLeftY, &a), 0);
    return a.log;
  }
  // The box is read as a double like the other controls and turned back into 0 or 1.
  static int box() { return static_cast<int>(value(DPAR_ASCALE)); }
};

// A limit is passed on for drawing if it belongs to the scale in use. The limit of the other scale
// is stored, and beyond that has an effect on the surface style, where the colour map is built
// again.
TEST_F(CountScaleControls, CurveWindows) {
  const Row kRows[] = {
      {"log_scale_in_the_intensity_style_rebuilds_the_map",
       [] {
         w2_in_style(1, 65535);
         // The range 65535 - 10 = 65525 gives the step 1000 for the maximum, while the limit 10
         // gives 1 for its own control.
         w2().lbline.set_count(10);
       },
       DPAR_SCALE, 1, {.redisplay = 1},
       [] {
         EXPECT_EQ(w2().log_y, 1);
         EXPECT_EQ(incr(DPAR_LBLINE), 1);  // the lower limit 10 steps by 1
         EXPECT_EQ(incr(DPAR_MAXCNT), 1000);
         EXPECT_EQ(grdata[kW2].colours, 5);  // decades 10 .. 100000
         EXPECT_GT(colorScaleHandle, 0);
       },
       {}},
      {"log_scale_in_the_curve_style_leaves_the_map",
       [] { w2_in_style(0, 65535); }, DPAR_SCALE, 1, {.redisplay = 1},
       [] { EXPECT_EQ(colorScaleHandle, 0); }, {}},
      {"linear_scale_on_the_reduced_variant",
       [] {
         main_reduced(1000).scale->log_y = 1;
         main16().bline.set_count(10);
       },
       DPAR_SCALE, 0, {.redisplay = 1},
       [] {
         EXPECT_EQ(main16().log_y, 0);
         EXPECT_EQ(incr(DPAR_BLINE), 1);
         // The range is 1000 - 10 = 990, hence 50; a range of the full 1000 would give 100.
         EXPECT_EQ(incr(DPAR_MAXCNT), 50);
       },
       {}},
      {"new_maximum_switches_the_automatic_maximum_off",
       [] {
         // W2 keeps its automatic maximum in style3d.ascale, the main graph in auto_max of its
         // scale. The rows for the two windows therefore set and check different fields.
         w2_in_style(0, 1000).style3d->ascale = 1;
         (void)ui::set_ctrl_val(dpar_panel, DPAR_ASCALE, 1);
       },
       DPAR_MAXCNT, 5000, {.redisplay = 1},
       [] {
         EXPECT_EQ(w2().maxcnt.count(), 5000u);
         EXPECT_EQ(GRpar[1].style3d.ascale, 0);
         EXPECT_EQ(box(), 0);
       },
       {}},
      {"the_same_maximum_keeps_the_automatic_maximum",
       [] {
         w2_in_style(0, 1000).style3d->ascale = 1;
         (void)ui::set_ctrl_val(dpar_panel, DPAR_ASCALE, 1);
       },
       DPAR_MAXCNT, 1000, {.redisplay = 0},
       [] {
         // Leaving the control without a change must not count as a manual maximum, so the
         // automatic mode and its box stay on and no redisplay is asked for.
         EXPECT_EQ(GRpar[1].style3d.ascale, 1);
         EXPECT_EQ(box(), 1);
       },
       {}},
      {"maximum_above_the_16_bit_ceiling_is_written_back",
       [] {
         main_reduced(1000).scale->auto_max = 1;
         (void)ui::set_ctrl_val(dpar_panel, DPAR_ASCALE, 1);
       },
       DPAR_MAXCNT, 100000, {.redisplay = 1},
       [] {
         EXPECT_EQ(main16().maxcnt.count(), 65535u);
         // The control held 100000 when the commit began. It has to be written back, or it would
         // show a number that the record does not hold.
         EXPECT_EQ(value(DPAR_MAXCNT), 65535);
         EXPECT_EQ(main16().auto_max, 0);
         EXPECT_EQ(box(), 0);
       },
       {}},
      {"linear_limit_above_the_maximum", [] { main_reduced(1000); }, DPAR_BLINE, 5000, {.redisplay = 1},
       [] {
         // 5000 is held to 2 below the maximum 1000.
         EXPECT_EQ(main16().bline.count(), 998u);
         EXPECT_EQ(value(DPAR_BLINE), 998);
       },
       {}},
      {"linear_limit_negative_is_0", [] { main_reduced(1000); }, DPAR_BLINE, -5, {.redisplay = 1},
       [] { EXPECT_EQ(value(DPAR_BLINE), 0); }, {}},
      {"linear_limit_under_a_log_scale_on_the_surface",
       [] { w2_in_style(2, 1000).scale->log_y = 1; }, DPAR_BLINE, 100, {.full = false},
       [] {
         // The log scale is in use, so the linear limit does not change the picture's range and no
         // redisplay is requested.
         EXPECT_EQ(w2().bline.count(), 100u);
         EXPECT_GT(colorScaleHandle, 0);  // the map follows the scale
       },
       {}},
      {"linear_limit_under_a_log_scale_in_curves",
       [] { w2_in_style(0, 1000).scale->log_y = 1; }, DPAR_BLINE, 100, {},
       [] { EXPECT_EQ(colorScaleHandle, 0); }, {}},
      {"linear_limit_in_the_intensity_style",
       [] { w2_in_style(1, 1000); }, DPAR_BLINE, 100, {.redisplay = 1},
       [] { EXPECT_FLOAT_EQ(ColorMap[1][0].value, 100.0f); }, {}},
      {"log_limit_0_is_1",
       [] { main_reduced(1000).scale->log_y = 1; }, DPAR_LBLINE, 0, {.redisplay = 1},
       [] {
         EXPECT_EQ(main16().lbline.count(), 1u);
         // A log axis cannot start at 0, so the typed 0 is raised and the control is corrected to
         // match.
         EXPECT_EQ(value(DPAR_LBLINE), 1);
       },
       {}},
      {"log_limit_above_the_maximum",
       [] { main_reduced(1000).scale->log_y = 1; }, DPAR_LBLINE, 1e6, {.redisplay = 1},
       [] { EXPECT_EQ(value(DPAR_LBLINE), 998); }, {}},
      {"log_limit_under_a_linear_scale_on_the_surface",
       [] { w2_in_style(2, 1000); }, DPAR_LBLINE, 10, {.full = false},
       [] {
         EXPECT_EQ(w2().lbline.count(), 10u);
         EXPECT_EQ(incr(DPAR_BLINE), 1);  // the linear control steps by the lower limit 10
       },
       {}},
      {"log_limit_under_a_linear_scale_in_curves",
       [] { main_reduced(1000); }, DPAR_LBLINE, 10, {}, [] { EXPECT_EQ(main16().lbline.count(), 10u); }, {}},
      {"automatic_maximum_on_keeps_the_stack_geometry",
       [] { w2_in_style(0, 1000); }, DPAR_ASCALE, 1, {.reason = -1, .redisplay = 1},
       [] {
         EXPECT_EQ(GRpar[1].style3d.ascale, 1);
         // The automatic mode of W2 must not leak into the scale record, whose auto_max is the
         // switch for the main graph.
         EXPECT_EQ(w2().auto_max, 0);
       },
       {}},
      {"automatic_maximum_off", [] { w2_in_style(0, 1000).style3d->ascale = 1; }, DPAR_ASCALE, 0, {.full = false},
       [] { EXPECT_EQ(GRpar[1].style3d.ascale, 0); }, {}},
      {"automatic_maximum_of_the_reduced_variant", [] { main_reduced(1000); }, DPAR_ASCALE, 1,
       {.reason = -1, .redisplay = 1}, [] { EXPECT_EQ(main16().auto_max, 1); }, {}},
  };
  for (const Row& r : kRows) run(r);
}

// These windows draw on their own graph control, so the axis and slider are updated directly and
// full is false in the whole table. Value windows (FCS, M1) and count windows (MCS, M0) take
// different limits.
TEST_F(CountScaleControls, HistogramAndMomentWindows) {
  // The ceiling goes in before the maximum, so the record is consistent when the commit reads it.
  // The log and linear limits stay at their reset values unless a row sets them.
  const auto mcs = [] {
    hist_window(5, mcs_slider());
    HSTpar[3].disp.count_ceiling.set_count(65535);
    HSTpar[3].disp.maxcnt.set_count(1000);
  };
  const auto fcs = [] {
    hist_window(2, fcs_slider());
    HSTpar[0].disp.maxcnt.set_value(20);
  };
  const Row kRows[] = {
      {"fcs_log_scale",
       [fcs] {
         fcs();
         HSTpar[0].disp.lbline.set_value(0.01);
       },
       DPAR_SCALE, 1, {.full = false, .redisplay = 1},
       [] {
         EXPECT_EQ(HSTpar[0].disp.log_y, 1);
         EXPECT_TRUE(y_log(grdata[kFirstHistWindow]));
         double lo = 0, hi = 0;
         ASSERT_EQ(ui::get_axis_range(grdata[kFirstHistWindow].panel, grdata[kFirstHistWindow].graph_ctrl,
                                      ui::kAxisLeftY, &lo, &hi), 0);
         // Exact comparison works because the axis receives the stored limit itself and not a
         // computed one.
         EXPECT_EQ(lo, 0.01);  // the slider's range: the log limit to the maximum
         EXPECT_EQ(hi, 20);
       },
       {}},
      {"mcs_log_scale_steps_and_shows_the_maximum",
       [mcs] {
         mcs();
         HSTpar[3].disp.lbline.set_count(10);
         // The slider is set to the same 10 .. 1000 as the record, the state it has in a running
         // window with these limits.
         hst_vslide[3].lower = 10;
         hst_vslide[3].upper = 1000;
       },
       DPAR_SCALE, 1, {.full = false, .redisplay = 1},
       [] {
         EXPECT_EQ(value(DPAR_MAXCNT), 1000);
         EXPECT_EQ(incr(DPAR_LBLINE), 1);
         EXPECT_EQ(hst_vslide[3].increment, 1);
         EXPECT_TRUE(y_log(grdata[kFirstHistWindow + 3]));
       },
       {}},
      {"m0_linear_scale",
       [] {
         hist_window(7, mcs_slider());
         // Starts from a log scale, so that the commit of 0 has something to change in the record
         // and on the axis.
         MOMpar[0].scale.log_y = 1;
         MOMpar[0].scale.maxcnt.set_count(500);
         mom_vslide[0].upper = 500;
       },
       DPAR_SCALE, 0, {.full = false, .redisplay = 1},
       [] {
         EXPECT_EQ(MOMpar[0].scale.log_y, 0);
         EXPECT_FALSE(y_log(grdata[15]));
       },
       {"set_m0_yscale(7)", "update_MOM_Vslide(7)"}},
      {"fcs_maximum_within_the_slider",
       [fcs] {
         fcs();
         HSTpar[0].disp.auto_max = 1;
         (void)ui::set_ctrl_val(dpar_panel, DPAR_ASCALE, 1);
       },
       DPAR_MAXCNT, 500, {.full = false},
       [] {
         // The typed 500 is held to the slider's upper end, and the control is written back. A
         // typed maximum also ends the automatic mode.
         EXPECT_DOUBLE_EQ(HSTpar[0].disp.maxcnt.value(), 100);
         EXPECT_EQ(value(DPAR_MAXCNT), 100);
         EXPECT_EQ(HSTpar[0].disp.auto_max, 0);
         EXPECT_EQ(box(), 0);
       },
       {}},
      {"mcs_maximum_above_the_ceiling", [mcs] { mcs(); }, DPAR_MAXCNT, 100000, {.full = false},
       [] {
         EXPECT_EQ(HSTpar[3].disp.count_ceiling.count(), 100000u);
         EXPECT_EQ(value(DPAR_MAXCNT), 100000);
       },
       {}},
      {"fcs_linear_limit_under_the_maximum_less_the_span", [fcs] { fcs(); }, DPAR_BLINE, 50, {.full = false},
       [] {
         // The maximum 20 less the slider's span 0.01 gives 19.99, whatever larger value was
         // typed.
         EXPECT_DOUBLE_EQ(HSTpar[0].disp.bline.value(), 19.99);
         EXPECT_DOUBLE_EQ(value(DPAR_BLINE), 19.99);
       },
       {}},
      {"fcs_linear_limit_under_a_log_scale",
       [fcs] {
         fcs();
         HSTpar[0].disp.log_y = 1;
       },
       DPAR_BLINE, 5, {.full = false}, [] { EXPECT_DOUBLE_EQ(HSTpar[0].disp.bline.value(), 5); }, {}},
      {"mcs_linear_limit_on_counts", [mcs] { mcs(); }, DPAR_BLINE, 70000, {.full = false},
       [] {
         // The same rule on counts: 1000 - 10 = 990. The range left is 10, so the step falls to 1.
         EXPECT_EQ(HSTpar[3].disp.bline.count(), 990u);
         EXPECT_EQ(value(DPAR_BLINE), 990);
         EXPECT_EQ(incr(DPAR_BLINE), 1);  // the range of 10 left
       },
       {}},
      {"fcs_log_limit_raised_to_the_lowest_log_value",
       [fcs] {
         fcs();
         HSTpar[0].disp.log_y = 1;
       },
       DPAR_LBLINE, 0.00001, {.full = false},
       [] { EXPECT_DOUBLE_EQ(HSTpar[0].disp.lbline.value(), 0.001); }, {}},
      {"fcs_log_limit_under_a_linear_scale", [fcs] { fcs(); }, DPAR_LBLINE, 2, {.full = false},
       [] { EXPECT_DOUBLE_EQ(HSTpar[0].disp.lbline.value(), 2); }, {}},
      {"mcs_log_limit_0_is_1",
       [mcs] {
         mcs();
         // With the slider's lowest log value at 0 that bound no longer helps, and the limit must
         // still end at 1.
         hst_vslide[3].min_log = 0;
         HSTpar[3].disp.log_y = 1;
       },
       DPAR_LBLINE, 0, {.full = false},
       [] {
         EXPECT_EQ(HSTpar[3].disp.lbline.count(), 1u);
         EXPECT_EQ(value(DPAR_LBLINE), 1);
       },
       {}},
      {"fcs_automatic_maximum_on_draws_again",
       [fcs] {
         fcs();
         // A plot handle other than 0 stands for a drawn trace. It shows that the old plots are
         // removed before display_hst_traces is called, which here just writes to the log.
         traces[16].plot = 3;  // the FCS window's first trace has a plot
       },
       DPAR_ASCALE, 1, {.full = false},
       [] {
         EXPECT_EQ(HSTpar[0].disp.auto_max, 1);
         EXPECT_EQ(traces[16].plot, 0);  // its plots are deleted for the redraw
       },
       {"display_hst_traces(2)"}},
      {"m1_automatic_maximum_on_draws_again",
       [] {
         // Moment windows go through their own delete and display calls, whose order is fixed by
         // the expected log: delete first, then draw.
         hist_window(8, fcs_slider());
         MOMpar[1].scale.maxcnt.set_value(20);
       },
       DPAR_ASCALE, 1, {.full = false}, [] { EXPECT_EQ(MOMpar[1].scale.auto_max, 1); },
       {"delete_mom_plots(8,0,0)", "display_mom_traces(8)"}},
      {"automatic_maximum_off",
       [fcs] {
         fcs();
         HSTpar[0].disp.auto_max = 1;
       },
       DPAR_ASCALE, 0, {.full = false}, [] { EXPECT_EQ(HSTpar[0].disp.auto_max, 0); }, {}},
  };
  for (const Row& r : kRows) run(r);
}

// A control outside the count scale must be refused without side effects, so that the caller can
// offer the commit to another handler. 0 and 99 stand for numbers the count scale does not handle.
TEST_F(CountScaleControls, OtherControlsAreNotTheirs) {
  (void)make_dpar_test_panel();
  curve_window(0, 65535, 1000);
  DparWork work;
  for (int c : {int{DPAR_COL_NO}, int{DPAR_COLOR0}, int{DPAR_HICOL}, int{DPAR_COLSCALE}, 0, 99})
    EXPECT_FALSE(count_scale_commit(dpar_panel, c, work)) << c;
  // One DparWork serves the whole loop, so a change made by one of the refused commits would still
  // show here.
  EXPECT_TRUE(work.full);
  EXPECT_EQ(dpar_redisplay, 0);
}

}  // namespace
}  // namespace tpxm_test
