/*
 * Runs the help tips of one owner panel against a simulated UI and a fake clock, so delays of up
 * to eight seconds cost no real waiting. A test usually builds the help object, places the mouse,
 * then advances the clock in small steps and pumps the UI events after each one, which lets the
 * poll and hide timers tick. Results are read back from the help panel's attributes and from
 * qd::current_help_ctrl. That global outlives a single help object, so it has to be put back to -1
 * before a fresh start.
 */
#include "common/balloon_help.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/ui/ui.h"

namespace {

namespace ui = plat::ui;

// Times passed to the run helpers are seconds after this start, so 0.2 in a test is a clock
// reading of 1000.2.
constexpr double kStart = 1000.0;
// A step that binary fractions hold exactly, so the fake time does not drift.
constexpr double kStep = 1.0 / 128;

// An owner panel with helped controls, the fake clock and the mouse.
class BalloonHelp : public ::testing::Test {
 protected:
  // The owner sits at screen top 100, left 200 and is 300 high and 400 wide. `bottom` ends at 270
  // + 20 = 290, too low for a tip beneath it. `right` has its centre at 370 + 15 = 385, too near
  // the edge for a tip to extend right from there.
  void SetUp() override {
    ui::reset();
    qd::current_help_ctrl = -1;
    owner = ui::new_panel(0, "Owner", 100, 200, 300, 400);
    ASSERT_GT(owner, 0);
    ASSERT_EQ(ui::display_panel(owner), 0);
    upper = ctrl(40, 50, 20, 80);
    lower = ctrl(90, 50, 20, 80);
    bottom = ctrl(270, 150, 20, 80);
    right = ctrl(40, 370, 20, 30);
    mouse_away();
  }
  // The help is discarded while its panel still exists in the UI. Discard accepts an empty
  // pointer, so a test that has already discarded its help passes through here as well.
  void TearDown() override {
    EXPECT_EQ(qd::ControlHelp_Discard(&help), 0);
    ui::reset();
  }

  // Uses EXPECT because the ASSERT macros of GoogleTest only work in functions that return void.
  int ctrl(int top, int left, int height, int width) {
    const int c = ui::new_ctrl(owner, ui::ControlType::kCommandButton, "", top, left);
    EXPECT_GT(c, 0);
    EXPECT_EQ(ui::set_ctrl_attr(owner, c, ui::kAttrHeight, height), 0);
    EXPECT_EQ(ui::set_ctrl_attr(owner, c, ui::kAttrWidth, width), 0);
    return c;
  }
  // Texts are matched to controls by position: upper, lower, bottom, right.
  void make_help(int top_level = 0, std::vector<std::string> texts = {"Upper help", "Lower help",
                                                                        "Bottom help", "Right"}) {
    ASSERT_EQ(qd::ControlHelp_New(owner, {upper, lower, bottom, right}, std::move(texts), &help,
                                  top_level),
              0);
    ASSERT_NE(help, nullptr);
  }
  // The mouse over a point of the owner's client area.
  void mouse_at(int x, int y) {
    // The panel position is read on each call, so the mouse still lands correctly after a test has
    // moved the owner.
    int top = 0, left = 0;
    ASSERT_EQ(ui::get_panel_attr(owner, ui::kAttrTop, &top), 0);
    ASSERT_EQ(ui::get_panel_attr(owner, ui::kAttrLeft, &left), 0);
    ui::set_mouse_screen_pos(left + x, top + y);
  }
  void mouse_on(int c) {
    ui::Rect r;
    ASSERT_EQ(ui::get_ctrl_bounding_rect(owner, c, &r), 0);
    // Aims at the centre: for `upper` that is (50 + 40, 40 + 10) = (90, 50) in the owner, or (290,
    // 150) on the screen.
    mouse_at(r.left + r.width / 2, r.top + r.height / 2);
  }
  void mouse_away() { ui::set_mouse_screen_pos(5, 5); }
  bool tip_visible() const {
    int v = 0;
    // Needs a help object, so call it after make_help. A missing panel or a failed attribute read
    // counts as not visible.
    return help->help_panel != 0 && ui::get_panel_attr(help->help_panel, ui::kAttrVisible, &v) == 0 &&
           v != 0;
  }
  // Runs the loop in small steps until `until` (seconds from the start) or until the tip's
  // visibility becomes `visible`; the time reached, or a negative value when it never did.
  double run_until(double until, bool visible) {
    // `until` counts from kStart and not from the call, so successive calls need growing limits.
    // The small margin keeps rounding from adding one more step.
    while (clock.time() < kStart + until - 1e-9) {
      clock.advance(kStep);
      ui::process_system_events();
      // Visibility is tested only after a step, so a tip already in the wanted state still costs
      // one step before the time is returned.
      if (tip_visible() == visible) return clock.time() - kStart;
    }
    return -1;
  }
  // Advances whatever the tip does and does not touch `help`, so it also works after the help was
  // discarded.
  void run_to(double until) {
    while (clock.time() < kStart + until - 1e-9) {
      clock.advance(kStep);
      ui::process_system_events();
    }
  }
  // The position is relative to the owner for a child tip, but is in screen coordinates for a
  // top-level one.
  ui::Rect tip() const {
    ui::Rect r;
    EXPECT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrTop, &r.top), 0);
    EXPECT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrLeft, &r.left), 0);
    EXPECT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrHeight, &r.height), 0);
    EXPECT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrWidth, &r.width), 0);
    return r;
  }
  std::string tip_text() const {
    std::string s;
    EXPECT_EQ(ui::get_ctrl_val(help->help_panel, help->text_ctrl, &s), 0);
    return s;
  }
  // The interval shows which pace the help is in: 0.5 s while waiting for a first tip, 0.1 s once
  // one has been shown.
  double poll_interval() const {
    double d = 0;
    EXPECT_EQ(ui::get_ctrl_attr(help->help_panel, help->poll_timer, ui::kAttrInterval, &d), 0);
    return d;
  }

  // Declared before `help`, so it is destroyed after it.
  plat::clock::FakeClock clock{kStart};
  int owner = 0, upper = 0, lower = 0, bottom = 0, right = 0;
  std::unique_ptr<qd::control_help> help;
};

TEST_F(BalloonHelp, FirstTipAfterHalfASecondBelowTheControlHiddenAfterEight) {
  make_help();
  EXPECT_FALSE(tip_visible());
  run_to(0.2);
  mouse_on(upper);
  // The sample at 0.5 s sees the mouse arrive, the one at 1.0 s shows the tip.
  EXPECT_NEAR(run_until(5.0, true), 1.0, kStep);
  EXPECT_EQ(qd::ControlHelp_Active(help.get()), 1);
  EXPECT_EQ(qd::current_help_ctrl, upper);
  EXPECT_EQ(tip_text(), "Upper help");
  const ui::Rect t = tip();
  // The tip starts at the control's horizontal centre, 90, and 8 below its lower edge: 60 + 8 =
  // 68.
  EXPECT_EQ(t.left, 50 + 80 / 2);
  EXPECT_EQ(t.top, 40 + 20 + 8);
  EXPECT_GT(t.width, 0);
  EXPECT_GT(t.height, 0);
  EXPECT_NEAR(poll_interval(), 0.1, 1e-12);

  // Shown at 1.0 s plus eight seconds gives 9.0 s. Hiding by timeout also returns the poll to its
  // slow pace.
  EXPECT_NEAR(run_until(20.0, false), 9.0, kStep);
  EXPECT_EQ(qd::ControlHelp_Active(help.get()), 0);
  EXPECT_NEAR(poll_interval(), 0.5, 1e-12);
  // Still resting on the same control: its tip does not come back.
  EXPECT_LT(run_until(15.0, true), 0);
}

TEST_F(BalloonHelp, NextTipAfterATenthOfASecond) {
  make_help();
  run_to(0.2);
  mouse_on(upper);
  ASSERT_NEAR(run_until(5.0, true), 1.0, kStep);
  // 1.25 s lies between two fast samples. The upper tip is still showing, so run_until would
  // return after one step; the loop below waits for the text to change instead.
  run_to(1.25);
  mouse_on(lower);
  // Samples come every 0.1 s now: 1.3 s sees the arrival, 1.4 s shows the tip.
  while (tip_text() != "Lower help" && clock.time() < kStart + 3.0) {
    clock.advance(kStep);
    ui::process_system_events();
  }
  // 1.4 s is not a multiple of the step. The first step past it is 180 / 128 = 1.40625 s, which is
  // within kStep.
  EXPECT_NEAR(clock.time() - kStart, 1.4, kStep);
  EXPECT_TRUE(tip_visible());
  EXPECT_EQ(qd::current_help_ctrl, lower);
  EXPECT_EQ(tip().top, 90 + 20 + 8);
}

TEST_F(BalloonHelp, TipsStayInsideTheOwner) {
  const struct { const char* name; int* ctrl; const char* text; } kCases[] = {
      {"bottom_goes_above", &bottom, "Bottom help"},
      {"right_edge", &right, "Right"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (help != nullptr) {
      // The previous round's help has to go before make_help stores a new one in the same pointer.
      ASSERT_EQ(qd::ControlHelp_Discard(&help), 0);
    }
    qd::current_help_ctrl = -1;
    make_help();
    mouse_on(*c.ctrl);
    // The clock keeps running from round to round, so the limit is two seconds from now, converted
    // to seconds from kStart.
    ASSERT_GE(run_until(clock.time() - kStart + 2.0, true), 0);
    EXPECT_EQ(tip_text(), c.text);
    const ui::Rect t = tip();
    ui::Rect b;
    ASSERT_EQ(ui::get_ctrl_bounding_rect(owner, *c.ctrl, &b), 0);
    if (*c.ctrl == bottom) {
      // Below, the tip would start at 290 + 8 = 298 of 300, so it is placed above and its lower
      // edge ends at 270 - 8 = 262.
      EXPECT_EQ(t.top, b.top - t.height - 8);
      EXPECT_EQ(t.left, b.left + b.width / 2);
    } else {
      // Starting at the centre, 385, would run past the owner's width, so the tip is moved left
      // until it ends at 399. Its vertical place stays the usual one.
      EXPECT_EQ(t.left + t.width, 400 - 1);
      EXPECT_EQ(t.top, b.top + b.height + 8);
    }
  }
}

TEST_F(BalloonHelp, TopLevelTipIsPlacedOnTheScreenAndLeavesTheFocus) {
  // Puts the owner's lower edge at 1080. A tip under `bottom` would then start at 780 + 290 + 8 =
  // 1078, which is why the last check expects it above the control.
  ASSERT_EQ(ui::set_panel_attr(owner, ui::kAttrTop, 1080 - 300), 0);
  make_help(1);
  int parent = -1;
  // Parent 0 means the help panel stands on its own and is not a child of the owner.
  ASSERT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrParentPanel, &parent), 0);
  EXPECT_EQ(parent, 0);
  mouse_on(upper);
  ASSERT_GE(run_until(2.0, true), 0);
  EXPECT_EQ(tip().top, 780 + 40 + 20 + 8);
  EXPECT_EQ(tip().left, 200 + 50 + 40);
  // Showing a separate panel must not take activation away from the owner.
  EXPECT_EQ(ui::get_active_panel(), owner);
  ASSERT_GE(run_until(11.0, false), 0);

  qd::current_help_ctrl = -1;
  mouse_on(bottom);
  ASSERT_GE(run_until(14.0, true), 0);
  EXPECT_EQ(tip_text(), "Bottom help");
  EXPECT_EQ(tip().top, 780 + 270 - tip().height - 8);
}

TEST_F(BalloonHelp, NoTipForCoveredHiddenOrTextlessControls) {
  make_help(0, {"Upper help", "", "Bottom help", "Right"});
  // Covers rows 30 to 90 and columns 40 to 160 of the owner, which encloses `upper` and the mouse
  // point at its centre.
  const int cover = ui::new_panel(owner, "cover", 30, 40, 60, 120);
  ASSERT_GT(cover, 0);
  ASSERT_EQ(ui::display_panel(cover), 0);
  mouse_on(upper);
  EXPECT_LT(run_until(3.0, true), 0) << "covered by a child panel";

  // The cover is removed before the control is hidden, so each condition is tested alone.
  ASSERT_EQ(ui::hide_panel(cover), 0);
  ASSERT_EQ(ui::set_ctrl_attr(owner, upper, ui::kAttrVisible, 0), 0);
  EXPECT_LT(run_until(6.0, true), 0) << "hidden control";

  mouse_on(lower);
  EXPECT_LT(run_until(9.0, true), 0) << "empty text";

  // With the obstacles gone the same control gets its tip, which shows that the earlier waits
  // failed because of those conditions.
  ASSERT_EQ(ui::set_ctrl_attr(owner, upper, ui::kAttrVisible, 1), 0);
  mouse_on(upper);
  EXPECT_GE(run_until(12.0, true), 0);
}

TEST_F(BalloonHelp, DisabledHelpShowsNothing) {
  make_help();
  qd::ControlHelp_Enable(help.get(), 0);
  EXPECT_EQ(help->enabled, 0);
  mouse_on(upper);
  EXPECT_LT(run_until(3.0, true), 0);
  EXPECT_EQ(qd::ControlHelp_Active(help.get()), 0);

  // A nonzero argument such as 5 is stored as 1.
  qd::ControlHelp_Enable(help.get(), 5);
  EXPECT_EQ(help->enabled, 1);
  mouse_on(lower);
  ASSERT_GE(run_until(6.0, true), 0);
  // Switching off keeps a tip that is already shown.
  qd::ControlHelp_Enable(help.get(), 0);
  // A negative result means the tip did not disappear. The limit comes well before its eight
  // seconds are over, so a timeout cannot interfere.
  EXPECT_LT(run_until(6.5, false), 0);
  EXPECT_TRUE(tip_visible());
  EXPECT_EQ(qd::ControlHelp_Active(nullptr), 0);
}

TEST_F(BalloonHelp, LeavingThePanelHidesTheTipAndSlowsThePoll) {
  make_help();
  mouse_on(upper);
  ASSERT_GE(run_until(2.0, true), 0);
  mouse_away();
  EXPECT_GE(run_until(2.5, false), 0);
  EXPECT_NEAR(poll_interval(), 0.5, 1e-12);
  // Both records are cleared, the global one and the one in the help object. The next step relies
  // on this, since it expects a tip for the same control again.
  EXPECT_EQ(qd::current_help_ctrl, -1);
  EXPECT_EQ(help->current_ctrl, -1);

  // Moving from a tip to a free spot of the panel hides it at once.
  mouse_on(upper);
  ASSERT_GE(run_until(5.0, true), 0);
  // This point is inside the owner but on none of its four controls.
  mouse_at(300, 200);
  EXPECT_GE(run_until(5.5, false), 0);
  EXPECT_EQ(qd::current_help_ctrl, -1);
}

TEST_F(BalloonHelp, HiddenOrInactiveOwnerShowsNothing) {
  make_help();
  // The mouse stays on `upper` throughout and only the owner's state changes. The owner is
  // displayed again before it is made inactive, so the two conditions do not overlap.
  mouse_on(upper);
  ASSERT_EQ(ui::hide_panel(owner), 0);
  EXPECT_LT(run_until(3.0, true), 0);
  ASSERT_EQ(ui::display_panel(owner), 0);
  ASSERT_EQ(ui::set_panel_attr(owner, ui::kAttrActivity, 0), 0);
  EXPECT_LT(run_until(6.0, true), 0);
  ASSERT_EQ(ui::set_panel_attr(owner, ui::kAttrActivity, 1), 0);
  EXPECT_GE(run_until(9.0, true), 0);
}

TEST_F(BalloonHelp, HelpPanelLooksLikeATip) {
  // The colours have to be set before make_help, because the panel is examined without having been
  // shown.
  ui::set_system_color(ui::kSysToolTipBack, 0xFFFFE1);
  ui::set_system_color(ui::kSysToolTipText, 0x101010);
  make_help();
  std::string title;
  // `title_bar` here and `hide_on` below start at 1, the opposite of what is expected, so a read
  // that stored nothing would fail the test.
  int back = 0, title_bar = 1, interval_ok = 0;
  ASSERT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrTitle, &title), 0);
  ASSERT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrBackColor, &back), 0);
  ASSERT_EQ(ui::get_panel_attr(help->help_panel, ui::kAttrTitleBarVisible, &title_bar), 0);
  EXPECT_EQ(title, "Help Panel");
  EXPECT_EQ(back, 0xFFFFE1);
  EXPECT_EQ(title_bar, 0);
  int color = 0, size = 0;
  std::string font;
  ASSERT_EQ(ui::get_ctrl_attr(help->help_panel, help->text_ctrl, ui::kAttrTextColor, &color), 0);
  ASSERT_EQ(ui::get_ctrl_attr(help->help_panel, help->text_ctrl, ui::kAttrTextPointSize, &size), 0);
  ASSERT_EQ(ui::get_ctrl_attr(help->help_panel, help->text_ctrl, ui::kAttrTextFont, &font), 0);
  EXPECT_EQ(color, 0x101010);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(font, "NIAppMetaFont");
  double hide = 0;
  int hide_on = 1;
  ASSERT_EQ(ui::get_ctrl_attr(help->help_panel, help->help_timer, ui::kAttrInterval, &hide), 0);
  ASSERT_EQ(ui::get_ctrl_attr(help->help_panel, help->help_timer, ui::kAttrEnabled, &hide_on), 0);
  // The hide timer holds its eight seconds from creation but stays off while no tip is shown.
  EXPECT_EQ(hide, 8.0);
  EXPECT_EQ(hide_on, 0);
  interval_ok = std::fabs(poll_interval() - 0.5) < 1e-12;
  EXPECT_TRUE(interval_ok);
  EXPECT_FALSE(tip_visible());
}

TEST_F(BalloonHelp, CreationAndDiscard) {
  std::unique_ptr<qd::control_help> none;
  // Owner 0 is not an error, yet no object is made. An unknown panel id gives an error code and
  // also leaves the pointer empty.
  EXPECT_EQ(qd::ControlHelp_New(0, {upper}, {"x"}, &none, 0), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(qd::ControlHelp_New(9999, {upper}, {"x"}, &none, 0), ui::kErrBadPanel);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(qd::ControlHelp_Discard(&none), 0);
  EXPECT_EQ(qd::ControlHelp_Discard(nullptr), 0);

  // Fewer texts than controls: the others have none; negative ids are skipped.
  ASSERT_EQ(qd::ControlHelp_New(owner, {-1, upper, lower}, {"skipped", "Upper help"}, &help, 0), 0);
  // The skipped id still counts and uses up its text: "Upper help" goes to `upper`, and `lower` is
  // left with none.
  EXPECT_EQ(help->count, 3);
  // The id is copied because Discard empties `help`, and the panel's removal is checked
  // afterwards.
  const int help_panel = help->help_panel;
  EXPECT_TRUE(ui::panel_exists(help_panel));
  mouse_on(lower);
  EXPECT_LT(run_until(2.0, true), 0);
  mouse_on(upper);
  EXPECT_GE(run_until(4.0, true), 0);
  EXPECT_EQ(qd::ControlHelp_Discard(&help), 0);
  EXPECT_EQ(help, nullptr);
  EXPECT_FALSE(ui::panel_exists(help_panel));
  run_to(6.0);   // no timer of the discarded help may still tick
}

}  // namespace
