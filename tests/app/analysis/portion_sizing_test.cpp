// The pacing of a FIFO run: the portion size from the histograms enabled, the memory and the
// display time; whether the analysis of the active slots has caught up with the read-out.
#include "app/analysis/portion_sizing.h"

#include <gtest/gtest.h>

#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/photon_files.h"
#include "app/params/system_setter.h"
#include "app/shell/progress_dialog.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class PortionSizingTest : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it
};

TEST_F(PortionSizingTest, PortionSizeFollowsTheHistogramsTheMemoryAndTheDisplayTime) {
  const struct {
    const char* name;
    int16_t fifo, image, evt;
    int32_t fcs_flags, fida, mcsta;
    float cortime, dis;
    int32_t banks, bank_len;
    uint16_t words;
    uint32_t want;
  } kRows[] = {
      {"nothing_calculated", 1, 0, 0, 0, 0, 0, 10, 1, 2, 65536, 2, 3200064},
      {"nothing_calculated_any_display_time", 1, 0, 0, 0, 0, 0, 10, 100, 2, 65536, 2, 3200064},
      {"decay_flag_in_image_mode_calculates_nothing", 1, 1, 0, 1, 0, 0, 10, 1, 2, 65536, 2,
       3200064},
      // n capped at 3,200,064; f = 1/5, x = 0.02: 64,001.28 words
      {"fcs_short_time", 1, 0, 0, 2, 0, 0, 10, 1, 4, 1 << 22, 2, 64000},
      {"fida_two_words", 1, 0, 0, 0, 1, 0, 10, 1, 4, 1 << 22, 2, 320006},
      {"fida_three_words", 1, 0, 0, 0, 1, 0, 10, 1, 4, 1 << 22, 3, 320004},
      // d = log10(100) + 5 = 7, x = 2 / 70
      {"fcs_long_time", 1, 0, 0, 2, 0, 0, 100, 2, 4, 1 << 22, 2, 91430},
      {"decay_only", 1, 0, 0, 1, 0, 0, 10, 0.5f, 4, 65536, 2, 65536},
      {"mcsta_in_fifo_mode", 1, 0, 0, 0, 0, 1, 10, 0.5f, 4, 65536, 2, 13106},
      {"evt_histogram_mode", 0, 0, 121, 0, 0, 0, 10, 0.5f, 4, 65536, 2, 65536},
      // the image: f = 5 / 5
      {"image_in_image_mode", 1, 1, 0, 32, 0, 0, 10, 1, 4, 65536, 2, 26214},
      {"fida_ignored_in_image_mode", 1, 1, 0, 32, 1, 0, 10, 1, 4, 65536, 2, 26214},
      {"display_time_0_capped", 1, 0, 0, 1, 0, 0, 10, 0, 4, 1 << 22, 2, 16000},
      {"display_time_0_small_memory", 1, 0, 0, 1, 0, 0, 10, 0, 4, 65536, 2, 262},
      {"display_time_long", 1, 0, 0, 1, 0, 0, 10, 100, 4, 65536, 2, 262144},
      // a memory this small still reads one record per tick
      {"tiny_memory_one_record", 1, 0, 0, 1, 0, 0, 10, 0, 1, 100, 3, 3},
      {"no_memory_one_record", 1, 0, 0, 1, 0, 0, 10, 1, 0, 0, 2, 2},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    fifo_mode = r.fifo;
    fifo_image_mode = r.image;
    evt_module = r.evt;
    HSTpar[kHstFcs].enable = r.fcs_flags;
    HSTpar[kHstFcs].time_par = r.cortime;
    HSTpar[kHstFida].enable = r.fida;
    HSTpar[kHstMcsta].enable = r.mcsta;
    dis_time = r.dis;
    max_bank = r.banks;
    bank_length = r.bank_len;
    words_per_frame = r.words;
    max_ph_read = 0;
    calc_max_ph_read();
    EXPECT_EQ(max_ph_read, r.want);
    EXPECT_EQ(max_ph_read % r.words, 0u);
  }
}

// Slot records of a run: `s` read `read`, analysed `an`, calculated `calc` records.
void counters(int s, uint64_t read, uint64_t an, uint64_t calc, uint64_t buf_start = 0) {
  FCSmod[size_t(s)].rec_read.store(read);
  FCSmod[size_t(s)].rec_analysed.store(an);
  FCSmod[size_t(s)].rec_calculated.store(calc);
  FCSmod[size_t(s)].rec_buf_start.store(buf_start);
}

TEST_F(PortionSizingTest, AnalysisLagsWhileRecordsAreUndecodedOrUntaken) {
  const struct {
    const char* name;
    uint64_t read, an, calc;
    int pending;
    int active;
    int16_t want;
  } kRows[] = {
      {"caught_up", 1000, 1000, 1000, 0, 1, 0},
      {"one_record_undecoded", 1001, 1000, 1000, 0, 1, 1},
      {"decoded_not_taken", 1000, 1000, 999, 0, 1, 1},
      {"task_pending", 1000, 1000, 1000, 7, 1, 1},
      {"inactive_module_ignored", 1001, 1000, 0, 7, 0, 0},
      // beyond 32 bits: the counters compare as 64-bit values
      {"wide_counters", (1ull << 32) + 1, 1, 1, 0, 1, 1},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    mod_active[2] = r.active;
    counters(2, r.read, r.an, r.calc);
    FCSmod[2].analysis_pending = r.pending;
    EXPECT_EQ(TestAnalyzeState(), r.want);
  }
}

TEST_F(PortionSizingTest, SecondTdcSlotsCountOnlyForEvtModules) {
  mod_active[1] = 1;
  counters(5, 10, 0, 0);  // slot 5: the second TDC of module 1
  EXPECT_EQ(TestAnalyzeState(), 0) << "TPX modules have no slot 5";
  evt_module = 121;
  EXPECT_EQ(TestAnalyzeState(), 1);
}

TEST_F(PortionSizingTest, AbortEndsTheWaitAndIsClearedOnceNoMeasurementRuns) {
  mod_active[0] = 1;
  counters(0, 10, 0, 0);
  user_abort = 1;
  measure_in_progress = 1;
  EXPECT_EQ(TestAnalyzeState(), 0);
  EXPECT_EQ(user_abort, 1) << "the running measurement sees the abort";
  measure_in_progress = 0;
  EXPECT_EQ(TestAnalyzeState(), 0);
  EXPECT_EQ(user_abort, 0);
  EXPECT_EQ(TestAnalyzeState(), 1) << "the lag counts again";
}

TEST_F(PortionSizingTest, ImageModeSlotsFinishAtTheirLimit) {
  fifo_mode = 1;
  fifo_image_mode = 1;
  mod_active[0] = 1;
  const struct {
    const char* name;
    int16_t evt;
    int hw;
    int16_t limit, empty, limit_state, armed;
    uint64_t read, an, calc, buf_start;
    int16_t want;
  } kRows[] = {
      // at its limit with every released record analysed: finished, the rest unread
      {"evt_limit_fifo_not_empty", 121, 1, 1, 0, 0, 0x80, 500, 400, 400, 400, 0},
      {"evt_limit_not_passed", 121, 1, 1, 0, 0, 0x80, 500, 300, 300, 400, 1},
      {"evt_waits_for_empty_fifo", 121, 1, 0, 0, 0, 0x80, 500, 500, 500, 0, 1},
      {"evt_fifo_empty", 121, 1, 0, 1, 0, 0x80, 500, 400, 400, 0, 0},
      {"tpx_hw_limit_state_2", 0, 1, 0, 0, 2, 0x80, 500, 400, 400, 0, 0},
      {"tpx_hw_running", 0, 1, 0, 0, 0, 0x80, 500, 500, 500, 0, 1},
      // stopped before the limit: finished once its records are analysed
      {"tpx_hw_stopped_caught_up", 0, 1, 0, 0, 0, 0, 500, 500, 500, 0, 0},
      {"tpx_hw_stopped_lagging", 0, 1, 0, 0, 0, 0, 500, 499, 499, 0, 1},
      {"tpx_sim_caught_up", 0, 0, 0, 0, 0, 0x80, 500, 500, 500, 0, 0},
      {"tpx_sim_lagging", 0, 0, 0, 0, 0, 0x80, 500, 400, 400, 0, 1},
      {"tpx_sim_limit_passed", 0, 0, 1, 0, 0, 0x80, 500, 400, 400, 400, 0},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.name);
    evt_module = r.evt;
    hardware = r.hw;
    limit_reached[0] = r.limit;
    fifo_empty[0] = r.empty;
    FCSmod[0].limit_state.store(r.limit_state);
    tpx_state = r.armed;
    counters(0, r.read, r.an, r.calc, r.buf_start);
    // the second TDC slot of an EVT module has caught up
    fifo_empty[4] = 1;
    EXPECT_EQ(TestAnalyzeState(), r.want);
  }
}

}  // namespace
}  // namespace tpxm_test
