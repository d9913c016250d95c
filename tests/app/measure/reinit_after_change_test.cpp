// The rebuild after parameter changes: the order of its calls for the main window and the
// separate 2D and 3D displays, and what it clears and refills on the way.
#include "app/datadisplay/data_display.h"
#include "app/measure/reinit_after_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/analysis/moments.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_state.h"
#include "app/datafiles/data_file_state.h"
#include "app/datadisplay/color_scale.h"
#include "app/datadisplay/vertical_slides.h"
#include "app/display/graph_windows.h"
#include "app/display/trace_display.h"
#include "app/measure/measure_state.h"
#include "app/params/system_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/support/display_effects.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/panel_setup_log.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
using Log = std::vector<std::string>;

class ReinitAfterChange : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override { reset_all(); }
  static void reset_all() {
    ui::reset();
    graph_windows_reset();
    panel_handles_reset();
    data_file_state_reset();
    system_setter_reset();
    measure_state_reset();
    photon_state_reset();
    mom_disp_reset();
    reset_display_calls();
    redisplay = arrange_in_progress = arrange_done = 0;
  }
};

// What every rebuild of the main window calls when nothing else is set up: page 3 shown.
Log main_window_calls() {
  return {"check_all_measure_mode()", "update_all_3dtraces(0,0)", "update_all_3dtraces(2,3)",
          "initialize_meas_panel(1,8)", "display_traces(0)"};
}

// What a rebuild leaves of the plots and traces: the measurement graph's plots deleted (or those
// of the 2D display panel), the main graph's curve plots deleted, the kinds whose traces are
// to be read again. Every rebuild deletes the histogram windows' plots.
struct Effects {
  bool decay_deleted = true, curves_deleted = true;
  std::vector<int> invalid{0, 2, 3, 4, 5, 6};
};

// `calls` with `added` put in front of the first entry equal to `before`.
Log with(Log calls, const std::string& before, const Log& added) {
  auto it = std::find(calls.begin(), calls.end(), before);
  EXPECT_NE(it, calls.end()) << before;
  calls.insert(it, added.begin(), added.end());
  return calls;
}
Log replaced(Log calls, const std::string& old_call, const std::string& new_call) {
  std::replace(calls.begin(), calls.end(), old_call, new_call);
  return calls;
}

TEST_F(ReinitAfterChange, CallsInOrderForEachDisplay) {
  const Log base = main_window_calls();
  const struct {
    const char* name;
    int kind;
    std::function<void()> set_up;
    Log want;
    Effects fx = {};
  } cases[] = {
      {"main_window", 0, [] {}, base},
      {"fcs_settings_to_copy", 0, [] { conv_and_load_fcs = 1; }, base},
      {"main_window_with_a_3d_window_active", 0,
       [] {
         active_wnd = &grdata[9];
         grdata[9].kind = 1;
         grdata[9].open = grdata[12].open = 1;
         for (int r : {9, 12}) grdata[static_cast<size_t>(r)].panel = ui::new_panel(0, "W", 0, 0, 100, 100);
         // the main graph's rebuild, which activating the windows brings along
       },
       base},
      {"2d_panel_with_a_3d_window_active", 1,
       [] {
         active_wnd = &grdata[9];
         grdata[9].kind = 1;
         grdata[9].open = 1;
       },
       replaced(base, "display_traces(0)", "display_traces(1)"), {true, false}},
      {"3d_display_in_the_main_window", 0, [] { disp3d = 1; meas_mode = 2; },
       with(base, "initialize_meas_panel(1,8)", {"update_all_3dtraces(3,-1)"}), {false, false, {}}},
      {"3d_display_for_the_2d_panel", 1, [] { disp3d = 1; meas_mode = 2; },
       replaced(with(base, "initialize_meas_panel(1,8)", {"update_all_3dtraces(3,-1)"}), "display_traces(0)",
                "display_traces(1)"),
       {false, false}},
      {"3d_display_for_the_3d_panel", 2, [] { disp3d = 1; meas_mode = 2; },
       replaced(with(base, "initialize_meas_panel(1,8)", {"update_all_3dtraces(3,-1)"}), "display_traces(0)",
                "display_traces(2)"),
       {false, false, {}}},
      // the histogram windows' slides and graphs are set up again (HistogramSlidesFollowOnFifoModules)
      {"fifo_tpx_module", 0, [] { fifo_module = 1; }, base},
      {"fifo_evt_module_has_no_filda_window", 0,
       [] {
         fifo_module = 1;
         evt_module = 136;
       },
       base},
      {"shown_panels_and_statistics", 0,
       [] {
         dpar_panel = 5;
         step_visible = spar_visible = tpar_visible = wpar_visible = save_visible = 1;
         axio_visible = tpar3_visible = 1;
         // Both statistics panels loaded: their rows are rebuilt (for no active trace, none).
         const char* src = std::getenv("QD_TEST_SOURCE_DIR");
         ui::set_panel_dir(std::string(src != nullptr ? src : ".") + "/app/uir");
         init_stat_panel(0);
         init_fstat_panel();
         ASSERT_GT(stat_panel, 0);
         ASSERT_GT(fstat_panel, 0);
         fifo_mode = 1;
       },
       with(with(base, "initialize_meas_panel(1,8)", {"init_dpar_panel()"}), "display_traces(0)",
            {"init_trace_panel()", "init_wpar_panel()", "init_trace3_panel()"})},
      {"fit_statistics_need_a_fifo_mode", 0, [] { fstat_panel = 7; }, base},
      {"moments_module_in_the_moments_mode", 0,
       [] {
         module_118 = 1;
         moments_mode = 1;
       },
       with(base, "display_traces(0)",
            {"update_MOM_Vslide(7)", "update_MOM_Hslide(7)", "init_mom_panel(7)", "update_MOM_Vslide(8)",
             "update_MOM_Hslide(8)", "init_mom_panel(8)", "update_MOM_Vslide(9)", "update_MOM_Hslide(9)",
             "init_mom_panel(9)", "delete_mom_plots(-1,0,1)"}),
       {true, true, {0, 7, 8, 9}}},
      {"moments_module_in_another_mode", 0, [] { module_118 = 1; },
       with(base, "display_traces(0)", {"delete_mom_plots(-1,0,1)"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_all();
    active_gr->disp_page = 3;
    c.set_up();
    tpxm_test::watch_plots();
    changed_para_action(c.kind);
    EXPECT_EQ(tpxm_test::collapse_panel_setup(display_calls.log, 1), c.want);
    EXPECT_EQ(tpxm_test::decay_plots_deleted(), c.fx.decay_deleted);
    EXPECT_EQ(tpxm_test::curve_plots_deleted(), c.fx.curves_deleted);
    EXPECT_EQ(tpxm_test::invalidated_kinds(), c.fx.invalid);
    EXPECT_EQ(tpxm_test::hst_plots_deleted(), (std::vector<int>{2, 3, 4, 5, 6}));
    // The open 3D windows were activated: their hidden panels are shown.
    for (int r : {9, 12})
      if (grdata[static_cast<size_t>(r)].panel > 0) {
        int shown = 0;
        (void)ui::get_panel_attr(grdata[static_cast<size_t>(r)].panel, ui::kAttrVisible, &shown);
        EXPECT_EQ(shown, 1) << r;
      }
  }
}

// On FIFO modules the histogram windows' slides are recomputed (not FILDA's on EVT modules,
// which have no FILDA window).
TEST_F(ReinitAfterChange, HistogramSlidesFollowOnFifoModules) {
  for (const int evt : {0, 136}) {
    SCOPED_TRACE(evt);
    reset_all();
    fifo_module = 1;
    evt_module = static_cast<int16_t>(evt);
    HSTpar[kHstMcs].time_par = HSTpar[kHstMcsta].time_par = 1.0f;  // bin times
    graph_window& m = grdata[kMainGraph];                           // a 10 ns time axis
    m.x_last = 1e-8;
    m.points = 100;
    m.x_step = 1e-10;
    m.x_mult = 1e9;
    for (int k = 2; k <= 6; ++k) {
      tpxm_test::watch_x_slide(k);
      hst_vslide[static_cast<size_t>(k - 2)].full_max = -1.0;
    }
    changed_para_action(0);
    for (int k = 2; k <= 6; ++k) {
      const bool follows = !(evt != 0 && k == 4);
      EXPECT_EQ(tpxm_test::x_slide_updated(k), follows) << k;
      EXPECT_EQ(hst_vslide[static_cast<size_t>(k - 2)].full_max != -1.0, follows) << k;
    }
  }
}

// A parameter change releases the conversion's channel lists, unless the conversion's results
// are to be taken over (copy_FCSconv).
TEST_F(ReinitAfterChange, TheConversionsListsAreReleasedUnlessTakenOver) {
  for (int take_over : {1, 0}) {
    SCOPED_TRACE(take_over);
    const tpxm_test::FreshProgram fresh_row;
    max_fifo_rchan = 16;
    act_mod = 0;
    mod_active[0] = 1;
    fifo_module = 1;
    ASSERT_EQ(allocate_photon_state(), 0);
    ASSERT_EQ(init_FCSconv(1), 0);
    chan_list_rec& r = FCSconv.chan[0];
    r.diff_list = static_cast<uint32_t*>(std::calloc(4, sizeof(uint32_t)));
    r.list_size = 4;
    r.photon_cnt = r.list_cnt = 1;
    // the conversion's results: channel 0 with FIDA, which the active module takes over
    FCSconv.calc_flags = 4;
    FCSconv.mt_clock = 4321;
    FCSconv.used_chan[0] = 0;
    FCSconv.no_of_used_chan = 1;
    conv_and_load_fcs = take_over;
    changed_para_action(0);
    EXPECT_EQ(conv_and_load_fcs, 0);
    EXPECT_EQ(FCSmod[static_cast<size_t>(act_mod)].mt_clock == 4321u, take_over != 0);
    EXPECT_EQ(r.diff_list, nullptr);
    EXPECT_EQ(r.photon_cnt, 0u);
    // taken over, the list is the module's
    const chan_list_rec& m = FCSmod[static_cast<size_t>(act_mod)].chan[0];
    EXPECT_EQ(m.diff_list != nullptr, take_over != 0);
    EXPECT_EQ(m.photon_cnt, take_over != 0 ? 1u : 0u);
  }
}

TEST_F(ReinitAfterChange, TheActiveGraphsTraceIsLaidOutAgain) {
  graph_window& g = *active_gr;
  g.style3d = &GRpar[0].style3d;
  // The measurement-mode check picks the record in force among the three.
  g.scale16 = &GRpar[0].disp1;
  g.scale3d = &GRpar[0].disp2;
  g.scale32 = &GRpar[0].disp3;
  g.scale = g.scale16;
  GRpar[0].style3d.mode3d = 2;
  g.trace3d->x_source = -1;
  changed_para_action(0);
  EXPECT_EQ(g.trace3d->x_source, 2);
}

// Without the display-parameter panel the active graph's colour map is built from its scale.
TEST_F(ReinitAfterChange, TheActiveGraphsColourMapIsBuilt) {
  graph_window& g = *active_gr;
  g.scale16 = &GRpar[0].disp1;
  g.scale3d = &GRpar[0].disp2;
  g.scale32 = &GRpar[0].disp3;
  g.scale = g.scale16;
  g.style3d = &GRpar[0].style3d;
  for (scale_par* s : {g.scale16, g.scale3d, g.scale32}) {
    s->maxcnt.set_count(1000);
    s->count_ceiling.set_count(65535);
  }
  GRpar[0].style3d.col_no = 6;
  GRpar[0].style3d.colors[1] = 0xFF0000;
  ColorMap[0] = color_map{};
  changed_para_action(0);
  EXPECT_EQ(ColorMap[0][1].value, 1000.0f);
  EXPECT_EQ(ColorMap[0][1].color, 0xFF0000);
  EXPECT_EQ(g.colours, 6);
}

TEST_F(ReinitAfterChange, FlagsClearedOnTheWay) {
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    reset_all();
    conv_and_load_fcs = 1;
    para_changed = 3;
    redisplay = 0x81;
    save_visible = tpar3_visible = 1;
    save_init_done = arrange_in_progress = arrange_done = 1;
    changed_para_action(kind);
    EXPECT_EQ(conv_and_load_fcs, 0);
    EXPECT_EQ(para_changed, kind == 0 ? 2 : 3);
    EXPECT_EQ(redisplay, 0);
    EXPECT_EQ(save_init_done, 0);
    EXPECT_EQ(arrange_in_progress, 0);
    EXPECT_EQ(arrange_done, 0);
  }
}

TEST_F(ReinitAfterChange, DataOperationPanelRefilledOnlyWhenShownAndHiddenWhenItCannotBe) {
  const struct {
    const char* name;
    int kind, visible, result;
    bool refilled;
    int visible_after;
  } cases[] = {
      {"hidden_panel", 1, 0, 1, false, 0},
      {"shown_panel", 1, 1, 1, true, 1},
      {"shown_panel_that_cannot_be_filled", 1, 1, 0, true, 0},
      {"main_window", 0, 1, 0, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_all();
    proc_panel = ui::new_panel(0, "2D Data Operation", 0, 0, 200, 300);
    ASSERT_GT(proc_panel, 0);
    if (c.visible != 0) {
      ASSERT_EQ(ui::display_panel(proc_panel), 0);
    }
    display_calls.init_2dproc_result = c.result;
    changed_para_action(c.kind);
    const auto& log = display_calls.log;
    EXPECT_EQ(std::count(log.begin(), log.end(), "init_2dproc_panel()"), c.refilled ? 1 : 0);
    int visible = -1;
    ASSERT_EQ(ui::get_panel_attr(proc_panel, ui::kAttrVisible, &visible), 0);
    EXPECT_EQ(visible, c.visible_after);
  }
}

TEST_F(ReinitAfterChange, ShownFocusPanelTakesTheCyclesAsItsPositions) {
  for (const int visible : {0, 1}) {
    SCOPED_TRACE(visible);
    reset_all();
    scanner_records_reset();
    no_of_cycles = 6;
    axio_visible = visible;
    changed_para_action(0);
    EXPECT_EQ(ExtDev_data.focus_count, visible != 0 ? 6 : 0);
  }
  scanner_records_reset();
}

TEST_F(ReinitAfterChange, DisplayParameterPanelNotRefilledTwiceWhenTheWindowKindStays) {
  dpar_panel = 5;
  dpar_visible = 1;
  changed_para_action(0);
  const auto& log = display_calls.log;
  EXPECT_EQ(std::count(log.begin(), log.end(), "init_dpar_panel()"), 1);
}

}  // namespace
}  // namespace tpxm_test
