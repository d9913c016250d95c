// The MCS-TA image of a channel, allocated afresh by the calculator on the analysis task while
// the display's image sum reads it on the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "app/analysis/mcsta_histograms.h"
#include "app/display/graph_windows.h"
#include "app/display/trace3d.h"
#include "app/display/window_intervals.h"
#include "app/measure/measure_state.h"
#include "app/shell/tauvis_link.h"
#include "tests/app/analysis/mcsta_fixture.h"

namespace tpxm_test {
namespace {

class McstaImageThreads : public McstaFixture {
 protected:
  McstaImageThreads() {
    tpxm::graph_windows_reset();
    tpxm::window_intervals_reset();
    tpxm::active_gr->module = 0;
    tpxm::active_gr->style3d = &style_;
    tpxm::active_gr->trace3d = &geom_;
    geom_.mcs_source = 1;              // the window shows the MCS image
    style_.xwin = 1;
    tpxm::wind[0].win[0] = {0, 0};     // of routing channel 0
  }
  ~McstaImageThreads() override {
    tpxm::graph_windows_reset();
    tpxm::window_intervals_reset();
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
};

TEST_F(McstaImageThreads, TheDisplayReadsWhileTheCalculatorReallocates) {
  constexpr int kX = 4, kY = 3;
  const McstaGeometry g{.sweep = 90, .width = 10, .bins = 8};
  set_geometry(g);
  set_image(kX, kY);
  const McstaStream s = random_stream(5, 4000, 12, 100, true, kX, kY);
  feed_all(s);
  const auto cells = uint32_t(kX * kY * g.bins);
  ASSERT_EQ(periodic(), 0);
  const std::vector<uint16_t> full = image();
  ASSERT_EQ(full.size(), cells);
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

}  // namespace
}  // namespace tpxm_test
