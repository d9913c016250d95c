// The EVT decay of a FIFO image run counts into the module's data buffer on the analysis task
// while the image sum the display sends reads the same cells on the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "app/analysis/decay_calc.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/page_memory.h"
#include "app/shell/tauvis_link.h"
#include "tests/app/analysis/decay_fixture.h"

namespace tpxm_test {
namespace {

// The window's routing-X interval holds the photon channel.
class DecayImageThreads : public DecayImageFixture {
 protected:
  DecayImageThreads() {
    tpxm::graph_windows_reset();
    tpxm::window_intervals_reset();
    tpxm::active_gr->module = 0;
    tpxm::active_gr->style3d = &style_;
    tpxm::active_gr->trace3d = &geom_;
    style_.xwin = 1;
    tpxm::wind[0].win[0] = {0, 0};
  }
  ~DecayImageThreads() override {
    tpxm::graph_windows_reset();
    tpxm::window_intervals_reset();
  }

  // The display's sum of the frame, 16 bits per cell.
  std::vector<uint16_t> displayed() {
    std::vector<uint32_t> sums(kFrameCells, 0);
    tpxm::sum_image_channels(tpxm::active_gr, kFrameCells, sums.data());
    std::vector<uint16_t> out(kFrameCells);
    std::memcpy(out.data(), sums.data(), size_t{kFrameCells} * 2);
    return out;
  }

  tpxm::style3d_par style_{};
  tpxm::trace3d geom_{};
};

TEST_F(DecayImageThreads, TheImageSumReadsWhileTheDecayCountsIntoTheDataBuffer) {
  feed_random_image(3);
  // after the run every call from the lists' start counts them once more into the image
  tpxm::measure_in_progress = 0;
  ASSERT_EQ(tpxm::calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
  const std::vector<uint16_t> once = frame();
  ASSERT_EQ(displayed(), once);

  constexpr int kRounds = 20;
  std::atomic<bool> done{false};
  std::thread analysis([&] {
    for (int round = 1; round < kRounds; ++round) {
      rec(0, kPhot).decay_pos = rec(0, kPhot).decay_pos2 = 0;  // as the tables leave them
      EXPECT_EQ(tpxm::calculate_tcspc_decay(0, kPhot, kRef, 0, 0), 0);
    }
    done.store(true);
  });
  // every cell the display sums only grows, up to what all rounds count
  std::vector<uint16_t> seen(kFrameCells, 0);
  while (!done.load()) {
    const std::vector<uint16_t> now = displayed();
    for (uint32_t i = 0; i < kFrameCells; ++i) {
      EXPECT_GE(now[i], seen[i]) << "cell " << i;
      EXPECT_LE(uint32_t{now[i]}, uint32_t{once[i]} * kRounds) << "cell " << i;
    }
    seen = now;
    std::this_thread::yield();
  }
  analysis.join();
  std::vector<uint16_t> want(kFrameCells);
  for (uint32_t i = 0; i < kFrameCells; ++i) want[i] = uint16_t(uint32_t{once[i]} * kRounds);
  EXPECT_EQ(frame(), want);
  EXPECT_EQ(displayed(), want);
}

}  // namespace
}  // namespace tpxm_test
