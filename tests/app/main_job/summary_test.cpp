// The summary's channel lines: the FCS curve of a channel pair read from the display buffers the
// data-file reader fills (correlation times in one slot, the values in the next).
#include "app/main_job/summary.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "tests/app/support/fresh_program.h"

namespace {

using tpxm::main_job::AnalysedChannel;
using tpxm::main_job::curve_text;

class SummaryFcs : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    tpxm::act_mod = 0;
    tpxm::max_fifo_rchan = 2;
    tpxm::fcs_mod_offs = 2 * 2 * 2;
    tpxm::fcs_size = 4 * tpxm::fcs_mod_offs;
    slots_.fill(nullptr);
    // channel 1 with itself (slots 0, 1) and channel 1 with channel 2 (slots 2, 3)
    slots_[0] = tau_.data();
    slots_[1] = auto_.data();
    slots_[2] = tau_.data();
    slots_[3] = cross_.data();
    tpxm::fcs_disp_buffer[0] = slots_.data();
  }
  void TearDown() override {
    tpxm::fcs_disp_buffer[0] = nullptr;
    tpxm::max_fifo_rchan = 0;
  }
  std::array<double, 3> tau_{1.0, 10.0, 100.0};
  std::array<double, 3> auto_{1.5, 2.0, 1.0};
  std::array<double, 3> cross_{0.5, 0.25, 1.25};
  std::array<double*, 32> slots_{};
};

TEST_F(SummaryFcs, ChannelLinesShowTheCurve) {
  struct Case {
    const char* name;
    AnalysedChannel channel;
    std::string line;
  };
  const Case cases[] = {
      {"auto-correlation", {0, 0x02, 10, 3, 0, 0},
       "channel 1: 10 photons, FCS curve of 3 points with channel 1: G(1 us) 1.5 .. G(100 us) 1, "
       "peak 2 at 10 us\n"},
      {"cross-correlation", {0, 0x02, 10, 3, 1, 0},
       "channel 1: 10 photons, FCS curve of 3 points with channel 2: G(1 us) 0.5 .. G(100 us) 1.25, "
       "peak 1.25 at 100 us\n"},
      {"no FCS bit", {0, 0x00, 10, 3, 0, 0}, "channel 1: 10 photons\n"},
      {"no points", {0, 0x02, 10, 0, 0, 0}, "channel 1: 10 photons, FCS curve of 0 points\n"},
      {"partner beyond the routing channels", {0, 0x02, 10, 3, 5, 0},
       "channel 1: 10 photons, FCS curve of 3 points\n"},
      {"pair without a curve", {1, 0x02, 4, 3, 1, 0}, "channel 2: 4 photons, FCS curve of 3 points\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(curve_text({c.channel}), c.line);
  }
}

}  // namespace
