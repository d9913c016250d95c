// The main timer tick on timer control 76 of the real main panel: its guards, the end-of-run
// work of FIFO and histogram runs (the displays, the unlocking, the beep, the after-run
// analysis, the EVT conversion, in their order), and what it leaves for later ticks.
#include "app/measure/main_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_multitau.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/photon_state.h"
#include "app/datadisplay/histogram_parameters.h"
#include "app/display/traces.h"
#include "app/measure/photon_buffers.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "app/scanner/step_device.h"
#include "app/shell/shutdown.h"
#include "tests/app/support/display_effects.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/app/measure/tick_fixture.h"
#include "tests/support/temp_dir.h"
#include "app/params/tpx_par_ids.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;
using Log = std::vector<std::string>;

// Sets the stepping device's last shown moving state; the device's poll, finding nothing
// moving, clears it: whether it is still set tells whether the tick polled.
void mark_step_shown_moving() { stepping_in_progress = 1; }
bool step_polled() { return stepping_in_progress == 0; }

int count_of(const Log& log, const std::string& call) {
  return static_cast<int>(std::count(log.begin(), log.end(), call));
}

TEST_F(TickTest, TickDuringASaveReturnsZeroAndChangesNothing) {
  save_in_progress = 1;
  system_status = STAT_BREAK;
  user_break = 2;  // the state machine would stop the run
  measure_in_progress = 1;
  redisplay = 1;
  use_monochr = 1;
  EXPECT_EQ(tick76(), 0);
  EXPECT_EQ(system_status, STAT_BREAK);
  EXPECT_EQ(measure_in_progress, 1);
  EXPECT_EQ(redisplay, 1);
  EXPECT_TRUE(display_calls.log.empty());
}

TEST_F(TickTest, InterruptedRedrawIsRedoneOnlyWhenNoRedrawRuns) {
  display_interrupted = 1;
  redisplay = 4;
  use_monochr = 1;
  system_status = STAT_IDLE;
  mark_step_shown_moving();
  EXPECT_EQ(tick76(), 1);
  EXPECT_EQ(take_log(), (Log{"display_traces(0)"}));  // no poll, no state step
  EXPECT_FALSE(step_polled());
  EXPECT_EQ(display_interrupted, 0);
  EXPECT_EQ(redisplay, 0);

  // While a 3D redraw runs: polls and the state step go on, the redo and the pending redraw
  // wait.
  display_interrupted = 1;
  display_3D_in_progress = 1;
  redisplay = 4;
  EXPECT_EQ(tick76(), 1);
  EXPECT_TRUE(take_log().empty());
  EXPECT_TRUE(step_polled());
  EXPECT_EQ(display_interrupted, 1);
  EXPECT_EQ(redisplay, 4);

  // Once it has ended, the redo comes first.
  display_3D_in_progress = 0;
  EXPECT_EQ(tick76(), 1);
  EXPECT_EQ(take_log(), (Log{"display_traces(0)"}));
}

TEST_F(TickTest, FileViewStepsFollowTheInterval) {
  fileview_in_progress = 1;
  AppAttr.fview_delay = 2.0f;
  system_status = STAT_IDLE;
  measure_data_available = 1;
  fileview_status = 1;
  (void)tick76();
  EXPECT_EQ(take_log(), (Log{"set_fileview_status(2)"}));
  (void)tick76();  // loading: left alone
  EXPECT_TRUE(take_log().empty());
  fileview_status = 3;
  FviewBeginTime = qd::QDTimer();
  clock_.advance(1.9);
  (void)tick76();
  EXPECT_TRUE(take_log().empty());
  clock_.advance(0.2);
  (void)tick76();
  EXPECT_EQ(take_log(), (Log{"set_fileview_status(1)"}));
}

TEST_F(TickTest, FifoCollectionDataAreShownUnlessA3dRedrawRuns) {
  // A single-page collection of mode 0 stays ended (500) until the next start.
  fifo_mode = 1;
  meas_mode = 0;
  steps = 0;
  display_after_each_cycle = 1;
  measure_in_progress = 1;
  measure_data_available = 1;
  system_status = STAT_END_COLL;
  display_3D_in_progress = 1;
  EXPECT_EQ(tick76(), 1);
  ASSERT_EQ(system_status, STAT_END_COLL);
  EXPECT_TRUE(take_log().empty());
  display_3D_in_progress = 0;
  EXPECT_EQ(tick76(), 1);
  EXPECT_EQ(take_log(), (Log{"display_all_traces()"}));
  EXPECT_EQ(measure_in_progress, 1);
}

// The end of a FIFO run on the tick that finds it stopped.
TEST_F(TickTest, FifoEndOfRunTable) {
  struct Case {
    const char* name;
    void (*setup)();
    Log want;
    int want_redisplay;
  };
  const Case kCases[] = {
      {"histograms_computed_during_the_run",
       [] {
         HSTpar[kHstFcs].enable = 2;
         display_data = 1;
         fifo_autosave = 1;
       },
       {"display_all_traces()", "unlock"},
       0},
      {"saved_photons_analysed_after_the_run",
       [] {
         fifo_autosave = 1;
         saved_run();
       },
       {"analysis question", "unlock"},
       1},
      {"nothing_saved_nothing_analysed",
       [] { fifo_autosave = 0; },
       {"unlock"},
       0},
      {"evt_decay_outside_imaging_is_not_analysed",
       [] {
         fifo_autosave = 1;
         evt_module = 121;
         evt_mode = 1;
         HSTpar[kHstFcs].enable = 1;
       },
       {"convert_evt_raw_data()", "unlock"},
       0},
      {"evt_imaging_converts_before_the_analysis_once",
       [] {
         fifo_autosave = 1;
         saved_run();
         fifo_image_mode = 1;
         evt_module = 121;
       },
       {"convert_evt_raw_data()",
        "analysis question", "unlock"},
       1},
      {"evt_cycles_converted_already",
       [] {
         fifo_autosave = 1;
         saved_run();
         fifo_image_mode = 1;
         evt_module = 121;
         no_of_cycles = 3;
       },
       {"analysis question", "unlock"},
       1},
      {"mcs_image_redraws_without_analysis",
       [] {
         fifo_autosave = 1;
         fifo_image_mode = 1;
         MIMGpar.mcs_image_on = 1;
       },
       {"unlock"},
       128},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    fifo_mode = 1;
    fifo_image_mode = 0;
    no_of_cycles = 1;
    measure_data_available = 0;
    system_status = STAT_STOP;
    measure_in_progress = 1;
    c.setup();
    arm_sync_display();
    watch_plots();
    EXPECT_EQ(tick76(), 1);
    EXPECT_EQ(take_log(), c.want);
    // Every trace of the run's kinds is read again.
    EXPECT_TRUE(all_decay_invalidated());
    EXPECT_EQ(invalidated_kinds(), (std::vector<int>{0, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(sync_displayed());
    EXPECT_EQ(measure_in_progress, 0);
    EXPECT_EQ(redisplay, c.want_redisplay);
  }
}

// After the run the MCS window shows its whole range, up to 100000 bins, where it showed the
// last 1000 while the run went on.
TEST_F(TickTest, McsWindowShowsItsWholeRangeAfterTheRun) {
  for (const int mcs : {1, 0}) {
    SCOPED_TRACE(mcs);
    FreshProgram fresh_row;
    start_case();
    fifo_mode = 1;
    system_status = STAT_STOP;
    measure_in_progress = 1;
    HSTpar[kHstMcs].enable = mcs;
    ext_slide& sl = hst_hslide[kHstMcs];
    sl.full_min = 0.001;  // 1 ms bins, 5000 of them
    sl.full_max = 5.0;
    sl.lower = 4.0;
    sl.upper = 5.0;
    EXPECT_EQ(tick76(), 1);
    EXPECT_DOUBLE_EQ(sl.upper, 5.0);
    EXPECT_DOUBLE_EQ(sl.lower, mcs != 0 ? 0.001 : 4.0);
    EXPECT_DOUBLE_EQ(HSTpar[kHstMcs].disp.x_first.value(), mcs != 0 ? 0.001 : 0.0);
  }
}

TEST_F(TickTest, FifoEndOfRunHappensOnceOverTwoTicks) {
  fifo_mode = 1;
  fifo_autosave = 1;
  saved_run();
  system_status = STAT_STOP;
  measure_in_progress = 1;
  measure_data_available = 1;
  AppAttr.misc_flags = 1;
  const int beeps = ui::beep_count();
  (void)tick76();
  (void)tick76();
  const Log log = take_log();
  EXPECT_EQ(count_of(log, "analysis question"), 1);
  EXPECT_EQ(count_of(log, "unlock"), 1);
  EXPECT_EQ(ui::beep_count(), beeps + 1);
  // The second tick makes the redraw the analysis asked for.
  EXPECT_EQ(log.back(), "display_all_traces()");
  EXPECT_EQ(redisplay, 0);
}

// A multi-tau autocorrelation of 5000 photons on slot 7, which leaves the calculators' work
// arrays kept for the next call; the slot's records go again afterwards.
void keep_multitau_work() {
  fcs_module_state& st = FCSmod[7];
  st.chan = static_cast<chan_list_rec*>(std::calloc(size_t(max_fifo_rchan) + 4, sizeof(chan_list_rec)));
  st.used_chan = static_cast<int32_t*>(std::calloc(size_t(max_fifo_rchan), sizeof(int32_t)));
  st.no_of_used_chan = 1;
  st.mt_clock = 500;
  st.time_unit = 1e-10;
  st.ovfl_period = double(uint64_t{1} << 24) * 500 * 1e-10;
  st.fcs_mode = 0x8000 | 16;
  tau_bin = 2;
  ASSERT_EQ(build_mtau_tab(&st, 2000), 0);
  no_diff_lists_files = 1;
  chan_list_rec& r = st.chan[0];
  r.low_water = kLowWaterUnset;
  for (int k = 0; k < 5000; ++k) ASSERT_EQ(append_list_entry(7, 0, &r, 0, 1, false, 7, 0, 0), 0);
  r.last_phot.mtime = 5000 * 7;
  measure_in_progress = 1;  // during a run the memory-only lists are correlated
  ASSERT_EQ(calculate_auto_mtfcs(&st, 7, 0, 0, 0), 0);
  measure_in_progress = 0;
  for (int c = 0; c < max_fifo_rchan + 4; ++c) free_chan_buffers(&st, &st.chan[c]);
  std::free(st.chan);
  std::free(st.used_chan);
  free_fcs_tables(&st);
  st = fcs_module_state{};
  no_diff_lists_files = 0;
}

// The multi-tau work arrays (up to about 100 MB) go at the end of a FIFO run and at exit.
TEST_F(TickTest, MultiTauWorkArraysGoAtTheEndOfAFifoRunAndAtExit) {
  const struct {
    const char* name;
    void (*end)();
  } kCases[] = {{"end of a FIFO run",
                 [] {
                   fifo_mode = 1;
                   system_status = STAT_STOP;
                   measure_in_progress = 1;
                   (void)tick76();
                 }},
                {"exit", [] { kProgramShutdownCalls.free_display_buffers(); }}};
  max_fifo_rchan = 8;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    keep_multitau_work();
    ASSERT_TRUE(fcs_multitau_work_kept());
    c.end();
    EXPECT_FALSE(fcs_multitau_work_kept());
  }
}

bool refuse_growth(std::string_view site, size_t) { return site == "analysis"; }

TEST_F(TickTest, OutOfMemoryForTheAnalysisStillConvertsUnlocksAndIdles) {
  fifo_mode = 1;
  fifo_autosave = 1;
  evt_module = 121;
  display_data = 1;
  measure_data_available = 1;
  // A saved run of slot 0: a header word and one EVT photon of channel 1, whose list cannot
  // grow.
  qd_test::TempDir dir;
  const std::string name = dir.path() + "/run.tpx";
  {
    std::ofstream out(name, std::ios::binary);
    const uint32_t words[2] = {0x40000000u, (2u << 24) | 100u};
    out.write(reinterpret_cast<const char*>(words), sizeof words);
  }
  saved_run();
  fifo_tpx_name[0] = name;
  stored_bytes[0] = 8;
  fifo_type = 8;
  words_per_frame = 2;
  bytes_per_frame = 4;
  tpx::close();
  simulate(121);  // an EVT module: its MEM_BANK selects the first TDC's slot
  ASSERT_EQ(TPX_set_parameter(0, MEM_BANK, 2.0f), 0);
  const int rchan = max_fifo_rchan;
  max_fifo_rchan = 8;
  fcs_module_state& s = FCSmod[0];
  chan_list_rec* const chan = s.chan;
  std::vector<chan_list_rec> records(12);
  s.chan = records.data();
  qd_test::refuse_allocations(refuse_growth);
  responder_.answer(1);
  ASSERT_EQ(apply_sleep_policy(meas_sleep_policy), 0);
  system_status = STAT_STOP;
  measure_in_progress = 1;
  arm_sync_display();
  watch_plots();
  EXPECT_EQ(tick76(), 1);
  qd_test::allow_allocations();
  s.chan = chan;
  max_fifo_rchan = rchan;
  fifo_type = 0;
  EXPECT_EQ(take_log(), (Log{"analysis question",
                             "convert_evt_raw_data()", "unlock"}));  // no display
  EXPECT_TRUE(all_decay_invalidated());
  EXPECT_TRUE(sync_displayed());
  ASSERT_FALSE(responder_.shown().empty());
  EXPECT_EQ(responder_.shown().back().title, "Fatal error");
  EXPECT_EQ(responder_.shown().back().text,
            "Cannot allocate enough memory to analyze photons\n      Analyzing photons aborted");
  EXPECT_EQ(ui::get_sleep_policy(), norm_sleep_policy);
  EXPECT_EQ(measure_in_progress, 0);
}

TEST_F(TickTest, UserBreakSuppressesTheEndOfRunBeep) {
  for (const int16_t brk : {0, 2}) {
    SCOPED_TRACE(brk);
    for (const bool fifo : {true, false}) {
      SCOPED_TRACE(fifo);
      fifo_mode = fifo ? 1 : 0;
      AppAttr.misc_flags = 1;
      user_break = brk;
      system_status = STAT_STOP;
      measure_in_progress = 1;
      (void)ui::set_ctrl_attr(meas_panel, MAIN_PAGE, ui::kAttrDimmed, 1);
      const int beeps = ui::beep_count();
      (void)tick76();
      EXPECT_EQ(ui::beep_count(), beeps + (brk == 0 ? 1 : 0));
    }
  }
}

TEST_F(TickTest, LedsOfLimitedModulesGoOffOnlyWithSeveralModules) {
  // The LED values the end of the run sets, after the status line has had its say.
  const int led_watch = ui::add_observer([](const ui::Change& c) {
    if (c.kind != ui::ChangeKind::kCtrlValue || c.panel != meas_panel) return;
    for (int m = 0; m < 4; ++m) {
      int on = 0;
      if (c.ctrl == mled_ctrl[m] && ui::get_ctrl_val(meas_panel, c.ctrl, &on) == 0 && on == 0)
        display_calls.log.push_back("led_off(" + std::to_string(m) + ")");
    }
  });
  for (const int16_t modules : {1, 3}) {
    SCOPED_TRACE(modules);
    fifo_mode = 1;
    mod_active = {1, modules > 1 ? 1 : 0, modules > 1 ? 1 : 0, 0};
    no_of_active_tpx = modules;
    limit_reached[0] = 1;
    stopped_already[1] = 1;
    display_data = 1;
    system_status = STAT_STOP;
    measure_in_progress = 1;
    (void)tick76();
    const Log log = take_log();
    // Before the end's display: the status line and the menu bar have their own say about
    // the LEDs before and after.
    const auto shown = std::find(log.begin(), log.end(), "display_all_traces()");
    ASSERT_NE(shown, log.end());
    const Log after(log.begin(), shown);
    Log leds;
    for (const std::string& e : after)
      if (e.rfind("led_off", 0) == 0) leds.push_back(e);
    EXPECT_EQ(leds, modules > 1 ? (Log{"led_off(0)", "led_off(1)"}) : Log{});
  }
  ui::remove_observer(led_watch);
  mod_active = {1, 0, 0, 0};
  no_of_active_tpx = 1;
}

TEST_F(TickTest, StaleFcsTracesArePreparedAgainAndTheirPlotsDeleted) {
  // Module 0's pairs have display buffers but no results: the stale trace is found without
  // data (valid 2) and loses its stale plot. The end of the run marks every trace to be read
  // again, so the final one is prepared for the display too and loses its plot.
  fifo_module = 1;
  const int saved_rchan = max_fifo_rchan;
  max_fifo_rchan = 2;
  ASSERT_EQ(allocate_disp_buffers(), 0);
  fifo_mode = 1;
  HSTpar[kHstFcs].enable = 2;
  trace_2d& shown = traces[16];
  shown.active = 1;
  shown.valid = 1;
  shown.npoints = 4;
  trace_2d& stale = traces[18];
  stale.active = 1;
  stale.valid = 0;
  stale.curve = stale.cross_chan = 1;
  stale.plot_panel = meas_panel;
  stale.plot_ctrl = ui::new_ctrl(meas_panel, ui::ControlType::kGraph, "g", 10, 10);
  stale.plot = ui::plot_line(meas_panel, stale.plot_ctrl, 0, 0, 1, 1, 0);
  ASSERT_GT(stale.plot, 0);
  shown.plot_panel = meas_panel;
  shown.plot_ctrl = stale.plot_ctrl;
  shown.plot = ui::plot_line(meas_panel, stale.plot_ctrl, 0, 0, 1, 1, 0);
  ASSERT_GT(shown.plot, 0);
  system_status = STAT_STOP;
  measure_in_progress = 1;
  (void)tick76();
  EXPECT_EQ(stale.plot, 0);
  EXPECT_EQ(shown.plot, 0);
  std::vector<int> plots;
  ASSERT_EQ(ui::get_graph_plots(meas_panel, stale.plot_ctrl, &plots), 0);
  EXPECT_TRUE(plots.empty());
  EXPECT_EQ(stale.valid, 2);
  EXPECT_EQ(shown.valid, 0);
  traces_reset();
  photon_buffers_reset();
  max_fifo_rchan = saved_rchan;
}

TEST_F(TickTest, FifoImagingEndDiscardsTheRestProgressAndUndimsStopOnTime) {
  fifo_mode = 1;
  fifo_image_mode = 1;
  fifo_stopt_possible = 1;
  (void)ui::set_ctrl_attr(meas_panel, MAIN_STOPT, ui::kAttrDimmed, 1);
  prog_hndl = CreateProgressDlg(meas_panel, "rest", "", 0, 3, "__Cancel");
  ASSERT_GT(prog_hndl, 0);
  const int dialog = prog_hndl;
  system_status = STAT_IDLE;
  measure_in_progress = 1;
  (void)tick76();
  EXPECT_EQ(prog_hndl, 0);
  EXPECT_FALSE(ui::panel_exists(dialog));
  EXPECT_EQ(ctrl_int(MAIN_STOPT, ui::kAttrDimmed), 0);
  fifo_stopt_possible = 0;
}

// The end of a histogram run found stopped or broken off at the first state step.
TEST_F(TickTest, HistogramEndOfRunTable) {
  const struct {
    const char* name;
    int16_t status, brk;
    int32_t three_d;
    int16_t data_shown;
    Log want;
    bool all_decay;  // every decay trace is read again, not only those of the page measured
    bool page_enabled;  // the page control comes back before the display
  } kCases[] = {
      {"stopped_with_data_shown", STAT_STOP, 0, 0, 1, {"unlock", "unlock"}, false, true},
      {"stopped_by_the_user_shows_the_data", STAT_STOP, 2, 0, 1,
       {"unlock", "display_all_traces()", "unlock"}, false, true},
      {"broken_off", STAT_BREAK, 1, 0, 1, {"display_all_traces()", "unlock"}, false, false},
      {"three_d_before_the_first_collection", STAT_BREAK, 1, 1, 1,
       {"display_all_traces()", "unlock"}, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    fifo_mode = 0;
    incr_page_address = 0;
    disp3d = c.three_d;
    user_break = c.brk;
    display_data = c.data_shown;
    measure_data_available = 1;
    system_status = c.status;
    measure_in_progress = 1;
    (void)ui::set_ctrl_attr(meas_panel, MAIN_PAGE, ui::kAttrDimmed, 1);
    arm_sync_display();
    watch_plots();
    EXPECT_EQ(tick76(), 1);
    EXPECT_EQ(take_log(), c.want);
    int dimmed = -1;
    (void)ui::get_ctrl_attr(meas_panel, MAIN_PAGE, ui::kAttrDimmed, &dimmed);
    EXPECT_EQ(dimmed == 0, c.page_enabled);
    EXPECT_EQ(invalidated_kinds(), std::vector<int>{0});
    EXPECT_EQ(all_decay_invalidated(), c.all_decay);
    EXPECT_TRUE(sync_displayed());
    EXPECT_EQ(measure_in_progress, 0);
    EXPECT_EQ(display_data, 1);
    EXPECT_EQ(change_cursor, 1);
    // The next tick has nothing left to do.
    (void)tick76();
    EXPECT_TRUE(take_log().empty());
  }
  disp3d = 0;
}

TEST_F(TickTest, PendingRedrawWaitsForTheEndOfTheRunAndFor3dRedraws) {
  fifo_mode = 0;
  system_status = STAT_IDLE;
  redisplay = 2;
  measure_in_progress = 1;
  (void)tick76();
  EXPECT_TRUE(take_log().empty());
  measure_in_progress = 0;
  display_3D_in_progress = 1;
  (void)tick76();
  EXPECT_TRUE(take_log().empty());
  display_3D_in_progress = 0;
  (void)tick76();
  EXPECT_EQ(take_log(), (Log{"display_all_traces()"}));
  EXPECT_EQ(redisplay, 0);
}

}  // namespace
}  // namespace tpxm_test
