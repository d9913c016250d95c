// The state machine's module calls against a virtual module in hardware mode: the stop reads
// the image page measured last from the module, and a restart the module refuses keeps the
// pause mark.
#include "app/measure/state_machine.h"

#include <gtest/gtest.h>

#include "app/measure/arm_trigger_tests.h"
#include "tests/app/doubles/display_doubles.h"
#include "tests/app/measure/pattern_module_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
using tpx_test::pattern;

constexpr int32_t kPageWords = PatternModuleTest::kPageWords;

class StateMachineHw : public PatternModuleTest {
 protected:
  void SetUp() override {
    PatternModuleTest::SetUp();
    reset_display_doubles();
  }
  // The module with block bookkeeping for 256 blocks and a copy of 32 pages.
  void start_module() { start_pattern_module(256, 32); }
};

TEST_F(StateMachineHw, StopReadsTheImagePageFromTheModule) {
  start_module();
  image_mode = 1;
  act_page = 3;
  EXPECT_EQ(set_status(STAT_STOP), 1);
  for (int32_t i = 0; i < kPageWords; i += 511)
    EXPECT_EQ(tpx_buf[0][3 * kPageWords + i], pattern(static_cast<uint32_t>(3 * kPageWords + i)))
        << i;
  EXPECT_EQ(tpx_buf[0][2 * kPageWords], 0);  // only the page measured
  EXPECT_EQ(m_page_read[0][3], 6);
  for (int b = 12; b < 16; ++b) EXPECT_EQ(m_block_used[0][b], 6) << b;
  image_mode = 0;
}

TEST_F(StateMachineHw, RestartRefusedByTheModuleKeepsThePauseMark) {
  start_module();
  collection_paused[0] = 1;  // the module itself was never paused
  EXPECT_EQ(set_status(STAT_RESTART), 0);
  EXPECT_EQ(collection_paused[0], 1);
  EXPECT_EQ(system_status, STAT_RESTART);
}

TEST_F(StateMachineHw, FailedStateReadOfAModuleEndsItsCollection) {
  start_module();
  mod_active[1] = 1;  // a slot without a module
  ReportRecorder rec;
  for (int tick = 0; tick < 2; ++tick) EXPECT_EQ(test_if_armed() & 0x80, 0);
  EXPECT_EQ(rec.reports.size(), 1u);
}

}  // namespace
}  // namespace tpxm_test
