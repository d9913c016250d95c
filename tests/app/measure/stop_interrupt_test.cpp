// The Break and Stop commands on a simulated module: which requests stop or pause the module,
// the deferred stop of a short collection, and the decision over the photons left after the
// stop of a FIFO run, asked on the FIFWARN panel when they are saved.
#include "app/measure/stop_interrupt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/analysis/photon_state.h"
#include "app/datafiles/file_view_state.h"
#include "app/measure/memory_config.h"
#include "app/scanner/scanner_records.h"
#include "common/panel_utils.h"
#include "tests/app/measure/stop_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

constexpr int16_t kUntouched = -7;  // a pause mark no pause request can give

// Calls the menu callback directly with the item numbers of Break (73) and Stop (74), or 0 for a
// stop by the program, and works out from the module's state what was done to it.
TEST_F(StopTest, RequestsStopOrPauseTheModuleByModeAndCommand) {
  enum Effect { kNothing, kStopped, kPaused };
  // Break pauses below mode 9, in mode 12 and with moments_mode set, but in mode 9 it turns into a
  // stop with break 2. In scan mode a request is first kept as 3, and a further Break while 3 is
  // pending turns it into 1 and stops the module.
  const struct {
    const char* name;
    int item;
    int32_t mode;
    int16_t moments, scan;
    int32_t preview;
    int was_measured;
    int16_t status;
    int16_t pending;
    Effect want;
    int16_t want_break;
  } kCases[] = {
      {"break_below_9_pauses", 73, 0, 0, 0, 0, 0, STAT_RUN, 0, kPaused, 1},
      {"break_mode_12_pauses", 73, 12, 0, 0, 0, 0, STAT_RUN, 0, kPaused, 1},
      {"break_moments_pauses", 73, 15, 1, 0, 0, 0, STAT_RUN, 0, kPaused, 1},
      {"break_mode_9_becomes_stop", 73, 9, 0, 0, 0, 0, STAT_RUN, 0, kStopped, 2},
      {"stop_below_9", 74, 0, 0, 0, 0, 0, STAT_RUN, 0, kStopped, 2},
      {"program_stop_item_0", 0, 5, 0, 0, 0, 0, STAT_RUN, 0, kStopped, 2},
      {"break_in_scan_mode_stops", 73, 11, 0, 1, 0, 0, STAT_RUN, 0, kStopped, 3},
      {"scan_mode_10_running_waits", 74, 10, 0, 1, 0, 0, STAT_RUN, 0, kNothing, 3},
      {"scan_break_pending_breaks", 73, 11, 0, 1, 0, 0, STAT_RUN, 3, kStopped, 1},
      {"preview_waiting_for_frame", 74, 11, 0, 1, 2, 1, STAT_WAIT_FRAME, 0, kNothing, 3},
      {"preview_before_the_scan", 74, 11, 0, 1, 2, 0, STAT_WAIT_FRAME, 0, kStopped, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Comes before the row's values, because it starts the module and sets the run status, which
    // some rows then replace.
    run_module();
    meas_mode = c.mode;
    moments_mode = c.moments;
    scan_mode = c.scan;
    rsx_preview = c.preview;
    was_measure = c.was_measured;
    system_status = c.status;
    user_break = c.pending;
    collection_paused.fill(kUntouched);
    fifo_stopped = 0;
    redisplay = 0;

    IntrCallback(meas_bar, c.item, nullptr, meas_panel);

    EXPECT_EQ(user_break, c.want_break);
    const bool paused = collection_paused[0] != kUntouched;
    // The pause mark is looked at first; without one, a module that is still armed was left alone
    // and a disarmed one was stopped.
    const Effect got = paused ? kPaused : armed(0) ? kNothing : kStopped;
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(fifo_stopped, c.want == kNothing ? 0 : 1);
    // A redisplay needs both an action and the run status: the last row stops the module but was
    // waiting for a frame, so it expects 0.
    EXPECT_EQ(redisplay, c.want != kNothing && c.status == STAT_RUN ? 1 : 0);
    (void)TPX_stop_measurement(0);
  }
}

TEST_F(StopTest, ShortCollectionWithStopOnTimeIsStoppedByTheDisplayWithinASecond) {
  // The program's stop on time is on, while run_module() switches it off in the module itself. The
  // module thus cannot end by its own time, and the disarming seen at the end comes from the
  // deferred stop.
  set_sys(SP_STOPT, 1);
  col_time = 0.5f;
  meas_mode = 0;
  run_module();
  IntrCallback(meas_bar, 74, nullptr, meas_panel);
  // The request is recorded in user_break and stop_pending, but the module keeps collecting;
  // fifo_stopped stays 0 until something is really stopped.
  EXPECT_TRUE(armed(0));  // no module stopped at once
  EXPECT_EQ(stop_pending, 1);
  EXPECT_EQ(fifo_stopped, 0);
  EXPECT_EQ(user_break, 2);
  // The waiting time counts from this call. The next one, 0.5 s later, still leaves the module
  // armed, and the one at 1.0 s stops it and clears stop_pending.
  display_all_traces();  // the display routine sees the deferred stop from now on
  EXPECT_TRUE(armed(0));
  clock_.advance(0.5);
  display_all_traces();
  EXPECT_TRUE(armed(0));
  EXPECT_EQ(stop_pending, 1);
  clock_.advance(0.5);
  display_all_traces();
  EXPECT_FALSE(armed(0));
  EXPECT_EQ(stop_pending, 0);

  // Out of the run status the module is stopped at once; a second request is not deferred.
  run_module();
  system_status = STAT_WAIT_TRIG;
  IntrCallback(meas_bar, 74, nullptr, meas_panel);
  EXPECT_FALSE(armed(0));
  EXPECT_EQ(fifo_stopped, 1);
}

TEST_F(StopTest, StopDuringAFileViewShowEndsItAndTouchesNoModule) {
  run_module();
  fileview_in_progress = 1;
  IntrCallback(meas_bar, 74, nullptr, meas_panel);
  EXPECT_TRUE(armed(0));
  // The request is used up by the show, so no break is left behind for the measurement that goes
  // on.
  EXPECT_EQ(user_break, 0);
  // The fixture's step hook clears this flag when it is asked for step 0, and writes the log entry
  // compared below.
  EXPECT_EQ(fileview_in_progress, 0);
  EXPECT_EQ(display_calls.log, std::vector<std::string>{"set_fileview_status(0)"});
}

TEST_F(StopTest, SimulatedFifoRunDiscardsTheRestWithoutAQuestion) {
  run_module();
  // The modes are set by hand because saved_fifo_run() would also set hardware to 1, and then the
  // operator would be asked.
  fifo_mode = 1;
  fifo_autosave = 1;
  IntrCallback(meas_bar, 74, nullptr, meas_panel);
  EXPECT_EQ(fifo_stopped, 1);
  // Action 3 discards the remaining photons, even though autosave is on.
  EXPECT_EQ(fifo_stop_action, 3);
  EXPECT_EQ(ui::top_popup(), 0);
  // The popup check above covers the present moment; this one shows that no question was opened
  // and closed in between.
  EXPECT_TRUE(responder_.shown().empty());
}

TEST_F(StopTest, FifoRestWithoutAutosaveIsDecidedWithoutAQuestion) {
  // Action 1 keeps the rest and 3 discards it. In imaging a nonzero evt_module keeps it; otherwise
  // it is discarded, and the run is aborted as well when tpx_state has 0x2000 set. Outside imaging
  // the run is aborted with state 0 too.
  const struct {
    const char* name;
    int16_t image, evt;
    int16_t state;
    int want_action, want_abort;
  } kCases[] = {
      {"evt_imaging_keeps", 1, 121, 0, 1, 0},
      {"tpx_imaging_discards", 1, 0, 0, 3, 0},
      {"imaging_waiting_for_scan_aborts", 1, 0, 0x2000, 3, 1},
      {"histograms_discard_and_abort", 0, 0, 0, 3, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    saved_fifo_run();
    // saved_fifo_run() has just switched autosave on; turning it off again is what takes the
    // question away.
    fifo_autosave = 0;
    fifo_image_mode = c.image;
    evt_module = c.evt;
    tpx_state = c.state;
    // These results are globals that the previous row has written, so they are cleared to make
    // each row prove its own outcome.
    fifo_stopped = 0;
    fifo_stop_action = 0;
    user_abort = 0;
    IntrCallback(meas_bar, 74, nullptr, meas_panel);
    // Stays at 1 when nothing is asked; the tests that open the question expect -1 here.
    EXPECT_EQ(fifo_stopped, 1);
    EXPECT_EQ(fifo_stop_action, c.want_action);
    EXPECT_EQ(user_abort, c.want_abort);
    EXPECT_EQ(ui::top_popup(), 0);
  }
  evt_module = 0;
}

TEST_F(StopTest, FifwarnAnswersDecideTheRest) {
  // Action 2 saves and analyses, 1 saves only, 3 discards. A box of -1 leaves the analysis box as
  // the panel shows it, and 0 switches it off, which also clears calculate_hst. With nothing to
  // analyse the panel shrinks from 125 to 80.
  const struct {
    const char* name;
    int calc;
    int button, box;
    int want_action, want_calc, want_abort, want_height;
  } kCases[] = {
      {"save_and_analyse", 2, FIFWARN_SAVE, -1, 2, 2, 0, 125},
      {"save_box_off", 2, FIFWARN_SAVE, 0, 1, 0, 0, 125},
      {"save_nothing_to_analyse", 0, FIFWARN_SAVE, -1, 1, 0, 0, 80},
      {"discard", 2, FIFWARN_DISCARD, -1, 3, 2, 1, 125},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    saved_fifo_run();
    calculate_hst = c.calc;
    fifo_stopped = 0;
    fifo_stop_action = 0;
    user_abort = 0;
    // Must be queued before the stop, because the callback returns only once the question has been
    // answered.
    answer(c.button, c.box);
    IntrCallback(meas_bar, 74, nullptr, meas_panel);
    EXPECT_EQ(fifo_stopped, -1);
    EXPECT_EQ(fifo_stop_action, c.want_action);
    EXPECT_EQ(calculate_hst, c.want_calc);
    EXPECT_EQ(user_abort, c.want_abort);
    EXPECT_EQ(prog_hndl, 0);  // the library's FIFOs hold nothing: no rest to analyse
    EXPECT_EQ(ui::top_popup(), 0);
    // The queued click was really used, so the result comes from the answer and not from a path
    // that asked nothing.
    EXPECT_EQ(responder_.pending_answers(), 0u);
    // The first question as it was shown.
    const std::vector<int> children = ui::child_panels(meas_panel);
    // The panel remains a child of the main panel after its answer, so its attributes can still be
    // read. The count is 1 in every row, so repeated stops do not pile up copies.
    ASSERT_EQ(children.size(), 1u);
    const int p = children.front();
    EXPECT_EQ(label(p, FIFWARN_SAVE), "Save");
    EXPECT_EQ(label(p, FIFWARN_DISCARD), "Discard");
    EXPECT_EQ(attr(p, FIFWARN_FIRST_MSG, ui::kAttrVisible), 1);
    EXPECT_EQ(attr(p, FIFWARN_AGAIN_MSG, ui::kAttrVisible), 0);
    // Box and note follow the calculate_hst value from before the answer, since the answer itself
    // may have cleared it.
    EXPECT_EQ(attr(p, FIFWARN_ANALYSE, ui::kAttrVisible), c.calc != 0 ? 1 : 0);
    EXPECT_EQ(attr(p, FIFWARN_ANALYSE_NOTE, ui::kAttrVisible), c.calc != 0 ? 1 : 0);
    int height = 0;
    (void)ui::get_panel_attr(p, ui::kAttrHeight, &height);
    EXPECT_EQ(height, c.want_height);
  }
}

TEST_F(StopTest, SecondStopDuringTheReadOutAsksTheSecondQuestion) {
  for (const int button : {FIFWARN_DISCARD, FIFWARN_SAVE}) {
    SCOPED_TRACE(button);
    // Makes the next stop count as a first one again; otherwise the round for the second button
    // would start with the second question.
    stop_interrupt_reset();
    user_abort = 0;
    saved_fifo_run();
    calculate_hst = 2;
    fifo_stopped = 0;
    fifo_stop_action = 0;
    answer(FIFWARN_SAVE);
    IntrCallback(meas_bar, 74, nullptr, meas_panel);
    // The first answer must leave the run reading out with analysis, since that is the state in
    // which another stop asks again.
    ASSERT_EQ(fifo_stop_action, 2);
    const std::vector<int> children = ui::child_panels(meas_panel);
    ASSERT_FALSE(children.empty());
    const int p = children.back();

    // Queued ahead of the click, so these checks look at the second question while it is still
    // open.
    responder_.act([p] {
      EXPECT_EQ(ui::top_popup(), p);
      // The buttons change their meaning with the question: the one that saved now declines, and
      // the one that discarded now confirms.
      EXPECT_EQ(label(p, FIFWARN_SAVE), "No");
      EXPECT_EQ(label(p, FIFWARN_DISCARD), "Yes");
      EXPECT_EQ(attr(p, FIFWARN_AGAIN_MSG, ui::kAttrVisible), 1);
      EXPECT_EQ(attr(p, FIFWARN_FIRST_MSG, ui::kAttrVisible), 0);
      EXPECT_EQ(attr(p, FIFWARN_ANALYSE_NOTE, ui::kAttrVisible), 0);
      int height = 0;
      (void)ui::get_panel_attr(p, ui::kAttrHeight, &height);
      EXPECT_EQ(height, 108);
    });
    // With the labels exchanged, FIFWARN_DISCARD answers "Yes" and FIFWARN_SAVE answers "No".
    answer(button);
    IntrCallback(meas_bar, 74, nullptr, meas_panel);
    EXPECT_EQ(fifo_stopped, -1);
    // "Yes" discards the rest; "No" goes on reading (and analysing, the box being on).
    EXPECT_EQ(fifo_stop_action, button == FIFWARN_DISCARD ? 3 : 2);
    EXPECT_EQ(ui::top_popup(), 0);
  }
}

TEST_F(StopTest, TheQuestionKeepsTheTimerTickingAndEndsOnTheAnswer) {
  // A timer on the main panel, as the main timer is; the operator answers after three ticks.
  static int ticks;
  // The timer callback is a plain function without captures, so it reaches the responder and the
  // tick count through statics.
  static ui::ScriptedResponder* operator_;
  ticks = 0;
  operator_ = &responder_;
  const int timer = ui::new_ctrl(meas_panel, ui::ControlType::kTimer, "", 0, 0);
  ASSERT_GT(timer, 0);
  // Ten ticks a second; the third one queues the answer.
  ASSERT_EQ(ui::set_ctrl_attr(meas_panel, timer, ui::kAttrInterval, 0.1), 0);
  ASSERT_EQ(ui::install_ctrl_callback(
                meas_panel, timer,
                [](int, int, int event, void*, int, int) {
                  // Nothing else answers the question, so the stop can return only if timer events
                  // are handled while it is open.
                  if (event == ui::kEventTimerTick && ++ticks == 3)
                    operator_->act([] { (void)ui::operate_commit(ui::top_popup(), FIFWARN_SAVE); });
                  return 0;
                },
                nullptr),
            0);
  saved_fifo_run();
  IntrCallback(meas_bar, 74, nullptr, meas_panel);
  // Exactly three: the question closes on the answer before a fourth tick comes.
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(fifo_stop_action, 1);
  EXPECT_EQ(ui::top_popup(), 0);
}

TEST_F(StopTest, TheAnalysisBoxDoesNotAnswerTheQuestion) {
  saved_fifo_run();
  calculate_hst = 2;
  // Changes the box without clicking a button; the next scripted step finds the question still
  // open and no action chosen.
  responder_.act([] { (void)ui::operate_value(ui::top_popup(), FIFWARN_ANALYSE, 0); });
  responder_.act([] {
    EXPECT_GT(ui::top_popup(), 0);  // still asking
    EXPECT_EQ(fifo_stop_action, 0);
    (void)ui::operate_commit(ui::top_popup(), FIFWARN_SAVE);
  });
  IntrCallback(meas_bar, 74, nullptr, meas_panel);
  EXPECT_EQ(fifo_stop_action, 1);
  // Switching the box off takes effect with the Save click: the photons are saved and the analysis
  // is dropped.
  EXPECT_EQ(calculate_hst, 0);
}

TEST_F(StopTest, UnloadableQuestionIsReportedAndLeavesTheRestUndecided) {
  // Replaces the panel directory set by the fixture, so loading the question fails when the stop
  // needs it.
  ui::set_panel_dir(dir_.path());  // no panel files there
  saved_fifo_run();
  ReportRecorder rec;
  IntrCallback(meas_bar, 74, nullptr, meas_panel);
  ASSERT_EQ(rec.ids(), std::vector<std::string>{"LOAD_PANEL"});
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"FIFWARN"});
  // The stop itself went through as in the answered cases; only the action stays 0, because nobody
  // could choose one.
  EXPECT_EQ(fifo_stopped, -1);
  EXPECT_EQ(fifo_stop_action, 0);
  EXPECT_EQ(ui::top_popup(), 0);
}

// "Save" with the box on counts the photons still in the FIFO of a running simulated module.
class RestCountTest : public StopTest {
 protected:
  // Replaces the module that the base fixture opened by another type, starts it in FIFO operation
  // and lets it collect, so that photons are waiting when a test answers the question.
  void start_case() override {
    StopTest::start_case();
    // A type with the newer ADC: the count first brings the FIFO fill up to date.
    tpx::close();
    simulate(184, true);
    ASSERT_EQ(new_adc_module, 1);
    ASSERT_EQ(TPX_set_parameter(0, MODE, 1.0f), 0);
    ASSERT_EQ(TPX_set_parameter(0, STOP_ON_TIME, 0.0f), 0);
    ASSERT_EQ(TPX_start_measurement(0), 0);
    // Time has to pass before the state is polled, since the poll is what fills the simulated
    // FIFO.
    clock_.advance(1.5);
    int16_t state = 0;
    ASSERT_EQ(TPX_test_state(0, &state), 0);  // the simulated FIFO fills as it is polled
    saved_fifo_run();
    // These values turn the usage into photons: a FIFO of 1048576 words at usage 0.5 holds 524288
    // words, which is 262144 photons of two words.
    words_per_frame = 2;
    max_bank = 1;
    bank_length = 1 << 20;
    calculate_hst = 2;
    fifo_stop_action = 0;
    register_stop_interrupt_callbacks();
    panel_ = qd::LoadPanel55(meas_panel, "tpx_meas.uir", FIFWARN);
    ASSERT_GT(panel_, 0);
    // The tests call the panel callback directly instead of going through a stop, so the box is
    // switched on here by hand.
    ASSERT_EQ(ui::set_ctrl_val(panel_, FIFWARN_ANALYSE, 1), 0);
  }
  void TearDown() override {
    (void)TPX_stop_measurement(0);
    StopTest::TearDown();
  }
  // The photons the FIFO usage of module 0 gives now.
  uint32_t fifo_photons() const {
    float usage = 0.0f;
    EXPECT_EQ(TPX_get_fifo_usage(0, &usage), 0);
    // The word count is cut to a whole number before it is divided by the words per photon, so a
    // started photon is not counted.
    return static_cast<uint32_t>(static_cast<double>(usage) * max_bank * bank_length) / words_per_frame;
  }
  static std::string title(int panel) {
    std::string s;
    (void)ui::get_panel_attr(panel, ui::kAttrTitle, &s);
    return s;
  }
  int panel_ = 0;
};

TEST_F(RestCountTest, SaveWithAnalysisCountsTheRestRaisesThePortionAndShowsProgress) {
  // A portion this small has to be raised, and the 99 shows whether the count of photons read from
  // the rest is restarted.
  max_ph_read = 2;
  read_from_rest = 99;
  EXPECT_EQ(FWARNCtrlCallback(panel_, FIFWARN_SAVE, ui::kEventCommit, nullptr, 0, 0), 0);
  // Read after the callback, because the callback first brings the FIFO fill up to date and an
  // earlier reading could be lower.
  const uint32_t want = fifo_photons();
  // Above 20 a tenth is at least 2, so the portion checked below cannot come out as 0.
  ASSERT_GT(want, 20u);
  EXPECT_EQ(fifo_stop_action, 2);
  EXPECT_EQ(rest_in_fifo, want);
  // A tenth of the rest, rounded down to an even number: 1234 photons would give 123 and then 122.
  EXPECT_EQ(max_ph_read, want / 10 / 2 * 2);
  EXPECT_EQ(read_from_rest, 0u);
  ASSERT_GT(prog_hndl, 0);
  EXPECT_EQ(title(prog_hndl), "Calculating histogram(s) for remaining photons");
}

TEST_F(RestCountTest, ImagingRestCountsThePhotonsNotYetAnalysed) {
  fifo_image_mode = 1;
  FCSmod[0].rec_read.store(100);
  FCSmod[0].rec_analysed.store(40);
  max_ph_read = 1u << 30;  // large enough: left alone
  (void)FWARNCtrlCallback(panel_, FIFWARN_SAVE, ui::kEventCommit, nullptr, 0, 0);
  // 100 records read less 40 analysed leave 60, which are added to the photons still in the FIFO.
  EXPECT_EQ(rest_in_fifo, fifo_photons() + 60);
  EXPECT_EQ(max_ph_read, 1u << 30);
  ASSERT_GT(prog_hndl, 0);
  EXPECT_EQ(title(prog_hndl), "Preparing image from remaining photons");
  // The record counters are global and are put back for the tests that follow.
  FCSmod[0].rec_read.store(0);
  FCSmod[0].rec_analysed.store(0);
}

TEST_F(RestCountTest, OnlyCommitsOfTheFirstQuestionWithTheBoxOnCount) {
  // Not a commit: nothing happens.
  EXPECT_EQ(FWARNCtrlCallback(panel_, FIFWARN_SAVE, ui::kEventValueChanged, nullptr, 0, 0), 0);
  EXPECT_EQ(fifo_stop_action, 0);
  // The second question's "No" keeps reading but counts nothing again.
  fifo_stop_action = 1;
  (void)FWARNCtrlCallback(panel_, FIFWARN_SAVE, ui::kEventCommit, nullptr, 0, 0);
  // An action that is already set marks this as the second question. The box still selects action
  // 2, but the rest stays uncounted and no progress panel opens.
  EXPECT_EQ(fifo_stop_action, 2);
  EXPECT_EQ(rest_in_fifo, 0u);
  EXPECT_EQ(prog_hndl, 0);
}

}  // namespace
}  // namespace tpxm_test
