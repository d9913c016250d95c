// The state machine's module calls against a virtual module in hardware mode: the stop reads
// the image page measured last from the module, and a restart the module refuses keeps the
// pause mark.
#include "app/measure/state_machine.h"

#include <gtest/gtest.h>

#include "app/measure/arm_trigger_tests.h"
#include "app/program_state.h"
#include "tests/app/doubles/display_doubles.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
using tpx_test::pattern;

constexpr int32_t kPoints = 1024;
constexpr int32_t kPageWords = 4 * kPoints;

class StateMachineHw : public tpx_test::MemHwTest {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    MemHwTest::SetUp();
    reset_result_doubles();
    reset_display_doubles();
  }
  void TearDown() override {
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    MemHwTest::TearDown();
  }
  // A TPX-112 in hardware as module and slot 0, pages of 4 blocks of 1024 points holding the
  // pattern, the program's layout as the library reports it.
  void start_module() {
    vm_ = start(112);
    tpx::tpxdata[0]->mode = 0;
    TPXMemConfig mc{};
    ASSERT_EQ(TPX_configure_memory(0, 10, 2, &mc), 0);
    ASSERT_EQ(mc.block_length, kPoints);
    for (int32_t a = 0; a < 32 * kPageWords; ++a) window()[a] = pattern(static_cast<uint32_t>(a));
    tpx_sim::mirror_window_on_local_bus(vm_.card, window(), tpx::tpx_priv[0]->mem_size * 2ull);
    hardware = 1;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    adopt_memory_layout(mc);
    page_length = kPageWords;
    total_block = 256;
    can_use_binfo = 1;
    ASSERT_EQ(allocate_page_memory(32 * kPageWords * 2), 0);
  }
  tpx_sim::VirtualModule vm_;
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
