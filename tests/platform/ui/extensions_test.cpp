// Chained callbacks, movable controls and extended mouse events.
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace ui = plat::ui;

namespace ui_test {
namespace {

// Chained callbacks that log "<name>:<event>" and swallow the event when told.
struct Link {
  std::string name;
  bool swallow = false;
  // Not owned. Links in one test point to the same vector, so its order shows which callback ran
  // first, and the vector must outlive every call that can reach the link.
  std::vector<std::string>* log;
};
// Returns 1 to stop the event and 0 to let it travel on. The chain passes the Link back through
// data, so the object given when chaining must still be alive when the event fires.
int link_cb(int, int, int event, void* data, int, int) {
  auto* l = static_cast<Link*>(data);
  l->log->push_back(l->name + ":" + std::to_string(event));
  return l->swallow ? 1 : 0;
}

class UiExtensionsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    panel = ui::new_panel(0, "Test", 100, 200, 300, 400);
    ASSERT_GT(panel, 0);
    box = ui::new_ctrl(panel, ui::ControlType::kNumeric, "Box", 10, 20);
    slide = ui::new_ctrl(panel, ui::ControlType::kSlide, "Slide", 50, 20);
    ASSERT_GT(box, 0);
    ASSERT_GT(slide, 0);
    // Both controls share one callback, so the tests tell their events apart by the control id
    // kept with each recorded call.
    ASSERT_EQ(ui::install_ctrl_callback(panel, box, CtrlCallback, nullptr), 0);
    ASSERT_EQ(ui::install_ctrl_callback(panel, slide, CtrlCallback, nullptr), 0);
    (void)ui::display_panel(panel);
  }
  std::vector<int> events_of_slide() const { return events_of(panel, slide); }

  // Valid ids are positive, so 0 means not created yet; SetUp asserts this before a test body uses
  // them.
  int panel = 0, box = 0, slide = 0;
};

TEST_F(UiExtensionsTest, ChainedCallbacksRunNewestFirstAndMaySwallow) {
  std::vector<std::string> log;
  Link a{"a", false, &log}, b{"b", false, &log};
  ASSERT_EQ(ui::chain_ctrl_callback(panel, box, "A", link_cb, &a), 0);
  ASSERT_EQ(ui::chain_ctrl_callback(panel, box, "B", link_cb, &b), 0);
  // With nobody swallowing, the event passes b, then a, then the control's own callback, and the
  // click returns 0. The log shows the event number, here 3 for a left click.
  EXPECT_EQ(ui::operate_click(panel, box, ui::kEventLeftClick), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"b:3", "a:3"}));
  EXPECT_EQ(events_of(panel, box), (std::vector<int>{ui::kEventLeftClick}));

  // b swallows: neither a nor the control's own callback sees the event.
  log.clear();
  // Recorded calls pile up across clicks, so both records are emptied before each new step;
  // otherwise the emptiness check below would see the first click.
  g_rec.calls.clear();
  b.swallow = true;
  // The swallowing callback's nonzero result comes back to the caller of the click.
  EXPECT_EQ(ui::operate_click(panel, box, ui::kEventLeftClick), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"b:3"}));
  EXPECT_TRUE(events_of(panel, box).empty());

  // Removed by its type name, b is out of the chain; a second removal is refused.
  EXPECT_EQ(ui::unchain_ctrl_callback(panel, box, "B"), 0);
  EXPECT_FALSE(ui::ctrl_callback_chained(panel, box, "B"));
  EXPECT_EQ(ui::unchain_ctrl_callback(panel, box, "B"), ui::kErrBadArgument);
  log.clear();
  g_rec.calls.clear();
  EXPECT_EQ(ui::operate_click(panel, box, ui::kEventLeftClick), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a:3"}));
  EXPECT_EQ(events_of(panel, box).size(), 1u);
}

TEST_F(UiExtensionsTest, ChainingATypeAgainReplacesItsDataAndKeepsItsPlace) {
  std::vector<std::string> log;
  Link a{"a", false, &log}, a2{"a2", false, &log}, b{"b", false, &log};
  ASSERT_EQ(ui::chain_ctrl_callback(panel, box, "A", link_cb, &a), 0);
  ASSERT_EQ(ui::chain_ctrl_callback(panel, box, "B", link_cb, &b), 0);
  // Chaining type A again swaps a for a2 but leaves A in its older position, so b still runs
  // first. Were A added as a new entry, the log would read a2 before b.
  ASSERT_EQ(ui::chain_ctrl_callback(panel, box, "A", link_cb, &a2), 0);
  void* data = nullptr;
  EXPECT_EQ(ui::get_chained_callback_data(panel, box, "A", &data), 0);
  EXPECT_EQ(data, &a2);
  (void)ui::call_ctrl_callback(panel, box, ui::kEventCommit, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"b:1", "a2:1"}));
  // An empty type name and a null callback are bad arguments, while an unknown control id has its
  // own error code.
  EXPECT_EQ(ui::chain_ctrl_callback(panel, box, "", link_cb, &a), ui::kErrBadArgument);
  EXPECT_EQ(ui::chain_ctrl_callback(panel, box, "C", nullptr, &a), ui::kErrBadArgument);
  EXPECT_EQ(ui::chain_ctrl_callback(panel, 999, "C", link_cb, &a), ui::kErrBadControl);
}

// A chained callback that discards its control: the rest of the chain and the own callback
// are skipped without touching the discarded control.
int discarding_cb(int panel, int ctrl, int, void*, int, int) {
  (void)ui::discard_ctrl(panel, ctrl);
  return 0;
}
TEST_F(UiExtensionsTest, AChainedCallbackMayDiscardItsControl) {
  std::vector<std::string> log;
  Link a{"a", false, &log};
  ASSERT_EQ(ui::chain_ctrl_callback(panel, box, "A", link_cb, &a), 0);
  // D is chained last and therefore runs first, so the control is already gone when A's turn would
  // come.
  ASSERT_EQ(ui::chain_ctrl_callback(panel, box, "D", discarding_cb, nullptr), 0);
  // The discarding callback returns 0, so it is the loss of the control, not a swallowed event,
  // that ends the chain here.
  EXPECT_EQ(ui::call_ctrl_callback(panel, box, ui::kEventCommit, 0, 0), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(events_of(panel, box).empty());
}

TEST_F(UiExtensionsTest, OnlyMovableControlsAreDraggedAndTheDragReportsThePointer) {
  EXPECT_EQ(ui::operate_ctrl_drag(panel, box, 80, 90), ui::kErrNotOperable);
  ASSERT_EQ(ui::set_ctrl_movable(panel, box, true), 0);
  EXPECT_TRUE(ui::ctrl_movable(panel, box));
  // The extended events are enabled on the slide while the box is dragged, so the slide acts as an
  // observer of the pointer elsewhere on the panel.
  ASSERT_EQ(ui::enable_extended_mouse_events(panel, slide, 0.1), 0);
  int h = 0, w = 0;
  (void)ui::get_ctrl_attr(panel, box, ui::kAttrHeight, &h);
  (void)ui::get_ctrl_attr(panel, box, ui::kAttrWidth, &w);

  struct Seen { int event, y, x; bool left, ctrl; };
  std::vector<Seen> seen;
  // The mouse state is read inside the callback because it changes during the drag; read
  // afterwards, it could not show the button and Ctrl held at the grab.
  g_rec.on_call = [&](const Call& c) {
    if (c.ctrl != slide) return;
    ui::MouseState m;
    (void)ui::get_mouse_state(panel, &m);
    seen.push_back({c.event, c.e1, c.e2, m.left_down, m.ctrl});
  };
  // The target is the box's new top and left, whereas the pointer holds the box by its centre.
  // With a height of 20, for example, the reported y would go from 10 + 10 = 20 to 80 + 10 = 90.
  EXPECT_EQ(ui::operate_ctrl_drag(panel, box, 80, 90), 0);
  int top = 0, left = 0;
  (void)ui::get_ctrl_attr(panel, box, ui::kAttrTop, &top);
  (void)ui::get_ctrl_attr(panel, box, ui::kAttrLeft, &left);
  EXPECT_EQ(top, 80);
  EXPECT_EQ(left, 90);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].event, ui::kEventMouseMove);   // grabbed with Ctrl at the old place
  EXPECT_EQ(seen[0].y, 10 + h / 2);
  EXPECT_EQ(seen[0].x, 20 + w / 2);
  EXPECT_TRUE(seen[0].left && seen[0].ctrl);
  EXPECT_EQ(seen[1].event, ui::kEventMouseMove);   // released at the new place
  EXPECT_EQ(seen[1].y, 80 + h / 2);
  EXPECT_EQ(seen[1].x, 90 + w / 2);
  EXPECT_FALSE(seen[1].left);
  EXPECT_EQ(seen[2].event, ui::kEventLeftButtonUp);
  (void)ui::set_ctrl_attr(panel, box, ui::kAttrDimmed, 1);
  // The box is still movable, but dimming it is enough to refuse the drag.
  EXPECT_EQ(ui::operate_ctrl_drag(panel, box, 10, 10), ui::kErrNotOperable);
}

TEST_F(UiExtensionsTest, PointerMovesArriveOnTheClockUntilDisabled) {
  ASSERT_EQ(ui::enable_extended_mouse_events(panel, slide, 0.1), 0);
  // Panel client area at (top 100, left 200).
  (void)ui::operate_pointer(250, 160, false, 0);
  (void)ui::process_system_events();
  EXPECT_TRUE(events_of_slide().empty()) << "not due before 0.1 s";
  clock.advance(0.1);
  (void)ui::process_system_events();
  ASSERT_EQ(events_of_slide(), (std::vector<int>{ui::kEventMouseMove}));
  // The pointer is set as x, y in screen coordinates, but events carry y first, relative to the
  // panel: 160 - 100 = 60, then 250 - 200 = 50.
  EXPECT_EQ(g_rec.calls.back().e1, 60);
  EXPECT_EQ(g_rec.calls.back().e2, 50);
  (void)ui::operate_pointer(260, 160, true, ui::kKeyShift);
  (void)ui::process_system_events();
  EXPECT_EQ(events_of_slide().size(), 1u) << "at most one move per interval";
  clock.advance(0.1);
  (void)ui::process_system_events();
  EXPECT_EQ(events_of_slide().size(), 2u);
  clock.advance(0.1);
  (void)ui::process_system_events();
  EXPECT_EQ(events_of_slide().size(), 2u) << "a pointer that did not move sends nothing";
  ui::MouseState m;
  ASSERT_EQ(ui::get_mouse_state(panel, &m), 0);
  EXPECT_TRUE(m.left_down && m.shift && !m.ctrl);
  (void)ui::operate_pointer(260, 160, false, 0);
  // The release is reported at once, without advancing the clock or processing events; only moves
  // wait for the interval.
  EXPECT_EQ(events_of_slide().back(), ui::kEventLeftButtonUp);

  ASSERT_EQ(ui::disable_extended_mouse_events(panel, slide), 0);
  g_rec.calls.clear();
  (void)ui::operate_pointer(300, 200, true, 0);
  // Ten times the old interval, so a move still being tracked would certainly be due.
  clock.advance(1.0);
  (void)ui::process_system_events();
  (void)ui::operate_pointer(300, 200, false, 0);
  EXPECT_TRUE(events_of_slide().empty());
  EXPECT_EQ(ui::enable_extended_mouse_events(panel, slide, 0), ui::kErrBadArgument);
}

TEST_F(UiExtensionsTest, AReversedRangeKeepsValuesBetweenItsEnds) {
  // Setting the minimum to 100 and then the maximum to 0 leaves the ends reversed, with 0 as the
  // lowest allowed value and 100 as the highest.
  ASSERT_EQ(ui::set_ctrl_attr(panel, slide, ui::kAttrMinValue, 100.0), 0);
  ASSERT_EQ(ui::set_ctrl_attr(panel, slide, ui::kAttrMaxValue, 0.0), 0);
  // One value inside and one beyond each end. Raising to the minimum and then cutting to the
  // maximum would turn 60 into 100 and then 0, so the ends must be ordered before limiting.
  for (const auto& [in, out] : {std::pair{60.0, 60.0}, std::pair{150.0, 100.0}, std::pair{-5.0, 0.0}}) {
    ASSERT_EQ(ui::set_ctrl_val(panel, slide, in), 0);
    // Starts at a value none of the cases expects, so a read that stores nothing cannot pass.
    double v = -1;
    (void)ui::get_ctrl_val(panel, slide, &v);
    EXPECT_EQ(v, out) << in;
  }
}

TEST_F(UiExtensionsTest, FocusEventsNameTheOtherControl) {
  ASSERT_EQ(ui::operate_ctrl_focus(panel, box), 0);
  // The box needs focus first so that there is a control to lose it; the events from that step are
  // dropped here.
  g_rec.calls.clear();
  ASSERT_EQ(ui::operate_ctrl_focus(panel, slide), 0);
  ASSERT_EQ(g_rec.calls.size(), 2u);
  EXPECT_EQ(g_rec.calls[0].event, ui::kEventLostFocus);
  // The loss comes first and names the control gaining focus; the gain follows and names the one
  // that lost it.
  EXPECT_EQ(g_rec.calls[0].e1, slide);
  EXPECT_EQ(g_rec.calls[1].event, ui::kEventGotFocus);
  EXPECT_EQ(g_rec.calls[1].e1, box);
}

}  // namespace
}  // namespace ui_test
