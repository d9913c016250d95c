// The status line of the running program over a simulated histogram run that stops after its
// collection time: the per cent done counts up to 100.
#include <cstdio>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/shell/panel_handles.h"
#include "tests/app/shell/view/program_view_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using program_view::ProgramView;

TEST_F(ProgramView, TheStatusLineCountsThePerCentDoneUpTo100) {
  // Declared outside the lambda because the texts are gathered inside the event loop and parsed
  // after the program has returned.
  std::vector<std::string> lines;
  const int rc = run_program({"-s184"}, [&] {
    tpxm::parameter_value v{};
    v.f = 4.0f;
    // A failed ASSERT in here leaves only the lambda: the program still quits, and the checks
    // below still run.
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_COL_T, v), 0);
    v.i = 1;
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_STOPT, v), 0);
    v.i = 0;   // a single measurement: no steps, no repeat
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_MODE, v), 0);
    v.i = 1;
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_STEPS, v), 0);
    v.i = 0;
    ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_REPEAT, v), 0);
    // Watching starts before the Start command, so the earliest percentages are caught too.
    const int watch = ui::add_observer([&](const ui::Change& c) {
      std::string text;
      if (c.kind == ui::ChangeKind::kCtrlValue && c.panel == tpxm::meas_panel && c.ctrl == MAIN_STATUS &&
          ui::get_ctrl_val(c.panel, c.ctrl, &text) == 0)
        lines.push_back(text);
    });
    click_menu(MEASBAR_START);
    ASSERT_EQ(tpxm::measure_in_progress, 1);
    // Six seconds on the program's clock outlast the collection time of 4, so the run must have
    // ended by itself.
    run_for(6.0);
    ui::remove_observer(watch);
    EXPECT_EQ(tpxm::measure_in_progress, 0);
  });
  EXPECT_EQ(rc, 0);
  std::vector<double> done;
  for (const std::string& l : lines) {
    const size_t at = l.find(" % done");
    if (at == std::string::npos) continue;
    const size_t from = l.rfind(", ", at);
    ASSERT_NE(from, std::string::npos) << l;
    // The number lies between the last comma before the mark and the mark: "Run, 42.5 % done" has
    // at = 9 and from = 3, giving substr(5, 4), "42.5".
    done.push_back(std::stod(l.substr(from + 2, at - from - 2)));
  }
  // Also guards front() and back() below against an empty list.
  ASSERT_GE(done.size(), 3u);
  for (size_t i = 1; i < done.size(); ++i) EXPECT_GE(done[i], done[i - 1]) << i;
  EXPECT_GT(done.back(), 70.0);
  EXPECT_LE(done.back(), 100.0);
  EXPECT_LT(done.front(), 30.0);
}

}  // namespace
