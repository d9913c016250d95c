// The status polling against a virtual module in hardware mode: the state word the module
// reports sends the run into the trigger wait, or stops every module on an overflow.
#include "app/measure/status_polling.h"

#include <gtest/gtest.h>

#include "app/measure/arm_trigger_tests.h"
#include "app/measure/start_sequence.h"
#include "app/measure/state_machine.h"
#include "tests/app/doubles/display_doubles.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class PollingHw : public tpx_test::MemHwTest {
 protected:
  void SetUp() override {
    MemHwTest::SetUp();
    clean();
  }
  void TearDown() override {
    clean();
    MemHwTest::TearDown();
  }
  static void clean() {
    reset_measure_state();
    state_machine_reset();
    arm_trigger_tests_reset();
    start_sequence_reset();
    status_polling_reset();
    reset_display_doubles();
  }
  void start_module() {
    vm_ = start(112);
    tpx::tpxdata[0]->mode = 0;
    hardware = 1;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    act_mod = 0;
  }
  tpx_sim::VirtualModule vm_;
};

TEST_F(PollingHw, ModuleStateWordDecidesTheNextStatus) {
  const struct {
    const char* name;
    uint16_t word;
    int32_t stop_all;
    int16_t want;
    int32_t want_overflow_stop;
    float dis_time = 1000.0f;
  } kCases[] = {
      {"trigger bit: wait for the trigger", 0x1080, 0, STAT_WAIT_TRIG, 0},
      {"overflow with one-stops-all: every module stops", 0x0081, 1, STAT_END_COLL, 1},
      {"overflow alone: the collection runs on", 0x0081, 0, STAT_RUN, 0},
      {"collection ended", 0x0000, 0, STAT_END_COLL, 0},
      {"display due, no module collecting to pause: end of the collection", 0x0080, 0,
       STAT_END_COLL, 0, 0.0f},
  };
  start_module();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    system_status = STAT_RUN;
    stop_all_on_ovfl = c.stop_all;
    stop_on_overflow = 0;
    dis_time = c.dis_time;
    dtime = -1.0f;
    vm_.regs->set_reg(0x0C, c.word);
    system_status = check_status();
    EXPECT_EQ(system_status, c.want);
    EXPECT_EQ(stop_on_overflow, c.want_overflow_stop);
    if (c.want_overflow_stop != 0) {
      EXPECT_EQ(tpx_state & 0x80, 0);
    }
  }
  stop_all_on_ovfl = 0;
}

}  // namespace
}  // namespace tpxm_test
