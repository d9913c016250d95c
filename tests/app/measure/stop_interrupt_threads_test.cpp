// A stop requested from a pool thread (the analysis, when its progress dialog was cancelled):
// the thread only records the request and posts it; the user-interface thread does the work.
#include "app/measure/stop_interrupt.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/threads/threads.h"
#include "tests/app/measure/stop_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

using StopInterruptThreads = StopTest;

TEST_F(StopInterruptThreads, PoolThreadRequestRunsOnTheUserInterfaceThread) {
  saved_fifo_run();
  fifo_autosave = 0;  // the rest is discarded without a question
  fifo_stopped = 1;
  static std::atomic<bool> on_ui{true};
  on_ui = true;
  int id = 0;
  ASSERT_EQ(plat::threads::pool_schedule(
                [](void*) {
                  on_ui = ui::on_ui_thread();
                  IntrCallback(0, 0, nullptr, 0);
                  return 0;
                },
                nullptr, plat::threads::kPriorityNormal, &id),
            0);
  ASSERT_EQ(plat::threads::pool_wait(id, -1.0, plat::threads::kWaitPlain), 0);
  (void)plat::threads::pool_release(id);
  EXPECT_FALSE(on_ui);
  // Recorded, nothing done yet.
  EXPECT_EQ(user_abort, 1);
  EXPECT_EQ(fifo_stop_action, 0);
  EXPECT_EQ(ui::process_system_events(), 1);
  // On the user-interface thread the recorded request skips the modules and decides the rest.
  EXPECT_EQ(user_abort, 1);  // set again: outside FIFO imaging the discarded rest aborts
  EXPECT_EQ(fifo_stop_action, 3);
  EXPECT_EQ(user_break, 0);
}

}  // namespace
}  // namespace tpxm_test
