// The stop command against a virtual module in hardware mode that does not take the stop
// strobe (the library's "cannot stop", -21): reported once, tried a second time while the
// scanner preview runs a measurement, and dropped in scan mode.
#include "app/measure/stop_interrupt.h"

#include <gtest/gtest.h>

#include "app/display/trace_display.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/program_state.h"
#include "app/scanner/scanner_records.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/parameter_sets_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/sim/tpx_models.h"

namespace tpxm_test {
namespace {

using namespace tpxm;

class StopHw : public tpx_test::MemHwTest {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    MemHwTest::SetUp();
    reset_result_doubles();
    create_program_parameter_sets();
    vm_ = start(112);
    hardware = 1;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    col_time = 5.0f;  // not a short collection: the stop is not deferred
  }
  void TearDown() override {
    vm_.regs->set_ignore_stop(false);
    (void)TPX_stop_measurement(0);
    tpxm::program_state_reset();  // the program's tasks end before the library goes
    MemHwTest::TearDown();
  }
  tpx_sim::VirtualModule vm_;
};

TEST_F(StopHw, CannotStopIsReportedRetriedInThePreviewAndDroppedInScanMode) {
  const struct {
    const char* name;
    int16_t scan;
    int32_t mode, preview;
    size_t want_strobes, want_reports;
    int want_redisplay;
  } kCases[] = {
      {"reported_once", 0, 0, 0, 1, 1, 1},
      {"preview_tries_twice", 0, 0, 2, 2, 1, 1},
      {"scan_mode_drops_it", 1, 11, 0, 1, 0, 0},
      {"scan_preview_tries_twice_and_drops_it", 1, 11, 2, 2, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    vm_.regs->set_ignore_stop(false);
    (void)TPX_stop_measurement(0);
    ASSERT_EQ(TPX_start_measurement(0), 0);
    vm_.regs->set_ignore_stop(true);
    scan_mode = c.scan;
    meas_mode = c.mode;
    rsx_preview = c.preview;
    user_break = 0;
    redisplay = 0;
    system_status = STAT_RUN;
    const size_t strobes = vm_.regs->writes_to(0x22);
    ReportRecorder rec;
    IntrCallback(0, 74, nullptr, 0);
    EXPECT_EQ(vm_.regs->writes_to(0x22) - strobes, c.want_strobes);
    EXPECT_EQ(rec.reports.size(), c.want_reports);
    EXPECT_EQ(redisplay, c.want_redisplay);
    EXPECT_EQ(fifo_stopped, 1);
  }
}

}  // namespace
}  // namespace tpxm_test
