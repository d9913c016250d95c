// Test support: a fresh model with the test panel files, a fake clock, a scripted responder and
// callbacks that record what they were called with.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/ui/ui.h"

namespace ui_test {

struct Call {
  int panel, ctrl, event, e1, e2;
  void* data;
  bool operator==(const Call&) const = default;
};

// What the recording callbacks saw, and what they answer.
struct Recorder {
  std::vector<Call> calls;
  std::vector<Call> menu_calls;   // ctrl = item, e1 = menu bar
  int swallow_event = -1;         // the event that the control callbacks swallow
  std::function<void(const Call&)> on_call;
};
inline Recorder g_rec;

inline int record(int panel, int ctrl, int event, void* data, int e1, int e2) {
  const Call c{panel, ctrl, event, e1, e2, data};
  g_rec.calls.push_back(c);
  if (g_rec.on_call) g_rec.on_call(c);
  return event == g_rec.swallow_event ? 1 : 0;
}
inline int CtrlCallback(int p, int c, int e, void* d, int e1, int e2) { return record(p, c, e, d, e1, e2); }
inline int CloseCallback(int p, int c, int e, void* d, int e1, int e2) { return record(p, c, e, d, e1, e2); }
inline int TickCallback(int p, int c, int e, void* d, int e1, int e2) { return record(p, c, e, d, e1, e2); }
inline int EveryPanelCallback(int p, int c, int e, void* d, int e1, int e2) { return record(p, c, e, d, e1, e2); }
inline void MenuCallback(int bar, int item, void* data, int panel) {
  g_rec.menu_calls.push_back({panel, item, 0, bar, 0, data});
}

inline std::string data_dir() {
  const char* src = std::getenv("QD_TEST_SOURCE_DIR");
  return std::string(src != nullptr ? src : ".") + "/tests/platform/ui/data";
}

// The events a control (or the panel, ctrl 0) received, in order.
inline std::vector<int> events_of(int panel, int ctrl) {
  std::vector<int> out;
  for (const Call& c : g_rec.calls)
    if (c.panel == panel && c.ctrl == ctrl) out.push_back(c.event);
  return out;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::reset();
    plat::ui::clear_callbacks();
    plat::ui::set_panel_dir(data_dir());
    plat::ui::register_callback("CtrlCallback", CtrlCallback);
    plat::ui::register_callback("CloseCallback", CloseCallback);
    plat::ui::register_callback("TickCallback", TickCallback);
    plat::ui::register_callback("EveryPanelCallback", EveryPanelCallback);
    plat::ui::register_menu_callback("MenuCallback", MenuCallback);
    plat::ui::set_responder(&responder);
    g_rec = Recorder{};
  }
  void TearDown() override {
    plat::ui::reset();
    plat::ui::set_responder(nullptr);
    g_rec = Recorder{};
  }
  // Loads the panel with every control type, shown.
  int load_every() {
    const int p = plat::ui::load_panel(0, "every_control.uir", 1);
    EXPECT_GT(p, 0) << plat::ui::error_text(p);
    EXPECT_EQ(plat::ui::display_panel(p), 0);
    return p;
  }

  plat::clock::FakeClock clock{1000.0};
  plat::ui::ScriptedResponder responder;
};

}  // namespace ui_test
