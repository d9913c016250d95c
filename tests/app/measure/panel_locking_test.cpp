// Locking the side panels: which shown panels take input after a lock and an unlock, the
// scanner panel left alone during a run, the memory-bank refresh in flow mode.
#include "app/measure/panel_locking.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/params/parameter_tables.h"
#include "app/params/predefined_setups.h"
#include "app/params/system_parameter_setter.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/panel_handles.h"
#include "platform/ui/ui.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

struct SidePanel {
  const char* name;
  int* handle;
  int* shown;  // null: switched with the system-parameter panel when loaded
};

const std::vector<SidePanel>& side_panels() {
  static const std::vector<SidePanel> k = {
      {"spar", &spar_panel, &spar_visible},     {"specpar", &specpara_panel, nullptr},
      {"histpar", &histpar_panel, nullptr},     {"inpconf", &inpconf_panel, nullptr},
      {"dev", &dev_panel, &step_visible},       {"save", &savepnl_panel, &save_visible},
      {"load", &loadpnl_panel, &load_visible},  {"set", &set_panel, &set_visible},
      {"mset", &mset_panel, nullptr},           {"scan", &scan_panel, &scan_visible},
      {"fview", &fview_panel, &fview_visible}};
  return k;
}

class PanelLocking : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    ui::reset();
    meas_panel = ui::new_panel(0, "Measurement", 0, 0, 700, 1000);
    meas_ctrl_ = ui::new_ctrl(meas_panel, ui::ControlType::kNumeric, "x", 10, 10);
  }
  void TearDown() override {
    ui::reset();
    MeasureTest::TearDown();
  }
  // Loads a panel with two controls under `handle`; the second gets id 56 on spar_panel.
  int make_panel(int* handle) {
    *handle = ui::new_panel(0, "side", 0, 0, 200, 200);
    ctrl_[*handle] = ui::new_ctrl(*handle, ui::ControlType::kNumeric, "a", 10, 10);
    (void)ui::new_ctrl(*handle, ui::ControlType::kNumeric, "b", 40, 10);
    return *handle;
  }
  int input(int panel) {
    int mode = -1;
    EXPECT_EQ(ui::get_input_mode(panel, ctrl_[panel], &mode), 0);
    return mode;
  }
  std::map<int, int> ctrl_;
  int meas_ctrl_ = 0;
};

TEST_F(PanelLocking, LocksEveryShownPanelAndUnlocksItAgain) {
  for (const SidePanel& p : side_panels()) {
    make_panel(p.handle);
    if (p.shown != nullptr) *p.shown = 1;
  }
  enable_spar_panel(0);
  for (const SidePanel& p : side_panels()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(input(*p.handle), 0);
    EXPECT_EQ(ui::operate_value(*p.handle, ctrl_[*p.handle], 3.0), ui::kErrNotOperable);
  }
  int main_mode = -1;
  ASSERT_EQ(ui::get_input_mode(meas_panel, meas_ctrl_, &main_mode), 0);
  EXPECT_EQ(main_mode, 1);  // the main panel is never touched
  enable_spar_panel(1);
  for (const SidePanel& p : side_panels()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(input(*p.handle), 1);
  }
}

TEST_F(PanelLocking, HiddenPanelsAndTheirChildrenStayUsable) {
  for (const SidePanel& p : side_panels()) make_panel(p.handle);  // loaded, none shown
  enable_spar_panel(0);
  for (const SidePanel& p : side_panels()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(input(*p.handle), 1);  // e.g. histogram panel loaded, system panel hidden
  }
}

TEST_F(PanelLocking, NothingOpenDoesNothing) {
  enable_spar_panel(0);
  enable_spar_panel(1);
  int mode = -1;
  ASSERT_EQ(ui::get_input_mode(meas_panel, meas_ctrl_, &mode), 0);
  EXPECT_EQ(mode, 1);
}

TEST_F(PanelLocking, ScannerPanelUntouchedDuringARunAndSwitchedAfterIt) {
  make_panel(&scan_panel);
  scan_visible = 1;
  measure_in_progress = 1;
  enable_spar_panel(0);
  EXPECT_EQ(input(scan_panel), 1);
  measure_in_progress = 0;
  enable_spar_panel(0);  // a display window opens outside a run
  EXPECT_EQ(input(scan_panel), 0);
  measure_in_progress = 1;
  enable_spar_panel(1);
  EXPECT_EQ(input(scan_panel), 0);
  measure_in_progress = 0;
  enable_spar_panel(1);  // the end of the run
  EXPECT_EQ(input(scan_panel), 1);
}

TEST_F(PanelLocking, FlowModeRefreshesTheMemoryBankOnEveryLockAndUnlock) {
  make_panel(&spar_panel);
  spar_visible = 1;
  // The memory-bank field is control 56 of the panel file; give this panel one under that id.
  int id = 0;
  do id = ui::new_ctrl(spar_panel, ui::ControlType::kNumeric, "c", 0, 0);
  while (id > 0 && id < 56);
  ASSERT_EQ(id, 56);
  parameter_value v{};
  v.i = 1;
  ASSERT_EQ(set_parameter(syst_params, SP_MEM_BANK, v), 0);
  for (int f : {0, 1}) {
    SCOPED_TRACE(f);
    flow_mode = f;
    for (int mode : {0, 1}) {
      ASSERT_EQ(ui::set_ctrl_val(spar_panel, 56, 0), 0);
      enable_spar_panel(mode);
      int shown = -1;
      ASSERT_EQ(ui::get_ctrl_val(spar_panel, 56, &shown), 0);
      EXPECT_EQ(shown, f != 0 ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace tpxm_test
