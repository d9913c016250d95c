// Arm, trigger and flyback tests through the module library in simulation: the state words
// are scripted on the simulated modules.
#include "app/measure/arm_trigger_tests.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/measure/scan_time.h"
#include "app/measure/state_machine.h"
#include "app/params/module_parameter_setter.h"
#include "app/params/tpx_par_ids.h"
#include "common/utilities.h"
#include "platform/clock/clock.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

// Scripts the state words of simulated modules and checks what the arm, trigger and flyback
// functions make of them. A test picks its modules with use_slots, writes raw words with
// state_word, calls the function and then compares the return value and the shared program state
// it leaves, such as mod_state, fifo_overflow or tpx_state. Trigger words live in two places, the
// parameter set and the module, and the helpers reach each separately. use_slots has to come
// before state_word, because it sets up the modules whose words are scripted.
class ArmTest : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    create_module_sets();
  }
  void TearDown() override {
    MeasureTest::TearDown();
  }
  // All eight modules simulated; `slots` in use.
  void use_slots(const std::vector<int>& slots, int16_t type = 112) {
    simulate(type, true);
    mod_active.fill(0);
    for (int s : slots) {
      mod_active[s] = 1;
      ASSERT_EQ(TPX_get_module_info(static_cast<int16_t>(s), &mod_info[s]), 0);
    }
    no_of_active_tpx = static_cast<int16_t>(slots.size());
    act_mod = static_cast<int16_t>(slots.front());
  }
  // What TPX_test_state answers for a module that is not running.
  static void state_word(int module, uint16_t word) { tpx::tpx_priv[module]->state_flags = word; }
  static int32_t module_trigger(int module) {
    // The library hands the trigger word over as a float. Starting at -1 keeps a read that wrote
    // nothing from passing as word 0.
    float v = -1.0f;
    EXPECT_EQ(TPX_get_parameter(static_cast<int16_t>(module), TRIGGER, &v), 0);
    return static_cast<int32_t>(v);
  }
  static void set_trigger_word(int slot, int32_t word) {
    // Changes the parameter set only; the module sees the word once switch_trigger applies it.
    parameter_value v{};
    v.i = word;
    ASSERT_EQ(set_parameter(mod_par[slot], MP_TRIGGER, v), 0);
  }
};

TEST_F(ArmTest, NoActiveModuleEndsTheCollection) {
  simulate(112);
  mod_active.fill(0);
  EXPECT_EQ(test_if_armed(), 0);
  EXPECT_EQ(test_if_evt_armed(), 0);
}

// The first row meets all conditions for a recorded overflow: bits 0x80 and 0x400, FIFO mode, a
// live measurement and a status other than 910. Each later row changes just one of them and must
// record nothing. The words of both slots are combined by OR, so 0x0010 and 0x480 give 0x490.
TEST_F(ArmTest, TpxWordsCombineAndMarkFifoOverflows) {
  const struct {
    const char* name;
    uint16_t word;
    int16_t fifo;
    int16_t status;
    int16_t from_file;
    int16_t want_overflow;
  } kCases[] = {
      {"armed_overflow_in_fifo_mode", 0x480, 1, 200, 0, 1},
      {"waiting_for_first_frame", 0x480, 1, 910, 0, 0},
      {"replaying_photon_files", 0x480, 1, 200, 1, 0},
      {"not_armed", 0x400, 1, 200, 0, 0},
      {"histogram_mode", 0x480, 0, 200, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    use_slots({0, 2});
    arm_trigger_tests_reset();
    fifo_mode = c.fifo;
    system_status = c.status;
    phot_from_file = c.from_file;
    state_word(0, 0x0010);
    state_word(2, c.word);
    EXPECT_EQ(static_cast<uint16_t>(test_if_armed()), 0x0010 | c.word);
    EXPECT_EQ(mod_state[2], static_cast<int16_t>(c.word));
    EXPECT_EQ(fifo_overflow[2], c.want_overflow);
    EXPECT_EQ(fifo_overflow[0], 0);
  }
}

// The second TDC of a slot is recorded four entries further on, so slot 1 uses fifo_overflow[1]
// and fifo_overflow[5]. The first TDC needs 0x0080 with 0x0400 and is ignored when 0x0100 is set
// too; the second needs 0x4000 with 0x0800. Slot 0 reports 0, so the combined word equals that of
// slot 1.
TEST_F(ArmTest, EvtOverflowsAreRecordedPerTdc) {
  const struct {
    const char* name;
    uint16_t word;       // of slot 1
    int16_t from_file;
    int calc_hst;
    int want1, want5;    // fifo_overflow of the first and second TDC of slot 1
    int occured5;
  } kCases[] = {
      {"first_tdc_overflow_but_empty", 0x0080 | 0x0100 | 0x0400, 0, 0, 0, 0, 0},
      {"first_tdc_overflow", 0x0080 | 0x0400, 0, 0, 1, 0, 0},
      {"second_tdc_overflow", 0x4000 | 0x0800, 0, 0, 0, 1, 1},
      {"second_tdc_not_armed", 0x0080 | 0x0800, 0, 0, 0, 0, 0},
      {"replay_keeps_no_overflow", 0x4000 | 0x0800, 1, 0, 0, 0, 0},
      {"histogram_calculation_keeps_its_record", 0x4000 | 0x0800, 0, 1, 0, 1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    use_slots({0, 1});
    arm_trigger_tests_reset();
    evt_module = 121;
    phot_from_file = c.from_file;
    calculate_hst = c.calc_hst;
    state_word(0, 0);
    state_word(1, c.word);
    EXPECT_EQ(static_cast<uint16_t>(test_if_evt_armed()), c.word);
    EXPECT_EQ(fifo_overflow[1], c.want1);
    EXPECT_EQ(fifo_overflow[5], c.want5);
    EXPECT_EQ(fifo_overflow_occured[5], c.occured5);
  }
}

TEST_F(ArmTest, OverflowTimeComesFromTheLowerSlotOnly) {
  plat::clock::FakeClock clock;
  use_slots({0, 1});
  // Starting slot 1 two seconds ahead gives the modules different break times. With equal times, a
  // match with t0 would not show which slot was read.
  ASSERT_EQ(TPX_start_measurement(1), 0);
  clock.advance(2.0);
  ASSERT_EQ(TPX_start_measurement(0), 0);
  clock.advance(100.0);  // both collection times are over
  int16_t w = 0;
  ASSERT_EQ(TPX_test_state(0, &w), 0);
  ASSERT_EQ(TPX_test_state(1, &w), 0);
  float t0 = 0.0f, t1 = 0.0f;
  ASSERT_EQ(TPX_get_break_time(0, &t0), 0);
  ASSERT_EQ(TPX_get_break_time(1, &t1), 0);
  ASSERT_NE(t0, t1);
  state_word(0, 0x1);
  state_word(1, 0x1);
  EXPECT_EQ(test_if_armed(), 0x1);
  EXPECT_EQ(ovfl_time, t0);
  EXPECT_EQ(ovfl_time_not_read, 0);
}

TEST_F(ArmTest, FailingStateReadCountsAsNotArmedAndIsReportedOncePerRun) {
  simulate(112);  // only module 0 exists
  mod_active = {1, 1, 0, 0};
  no_of_active_tpx = 2;
  state_word(0, 0);
  ReportRecorder rec;
  // A stale armed bit from an earlier tick: the failing read has to clear it, or the module would
  // count as armed for good.
  mod_state[1] = 0x80;
  for (int tick = 0; tick < 3; ++tick) EXPECT_EQ(test_if_armed() & 0x80, 0);
  EXPECT_EQ(mod_state[1] & 0x80, 0);
  EXPECT_EQ(rec.reports.size(), 1u);
  // Leaving the stopped state is what makes the next call begin a new run. Its own reports are
  // counted before the state is read again, so exactly one more must come from the failed read.
  system_status = STAT_STOP;
  (void)set_status(STAT_RUN);  // a new run; it cannot start module 1 and reports that
  const size_t reported = rec.reports.size();
  EXPECT_EQ(test_if_evt_armed() & 0x80, 0);
  EXPECT_EQ(rec.reports.size(), reported + 1);
}

// The set holds 0x201 throughout. The first call sends 0x101 to each module and uses up
// new_sequence; the second sends 0x200, the set's word without its lowest bit. Reading the set
// afterwards proves that only the modules were changed.
TEST_F(ArmTest, FlowTriggerIsOnForTheFirstCollectionOnly) {
  use_slots({0, 1});
  flow_mode = 1;
  for (int s : {0, 1}) set_trigger_word(s, 0x201);
  new_sequence = 1;
  switch_trigger();
  EXPECT_EQ(trigger_on, 1);
  EXPECT_EQ(new_sequence, 0);
  for (int s : {0, 1}) EXPECT_EQ(module_trigger(s), 0x101) << s;
  switch_trigger();
  EXPECT_EQ(trigger_on, 0);
  for (int s : {0, 1}) EXPECT_EQ(module_trigger(s), 0x200) << s;
  for (int s : {0, 1}) EXPECT_EQ(read_parameter(mod_par[s], MP_TRIGGER).i, 0x201) << s;
  switch_trigger();  // nothing switched on: nothing changes
  for (int s : {0, 1}) EXPECT_EQ(module_trigger(s), 0x200) << s;
}

TEST_F(ArmTest, TriggerMasterWordIsAppliedAgain) {
  use_slots({0, 1});
  set_trigger_word(1, 0x2);
  // Zeroes the word in the module but not in the set, so 0x2 can only come back if switch_trigger
  // writes the set's word again.
  ASSERT_EQ(TPX_set_parameter(1, TRIGGER, 0.0f), 0);
  trig_master = 1;
  trigger_each_start = 1;
  switch_trigger();
  EXPECT_EQ(module_trigger(1), 0x2);
  EXPECT_EQ(trigger_on, 0);
}

// Bits other than 0x0800 add up over the slots, while 0x0800 survives only if both words have it:
// 0x0810 and 0x0020 give 0x0030. In the last row slot 0 lacks the bit and the result is 0x0010
// without slot 2's 0x0020, so the loop stopped before adding that word.
TEST_F(ArmTest, FlybackBitStaysOnlyWhenEveryModuleReportsIt) {
  const struct {
    const char* name;
    uint16_t w0, w2;
    uint16_t want;
  } kCases[] = {
      {"slot_2_still_in_flyback", 0x0810, 0x0020, 0x0030},
      {"both_finished", 0x0810, 0x0820, 0x0830},
      {"slot_0_still_in_flyback_ends_the_test", 0x0010, 0x0820, 0x0010},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    use_slots({0, 2});
    tpx_state = 0;
    state_word(0, c.w0);
    state_word(2, c.w2);
    test_flyback();
    EXPECT_EQ(static_cast<uint16_t>(tpx_state), c.want);
  }
  use_slots({2});
  tpx_state = 0x7;
  state_word(2, 0x0800);
  test_flyback();
  EXPECT_EQ(static_cast<uint16_t>(tpx_state), 0x0800);  // one module: its word alone
}

TEST_F(ArmTest, FlybackWaitInSimulationFollowsTheFlybackTime) {
  plat::clock::FakeClock clock;
  use_slots({0});
  flyback_time = 0.5f;
  for (const auto& [ended_after, want] : {std::pair{0.2, 1}, std::pair{0.6, 0}}) {
    SCOPED_TRACE(ended_after);
    system_status = STAT_RUN;
    // rtime is the reference the wait is measured from, so it is taken anew in each round. With a
    // flyback time of 0.5 s, 0.2 s elapsed still means waiting and 0.6 s does not.
    rtime = static_cast<float>(qd::QDTimer());
    clock.advance(ended_after);
    EXPECT_EQ(start_flyback_wait(), want);
    EXPECT_EQ(system_status, want == 1 ? STAT_WAIT_FLYBACK : STAT_RUN);
    EXPECT_NEAR(stime, ended_after, 1e-3);
    EXPECT_EQ(old_time, stime);
  }
}

TEST_F(ArmTest, FlybackWaitOnHardwareFollowsTheFlybackBit) {
  use_slots({0});
  // With hardware set, the module's 0x0800 bit decides instead of the elapsed time, so this test
  // needs no clock.
  hardware = 1;
  for (const auto& [word, want] : {std::pair{uint16_t{0x0000}, 1}, std::pair{uint16_t{0x0800}, 0}}) {
    system_status = STAT_RUN;
    state_word(0, word);
    EXPECT_EQ(start_flyback_wait(), want);
    EXPECT_EQ(system_status, want == 1 ? STAT_WAIT_FLYBACK : STAT_RUN);
  }
}

}  // namespace
}  // namespace tpxm_test
