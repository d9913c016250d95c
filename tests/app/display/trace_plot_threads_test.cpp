// A decay trace plotted while the photon analysis counts into its curve: the display reads the
// counts with relaxed atomic loads and never writes into the curve.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/display/display_attributes.h"
#include "app/display/graph_windows.h"
#include "app/display/traces.h"
#include "app/measure/meas_codes.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Runs 50 plots for each count width against a thread that keeps adding to the same counts. An
// ordinary read or write of the curve by the display would be a data race here, which a thread
// sanitizer build reports.
TEST(TracePlotThreads, PlotsWhileTheAnalysisCountsIntoTheCurve) {
  FreshProgram fresh;
  ui::reset();
  constexpr int kPoints = 256;
  block_length = kPoints;
  no_of_active_traces = 1;
  ASSERT_EQ(init_trace_table(), 0);
  graph_window& w = grdata[kMainGraph];
  w.disp_points = w.points = kPoints;
  w.scale = &GRpar[0].disp1;
  disp_attr[0].x_per_point = 1.0;
  const int panel = ui::new_panel(0, "graph", 0, 0, 300, 400);
  const int graph = ui::new_ctrl(panel, ui::ControlType::kGraph, "g", 0, 0);
  // Set before the counting thread starts, because the display handles the curve as shared only
  // while a measurement runs.
  system_status = STAT_RUN;
  for (const int16_t wide : {0, 1}) {
    SCOPED_TRACE(wide);
    ulong_2Ddisp = wide;
    trace_2d& t = traces[0];
    t.valid = 1;
    std::atomic<bool> stop{false};
    std::thread counter([&] {
      while (!stop.load()) {
        for (int i = 0; i < kPoints; ++i) {
          if (wide != 0) std::atomic_ref<uint32_t>(t.data32[i]).fetch_add(1, std::memory_order_relaxed);
          else std::atomic_ref<uint16_t>(t.data16[i]).fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
    for (int round = 0; round < 50; ++round) {
      // Alternates the polygon, which needs base values around the points, with the plain
      // waveform.
      disp_attr[0].trace_style = round % 2 == 0 ? 3 : 0;
      t.plot = 0;
      display_2D_trace(0, &t, panel, graph);
      // Must not be an ASSERT: returning here would destroy a thread that was not joined, which
      // ends the program.
      EXPECT_GT(t.plot, 0);
      (void)ui::delete_graph_plot(panel, graph, -1, ui::kDrawDelayed);
    }
    // The thread uses stop, wide and t by reference, so it is joined before they go out of scope.
    stop.store(true);
    counter.join();
  }
  system_status = STAT_IDLE;
  ulong_2Ddisp = 0;
  ui::reset();
}

}  // namespace
}  // namespace tpxm_test
