// The MCS-TA image of a channel, allocated afresh by the calculator on the analysis task while
// the display's image sum reads it on the user-interface thread, and grown there by
// test_mcs_buffers (after a change of the image size) while the calculator counts into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/analysis/calc_shared.h"
#include "app/analysis/mcsta_histograms.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/measure/settings_defaults.h"
#include "app/shell/tauvis_link.h"
#include "platform/ui/ui.h"
#include "tests/app/analysis/mcsta_fixture.h"

namespace tpxm_test {
namespace {

class McstaImageThreads : public McstaFixture {
 protected:
  McstaImageThreads() {
    tpxm::active_gr->module = 0;
    tpxm::active_gr->style3d = &style_;
    tpxm::active_gr->trace3d = &geom_;
    geom_.mcs_source = 1;              // the window shows the MCS image
    style_.xwin = 1;
    tpxm::wind[0].win[0] = {0, 0};     // of routing channel 0
  }
  ~McstaImageThreads() override {
    tpxm::MIMGpar.time_bins = saved_time_bins_;
    plat::ui::reset();
  }

  // The image of x times y pixels that one call of the periodic rule makes of stream s.
  std::vector<uint16_t> first_image(const McstaGeometry& g, int x, int y, const McstaStream& s) {
    set_geometry(g);
    set_image(x, y);
    feed_all(s);
    EXPECT_EQ(periodic(), 0);
    EXPECT_EQ(image().size(), size_t(x) * size_t(y) * size_t(g.bins));
    return image();
  }

  // The image of the active module 0 is to hold `bins` time bins per pixel, so that
  // test_mcs_buffers grows every image the calculator allocates for fewer.
  void image_bins_of_the_settings(uint16_t bins) {
    tpxm::mod_active[0] = 1;
    tpxm::MIMGpar.time_bins = bins;
  }
  // The channel's image, read under the result lock.
  std::vector<uint16_t> image_now() {
    const std::lock_guard<std::mutex> hold(tpxm::fcs_result_lock);
    return image();
  }
  // The finished image `full` at the front of a buffer of `size` cells, the rest zero.
  static std::vector<uint16_t> grown(const std::vector<uint16_t>& full, size_t size) {
    std::vector<uint16_t> out(size, 0);
    std::copy(full.begin(), full.end(), out.begin());
    return out;
  }

  // The display's sum of the channel's image, 16 bits per cell.
  std::vector<uint16_t> displayed(uint32_t cells) {
    std::vector<uint32_t> sums(cells, 0);
    tpxm::sum_image_channels(tpxm::active_gr, cells, sums.data());
    std::vector<uint16_t> out(cells);
    std::memcpy(out.data(), sums.data(), size_t(cells) * 2);
    return out;
  }

  tpxm::style3d_par style_{};
  tpxm::trace3d geom_{};
  uint16_t saved_time_bins_ = tpxm::MIMGpar.time_bins;
};

TEST_F(McstaImageThreads, TheDisplayReadsWhileTheCalculatorReallocates) {
  constexpr int kX = 4, kY = 3;
  const McstaGeometry g{.sweep = 90, .width = 10, .bins = 8};
  const std::vector<uint16_t> full =
      first_image(g, kX, kY, random_stream(5, 4000, 12, 100, true, kX, kY));
  const auto cells = uint32_t(kX * kY * g.bins);
  ASSERT_EQ(displayed(cells), full);

  // every round starts a fresh image: the buffer is freed and allocated again
  std::atomic<bool> done{false};
  std::thread analysis([&] {
    for (int round = 0; round < 200; ++round) {
      rec(0, kPhot).mimg_pos = 0;
      EXPECT_EQ(periodic(), 0);
    }
    done.store(true);
  });
  int reads = 0;
  while (!done.load() || reads == 0) {
    const std::vector<uint16_t> seen = displayed(cells);
    bool within = true;
    for (uint32_t k = 0; k < cells; ++k) within = within && seen[k] <= full[k];
    EXPECT_TRUE(within) << "read " << reads << ": a count beyond the finished image";
    ++reads;
    std::this_thread::yield();
  }
  analysis.join();
  EXPECT_EQ(displayed(cells), full);
}

TEST_F(McstaImageThreads, TheBuffersGrowWhileTheCalculatorCounts) {
  constexpr int kX = 4, kY = 3;
  const McstaGeometry g{.sweep = 90, .width = 10, .bins = 8};
  const std::vector<uint16_t> full =
      first_image(g, kX, kY, random_stream(7, 20000, 12, 100, true, kX, kY));
  image_bins_of_the_settings(uint16_t(2 * g.bins));
  const size_t want = size_t(kX * kY * 2 * g.bins);
  tpxm::calc_block_limit = 300;  // many portions, each taking the lock anew

  // every round allocates a fresh image of the calculator's size, which the user-interface
  // thread grows to the size of the settings while the round counts into it
  std::atomic<bool> done{false};
  std::thread analysis([&] {
    for (int round = 0; round < 60; ++round) {
      rec(0, kPhot).mimg_pos = 0;
      EXPECT_EQ(periodic(), 0);
      const std::vector<uint16_t> seen = image_now();
      const std::vector<uint16_t> front(seen.begin(), seen.begin() + std::ptrdiff_t(full.size()));
      EXPECT_EQ(front, full) << "round " << round << ": counts lost in a reallocated buffer";
    }
    done.store(true);
  });
  while (!done.load()) {
    tpxm::test_mcs_buffers();
    std::this_thread::yield();
  }
  analysis.join();
  tpxm::test_mcs_buffers();
  EXPECT_EQ(image_now(), grown(full, want));
}

// The calculator on the user-interface thread: an event pass during the walk runs a callback
// that grows the image, and the walk goes on counting into the grown buffer.
TEST_F(McstaImageThreads, AnEventPassGrowsTheImageTheWalkCountsInto) {
  plat::ui::reset();
  plat::ui::set_ui_thread();
  constexpr int kX = 3, kY = 2;
  const McstaGeometry g{.sweep = 9, .width = 2, .bins = 4};
  // triggers every 10 ticks: the events come after 10,000 of them, with a third still to walk
  const McstaStream s = random_stream(11, 30000, 5, 10, true, kX, kY);
  ASSERT_GT(s.tr.size(), size_t{15000});
  const std::vector<uint16_t> full = first_image(g, kX, kY, s);
  image_bins_of_the_settings(uint16_t(2 * g.bins));

  rec(0, kPhot).mimg_pos = 0;
  int grown_by_callback = 0;
  plat::ui::post_deferred_call(
      [](void* n) {
        tpxm::test_mcs_buffers();
        ++*static_cast<int*>(n);
      },
      &grown_by_callback);
  ASSERT_EQ(tpxm::calculate_mcsta_img(st_, 0, 0, 0, 1), 0);
  EXPECT_EQ(grown_by_callback, 1);
  EXPECT_EQ(image(), grown(full, size_t(kX * kY * 2 * g.bins)));
}

}  // namespace
}  // namespace tpxm_test
