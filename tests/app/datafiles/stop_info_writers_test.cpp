// The stop-info writers: a table of the four writers over the modes they serve, with the rate
// display on and off and the "done" counts; the reset of a new accumulation, and the flow
// writer's second description.
#include "app/datafiles/stop_info.h"

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "tests/app/datafiles/marking_fixture.h"
#include "tests/app/support/fresh_program.h"

namespace {

using namespace tpxm;

class StopInfoWriters : public tpxm_test::MarkingFixture {
 protected:
  plat::clock::FakeClock clock_{1000.0};
};

enum class Writer { kStep, kHistogram, kFlow, kFifo };

void run(Writer w) {
  switch (w) {
    case Writer::kStep: set_step_StopInfo(); break;
    case Writer::kHistogram: set_StopInfo(); break;
    case Writer::kFlow: set_flow_StopInfo(); break;
    case Writer::kFifo: set_fifo_StopInfo(); break;
  }
}

TEST_F(StopInfoWriters, EachWriterRecordsHowItsModeEnded) {
  // The fields up to accu are inputs copied to the globals; step, cycle, page and time are what
  // the writer must leave in the description. steps_left and cycles_left count down, so done is
  // total minus left.
  struct Case {
    const char* name;
    Writer writer;
    int16_t rates;
    int32_t mode;
    int16_t image, fifo, fifo_image;
    int32_t flow;
    int steps_total, steps_left;
    uint32_t cycles_total;
    int cycles_left;
    int32_t accu;
    int32_t step, cycle, page;
    float time;
  };
  // Steps 4 with 1 left give step 3; 4 with 4 left would give 0, but the step writer reports 1.
  // The flow rows expect the cycles done in step, where 0 stays 0, and accu in cycle: 5 - 2 = 3
  // and 1. The FIFO rows expect cycle 0 unless fifo_image_mode is set; then 3 - 1 = 2, and 1 - 1
  // is raised to 1. Mode 1 expects 0 for step, cycle and time but still a page.
  const Case cases[] = {
      {"image_step", Writer::kStep, 1, 10, 1, 0, 0, 0, 4, 1, 3, 2, 0, 3, 1, 3, 1.5f},
      {"image_first_step_counts_one", Writer::kStep, 0, 10, 1, 0, 0, 0, 4, 4, 1, 1, 0, 1, 1, 3, 1.5f},
      {"histogram", Writer::kHistogram, 1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1, 5, 3, 2.5f},
      {"histogram_rates_off", Writer::kHistogram, 0, 2, 0, 0, 0, 0, 6, 2, 2, 1, 0, 4, 1, 3, 2.5f},
      {"osci_break_time", Writer::kHistogram, 1, 1, 0, 0, 0, 0, 4, 1, 3, 1, 0, 0, 0, 3, 0.0f},
      {"flow_first_cycle_keeps_zero", Writer::kFlow, 1, 9, 0, 0, 0, 1, 1, 0, 3, 3, 2, 0, 2, 1, 2.5f},
      {"flow_cycles_done", Writer::kFlow, 0, 9, 0, 0, 0, 2, 1, 0, 5, 2, 1, 3, 1, 1, 2.5f},
      {"fifo", Writer::kFifo, 1, 5, 0, 1, 0, 0, 1, 0, 3, 1, 0, 1, 0, 1, 3.25f},
      {"fifo_image_cycles_done", Writer::kFifo, 0, 5, -1, 1, 1, 0, 1, 0, 3, 1, 0, 1, 2, 1, 3.25f},
      {"fifo_image_first_cycle", Writer::kFifo, 1, 5, -1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 1, 3.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tpxm_test::FreshProgram fresh_row{[this] { withdraw(); }};
    start_case();
    disp_rates = c.rates;
    meas_mode = c.mode;
    image_mode = c.image;
    fifo_mode = c.fifo;
    fifo_image_mode = c.fifo_image;
    flow_mode = c.flow;
    no_of_steps = c.steps_total;
    steps = c.steps_left;
    no_of_cycles = c.cycles_total;
    cycles = c.cycles_left;
    accu_cycles = c.accu;
    // The step and histogram rows expect act_page + 1 = 3; the flow and FIFO rows expect page 1
    // although act_page is 2.
    act_page = 2;
    mod_state = {0x1234, 0x0056, 0, 0};
    // Three time sources are kept apart by their values: 3.25 here for the FIFO rows, 2.5 from the
    // clock for histogram and flow, 1.5 from rtime for the step writer.
    for (int m = 0; m < 2; ++m) FCSmod[m].sim_stop_time = 3.25;
    const float start = float(clock_.time());
    reset_StopInfo_all();
    EXPECT_EQ(old_cycletime, start);
    // Must follow the reset, which stores the start time in old_cycletime; with the clock advanced
    // before that, the elapsed time would come out as 0.
    clock_.advance(2.5);
    rtime = start + 1.5f;
    run(c.writer);
    for (int m = 0; m < 2; ++m) {
      const meas_info_block* d = m_meas_info[m][0];
      EXPECT_EQ(get_meas_info_u16(d, mi::kStopStatus), uint16_t(mod_state[m]));
      EXPECT_EQ(get_meas_info_u16(d, mi::kStopFlags), c.rates != 0 ? 0x8000 : 0);
      EXPECT_EQ(get_meas_info_f32(d, mi::kStopTime), c.time);
      EXPECT_EQ(get_meas_info_i32(d, mi::kCurStep), c.step);
      EXPECT_EQ(get_meas_info_i32(d, mi::kCurCycle), c.cycle);
      EXPECT_EQ(get_meas_info_i32(d, mi::kCurPage), c.page);
      EXPECT_EQ(get_meas_info_f32(d, mi::kMaxRates + 12), -1.0f);
    }
  }
}

TEST_F(StopInfoWriters, NewAccumulationResetsTheStepDescriptionsOfAnImage) {
  image_mode = 1;
  no_of_steps = 2;
  no_of_meas_info_blocks = 4;
  meas_page = 3;
  for (int m = 0; m < 2; ++m)
    for (int d = 1; d < 4; ++d) put_meas_info_u16(new_meas_info_block(m, d), mi::kStopStatus, 9);
  // Description 3 lies outside the step positions, so it is reset only for being the current one;
  // description 2 is neither and keeps its 9.
  cur_meas_info_no = 3;
  reset_StopInfo_all();
  for (int m = 0; m < 2; ++m) {
    EXPECT_EQ(get_meas_info_u16(m_meas_info[m][1], mi::kStopStatus), 0);  // step positions 0, 1
    EXPECT_EQ(get_meas_info_i32(m_meas_info[m][1], mi::kCurPage), 3);
    EXPECT_EQ(get_meas_info_u16(m_meas_info[m][2], mi::kStopStatus), 9);
    EXPECT_EQ(get_meas_info_u16(m_meas_info[m][3], mi::kStopStatus), 0);  // the current one
  }
  // Outside image mode the step descriptions are left alone, although no_of_steps is still 2.
  image_mode = 0;
  put_meas_info_u16(m_meas_info[0][1], mi::kStopStatus, 9);
  reset_StopInfo_all();
  EXPECT_EQ(get_meas_info_u16(m_meas_info[0][1], mi::kStopStatus), 9);
}

TEST_F(StopInfoWriters, FlowCycleWritesTheBankDescriptionAndCarriesTheRates) {
  flow_mode = 1;
  // 4 cycles with 1 left make 3 done, expected as the step, and accu_cycles is expected as the
  // cycle. mem_bank 1 picks the second entry of flow_m_info_no, description 2.
  no_of_cycles = 4;
  cycles = 1;
  accu_cycles = 1;
  mem_bank = 1;
  no_of_meas_info_blocks = 3;
  flow_m_info_no = {1, 2};
  for (int m = 0; m < 2; ++m) {
    new_meas_info_block(m, 1);
    new_meas_info_block(m, 2);
  }
  reset_StopInfo_all();
  // Placed after the reset so that the rates stand in description 0 when the writer carries them
  // to the bank's description.
  for (int m = 0; m < 2; ++m) put_meas_info_f32(m_meas_info[m][0], mi::kMaxRates, 5.0e6f);
  disp_rates = 1;
  set_flow_StopInfo();
  for (int m = 0; m < 2; ++m) {
    const meas_info_block* bank = m_meas_info[m][2];
    EXPECT_EQ(get_meas_info_i32(bank, mi::kCurStep), 3);
    EXPECT_EQ(get_meas_info_i32(bank, mi::kCurCycle), 1);
    // past its first cycle the bank takes the current rates
    EXPECT_EQ(get_meas_info_f32(bank, mi::kMaxRates), 5.0e6f);
    EXPECT_EQ(get_meas_info_i32(m_meas_info[m][1], mi::kCurStep), 0);  // the other bank: untouched
  }
}

}  // namespace
