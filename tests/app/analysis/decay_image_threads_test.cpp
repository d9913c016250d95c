// The EVT decay of a FIFO image run counts into the module's data buffer on the analysis task
// while the image sum the display sends reads the same cells on the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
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

// Photon channel 0 of an EVT module images into frame 1 of 4 x 2 pixels of 10 time bins; the
// window's routing-X interval holds that channel.
class DecayImageThreads : public DecayFixture {
 protected:
  static constexpr uint32_t kFrameCells = 2 * 4 * 10;

  DecayImageThreads() {
    tpxm::fifo_image_mode = 1;
    tpxm::evt_module = 136;
    st_->tcspc_ref_chan = kRef;
    tpxm::img_x = 4;
    tpxm::img_y = 2;
    tpxm::max_imgx = 4;
    tpxm::frame_length = int32_t(kFrameCells);
    tpxm::evt_inp_frame[kPhot] = 1;
    tpxm::tpx_buf[0].assign(3 * kFrameCells, 0);
    set_geometry({.rt = 100, .bt = 10, .bins = 10});
    tpxm::active_gr->module = 0;
    tpxm::active_gr->style3d = &style_;
    tpxm::active_gr->trace3d = &geom_;
    style_.xwin = 1;
    tpxm::wind[0].win[0] = {0, 0};
  }
  ~DecayImageThreads() override {
    tpxm::fifo_image_mode = 0;
    tpxm::evt_module = 0;
    tpxm::img_x = tpxm::img_y = tpxm::max_imgx = 0;
    tpxm::frame_length = 0;
  }

  // The display's sum of the frame, 16 bits per cell.
  std::vector<uint16_t> displayed() {
    std::vector<uint32_t> sums(kFrameCells, 0);
    tpxm::sum_image_channels(tpxm::active_gr, kFrameCells, sums.data());
    std::vector<uint16_t> out(kFrameCells);
    std::memcpy(out.data(), sums.data(), size_t{kFrameCells} * 2);
    return out;
  }
  std::vector<uint16_t> frame() const {
    const auto& buf = tpxm::tpx_buf[0];
    return {buf.begin() + kFrameCells, buf.begin() + 2 * kFrameCells};
  }

  tpxm::style3d_par style_{};
  tpxm::trace3d geom_{};
};

TEST_F(DecayImageThreads, TheImageSumReadsWhileTheDecayCountsIntoTheDataBuffer) {
  // photons at random pixels; a reference event every 100 ticks
  std::mt19937_64 rng(3);
  Dists dp;
  std::vector<uint32_t> pix;
  for (int k = 0; k < 20000; ++k) {
    dp.push_back(1 + rng() % 20);
    pix.push_back(uint32_t(rng() % 2) << 16 | uint32_t(rng() % 4));
  }
  feed_pixels(kPhot, dp, pix);
  uint64_t span = 0;
  for (uint64_t d : dp) span += d;
  feed(0, kRef, Dists(span / 100 + 2, 100));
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
