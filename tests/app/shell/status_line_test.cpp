// The status line of the main window and the module LEDs.
#include "app/shell/status_line.h"
#include "app/measure/start_sequence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/clock/clock.h"
#include "tests/app/shell/status_line_fixture.h"
#include "tpxlib/tpx_capi.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

using StatusLine = StatusLineTest;

// Each case sets up the globals for one idle situation, calls display_tpx_status() with no run in
// progress, and checks both the text and the kind left in status_type. The order of the tests
// inside the function shows through the cases: a user break with FIFO data gives kind 2, although
// hardware and fifo_mode alone would give kind 4.
TEST_F(StatusLine, IdleTextsByWhatIsShown) {
  const struct {
    const char* name;
    std::function<void()> setup;
    const char* text;
    // The value expected in status_type after the call. Different texts can share a kind: a plain
    // memory display, one with an overflow factor and one with flow gaps are all 4, while a user
    // break gives 2 whatever details follow it.
    int kind;
  } kCases[] = {
      {"nothing", [] {}, "   Nothing to display", 6},
      {"simulated", [] { measure_data_available = 1; }, "   Displaying simulated data", 5},
      {"device_memory", [] { measure_data_available = 1; hardware = 1; },
       "   Displaying data from device memory", 4},
      {"overflow_factor",
       [] { measure_data_available = 1; hardware = 1; overflow_count = 1.5f; },
       "   Data from device memory - Overflow correction factor = 1.50", 4},
      {"flow_gaps",
       [] {
         // hardware is set here, so the kind is 4; the gap is stored in milliseconds and printed
         // with three decimals, 2.5f as "2.500".
         measure_data_available = 1; hardware = 1; flow_mode = 1;
         no_of_gaps[0] = 3; max_gap[0] = 2.5f;
       },
       "   3 gaps occured,  max gap = 2.500 msec", 4},
      {"fifo_no_photons", [] { measure_data3D_available = 1; hardware = 1; fifo_mode = 1; },
       " No events collected", 4},
      {"fifo_user_break",
       [] { measure_data_available = 1; hardware = 1; fifo_mode = 1; user_break = 1; },
       "   User break  -  No events collected", 2},
      {"fifo_simulated_totals",
       [] {
         // Four bytes make one event, so 4 * 1048576 stored bytes are 1048576 events, and the same
         // bytes divided by 1048576 give 4.000 MB. hardware stays 0, which makes this kind 5 and
         // not 4.
         fifo_mode = 1; fifo_autosave = 1; bytes_per_frame = 4;
         stored_bytes[0] = 4 * 1048576; phot_file_no[0] = 2;
       },
       " Total 1048576 events stored (4.000 MB) in 2 file(s)", 5},
      {"user_break_overflow_factor",
       [] { measure_data_available = 1; user_break = 2; overflow_count = 2.0f; },
       "   User break  - Overflow correction factor = 2.00", 2},
      {"flow_break_bank",
       [] {
         // cycles counts from zero and the text from one: cycles = 1 is shown as bank 2 of 4.
         measure_data_available = 1; user_break = 1; flow_mode = 1;
         no_of_cycles = 4; cycles = 1;
       },
       "   User break after bank 2 of 4", 2},
      {"flow2_break_bank_accu",
       [] {
         // With flow_mode 2 the same cycles = 1 is reported as bank 3, one more than with
         // flow_mode 1, while accu_cycles is printed as stored: 2 of 5.
         measure_data_available = 1; user_break = 1; flow_mode = 2; no_of_cycles = 4;
         cycles = 1; accu_cycles = 2; flow_accu_cycles = 5;
       },
       "   User break after bank 3 of 4, accu_cycle 2 of 5", 2},
      {"flow_break_bank_gaps",
       [] {
         // After a break the gaps are worded differently from the plain idle line: " - 2 gaps, max
         // - 1.250 msec" is added behind the bank number.
         measure_data_available = 1; user_break = 1; flow_mode = 1; no_of_cycles = 4;
         cycles = 1; no_of_gaps[0] = 2; max_gap[0] = 1.25f;
       },
       "   User break after bank 2 of 4 - 2 gaps, max - 1.250 msec", 2},
      {"paged_cycles",
       [] {
         // With incr_page_address set and no flow mode the text speaks of cycles instead of banks,
         // again counted from one: cycles = 2 becomes cycle 3 of 5.
         measure_data_available = 1; user_break = 1; incr_page_address = 1;
         no_of_steps = 1; no_of_cycles = 5; cycles = 2;
       },
       "   User break , cycle 3 of 5", 2},
      {"file",
       [] { measure_data_available = 1; data_from_file = 1; data_name = "/d/run.wfx"; },
       "   Displaying data from file /d/run.wfx", 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The resets must come before setup. Neighbouring cases share a kind, such as device_memory
    // and overflow_factor with 4, and an idle line whose kind is unchanged is not written again,
    // so leftover state would keep the previous case's text.
    reset_line_state();
    reset_measure_state();
    data_file_state_reset();
    c.setup();
    display_tpx_status();
    EXPECT_EQ(line(), c.text);
    EXPECT_EQ(status_type, c.kind);
  }
}

TEST_F(StatusLine, StopOnOverflowNamesTheModulesAndTheFirstTime) {
  modules(164, {0, 1, 2});
  measure_data_available = 1;
  stop_on_overflow = 1;
  // Bit 0x0001 of a module's state marks its overflow. It is set in slots 0 and 2, and slots are
  // named from one, hence M1 and M3; slot 1 is active but not named.
  mod_state = {0x0001, 0, 0x0001, 0};
  ovfl_time = 0.25f;
  display_tpx_status();
  EXPECT_EQ(line(), "   Stop on overflow on M1, M3 first after 0.2500 sec");
  EXPECT_EQ(status_type, 3);
}

// The idle text is tied to status_type: a call that finds the same kind leaves the control alone.
// A change that alters the text within one kind therefore needs status_type to be reset to become
// visible.
TEST_F(StatusLine, IdleLineIsWrittenOnlyWhenItsKindChanges) {
  measure_data_available = 1;
  display_tpx_status();
  display_tpx_status();
  EXPECT_EQ(line_writes_, 1);
  hardware = 1;  // another kind
  display_tpx_status();
  EXPECT_EQ(line_writes_, 2);
  status_type = 0;  // a caller forces the rewrite
  display_tpx_status();
  EXPECT_EQ(line_writes_, 3);
  // An idle call also clears the two refresh counters of a run, even when the kind is unchanged,
  // so values from an earlier run do not carry over into the next.
  r_count = 5;
  c_count = 7;
  display_tpx_status();
  EXPECT_EQ(r_count, 0);
  EXPECT_EQ(c_count, 0);
}

TEST_F(StatusLine, PendingCalculationChangeKeepsRewritingTheIdleLine) {
  measure_data_available = 1;
  hardware = 1;
  fifo_mode = 1;
  bytes_per_frame = 4;
  // 400 bytes at 4 bytes per record are 100 events; as megabytes that is about 0.0004, which three
  // decimals show as 0.000.
  stored_bytes[0] = 400;
  fifo_overflow_occured[0] = 2;
  // While calc_hst and calculate_hst differ, the unchanged kind no longer holds the line back:
  // both calls below write, even though the text is the same.
  calc_hst = 1;  // the calculation requested differs from the one that ran
  display_tpx_status();
  display_tpx_status();
  EXPECT_EQ(line_writes_, 2);
  EXPECT_EQ(line(), " Total 100 events collected (0.000 MB), 2 overflow(s) occured");
  calculate_hst = 1;  // settled: the line stays
  display_tpx_status();
  EXPECT_EQ(line_writes_, 2);
}

// Three calls make two writes in all. Once status_type has gone from 7 to 1, further calls leave
// the line alone, so code that compares status_type must accept both values for data from a file.
TEST_F(StatusLine, FileNameIsWrittenOnceThenKeptAsKindOne) {
  measure_data_available = 1;
  data_from_file = 1;
  data_name = "/d/a.wfx";
  display_tpx_status();
  EXPECT_EQ(status_type, 7);
  display_tpx_status();  // the name is in the line: kind 1
  EXPECT_EQ(status_type, 1);
  display_tpx_status();
  EXPECT_EQ(line_writes_, 2);
  EXPECT_EQ(line(), "   Displaying data from file /d/a.wfx");
}

// A FIFO run of 32-bit photon records in progress.
void fifo_run() {
  // One record is 4 bytes in stored_bytes but 2 units in phot_buf_cnt, so the two counters need
  // different divisors. Call this after reset_measure_state() and before a case's setup, which may
  // override the sizes.
  fifo_mode = 1;
  bytes_per_frame = 4;
  words_per_frame = 2;
  no_of_cycles = 1;
}

// The events shown are stored_bytes / bytes_per_frame plus phot_buf_cnt / words_per_frame. In
// "not_saved" that is 400 / 4 + 20 / 2 = 110. For evt_module 121 the second stream at index 4 is
// added: (40 + 80) / 4 + 4 / 2 = 32.
TEST_F(StatusLine, FifoCollectingCountsEventsOfTheModuleShown) {
  const struct {
    const char* name;
    // Two cases guard the arithmetic. 5 << 34 bytes divided by 4 is 21474836480 events, which
    // needs more than 32 bits up to the printed text. A record size of 0 must give 0 events and
    // not a division by zero.
    std::function<void()> setup;
    const char* text;
  } kCases[] = {
      {"stored",
       [] { fifo_autosave = 1; stored_bytes[0] = 3145728; },
       "   Collecting data - 786432 events collected , 3.000 MB stored"},
      {"read_after_stop",
       [] { fifo_autosave = 1; stored_bytes[0] = 3145728; fifo_stopped = 1; },
       "   Saving results - 786432 events read , 3.000 MB stored"},
      {"buffer_only", [] { phot_buf_cnt[0] = 20; }, "   Collecting data - 10 events collected "},
      {"not_saved", [] { stored_bytes[0] = 400; phot_buf_cnt[0] = 20; },
       "   Collecting data - 110 events collected "},
      {"evt_second_stream",
       [] { evt_module = 121; stored_bytes[0] = 40; stored_bytes[4] = 80; phot_buf_cnt[4] = 4; },
       "   Collecting data - 32 events collected "},
      {"above_2_pow_32",
       [] { stored_bytes[0] = uint64_t{5} << 34; },
       "   Collecting data - 21474836480 events collected "},
      {"record_size_0", [] { bytes_per_frame = 0; words_per_frame = 0; stored_bytes[0] = 400; },
       "   Collecting data - 0 events collected "},
      {"saving_marker", [] { r_count = 0xFFFE; }, "   Saving results - 0 events collected "},
      {"analyzing", [] { AnalyzeNotFinished = 1; tpx_state = 0; }, "   Analyzing data - 0 events collected "},
      {"scan_end_wait", [] { fifo_image_mode = 1; tpx_state = 0x2080; },
       "   Waiting for scan signals to stop - 0 events collected "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    reset_line_state();
    reset_measure_state();
    fifo_run();
    // The armed state is set before setup, because "analyzing" and "scan_end_wait" replace it with
    // 0 and 0x2080 to reach their texts.
    tpx_state = 0x0080;
    running(STAT_RUN);
    c.setup();
    display_tpx_status();
    EXPECT_EQ(line(), c.text);
    // During a run the kind stays 0, a value none of the idle texts uses, so the first idle call
    // after the run writes its line.
    EXPECT_EQ(status_type, 0);
  }
}

TEST_F(StatusLine, FifoImageModuleWaitingForScanStartAndReadyModule) {
  modules(164, {0, 1});
  fifo_run();
  fifo_image_mode = 1;
  fifo_autosave = 1;
  running(STAT_RUN);
  // Both modules are armed (0x0080) but lack 0x0040, the bit that shows the scan has started; that
  // selects the waiting text and the yellow LEDs.
  mod_state = {0x0080, 0x0080, 0, 0};
  tpx_state = 0x0080;
  display_tpx_status();
  EXPECT_EQ(line(), "   M1 - Waiting for Scan signals to start  - 0 events collected ");
  // before the scan starts the armed modules are yellow
  EXPECT_EQ(led_color[0], kLedYellow);
  EXPECT_EQ(led_color[1], kLedYellow);
  (void)plat::ui::set_ctrl_val(meas_panel, mled_ctrl[0], 1);
  // The module's own flag names it in the text and switches its LED off; fifo_limit_reached is set
  // along with it, and both are cleared together below.
  limit_reached[0] = 1;
  fifo_limit_reached = 1;
  display_tpx_status();
  EXPECT_EQ(line(), "   M1 ready - 0 events collected ");
  EXPECT_EQ(ctrl_val(meas_panel, mled_ctrl[0]), 0);  // switched off at the limit
  limit_reached[0] = 0;
  fifo_limit_reached = 0;
  (void)plat::ui::set_ctrl_val(meas_panel, mled_ctrl[1], 0);
  display_tpx_status();
  EXPECT_EQ(ctrl_val(meas_panel, mled_ctrl[0]), 1);  // on again for every active module
  EXPECT_EQ(ctrl_val(meas_panel, mled_ctrl[1]), 1);
}

// Passing 1 as the first argument leaves the totals out, so the expected text is the overflow note
// alone. With two active modules the note names the module; the number in brackets appears when a
// histogram block is enabled.
TEST_F(StatusLine, OverflowNoteNamesModulesAndCountsWhenAHistogramIsCalculated) {
  modules(164, {0, 1});
  fifo_mode = 1;
  fifo_overflow_occured[1] = 5;
  char scratch[kStatusScratchSize];
  for (const bool fida : {true, false}) {
    SCOPED_TRACE(fida);
    HSTpar[1].enable = fida ? 1 : 0;
    // The function appends to status_text, so the buffer has to be emptied before each call or the
    // previous note would stay in front.
    status_text[0] = '\0';
    append_event_totals(1, scratch);
    EXPECT_STREQ(status_text, fida ? ", overflow(s) occured on M2 (5)" : ", overflow(s) occured on M2");
  }
  // the FCS block counts only with its flag bit value 2
  HSTpar[1].enable = 0;
  HSTpar[0].enable = 1;
  status_text[0] = '\0';
  append_event_totals(1, scratch);
  EXPECT_STREQ(status_text, ", overflow(s) occured on M2");
  HSTpar[0].enable = 2;
  status_text[0] = '\0';
  append_event_totals(1, scratch);
  EXPECT_STREQ(status_text, ", overflow(s) occured on M2 (5)");
}

// With one module the note has no module name. The count is left out until a calculation is
// requested, and status_type keeps its 4 in that first call.
TEST_F(StatusLine, SingleModuleOverflowNoteAndRewriteMark) {
  fifo_mode = 1;
  fifo_overflow_occured[0] = 3;
  char scratch[kStatusScratchSize];
  status_type = 4;
  append_event_totals(1, scratch);
  EXPECT_STREQ(status_text, ", overflow occured");
  EXPECT_EQ(status_type, 4);
  status_text[0] = '\0';
  calc_hst = 1;  // differs from calculate_hst: the next idle call rewrites the line
  append_event_totals(1, scratch);
  EXPECT_STREQ(status_text, ", 3 overflow(s) occured");
  EXPECT_EQ(status_type, 1);
}

TEST_F(StatusLine, TotalsOfTwoModulesAndEvtStreams) {
  char scratch[kStatusScratchSize];
  modules(164, {0, 1});
  bytes_per_frame = 4;
  // 1048576 / 4 = 262144 events and exactly 1.000 MB. The figure is that of one module, which the
  // text marks with "(per module)" as two are active.
  stored_bytes[0] = 1048576;
  status_text[0] = '\0';
  append_event_totals(0, scratch);
  EXPECT_STREQ(status_text, " Total 262144 events collected (1.000 MB) (per module)");
  // EVT with photon files: the raw bytes count as one file
  evt_module = 121;
  fifo_autosave = 1;
  // This count replaces stored_bytes[0], which still holds 1048576: 2097152 / 4 = 524288 events
  // and 2.000 MB.
  stored_evt_bytes[0] = 2097152;
  status_text[0] = '\0';
  append_event_totals(0, scratch);
  EXPECT_STREQ(status_text, " Total 524288 events stored (2.000 MB) in 1 file(s) (per module)");
}

// A run that its photon files' size limit cut short says so after its totals.
TEST_F(StatusLine, TotalsOfARunCutByTheSizeLimitSaySo) {
  char scratch[kStatusScratchSize];
  fifo_mode = 1;
  fifo_autosave = 1;
  bytes_per_frame = 4;
  // 32764 / 4 = 8191 events, and 32764 / 1048576 = 0.03125, shown as 0.031 MB.
  stored_bytes[0] = 32764;
  phot_file_no[0] = 1;
  // This flag alone does not add the remark; the loop shows that fifo_limit_reached must be set as
  // well.
  disk_space_limited = 1;
  for (const int cut : {0, 1}) {
    SCOPED_TRACE(cut);
    fifo_limit_reached = cut;
    status_text[0] = '\0';
    append_event_totals(0, scratch);
    EXPECT_STREQ(status_text, cut != 0 ? " Total 8191 events stored (0.031 MB) in 1 file(s) - stopped at "
                                          "the size limit of the photon files"
                                        : " Total 8191 events stored (0.031 MB) in 1 file(s)");
  }
}

TEST_F(StatusLine, CalculationErrorIndicatorFollowsTheFlag) {
  char scratch[kStatusScratchSize];
  // The order 1, 0 matters: the second pass proves that an indicator already shown is hidden
  // again.
  for (const int err : {1, 0}) {
    was_calc_err = err;
    append_event_totals(1, scratch);
    EXPECT_EQ(ctrl_attr(meas_panel, MAIN_CALC_ERR, plat::ui::kAttrVisible), err);
  }
}

TEST_F(StatusLine, HistogramCollectionWritesOncePerWholeSecond) {
  no_of_cycles = 1;
  // With SP_STOPT at 0 there is no end time to measure against, so the line shows the seconds from
  // the start; with 1 it shows per cent.
  set_sp(SP_STOPT, 0);
  running(STAT_RUN);
  // c_count holds the last whole second shown. 0.1, 0.5 and 0.9 all cut to 0 and write nothing,
  // 1.0 writes, 1.7 is still second 1, and 2.2 writes again.
  for (const float t : {0.1f, 0.5f, 0.9f, 1.0f, 1.7f, 2.2f}) {
    stime = t;
    display_tpx_status();
  }
  EXPECT_EQ(line_writes_, 2);  // seconds 1 and 2 (second 0 is the marker's start value)
  EXPECT_EQ(c_count, 2);
  c_count = 0xFFFF;  // forced refresh
  display_tpx_status();
  EXPECT_EQ(line_writes_, 3);
  EXPECT_EQ(line(), "   Collecting data, time from start -  2sec");
  // the LED goes green once, then stays
  EXPECT_EQ(led_colour_writes_, 1);
  EXPECT_EQ(ctrl_attr(meas_panel, mled_ctrl[0], plat::ui::kAttrOnColor), kLedGreen);
}

// The second keeps its low 16 bits: 65537 becomes 1 and 131072 becomes 0. At 0 the time is dropped
// from the text, and negative and infinite times must end up there too.
TEST_F(StatusLine, PhaseSecondIsCutToSixteenBits) {
  no_of_cycles = 1;
  set_sp(SP_STOPT, 0);
  running(STAT_RUN);
  const struct {
    float t;
    const char* text;
  } kCases[] = {
      {65535.5f, "   Collecting data, time from start -  65535sec"},
      {65537.0f, "   Collecting data, time from start -  1sec"},
      {131072.0f, "   Collecting data"},
      {-3.0f, "   Collecting data"},
      {std::numeric_limits<float>::infinity(), "   Collecting data"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.t);
    c_count = -1;  // no second: the line is rewritten (0xFFFF is second 65535 as well)
    stime = c.t;
    display_tpx_status();
    EXPECT_EQ(line(), c.text);
  }
}

TEST_F(StatusLine, SavingAnnouncementUsesTheResultFile) {
  no_of_cycles = 1;
  running(STAT_RUN);
  // 0xFFFE in r_count asks for the saving message in place of the collecting one. The call
  // consumes it by setting r_count to 0, so the request does not persist.
  r_count = 0xFFFE;
  stime = 1.0f;
  spec_filename = "/data/run.wfx";
  display_tpx_status();
  EXPECT_EQ(line(), "   Saving results in the file /data/run.wfx");
  EXPECT_EQ(r_count, 0);
}

// r_count holds the second plus one, so second 0 is stored as 1 and differs from the 0 an idle
// call leaves; the first text of a wait is thus not skipped. 3.0 and 3.9 both give 4, hence a
// single write.
TEST_F(StatusLine, WaitingStatesRefreshOncePerSecondPlusOne) {
  const struct {
    const char* name;
    int16_t status;
    std::function<void()> setup;
    const char* text;
    int32_t colour;
  } kCases[] = {
      {"flyback", STAT_WAIT_FLYBACK, [] { flyback_time = 10.0f; },
       "   Waiting for scanner fly-back, time left 7.0sec", kLedYellow},
      {"trigger", STAT_WAIT_TRIG, [] { tpx_state = 0x1000; }, "   Waiting for external trigger",
       kLedYellow},
      {"frame_start", STAT_WAIT_FRAME, [] {}, "   Waiting for Scan signals to start", kLedYellow},
      {"frame_stop", STAT_WAIT_FRAME, [] { was_measure = 1; },
       "   Waiting for Scan signals to stop", kLedYellow},
      {"frame_mode10", STAT_WAIT_FRAME, [] { meas_mode = 10; },
       "   Waiting for completing frame", kLedYellow},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    reset_line_state();
    reset_measure_state();
    no_of_cycles = 1;
    set_sp(SP_STOPT, 1);
    c.setup();
    running(c.status);
    stime = 3.0f;
    // The observer's count runs on across the cases, so each case compares with its own starting
    // value.
    const int before = line_writes_;
    display_tpx_status();
    EXPECT_EQ(line(), c.text);
    EXPECT_EQ(r_count, 4);  // the second plus one
    EXPECT_EQ(led_color[0], c.colour);
    stime = 3.9f;
    display_tpx_status();
    EXPECT_EQ(line_writes_, before + 1);
  }
}

TEST_F(StatusLine, WaitForRepeatShowsTimeLeftAndCycle) {
  no_of_steps = 1;
  no_of_cycles = 4;
  cycles = 1;
  update_status = 1;
  running(STAT_WAIT_POS);
  const struct {
    float rep, t;
    const char* text;
  } kCases[] = {
      {0.5f, 3.0f, "   Waiting for repeat cycle 2 of 4"},
      {10.0f, 3.0f, "   Waiting for repeat cycle 2 of 4, time left 7.0sec"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.rep);
    rep_time = c.rep;
    // Both cases use second 3, so the second one would count as already shown without this forced
    // refresh. Its time left is 10.0 - 3.0 = 7.0 sec.
    r_count = 0xFFFF;
    stime = c.t;
    display_tpx_status();
    EXPECT_EQ(line(), c.text);
    EXPECT_EQ(led_color[0], kLedBlack);
  }
  // the last cycle's number wraps to the count of cycles
  cycles = 3;
  r_count = 0xFFFF;
  display_tpx_status();
  EXPECT_EQ(line(), "   Waiting for repeat cycle 4 of 4, time left 7.0sec");
  // without update_status the line stays
  update_status = 0;
  r_count = 0xFFFF;
  const int before = line_writes_;
  display_tpx_status();
  EXPECT_EQ(line_writes_, before);
}

TEST_F(StatusLine, StopAfterCollectionTimeShowsPerCent) {
  // The expected text comes from a separate reading of the module's timer, so time must not
  // advance between that reading and the display call.
  plat::clock::FakeClock clock;
  modules(164, {0});
  no_of_cycles = 1;
  col_time = 10.0f;
  set_sp(SP_STOPT, 1);
  running(STAT_RUN);
  stime = 1.0f;
  float c = stime;   // the library leaves the time alone where the module has no timer
  ASSERT_EQ(TPX_get_actual_coltime(0, &c), 0);
  const auto done = [](float per_cent) {
    char t[64];
    std::snprintf(t, sizeof t, "   Collecting data, %.1f %% done", static_cast<double>(per_cent));
    return std::string(t);
  };
  // TPX hardware: the module's timer tells the time left
  hardware = 1;
  display_tpx_status();
  // The hardware timer reports time left, so the share done is (10 - c) / 10; the simulated case
  // below uses the elapsed time directly, 1.0 / 10 = 10 %.
  EXPECT_EQ(line(), done(100.0f * (10.0f - c) / 10.0f));
  // in simulation the module has no timer: the time collected is the phase time
  hardware = 0;
  c_count = 0xFFFF;
  display_tpx_status();
  EXPECT_EQ(line(), done(10.0f));
  // Going from second 1 to second 7 is enough for a rewrite, so c_count needs no forcing here.
  stime = 7.5f;
  display_tpx_status();
  EXPECT_EQ(line(), done(75.0f));
}

TEST_F(StatusLine, FlowModeShowsBanks) {
  no_of_cycles = 3;
  cycles = 1;
  flow_mode = 1;
  col_time = 0.1f;
  max_page = 1;
  running(STAT_RUN);
  stime = 1.0f;
  display_tpx_status();
  EXPECT_EQ(r_count, 0xFFFF);
  EXPECT_EQ(line(), "   Collecting data for bank 2 of 3");
  // A last gap above zero adds the gap to the text, and flow_mode 2 adds the accumulation cycle.
  // During a run cycles = 1 stays bank 2 in both flow modes, unlike the text after a user break.
  last_gap[0] = 0.75f;
  flow_mode = 2;
  accu_cycles = 1;
  flow_accu_cycles = 2;
  c_count = 0xFFFF;
  display_tpx_status();
  EXPECT_EQ(line(), "   Collecting data for bank 2 of 3 - last gap 0.750 msec, accu_cycle 1 of 2");
}

// The stepping message takes over the whole line: the state is STAT_RUN at second 1, yet nothing
// of the collecting text or its time remains.
TEST_F(StatusLine, SteppingToStartReplacesTheText) {
  no_of_cycles = 1;
  set_sp(SP_EXTST, 1);
  stepping_used = 1;
  goto_idx = 2;
  stepping_in_progress = 1;
  running(STAT_RUN);
  stime = 1.0f;
  display_tpx_status();
  EXPECT_EQ(line(), "   Stepping to Start Wavelength");
}

TEST_F(StatusLine, UnlistedStatusLeavesTheLine) {
  measure_data_available = 1;
  display_tpx_status();
  const std::string before = line();
  // A run in progress keeps the idle texts out, and this status has no text of its own, so the
  // earlier line stays without a write.
  running(STAT_STOP);
  display_tpx_status();
  EXPECT_EQ(line(), before);
  EXPECT_EQ(line_writes_, 1);
}

// A module matches when (state & mask) == value. With one module a match gives the passed colour
// and anything else leaves the entry alone. With two, a module that does not match can also turn
// green, red or the off colour, depending on the mask and on the armed bit 0x0080.
TEST_F(StatusLine, LedColourRuleByMaskAndArming) {
  constexpr int32_t kOff = 0x123456;
  // The arrays are filled with this value beforehand, so an entry the function did not touch can
  // be told from one it set.
  constexpr int32_t kKeep = 0x777777;
  const struct {
    const char* name;
    int modules;  // 1 or 2 active
    uint16_t value, mask;
    // In "scan_started" neither state matches, as both have 0x0040: 0x00C0 is armed and turns
    // green, 0x0040 is not and turns red. In "scan_armed_and_not" both match, but the unarmed
    // 0x0000 gets the off colour. For the fly-back mask 0x0800 an unarmed match is still yellow.
    int16_t state0, state1;
    int32_t want0, want1;
  } kCases[] = {
      {"one_match", 1, 0, 0x0800, 0x0000, 0, kLedYellow, kKeep},
      {"one_no_match", 1, 0, 0x0800, 0x0800, 0, kKeep, kKeep},
      {"ovfl_match", 2, 1, 0x0001, 0x0081, 0x0080, kLedYellow, kKeep},
      {"ovfl_unarmed_off", 2, 1, 0x0001, 0x0081, 0x0000, kLedYellow, kOff},
      {"scan_armed_and_not", 2, 0, 0x0040, 0x0080, 0x0000, kLedYellow, kOff},
      {"scan_started", 2, 0, 0x0040, 0x00C0, 0x0040, kLedGreen, kLedRed},
      {"flyback", 2, 0, 0x0800, 0x0880, 0x0000, kLedGreen, kLedYellow},
      {"trigger", 2, 0x1000, 0x1000, 0x1080, 0x0080, kLedYellow, kLedGreen},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    mod_active = {1, c.modules > 1 ? 1 : 0, 0, 0};
    no_of_active_tpx = static_cast<int16_t>(c.modules);
    act_mod = 0;
    tpx_state = c.state0;
    mod_state = {c.state0, c.state1, 0, 0};
    led_off_color = kOff;
    std::array<int32_t, 4> colours{kKeep, kKeep, kKeep, kKeep};
    set_module_led_colors(c.value, c.mask, kLedYellow, colours.data());
    EXPECT_EQ(colours[0], c.want0);
    EXPECT_EQ(colours[1], c.want1);
    EXPECT_EQ(colours[2], kKeep);  // inactive
  }
  // EVT modules are armed by either TDC
  evt_module = 121;
  mod_active = {1, 1, 0, 0};
  no_of_active_tpx = 2;
  mod_state = {0x4000, 0x0000, 0, 0};
  std::array<int32_t, 4> colours{};
  set_module_led_colors(0, 0x0800, kLedYellow, colours.data());
  EXPECT_EQ(colours[0], kLedYellow);
  // Bit 0x0800 now breaks the match for the first module. Its 0x0080 is clear, so the green comes
  // from 0x4000, which counts as armed for an EVT module.
  mod_state = {0x4800, 0x0000, 0, 0};
  set_module_led_colors(0, 0x0800, kLedYellow, colours.data());
  EXPECT_EQ(colours[0], kLedGreen);
  EXPECT_EQ(colours[1], kLedYellow);
}

TEST_F(StatusLine, LedOnColourIsAppliedOnlyWhenItChanges) {
  modules(164, {0, 1});
  stop_all_on_ovfl = 1;
  no_of_cycles = 1;
  running(STAT_RUN);
  mod_state = {0x0080, 0x0080, 0, 0};
  stime = 1.0f;
  display_tpx_status();
  EXPECT_EQ(led_colour_writes_, 2);  // both modules turn green
  // This forces the text to be rewritten within the same second, which shows that a refresh of the
  // line does not set unchanged LED colours again.
  c_count = 0xFFFF;
  display_tpx_status();
  EXPECT_EQ(led_colour_writes_, 2);
  // With this flag off, the overflow of one module is shown on its own LED: M1 turns red while M2
  // stays green, which makes one more colour write and not two.
  stop_all_on_ovfl = 0;
  mod_state = {0x0081, 0x0080, 0, 0};  // M1 stopped on an overflow
  c_count = 0xFFFF;
  display_tpx_status();
  EXPECT_EQ(led_colour_writes_, 3);
  EXPECT_EQ(ctrl_attr(meas_panel, mled_ctrl[0], plat::ui::kAttrOnColor), kLedRed);
  EXPECT_EQ(mled_color[0], kLedRed);
}

}  // namespace
}  // namespace tpxm_test
