// The analysis task's dialog, FCS-algorithm, EVT-decay, MCS-image and replay paths: Cancel in
// the progress dialog inside and at the end of a portion, the Cancel of an image run over the
// rest reaching the stop, linear against multi-tau FCS, the EVT decays found through traces and
// graph windows, the MCS image, a recorded run replayed, and the replay records dropped where
// no calculation takes them.
#include <filesystem>
#include <functional>
#include <string>

#include "app/analysis/calc_shared.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_init.h"
#include "app/display/graph_windows.h"
#include "app/display/window_intervals.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/measure/stop_interrupt.h"
#include "app/shell/large_file.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/analyze_thread_fixture.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/support/temp_dir.h"

namespace analyze_test {
namespace {

using namespace tpxm;
using photon_test::Event;
namespace ui = plat::ui;

constexpr uint32_t kUnset = 0xFFFFFFFFu;

// Slot 0 with the user interface on this thread, the FCS use-flag table and the graph windows.
class AnalyzePaths : public AnalyzeTask {
 protected:
  AnalyzePaths() {
    ui::reset();
    ui::set_ui_thread();
    tpxm_test::create_program_parameter_sets();
    fcs.assign(size_t{4} * kRchan * kRchan, kUnmarked);
    used_fcs[0] = fcs.data();
    fcs_mod_offs = 2 * kRchan * kRchan;
  }
  ~AnalyzePaths() override {
    if (prog_hndl.load() > 0) DiscardProgressDlg(prog_hndl.load());
    prog_hndl.store(0);
    used_fcs[0] = nullptr;
    for (int s = 0; s < 2; ++s) free_fcs_tables(&FCSmod[size_t(s)]);
    for (auto& h : replay_log_file) h = 0;
    for (auto& h : func_log_file) h = 0;
    replay_finished.fill(0);
    wind = {};
    ui::reset();
  }

  static constexpr int kRchan = decode_test::kRchan;

  // `events` read into slot 0 in 32-bit records of type 4 (or `f`).
  void read_events(const std::vector<Event>& events, const Format& f = {"32-bit", 4}) {
    use(f);
    FCSmod[0].msc_ref_chan = -1;
    FCSmod[0].tcspc_ref_chan = -1;
    make_buffer(f, 4096);
    next_rec = 0;
    (void)read_out(f, f.encode(events), 4096);
  }
  // n photons 10 ticks apart on the channels of `chans`, in turn.
  static std::vector<Event> photons(int n, const std::vector<uint16_t>& chans = {0, 1, 2, 3},
                                    uint64_t start = 100) {
    std::vector<Event> ev;
    for (int k = 0; k < n; ++k)
      ev.push_back({.macro = start + 10 * uint64_t(k), .micro = 5,
                    .routing = chans[size_t(k) % chans.size()]});
    return ev;
  }
  // A progress dialog as the read-out opens it over the rest; `cancel`: its Cancel pressed.
  static void open_dialog(bool cancel) {
    const int d = CreateProgressDlg(0, "Calculating histograms for remaining photons", "", 0, 3,
                                    "__Cancel");
    ASSERT_GT(d, 0);
    prog_hndl.store(d);
    if (cancel) {
      ASSERT_GE(ui::operate_commit(d, ui::panel_ctrls(d).at(1)), 0);
    }
  }
  // A run of slot 0 during a measurement: 600 photons of channel 1 read, the autocorrelation
  // with a correlation time of 0.01 ms on (algorithm `mode`), the slot's clock 50 ns.
  void fcs_run(uint16_t mode) {
    fresh_slot();
    prepare_task();
    used_fcs[0] = fcs.data();
    fcs.assign(fcs.size(), kUnmarked);
    read_events(photons(600, {1}));
    measure_in_progress = 1;
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstFcs].time_par = 0.01f;
    HSTpar[kHstMcsta].enable = 0;
    fcs_module_state& s = FCSmod[0];
    s.mt_clock = 500;
    s.time_unit = 1e-10;
    s.ovfl_period = 4096 * 500 * 1e-10;
    s.fcs_mode = mode;
  }
  // The FCS entry of channel ch against ch2 of module 0.
  int16_t fcs_flag(int ch, int ch2) const { return fcs[size_t(ch * kRchan + ch2)]; }

  std::vector<int16_t> fcs;
};

// Non-EVT image scans from 32-bit markers, pixels from the time since the line start: a frame
// marker, a line marker and then the photons, all inside the first pixel of the line.
void image_scan_settings() {
  fifo_image_mode = 1;
  HSTpar[kHstFcs].enable = 0x20;
  fifo_autosave = 1;
  img_x = 4;
  img_y = 3;
  max_imgx = 4;
  block_length = 1;
  frame_length = 12;
  fimg_rout_mask = 7;
  tpx_buf[0].assign(size_t{8} * 12, 0);
  fcs_module_state& s = FCSmod[0];
  s.img_flags = 0;
  s.img_line_div = 1;
  s.img_pixels_per_line = 1;
  s.img_bin = 4096;
  s.pixel_ticks = 1000;
  s.pixel_clk_chan = -1;
}
std::vector<Event> image_scan(int n) {
  std::vector<Event> ev{{.macro = 2, .marker_bits = 4}, {.macro = 500, .marker_bits = 2}};
  for (int k = 0; k < n; ++k)
    ev.push_back({.macro = 503 + 10 * uint64_t(k), .micro = 5, .routing = uint16_t(k % 4)});
  return ev;
}

// Cancel in the dialog of the inline runs: inside the portion it ends the portion, whose
// records count as analysed, and the run calculates; at the end of the portion it ends the run
// before any calculation. In image runs over the rest (stop action 2) the Cancel stops the
// measurement: the stop turns the action to 3 and the run ends with -1.
TEST_F(AnalyzePaths, CancelInsideAndAtTheEndOfAPortion) {
  const struct {
    const char* name;
    bool image;
    bool pool;
    bool cancel;
    int stop_action;
    int stopped;
    uint32_t max_read;  // the dialog's progress step is a tenth of it
    int result;
    uint64_t analysed, calculated;
    bool calculates;
    int stop_after;     // fifo_stop_action after the run
    uint32_t rest_read; // read_from_rest after the run
    int cancel_left;    // the dialog still reports the Cancel after the run
  } cases[] = {
      // the 7th photon finds the counter (6) above its limit (5) and asks the dialog
      {"Cancel inside the portion ends it, the run calculates", false, false, true, 0, 0, 50, 0,
       7, 7, true, 0, 0, 0},
      {"Cancel at the end of the portion ends the run", false, false, true, 0, 0, 1u << 30, -1,
       20, 0, false, 0, 0, 0},
      {"no Cancel: the whole portion is calculated", false, false, false, 0, 0, 50, 0, 20, 20,
       true, 0, 0, 0},
      // over the rest the dialog is not asked: the abort request ends the portion
      {"stop action 2: the Cancel's abort request ends the portion", false, false, true, 2, 1, 5,
       0, 7, 7, true, 2, 0, 1},
      {"a stopped read-out with stop action 1 ends the run", false, false, false, 1, 1, 1u << 30,
       -1, 20, 0, false, 1, 0, 0},
      // not armed: the pool run decodes only, 80 / (2 x 2) records
      {"a pool run leaves the dialog and its Cancel alone", false, true, true, 0, 0, 80, 0, 20, 0,
       false, 0, 0, 1},
      // two marker records and the 7th accepted photon
      {"image run over the rest: Cancel stops the measurement", true, false, true, 2, 1, 50, -1,
       9, 9, false, 3, 0, 0},
      {"image run, no stop: Cancel ends the portion only", true, false, true, 0, 0, 50, 0, 9, 9,
       false, 0, 0, 0},
      {"image run over the rest counts the records read", true, false, false, 2, 1, 50, 0, 22, 22,
       false, 2, 22, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_slot();
    prepare_task();
    if (c.image) {
      read_events(image_scan(20));
      image_scan_settings();
    } else {
      read_events(photons(20));
      show(6, 3, 1);
    }
    measure_in_progress = 1;
    max_ph_read = c.max_read;
    open_dialog(c.cancel);
    fifo_stop_action.store(c.stop_action);
    fifo_stopped.store(c.stopped);
    read_from_rest.store(0);
    EXPECT_EQ(c.pool ? run_pool() : run_inline(), c.result);
    EXPECT_EQ(AnalyzeThreadBusy[0], 0);
    EXPECT_EQ(FCSmod[0].rec_analysed.load(), c.analysed);
    EXPECT_EQ(FCSmod[0].rec_calculated.load(), c.calculated);
    EXPECT_EQ(FCSmod[0].chan[1].calc_marks, c.calculates ? uint32_t{3 << 8 | 4} : 0u);
    EXPECT_EQ(fifo_stop_action.load(), c.stop_after);
    EXPECT_EQ(read_from_rest.load(), c.rest_read);
    EXPECT_EQ(UpdateProgressDlg(prog_hndl.load(), 0, 0), c.cancel_left);
    if (c.image && c.stop_action == 2 && c.cancel) {
      EXPECT_EQ(user_abort.load(), 0);
    }
    DiscardProgressDlg(prog_hndl.load());
    prog_hndl.store(0);
    user_abort.store(0);
  }
}

// fcs_mode 0x8000 is the linear algorithm, 0x8001 and above the multi-tau one: each finds only
// its own table, and the rate hold spans one correlation time for the linear algorithm and two
// for the multi-tau one. 600 photons on channel 1, an autocorrelation trace of it.
TEST_F(AnalyzePaths, FcsModeChoosesTheAlgorithmPerRun) {
  const struct {
    const char* name;
    uint16_t mode;
    bool linear_table, mtau_table;
    double max_corr;  // s; the last photon comes at 0.3045 ms, the correlation time is 0.01 ms
    int result;
    bool calculated;
  } cases[] = {
      {"0x8000 calculates with the linear table", 0x8000, true, false, -1.0, 0, true},
      {"0x8000 does not use the multi-tau table", 0x8000, false, true, -1.0, -1, false},
      {"0x8001 does not use the linear table", 0x8001, true, false, -1.0, -1, false},
      {"0x8010 calculates with the multi-tau table", 0x8010, false, true, -1.0, 0, true},
      // 1.5 correlation times before the last photon
      {"linear: the rate hold spans one correlation time", 0x8000, true, false, 2.895e-4, 0, true},
      {"multi-tau: the rate hold spans two", 0x8010, false, true, 2.895e-4, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fcs_run(c.mode);
    fcs_module_state& s = FCSmod[0];
    const uint64_t ticks = corr_ticks(0.01f, 500 * 1e-10);
    if (c.linear_table) {
      ASSERT_EQ(build_corr_tab(&s, ticks), 0);
    }
    if (c.mtau_table) {
      ASSERT_EQ(build_mtau_tab(&s, ticks), 0);
    }
    s.max_corr_time = c.max_corr;
    show(2, 0, 1, 1);
    EXPECT_EQ(run_inline(), c.result);
    EXPECT_EQ(fcs_flag(1, 1), c.calculated ? -1 : 0);
    EXPECT_EQ(s.chan[1].fcs_phot_cnt > 0, c.calculated);
    EXPECT_EQ(s.fcs_calc_time == 0, c.max_corr > 0 && c.mode > 0x8000) << "held";
    free_fcs_tables(&s);
  }
}

// A table initialisation reached from the events an inline run processes (a panel changing the
// correlation time while the dialog updates) waits until the run has ended: the calculation
// goes on with the tables it started with, and the initialisation then runs once, with every
// kind asked for meanwhile.
TEST_F(AnalyzePaths, AnInitialisationFromTheEventsOfAnInlineRunWaitsForItsEnd) {
  fcs_run(0x8000);
  HSTpar[kHstFida].enable = 1;
  HSTpar[kHstFida].time_par = 0.01f;
  fcs_module_state& s = FCSmod[0];
  s.fcs_block = 5;  // a dialog update every seventh start photon
  s.max_corr_time = -1.0;
  ASSERT_EQ(build_corr_tab(&s, corr_ticks(0.01f, 500 * 1e-10)), 0);
  show(2, 0, 1, 1);
  open_dialog(false);
  static int updates = 0;
  static float max_time_inside = 0;
  updates = 0;
  set_calc_progress_update([](int, int, int) {
    if (++updates == 1) {
      HSTpar[kHstFcs].time_par = 0.02f;
      init_fcs_tables(0, 500, kKindFcs);
      init_fcs_tables(0, 500, kKindFida);
      max_time_inside = FCSmod[0].fcs_max_time;
    }
    return 0;
  });
  EXPECT_EQ(run_inline(), 0);
  set_calc_progress_update(nullptr);
  EXPECT_GE(updates, 1);
  EXPECT_NE(max_time_inside, 0.02f) << "the tables were not renewed under the run";
  EXPECT_EQ(fcs_flag(1, 1), -1) << "the run finished its correlation";
  EXPECT_EQ(s.fcs_max_time, 0.02f) << "renewed once the run ended";
  EXPECT_EQ(s.calc_flags & (kKindFcs | kKindFida), uint32_t(kKindFcs | kKindFida));
  EXPECT_EQ(s.chan[1].fcs_phot_cnt, 0u) << "the channel's correlation starts again";
  EXPECT_EQ(analysis_hold[0].load(), 0);
  free_fcs_tables(&s);
}

// EVT decays: the photon channels against the reference channel 0, found through the main
// window's traces or, in image mode, through the graph windows whose routing window holds the
// channel. The calculation marks carry the trace or window and the kind (8 TCSPC, 16
// multiscaler); a trace found during a measurement is made stale. The runs after the first
// decode nothing: the calculations run over the lists already there.
TEST_F(AnalyzePaths, EvtDecaysFoundThroughTracesAndGraphWindows) {
  const struct {
    const char* name;
    int evt_mode;
    bool windows;
    bool measuring;
    uint32_t mark2, mark3;  // calc_marks of channels 2 and 3
  } cases[] = {
      {"TCSPC through trace 2", 0x61, false, true, 2 << 8 | 8, 0},
      {"multiscaler through trace 2", 0x21, false, true, 2 << 8 | 16, 0},
      {"after the measurement the trace keeps its state", 0x61, false, false, 2 << 8 | 8, 0},
      // window 3 shows routing window 2 (channels 2..3), the main graph routing window 1 (1)
      {"TCSPC through graph windows", 0x61, true, true, 3 << 8 | 8, 3 << 8 | 8},
      {"multiscaler through graph windows", 0x21, true, true, 3 << 8 | 16, 3 << 8 | 16},
  };
  std::array<style3d_par, kNoOfGraphPars> styles{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_slot();
    prepare_task();
    read_events(photons(40), {"EVT normal", 8});
    measure_in_progress = 1;
    fifo_mode = 1;
    HSTpar[kHstFcs].enable = 1;
    HSTpar[kHstMcsta].enable = 0;
    fcs_module_state& s = FCSmod[0];
    s.tcspc_ref_chan = 0;
    s.msc_ref_chan = 0;
    s.mt_clock = 1;
    s.time_unit = 1e-15;
    ASSERT_EQ(run_inline(), 0);  // decoded while no decay mode is set
    ASSERT_EQ(used_list(), (std::vector<int>{0, 1, 2, 3}));
    for (int ch = 0; ch < 4; ++ch) s.chan[ch].calc_marks = 0;
    evt_mode = c.evt_mode;
    measure_in_progress = c.measuring ? 1 : 0;
    trace_2d& t = show(0, 2, 2);
    t.valid = 1;
    if (c.windows) {
      fifo_image_mode = 1;
      wind[0].win[0] = {1, 1};
      wind[0].win[1] = {2, 3};
      for (int w : {0, 3}) {
        graph_window& g = grdata[size_t(graph_window_record(w))];
        g.open = 1;
        g.style3d = &styles[size_t(w)];
        styles[size_t(w)].xwin = w == 0 ? 1 : 2;
      }
      grdata[size_t(graph_window_record(0))].open = 0;  // closed: not looked at
    }
    (void)run_inline();
    EXPECT_EQ(s.chan[0].calc_marks, 0u) << "the reference channel";
    EXPECT_EQ(s.chan[1].calc_marks, 0u) << "shown nowhere";
    EXPECT_EQ(s.chan[2].calc_marks, c.mark2);
    EXPECT_EQ(s.chan[3].calc_marks, c.mark3);
    EXPECT_EQ(t.valid, c.windows || !c.measuring ? 1 : 0)
        << "a found trace is stale during a measurement";
    fifo_image_mode = 0;
    evt_mode = 0;
    for (auto& g : grdata) g = graph_window{};
  }
}

// The MCS image runs (MIMGpar on in image mode, no EVT decays): the channels shown in a graph
// window with an active MCS 3D trace are marked (window << 8 | 8) once the reference list of
// mcsta_ref_chan holds photons; a pending replay record of the MCS-TA kind is dropped.
TEST_F(AnalyzePaths, McsImageRunsMarkTheChannelsOfItsWindows) {
  const struct {
    const char* name;
    int ref_chan;
    signed char mcs3d;
    uint32_t mark1, mark2;
  } cases[] = {
      {"window 5 with an MCS 3D trace", 0, 1, 0, 5 << 8 | 8},
      {"no active MCS 3D trace", 0, 0, 0, 0},
      {"the reference list is empty", 6, 1, 0, 0},
  };
  std::array<style3d_par, kNoOfGraphPars> styles{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_slot();
    prepare_task();
    read_events(photons(20));
    FCSmod[0].mcsta_ref_chan = c.ref_chan;
    HSTpar[kHstMcsta].enable = 0;
    ASSERT_EQ(run_inline(), 0);
    ASSERT_EQ(used_list(), (std::vector<int>{0, 1, 2, 3}));
    MIMGpar.mcs_image_on = 1;
    fifo_image_mode = 1;
    wind[0].win[3] = {2, 2};
    graph_window& g = grdata[size_t(graph_window_record(5))];
    g.open = 1;
    g.style3d = &styles[5];
    styles[5].xwin = 4;
    GRpar[5].mcs3d = c.mcs3d;
    phot_from_file = 1;
    replay_log_rec[0] = {.kind = 7, .data = {2, 0, 0}};
    (void)run_inline();  // nothing new: the image step over the lists
    EXPECT_EQ(FCSmod[0].chan[1].calc_marks, c.mark1);
    EXPECT_EQ(FCSmod[0].chan[2].calc_marks, c.mark2);
    EXPECT_EQ(replay_log_rec[0].kind, 0u) << "the image step drops the MCS-TA record";
    MIMGpar.mcs_image_on = 0;
    fifo_image_mode = 0;
    phot_from_file = 0;
    GRpar[5].mcs3d = 0;
    g = graph_window{};
  }
}

// Replay records that no calculation of the run takes are dropped: at the FCS marks before the
// channel loop, at a held channel, at the first channel without FCS, and after the loop when
// no EVT decay of their kind was calculated. Records a calculation may still take stay.
TEST_F(AnalyzePaths, ReplayRecordsNoCalculationTakesAreDropped) {
  const struct {
    const char* name;
    uint32_t kind, chans;  // the pending record: kind, channel word
    int fcs;  // 0 no FCS; 1 auto trace of channel 1; 2 cross trace 1 with 2; 3 auto, rate hold
    int photons;           // on channels 1 and 2
    int evt_mode;
    bool decay_trace;      // an EVT decay trace of channel 2
    bool dropped;
  } cases[] = {
      {"auto record of a channel with a cross trace", 3, 1, 2, 1200, 0, false, true},
      {"cross record of a channel with an auto trace", 2, 1 | 2 << 8, 1, 1200, 0, false, true},
      {"auto record of a held channel", 3, 1, 1, 400, 0, false, true},
      // the calculation takes it once the hold lifts
      {"auto record under the rate hold stays", 3, 1, 3, 1200, 0, false, false},
      {"auto record without FCS", 3, 1, 0, 1200, 0, false, true},
      {"cross record without FCS", 2, 1 | 2 << 8, 0, 1200, 0, false, true},
      {"multiscaler record when no multiscaler decay ran", 7, 2, 0, 40, 0x61, true, true},
      {"multiscaler record when a multiscaler decay ran stays", 7, 2, 0, 40, 0x21, true, false},
      {"TCSPC record when no TCSPC decay ran", 8, 2, 0, 40, 0x21, true, true},
      {"TCSPC record when a TCSPC decay ran stays", 8, 2, 0, 40, 0x61, true, false},
      {"TCSPC record without a decay trace", 8, 2, 0, 40, 0x61, false, true},
      {"a FIDA record with FIDA on stays", 4, 1, 0, 40, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_slot();
    prepare_task();
    used_fcs[0] = fcs.data();
    if (c.evt_mode != 0) read_events(photons(c.photons, {1, 2}), {"EVT normal", 8});
    else read_events(photons(c.photons, {1, 2}));
    // MCS-TA on without a trace: its block does not drop the multiscaler kind (7)
    HSTpar[kHstMcsta].enable = c.evt_mode != 0 ? 1 : 0;
    HSTpar[kHstFida].enable = c.fcs == 0 ? 1 : 0;  // the gate open, no FIDA trace
    if (c.fcs != 0) {
      HSTpar[kHstFcs].enable = 2;
      FCSmod[0].mt_clock = 500;
      FCSmod[0].time_unit = 1e-10;
      FCSmod[0].max_corr_time = c.fcs == 3 ? 1e9 : -1.0;
      show(2, 0, 1, c.fcs == 2 ? 2 : 1);
    }
    if (c.evt_mode != 0) {
      HSTpar[kHstFcs].enable = 1;
      evt_mode = c.evt_mode;
      FCSmod[0].tcspc_ref_chan = 1;
      FCSmod[0].msc_ref_chan = 1;
      if (c.decay_trace) show(0, 0, 2);
    }
    phot_from_file = 1;
    replay_log_rec[0] = {.kind = c.kind, .data = {c.chans, 0, 0}};
    (void)run_inline();
    EXPECT_EQ(replay_log_rec[0].kind, c.dropped ? 0u : c.kind);
    phot_from_file = 0;
    evt_mode = 0;
  }
}

// A run recorded with the calculation log and replayed from it gives the same correlations:
// the read-out delivers the same records, every calculator waits for its own record, and no
// record is left over. Pool runs while armed, in portions of 150 records; one autocorrelation
// trace (channel 1) and one cross-correlation trace (channel 2 with 3).
TEST_F(AnalyzePaths, ARecordedRunReplayedGivesTheSameCorrelations) {
  qd_test::TempDir dir;
  const std::string log = dir.path() + "/func0.log";
  std::mt19937 rng(5454);
  std::vector<Event> ev;
  uint64_t t = 100;
  for (int k = 0; k < 3000; ++k) {
    t += 1 + rng() % 40;
    ev.push_back({.macro = t, .micro = 5, .routing = uint16_t(1 + rng() % 3)});
  }
  const Format f{"32-bit", 4};
  const std::string bytes = f.encode(ev);
  struct Curves {
    std::vector<double> a, c;
  };
  const auto run = [&](bool replay) {
    fresh_slot();
    prepare_task();
    used_fcs[0] = fcs.data();
    fcs.assign(fcs.size(), kUnmarked);
    use(f);
    make_buffer(f, 4096);
    next_rec = 0;
    measure_in_progress = 1;
    tpx_state = 0x80;
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstFcs].time_par = 0.01f;
    HSTpar[kHstMcsta].enable = 0;
    fcs_module_state& s = FCSmod[0];
    s.mt_clock = 500;
    s.time_unit = 1e-10;
    s.ovfl_period = 4096 * 500 * 1e-10;
    s.fcs_mode = 0x8000;
    EXPECT_EQ(build_corr_tab(&s, corr_ticks(0.01f, 500 * 1e-10)), 0);
    s.max_corr_time = 0;
    show(2, 0, 1, 1);
    show(2, 1, 2, 3);
    if (replay) {
      phot_from_file = 1;
      replay_log_file[0] = OpenLargeFile(log.c_str(), 1, 0);
      EXPECT_GT(replay_log_file[0], 0);
    } else {
      log_fifo = kHistBitFcs;
      func_log_file[0] = OpenLargeFile(log.c_str(), 2, 0);
      EXPECT_GT(func_log_file[0], 0);
    }
    max_ph_read = 150 * 2 * 2;
    const size_t total = bytes.size() / 4;
    while (next_rec < total) {
      (void)read_out(f, bytes, 150);
      EXPECT_GE(run_pool(), 0);
    }
    if (!replay) {
      EXPECT_EQ(CloseLargeFile(func_log_file[0]), 0);
      func_log_file[0] = 0;
      log_fifo = 0;
    }
    Curves out;
    const int m = s.no_of_corr_times;
    for (auto [ch, v] : {std::pair{1, &out.a}, std::pair{2, &out.c}})
      if (s.chan[ch].fcs_buf != nullptr) v->assign(s.chan[ch].fcs_buf, s.chan[ch].fcs_buf + m);
    free_fcs_tables(&s);
    phot_from_file = 0;
    return out;
  };
  const Curves recorded = run(false);
  const auto logged = std::filesystem::file_size(log);
  EXPECT_GT(logged, 32u) << "the calculations were logged";
  EXPECT_EQ(logged % kLogRecordBytes, 0u);
  ASSERT_FALSE(recorded.a.empty());
  ASSERT_FALSE(recorded.c.empty());
  const Curves replayed = run(true);
  EXPECT_EQ(replayed.a, recorded.a);
  EXPECT_EQ(replayed.c, recorded.c);
  EXPECT_EQ(replay_log_rec[0].kind, 0u) << "no record left waiting";
  if (replay_log_file[0] > 0) (void)CloseLargeFile(replay_log_file[0]);
  replay_log_file[0] = 0;
}

}  // namespace
}  // namespace analyze_test

namespace analyze_test {
namespace {

// Without EVT modules the slots 4..7 are their own module records, independent of the four
// modules (so eight slots can be analysed side by side): a run of such a slot keeps within the
// per-module tables, which hold four modules. Slot 5 here, over slot 0's photon buffer, with an
// autocorrelation trace of its channel 1.
TEST_F(AnalyzePaths, ASlotBeyondTheFourModulesKeepsWithinTheModuleTables) {
  read_events(photons(600, {1}));
  fcs_module_state& s = FCSmod[5];
  s.chan = static_cast<chan_list_rec*>(std::calloc(kRchan + 4, sizeof(chan_list_rec)));
  for (int k = 0; k < kRchan + 4; ++k) s.chan[k].low_water = kLowWaterUnset;
  ASSERT_EQ(init_portions(&s), 0);
  std::vector<int32_t> used5(kRchan, -1);
  s.used_chan = used5.data();
  s.mt_clock = 500;
  s.time_unit = 1e-10;
  s.ovfl_period = 4096 * 500 * 1e-10;
  s.max_corr_time = -1.0;
  phot_buf[5] = buf.data();
  s.rec_read.store(600);
  measure_in_progress = 1;
  tpx_state = 0x80;
  HSTpar[kHstFcs].enable = 2;
  HSTpar[kHstMcsta].enable = 0;
  trace_2d& t = show(2, 0, 1, 1);
  t.module = t.cross_module = 5;
  for (const int kind : {5, -1}) {
    SCOPED_TRACE(kind);
    Cmt_mod_no[5] = kind;
    int slot = 5;
    EXPECT_EQ(AnalyzeThreadFunc(&slot), -1) << "no correlation table";
    EXPECT_EQ(AnalyzeThreadBusy[5], 0);
  }
  EXPECT_EQ(s.rec_analysed.load(), 600u);
  EXPECT_EQ(s.chan[1].photon_cnt, 600u);
  EXPECT_EQ(s.chan[1].calc_marks, 1u);
  EXPECT_EQ(FCSmod[0].chan[1].photon_cnt, 0u) << "slot 0 is not touched";
  for (int k = 0; k < kRchan + 4; ++k) {
    free_chan_buffers(&s, &s.chan[k]);
    std::free(s.chan[k].portions);
    std::free(s.chan[k].long_dist);
  }
  std::free(s.chan);
  std::free(s.portions);
  s = fcs_module_state{};
  phot_buf[5] = nullptr;
  Cmt_mod_no[5] = 0;
}

}  // namespace
}  // namespace analyze_test
