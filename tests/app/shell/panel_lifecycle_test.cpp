// Panel lifecycle: opening with saved geometry, failed loads, focus and floating styles,
// keeping panels on the screen, the main callback and the capture at exit.
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/app_settings.h"
#include "platform/fs/fs.h"
#include "platform/registry/registry.h"
#include "app/scanner/scan_panel.h"
#include "app/shell/exit_handling.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;
namespace reg = plat::registry;

std::string tool_file() {
  return std::string(std::getenv("QD_TEST_SOURCE_DIR")) + "/tests/app/shell/data/lifecycle.uir";
}

int g_fills = 0;
void count_fill() { ++g_fills; }
int g_adapts = 0;
void count_adapt(int) { ++g_adapts; }

class LifecycleTest : public shell_test::PanelTest {
 protected:
  LifecycleTest() { g_fills = g_adapts = 0; }
  void save_slot(PanelSlot slot, const qd::pnl_attr& a) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&a);
    ASSERT_EQ(reg::set_binary(reg::Hive::kUser, qd::qd_app_key(kAppAttrApp) + "\\PanelAttr",
                              panel_names_strings[slot], std::vector<uint8_t>(p, p + 20)),
              0);
  }
  panel_open tool(PanelSlot slot, SavedGeometry g = SavedGeometry::kFull) {
    panel_open p{&dev_panel};
    p.visible = &visible;
    p.file = file.c_str();
    p.resource = 1;
    p.resource_name = "STEP";
    p.slot = slot;
    p.geometry = g;
    p.adapt = count_adapt;
    p.fill = count_fill;
    return p;
  }
  static qd::pnl_attr geometry(int panel) {
    qd::pnl_attr a{};
    get_Pnl_attr(&a, panel);
    return a;
  }
  std::string file = tool_file();
  int visible = 0;
};

TEST_F(LifecycleTest, OpeningTakesSavedGeometryOnlyWhenItShould) {
  const struct {
    const char* name;
    bool saved;
    int default_sz;
    SavedGeometry g;
    int top, left, height, width;
  } kCases[] = {
      {"saved_full", true, 0, SavedGeometry::kFull, 60, 70, 250, 350},
      {"position_only", true, 0, SavedGeometry::kPositionOnly, 60, 70, 300, 400},
      {"default_size_set", true, 1, SavedGeometry::kFull, 100, 200, 300, 400},
      {"nothing_saved", false, 0, SavedGeometry::kFull, 100, 200, 300, 400},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui::reset();
    panel_lifecycle_reset();
    (void)reg::delete_key(reg::Hive::kUser, qd::qd_app_key(kAppAttrApp) + "\\PanelAttr");
    dev_panel = 0;
    visible = 0;
    default_size = c.default_sz;
    if (c.saved) save_slot(kSlotDev, {60, 70, 250, 350, 1});
    ASSERT_EQ(open_panel(tool(kSlotDev, c.g)), 0);
    ASSERT_GT(dev_panel, 0);
    const qd::pnl_attr a = geometry(dev_panel);
    EXPECT_EQ(a.top, c.top);
    EXPECT_EQ(a.left, c.left);
    EXPECT_EQ(a.height, c.height);
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.state_bits, 1);
    EXPECT_EQ(visible, 1);
  }
}

TEST_F(LifecycleTest, LoadOnceShowHiddenActivateVisibleRetryFailed) {
  ASSERT_EQ(open_panel(tool(kSlotDev)), 0);
  const int handle = dev_panel;
  EXPECT_EQ(g_fills, 1);
  EXPECT_EQ(g_adapts, 1);
  const int other = ui::new_panel(0, "Other", 0, 0, 50, 50);
  ASSERT_EQ(ui::display_panel(other), 0);
  ASSERT_EQ(open_panel(tool(kSlotDev)), 0);   // visible: only made active
  EXPECT_EQ(ui::get_active_panel(), handle);
  EXPECT_EQ(g_fills, 1);
  ASSERT_EQ(ui::hide_panel(handle), 0);
  visible = 0;
  ASSERT_EQ(open_panel(tool(kSlotDev)), 0);   // hidden: filled and shown, not loaded again
  EXPECT_EQ(dev_panel, handle);
  EXPECT_EQ(g_fills, 2);
  EXPECT_EQ(g_adapts, 1);
  EXPECT_EQ(visible, 1);
  // A failed load is reported with the resource name and tried again next time.
  tpxm_test::ReportRecorder rec;
  panel_open bad = tool(kNoSlot);
  int bad_handle = 0;
  bad.handle = &bad_handle;
  bad.file = "no_such_file.uir";
  EXPECT_EQ(open_panel(bad), -1);
  EXPECT_LT(bad_handle, 0);
  bad.file = file.c_str();
  EXPECT_EQ(open_panel(bad), 0);
  EXPECT_GT(bad_handle, 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"STEP"});
}

TEST_F(LifecycleTest, ActionPanelOpensBelowItsCallerAndToggles) {
  const int caller = ui::new_panel(0, "Dev", 40, 30, 100, 100);
  panel_open p = tool(kSlotAct);
  p.handle = &act_panel;
  p.caller = caller;
  p.toggles = true;
  ASSERT_EQ(open_panel(p), 0);
  qd::pnl_attr a = geometry(act_panel);
  EXPECT_EQ(a.top, 573);
  EXPECT_EQ(a.left, 81);
  EXPECT_EQ(visible, 1);
  ASSERT_EQ(open_panel(p), 0);   // visible: hidden again
  EXPECT_EQ(visible, 0);
  EXPECT_EQ(geometry(act_panel).state_bits, 0);
  ASSERT_EQ(open_panel(p), 0);
  EXPECT_EQ(visible, 1);
  // A usable slot wins over the place below the caller.
  ui::reset();
  panel_lifecycle_reset();
  act_panel = 0;
  save_slot(kSlotAct, {60, 70, 250, 350, 1});
  p.caller = ui::new_panel(0, "Dev", 40, 30, 100, 100);
  ASSERT_EQ(open_panel(p), 0);
  a = geometry(act_panel);
  EXPECT_EQ(a.top, 60);
  EXPECT_EQ(a.left, 70);
}

int ToolCallback(int panel, int, int event, void*, int, int) {
  panel_common_events(panel, event, true);
  if (event == ui::kEventGotFocus) count_fill();
  return 0;
}

TEST_F(LifecycleTest, FocusLeavingTheProgramAndTheClickThatBringsItBack) {
  ASSERT_EQ(open_panel(tool(kSlotDev)), 0);
  ASSERT_EQ(ui::install_panel_callback(dev_panel, ToolCallback, nullptr), 0);
  ASSERT_EQ(ui::set_panel_attr(dev_panel, ui::kAttrFloating, ui::kFloatAppActive), 0);
  const int fills = g_fills;
  const int other = ui::new_panel(0, "Other", 0, 0, 50, 50);
  ASSERT_EQ(ui::display_panel(other), 0);
  ASSERT_EQ(ui::operate_focus(dev_panel), 0);   // got focus refills
  EXPECT_EQ(g_fills, fills + 1);
  const auto floating = [&] {
    int f = -1;
    (void)ui::get_panel_attr(dev_panel, ui::kAttrFloating, &f);
    return f;
  };
  // Focus within the program: nothing changes.
  ASSERT_EQ(ui::operate_focus(other), 0);
  EXPECT_EQ(app_lost_focus, 0);
  EXPECT_EQ(floating(), ui::kFloatAppActive);
  // Twice to another application: never float each time; the first click restores once.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ui::operate_focus(dev_panel), 0);
    ASSERT_EQ(ui::operate_focus(0), 0);
    EXPECT_EQ(app_lost_focus, 1);
    EXPECT_EQ(floating(), ui::kFloatNever);
  }
  ASSERT_EQ(ui::operate_click(dev_panel, 0, ui::kEventLeftClick), 0);
  EXPECT_EQ(app_lost_focus, 0);
  EXPECT_EQ(floating(), ui::kFloatAlways);   // the panel file's style
  ASSERT_EQ(ui::set_panel_attr(dev_panel, ui::kAttrFloating, ui::kFloatAppActive), 0);
  ASSERT_EQ(ui::operate_click(dev_panel, 0, ui::kEventRightClick), 0);
  EXPECT_EQ(floating(), ui::kFloatAppActive);   // already restored: a second click leaves it
  // Close: the print module forgets the panel.
  print_sel_panel = dev_panel;
  ASSERT_EQ(ui::operate_close(dev_panel), 0);
  EXPECT_EQ(print_sel_panel, 0);
}

TEST_F(LifecycleTest, KeepingPanelsOnTheScreen) {
  // Current place 100/200, size 300x400; screen cache 800x1000.
  const struct {
    const char* name;
    qd::pnl_attr in;
    int cur_top;
    qd::pnl_attr want;
  } kCases[] = {
      {"top_above_current_ok", {-30, 50, 200, 300, 0}, 100, {100, 50, 200, 300, 0}},
      {"top_above_current_low", {-30, 50, 200, 300, 0}, 790, {400, 50, 200, 300, 0}},
      {"top_beyond_height", {900, 50, 200, 300, 0}, 100, {100, 50, 200, 300, 0}},
      {"left_off_the_left", {10, -300, 200, 310, 0}, 100, {10, 200, 200, 310, 0}},
      {"too_wide_height_kept", {10, 20, 250, 1500, 0}, 100, {10, 20, 250, 400, 0}},
      {"too_high", {10, 20, 900, 300, 0}, 100, {10, 20, 300, 300, 0}},
      {"zero_height_not_applied", {10, 20, 0, 300, 0}, 100, {10, 20, 0, 300, 0}},
      {"zero_width_not_applied", {10, 20, 200, 0, 0}, 100, {10, 20, 200, 0, 0}},
  };
  const int p = ui::new_panel(0, "W", 100, 200, 300, 400);
  for (const bool via_handle_pointer : {true, false}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (via_handle_pointer ? " set_pnl_attr" : " set_panel_attr"));
      f_height = 800;
      f_width = 1000;
      ui::set_monitors({ui::Monitor{0, 0, 800, 1000, true}});
      ASSERT_EQ(ui::set_panel_pos(p, c.cur_top, 200), 0);
      ASSERT_EQ(ui::set_panel_size(p, 300, 400), 0);
      qd::pnl_attr a = c.in;
      if (via_handle_pointer) set_pnl_attr(&a, &p);
      else set_panel_attr(&a, p);
      EXPECT_EQ(a.top, c.want.top);
      EXPECT_EQ(a.left, c.want.left);
      EXPECT_EQ(a.height, c.want.height);
      EXPECT_EQ(a.width, c.want.width);
      const qd::pnl_attr now = geometry(p);
      if (c.in.height != 0 && c.in.width != 0) {
        EXPECT_EQ(now.top, c.want.top);
        EXPECT_EQ(now.width, c.want.width);
      } else {
        EXPECT_EQ(now.top, c.cur_top);
      }
    }
  }
  // Bounds without the cache: the desktop of two monitors side by side for set_pnl_attr;
  // set_panel_attr fills the cache from the primary screen and bounds sizes by it.
  ui::set_monitors({ui::Monitor{0, 0, 800, 1000, true}, ui::Monitor{0, 1000, 800, 1000, false}});
  f_height = f_width = 0;
  ASSERT_EQ(ui::set_panel_pos(p, 100, 200), 0);
  qd::pnl_attr a{10, 1500, 200, 1500, 0};
  set_pnl_attr(&a, &p);
  EXPECT_EQ(a.left, 1500);   // on the second monitor
  EXPECT_EQ(a.width, 1500);  // within the desktop's 2000
  EXPECT_EQ(f_width, 0);
  ASSERT_EQ(ui::set_panel_size(p, 300, 400), 0);
  a = {10, 1500, 200, 1500, 0};
  set_panel_attr(&a, p);
  EXPECT_EQ(f_height, 800);
  EXPECT_EQ(f_width, 1000);
  EXPECT_EQ(a.left, 1500);
  EXPECT_EQ(a.width, 400);   // sizes bounded by the primary screen
}

TEST_F(LifecycleTest, EndTaskAndMinimiseAll) {
  meas_panel = ui::new_panel(0, "Main", 0, 0, 700, 1000);
  meas_visible = 1;
  ASSERT_EQ(ui::display_panel(meas_panel), 0);
  const int tool_panel = ui::new_panel(0, "T", 0, 0, 100, 100);
  ASSERT_EQ(ui::display_panel(tool_panel), 0);
  ui::install_main_callback(MainEventFunction, nullptr, false);
  // The Exit command shows its dialog over the main panel; the operator cancels it.
  int dialogs = 0, parent_of_dialog = 0;
  const auto cancel_dialog = [&] {
    responder.act([&] {
      const int dialog = exit_dialog_panel();
      if (dialog > 0 && ui::get_panel_attr(dialog, ui::kAttrParentPanel, &parent_of_dialog) == 0)
        ++dialogs;
      (void)ui::operate_commit(dialog, DONE_CANCEL);
    });
  };
  cancel_dialog();
  EXPECT_EQ(ui::operate_end_task(), 1);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(parent_of_dialog, meas_panel);
  EXPECT_EQ(MainEventFunction(0, 0, ui::kEventEndTask, nullptr, 1, 0), 0);
  EXPECT_EQ(dialogs, 1);
  // Lost focus while the main panel is minimised: everything goes down, and comes back.
  ASSERT_EQ(ui::set_panel_attr(meas_panel, ui::kAttrMinimized, 1), 0);
  EXPECT_EQ(ui::operate_end_task(), 1);   // refused while minimised
  EXPECT_EQ(dialogs, 1);
  ASSERT_EQ(ui::operate_focus(tool_panel), 0);
  ASSERT_EQ(ui::operate_focus(0), 0);
  int m = 0;
  ASSERT_EQ(ui::get_panel_attr(tool_panel, ui::kAttrMinimized, &m), 0);
  EXPECT_EQ(m, 1);
  restore_minimized_panels();
  ASSERT_EQ(ui::get_panel_attr(tool_panel, ui::kAttrMinimized, &m), 0);
  EXPECT_EQ(m, 0);
  ASSERT_EQ(ui::get_panel_attr(meas_panel, ui::kAttrMinimized, &m), 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(ui::get_active_panel(), meas_panel);
  app_lost_focus = 1;
  restore_focus_panels(false);   // the rates panel: the floating styles stay as they are
  EXPECT_EQ(app_lost_focus, 1);
  restore_focus_panels(true);
  EXPECT_EQ(app_lost_focus, 0);
  restore_minimized_panels();   // empty list: nothing
  EXPECT_EQ(check_if_minimized(), 0);
  EXPECT_EQ(MainEventFunction(meas_panel, 0, ui::kEventCommit, nullptr, 0, 0), 0);
}

TEST_F(LifecycleTest, SavingPositionsAtExit) {
  save_slot(kSlotSelMod, {1, 2, 3, 4, 0});
  save_slot(kSlotAdjust, {5, 6, 70, 80, 0});
  meas_panel = ui::new_panel(0, "Main", 10, 20, 700, 900);
  ASSERT_EQ(ui::display_panel(meas_panel), 0);
  selmod_panel = ui::new_panel(0, "Sel", 30, 40, 100, 100);
  (void)qd::LoadPanelAndSettings(0, nullptr, 0, 0, kAppAttrApp, &pnldata[kSlotSelMod]);
  (void)qd::LoadPanelAndSettings(0, nullptr, 0, 0, kAppAttrApp, &pnldata[kSlotAdjust]);
  style3d_par style{};
  style.style = 1;
  grdata[kMainGraph].panel = ui::new_panel(0, "G", 50, 60, 200, 300);
  grdata[kMainGraph].style3d = &style;
  ASSERT_EQ(ui::display_panel(grdata[kMainGraph].panel), 0);
  GRpar[0].wattr.state_bits = 0x10;   // other bits are kept
  grdata[kFirstHistWindow + 1].panel = ui::new_panel(0, "H", 70, 80, 90, 100);
  grdata[kFirstGraphWindow].panel = ui::new_panel(0, "W2", 11, 12, 130, 140);
  grdata[kFirstGraphWindow].style3d = &style;
  no_of_active_tpx = 1;
  save_panel_positions();
  EXPECT_EQ(pnldata[kSlotMain].state, qd::kPanelCaptured);
  EXPECT_EQ(pnldata[kSlotSelMod].state, qd::kPanelRead);   // one module: kept as read
  EXPECT_EQ(pnldata[kSlotSelMod].attr.top, 1);
  EXPECT_EQ(pnldata[kSlotAdjust].state, qd::kPanelRead);   // never opened: written back
  EXPECT_EQ(pnldata[kSlotSpar].state, qd::kPanelNotRead);
  EXPECT_EQ(GRpar[0].wattr.state_bits, 0x10 | (1 << 1) | 1);
  EXPECT_EQ(HSTpar[1].wattr.top, 70);
  EXPECT_EQ(HSTpar[1].wattr.state_bits, 0);
  EXPECT_EQ(GRpar[1].wattr.left, 12);
  EXPECT_EQ(GRpar[1].wattr.state_bits, 2);
  EXPECT_EQ(HSTpar[0].wattr.height, 0);   // not loaded: untouched
  // The registry holds exactly the slots with a state above 0.
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_values(reg::Hive::kUser, qd::qd_app_key(kAppAttrApp) + "\\PanelAttr", &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"SelMod", "Adjust", "Main", "Graph"}));
  // With two modules the module selection is captured too.
  no_of_active_tpx = 2;
  save_panel_positions();
  EXPECT_EQ(pnldata[kSlotSelMod].state, qd::kPanelCaptured);
  EXPECT_EQ(pnldata[kSlotSelMod].attr.top, 30);
  // get_Pnl_attr gives plain visibility, whatever bits were there.
  qd::pnl_attr a{0, 0, 0, 0, 0x7E};
  get_Pnl_attr(&a, grdata[kMainGraph].panel);
  EXPECT_EQ(a.state_bits, 1);
}

// Replacing the hive file fails from the given rename on: the registry write fails.
int g_renames_left = 0;
plat::fs::Ops g_fs_below{};
int failing_rename(const char* from, const char* to) {
  if (g_renames_left-- <= 0) {
    errno = EIO;
    return -1;
  }
  return g_fs_below.rename(from, to);
}

TEST_F(LifecycleTest, FirstFailedRegistryWriteStopsTheRest) {
  meas_panel = ui::new_panel(0, "Main", 10, 20, 700, 900);
  spar_panel = ui::new_panel(0, "Spar", 30, 40, 100, 100);
  inpconf_panel = ui::new_panel(0, "Inp", 50, 60, 100, 100);
  g_fs_below = plat::fs::ops();
  plat::fs::Ops ops = g_fs_below;
  ops.rename = failing_rename;
  g_renames_left = 1;   // "Main" is written, "Spar" fails
  plat::fs::set_ops(ops);
  save_panel_positions();
  plat::fs::set_ops(g_fs_below);
  EXPECT_EQ(pnldata[kSlotInpconf].state, qd::kPanelCaptured);
  std::vector<std::string> names;
  ASSERT_EQ(reg::enum_values(reg::Hive::kUser, qd::qd_app_key(kAppAttrApp) + "\\PanelAttr", &names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"Main"});
}

TEST_F(LifecycleTest, WindowMenuCommands) {
  meas_panel = ui::new_panel(0, "Main", 0, 0, 700, 1000);
  dpar_panel = ui::new_panel(0, "D", 0, 0, 100, 100);
  scan_panel = ui::new_panel(0, "Scan", 0, 0, 100, 100);
  rsx_about_panel = ui::new_panel(scan_panel, "Info", 0, 0, 100, 100);
  const int scale_of_unlisted = ui::new_panel(0, "MCS", 0, 0, 100, 100);
  grdata[kFirstHistWindow + 3].panel = scale_of_unlisted;   // the MCS window: not in the list
  const auto scale = [](int panel) {
    int s = -1;
    (void)ui::get_panel_attr(panel, ui::kAttrScaleContentsOnResize, &s);
    return s;
  };
  const int before = scale(scale_of_unlisted);
  ScaleCallback(0, 0, nullptr, 0);
  EXPECT_EQ(scale_on_resize, 1);
  EXPECT_EQ(AppAttr.scale_on_resize, 1);
  EXPECT_EQ(dpar_resized, 3);
  EXPECT_EQ(t3par_resized, 3);
  EXPECT_EQ(scale(meas_panel), 1);
  EXPECT_EQ(scale(dpar_panel), 1);
  EXPECT_EQ(scale(scale_of_unlisted), before);
  EXPECT_EQ(scale(scan_panel), 1);
  EXPECT_EQ(scale(rsx_about_panel), 1);
  dpar_resized = 0;
  ScaleCallback(0, 0, nullptr, 0);
  EXPECT_EQ(scale_on_resize, 0);
  EXPECT_EQ(dpar_resized, 0);   // switching off leaves the resize states
  EXPECT_EQ(scale(dpar_panel), 0);
  // Default size: the popup only when it is switched on.
  DefaultCallback(0, 0, nullptr, 0);
  EXPECT_EQ(default_size, 1);
  EXPECT_EQ(AppAttr.default_size, 1);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].title, "Info");
  DefaultCallback(0, 0, nullptr, 0);
  EXPECT_EQ(default_size, 0);
  EXPECT_EQ(responder.shown().size(), 1u);
  // Display sizes, with the scaling attribute back to the program's.
  const struct { int item, height, width; } kSizes[] = {
      {MEASBAR_WINDOW_SIZE1024, 768, 1024}, {MEASBAR_WINDOW_SIZE640, 460, 640}};
  std::vector<int> scaling_seen;   // the scaling attribute at each change of the main panel
  const int obs = ui::add_observer([&](const ui::Change& c) {
    if (c.panel == meas_panel && (c.attr == ui::kAttrScaleContentsOnResize || c.attr == ui::kAttrHeight))
      scaling_seen.push_back(c.attr == ui::kAttrHeight ? -scale(meas_panel) - 10 : scale(meas_panel));
  });
  for (const auto& s : kSizes) {
    scaling_seen.clear();
    DispSizeCallback(0, s.item, nullptr, meas_panel);
    const qd::pnl_attr a = geometry(meas_panel);
    EXPECT_EQ(a.height, s.height);
    EXPECT_EQ(a.width, s.width);
    EXPECT_EQ(scale(meas_panel), 0);
    ASSERT_GE(scaling_seen.size(), 2u);
    // switched on, the height changed while it was on (-11), then back to the program's value
    EXPECT_EQ(scaling_seen.front(), 1);
    EXPECT_NE(std::find(scaling_seen.begin(), scaling_seen.end(), -11), scaling_seen.end());
    EXPECT_EQ(scaling_seen.back(), 0);
  }
  ui::remove_observer(obs);
}

}  // namespace
