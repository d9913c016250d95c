// Photon buffers shared with a running analysis task: neither a free nor a resize takes the
// buffer away before the index's task has returned.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/app/measure/photon_buffers_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

std::atomic<bool> g_task_done{false};

// An analysis run that is still working on its portion when the buffer is asked for: it writes
// into the buffer only after a while.
int slow_analysis(void* data) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  static_cast<uint16_t*>(data)[3] = 0xBEEF;
  g_task_done = true;
  return 0;
}

class PhotonBufferThreads : public PhotonBuffersTest {
 protected:
  void SetUp() override {
    PhotonBuffersTest::SetUp();
    g_task_done = false;
    fifo_mode = 1;
    mod_active[1] = 1;
    ASSERT_EQ(allocate_phot_buffer(1), 0);
    ASSERT_NE(phot_buf[1], nullptr);
  }
  // Schedules the run on index 1's buffer as the hand-off does, keeping its id in the record.
  void start_task() {
    int id = 0;
    ASSERT_EQ(plat::threads::pool_schedule(&slow_analysis, phot_buf[1],
                                           plat::threads::kPriorityNormal, &id),
              plat::threads::kOk);
    FCSmod[1].analysis_pending = id;
  }
};

TEST_F(PhotonBufferThreads, AFreeWaitsForTheRunningTask) {
  start_task();
  EXPECT_EQ(allocate_phot_buffer(0), 0);
  EXPECT_TRUE(g_task_done);
  EXPECT_EQ(phot_buf[1], nullptr);
  EXPECT_EQ(phot_buf_size, 0u);
}

TEST_F(PhotonBufferThreads, AResizeWaitsForTheRunningTask) {
  start_task();
  set_ph_buf_kb(48 * 1024);
  EXPECT_EQ(allocate_phot_buffer(1), 0);
  EXPECT_TRUE(g_task_done);
  EXPECT_EQ(phot_buf_size, 48u * 1048576);
  EXPECT_EQ(phot_buf[1][3], 0xBEEF) << "the task's write is kept by the resize";
}

TEST_F(PhotonBufferThreads, AFinishedOrReleasedTaskIdDoesNotHoldTheBuffer) {
  start_task();
  const int id = FCSmod[1].analysis_pending;
  ASSERT_EQ(plat::threads::pool_wait(id, -1.0, plat::threads::kWaitPlain), plat::threads::kOk);
  (void)plat::threads::pool_release(id);
  EXPECT_EQ(allocate_phot_buffer(0), 0);
  EXPECT_EQ(phot_buf[1], nullptr);
}

}  // namespace
}  // namespace tpxm_test
