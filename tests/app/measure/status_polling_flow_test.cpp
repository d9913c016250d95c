// A flow-mode run end to end in simulation: the accumulations of each cycle go into one bank,
// the bank switch takes the full bank's results into a flow file, and every file passes the
// container's checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/measure/flow_files.h"
#include "app/measure/flow_results.h"
#include "platform/ui/ui.h"
#include "tests/app/support/sim3d_trace.h"
#include "tests/app/measure/poll_fixture.h"
#include "tests/common/wfx_checker.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class FlowRunTest : public PollTest {
 protected:
  void start_case() override {
    PollTest::start_case();
    plat::ui::set_ui_thread();
  }
  void TearDown() override {
    PollTest::TearDown();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ".wfx") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FlowRunTest, AccumulatingFlowRunWritesAFlowFileAtEachBankSwitch) {
  meas_mode = 14;
  flow_mode = 1;
  accumulate = 1;
  flow_accu_cycles = 3;
  autosave = 1;
  set_sys(SP_CYCLES, 2);
  no_of_cycles = 2;
  col_time = 0.1f;
  dis_time = 100.0f;
  rep_time = 0.0f;
  base_spec_fname = dir_.file("flow.wfx");
  prepare_spec_filename(-1, 0);
  system_status = STAT_IDLE;
  ASSERT_EQ(set_status(STAT_RUN), 1);
  ASSERT_EQ(flow_mode, 2);

  const auto seen = run_until(STAT_STOP, 200, 0.2);
  ASSERT_EQ(system_status, STAT_STOP);
  EXPECT_EQ(count(seen, STAT_END_COLL), 6);  // 2 cycles of 3 accumulations
  flow_files_reset();  // the workers have finished their files
  const auto written = files();
  ASSERT_EQ(written.size(), 2u);
  for (const auto& f : written) {
    SCOPED_TRACE(f);
    const auto r = wfx_check::check(qd_test::read_bytes(f));
    EXPECT_TRUE(r.faults.empty()) << testing::PrintToString(r.faults);
  }
}

}  // namespace
}  // namespace tpxm_test
