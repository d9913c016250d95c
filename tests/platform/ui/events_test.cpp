// Events: operator actions into named callbacks, menus, timers on the fake clock, the queue and
// the loop.
#include <atomic>
#include <thread>

#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::Call;
using ui_test::events_of;
using ui_test::g_rec;
using ui_test::UiTest;

// Each row performs one operator action and compares the events recorded for one control, in
// order. Control 0 stands for the panel itself.
TEST_F(UiTest, OperatorActionsReachTheNamedCallbacks) {
  const int p = load_every();
  const struct {
    const char* name;
    std::function<int(int p)> act;
    int ctrl;
    std::vector<int> events;
  } kCases[] = {
      {"commit_button", [](int p) { return operate_commit(p, EVERY_CLOSE); }, EVERY_CLOSE, {kEventCommit}},
      {"value_of_hot_ring", [](int p) { return operate_value(p, EVERY_MODE, 9); }, EVERY_MODE,
       {kEventValueChanged, kEventCommit}},
      {"left_click_button", [](int p) { return operate_click(p, EVERY_CLOSE, kEventLeftClick); }, EVERY_CLOSE,
       {kEventLeftClick, kEventCommit}},
      {"right_click_button", [](int p) { return operate_click(p, EVERY_CLOSE, kEventRightClick); }, EVERY_CLOSE,
       {kEventRightClick}},
      {"left_click_toggle", [](int p) { return operate_click(p, EVERY_RUN, kEventLeftClick); }, EVERY_RUN,
       {kEventLeftClick, kEventValueChanged, kEventCommit}},
      {"key_into_string", [](int p) { return operate_key(p, EVERY_NAME, 'a'); }, EVERY_NAME, {kEventKeyPress}},
      {"enter_on_button", [](int p) { return operate_key(p, EVERY_CLOSE, kKeyEnter); }, EVERY_CLOSE,
       {kEventKeyPress, kEventCommit}},
      {"enter_on_hot_number", [](int p) { return operate_key(p, EVERY_LEVEL, kKeyEnter); }, EVERY_LEVEL,
       {kEventKeyPress, kEventCommit}},
      {"enter_on_ring", [](int p) { return operate_key(p, EVERY_MODE, kKeyEnter); }, EVERY_MODE,
       {kEventKeyPress}},
      {"key_to_panel", [](int p) { return operate_key(p, 0, kKeyF1); }, 0, {kEventKeyPress}},
      {"close_panel", [](int p) { return operate_close(p); }, 0, {kEventClose}},
      {"choose_list_item", [](int p) { return operate_index(p, EVERY_FILES, 1); }, EVERY_FILES,
       {kEventValueChanged, kEventCommit}},
      {"double_click_tree", [](int p) { return operate_click(p, EVERY_TRACES, kEventLeftDoubleClick); },
       EVERY_TRACES, {kEventLeftDoubleClick}},
  };
  // The rows share one panel and their effects add up: the toggle stays on, the ring stays at 9
  // and the list stays at index 1, which the checks at the end of the test rely on.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_rec.calls.clear();
    // 0 means that no callback swallowed the event; a swallowed one gives 1.
    EXPECT_EQ(c.act(p), 0);
    EXPECT_EQ(events_of(p, c.ctrl), c.events);
  }
  // An LED is an indicator that no click reaches; one made hot commits on a left click.
  ASSERT_EQ(install_ctrl_callback(p, EVERY_BUSY, ui_test::record, nullptr), 0);
  g_rec.calls.clear();
  // The record is not cleared between this click and the next, so the two events found at the end
  // also show that the refused click recorded nothing.
  EXPECT_EQ(operate_click(p, EVERY_BUSY, kEventLeftClick), kErrNotOperable);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_BUSY, kAttrCtrlMode, kModeHot), 0);
  EXPECT_EQ(operate_click(p, EVERY_BUSY, kEventLeftClick), 0);
  EXPECT_EQ(events_of(p, EVERY_BUSY), (std::vector<int>{kEventLeftClick, kEventCommit}));
  // The key code and the panel reach the callback as the loop gives them.
  g_rec.calls.clear();
  ASSERT_EQ(operate_key(p, EVERY_NAME, kKeyCtrl | 's'), 0);
  ASSERT_EQ(g_rec.calls.size(), 1u);
  // The fields are panel, control, event, the two event values and the callback data. The key code
  // with its modifier travels in the first event value.
  EXPECT_EQ(g_rec.calls[0], (Call{p, EVERY_NAME, kEventKeyPress, kKeyCtrl | 's', 0, nullptr}));
  // These values come from the rows above: one click turned the toggle on, the ring was given 9,
  // and index 1 of the list holds "b".
  int on = 0, mode = 0;
  EXPECT_EQ(get_ctrl_val(p, EVERY_RUN, &on), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(get_ctrl_val(p, EVERY_MODE, &mode), 0);
  EXPECT_EQ(mode, 9);
  std::string file;
  EXPECT_EQ(get_ctrl_val(p, EVERY_FILES, &file), 0);
  EXPECT_EQ(file, "b");
}

// Both ways of closing end in a commit of EVERY_CLOSE, although neither action names that control.
TEST_F(UiTest, EscapeAndTheCloseBoxCommitTheCloseControl) {
  const int p = load_every();
  // The key goes to the text control, yet the commit is heard by EVERY_CLOSE.
  ASSERT_EQ(operate_key(p, EVERY_NAME, kKeyEscape), 0);
  EXPECT_EQ(events_of(p, EVERY_CLOSE), std::vector<int>{kEventCommit});
  g_rec.calls.clear();
  ASSERT_EQ(operate_close(p), 0);
  // The panel hears of the closing as well as the control; a panel that swallows this event
  // prevents the commit.
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventClose});
  EXPECT_EQ(events_of(p, EVERY_CLOSE), std::vector<int>{kEventCommit});
}

// Posting only queues the key. The pass that takes it from the queue tells the panel first and
// then commits the button whose shortcut matches.
TEST_F(UiTest, APostedKeyPressesTheButtonOfItsShortcutThroughTheLoop) {
  const int p = load_every();
  constexpr int kKey = kKeyCtrl | 'L';
  ASSERT_EQ(set_ctrl_attr(p, EVERY_CLOSE, kAttrShortcutKey, kKey), 0);
  ASSERT_EQ(post_key_press(p, kKey), 0);
  EXPECT_TRUE(events_of(p, EVERY_CLOSE).empty());   // nothing before the loop runs
  // One queued key counts as one delivered event, although two callbacks hear something because of
  // it.
  EXPECT_EQ(process_system_events(), 1);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventKeyPress});
  EXPECT_EQ(events_of(p, EVERY_CLOSE), std::vector<int>{kEventCommit});
  // Another key, a dimmed button or a swallowed key press presses nothing.
  const struct {
    const char* name;
    int key;
    int dimmed;
    // The event the recording callback should swallow; -1 matches none of them.
    int swallow;
  } kCases[] = {{"other key", kKeyCtrl | 'K', 0, -1},
                {"dimmed", kKey, 1, -1},
                {"swallowed", kKey, 0, kEventKeyPress}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_rec.calls.clear();
    g_rec.swallow_event = c.swallow;
    // Set in each row, so the last row has an enabled button again after the dimmed one. Otherwise
    // the swallowed key would not be what keeps the button quiet.
    ASSERT_EQ(set_ctrl_attr(p, EVERY_CLOSE, kAttrDimmed, c.dimmed), 0);
    ASSERT_EQ(post_key_press(p, c.key), 0);
    (void)process_system_events();
    EXPECT_TRUE(events_of(p, EVERY_CLOSE).empty());
  }
  // A wrong panel is refused at the time of posting, not later in the loop.
  EXPECT_EQ(post_key_press(p + 100, kKey), kErrBadPanel);
}

// The callback that swallows may belong to another control than the one checked: Escape is
// swallowed at EVERY_NAME and the close event at the panel, and in both cases EVERY_CLOSE must
// hear nothing.
TEST_F(UiTest, ACallbackSwallowsItsEvent) {
  const int p = load_every();
  const struct {
    const char* name;
    int swallow;
    std::function<int(int p)> act;
    int ctrl;
    std::vector<int> events;
  } kCases[] = {
      {"enter", kEventKeyPress, [](int p) { return operate_key(p, EVERY_CLOSE, kKeyEnter); }, EVERY_CLOSE,
       {kEventKeyPress}},
      {"escape", kEventKeyPress, [](int p) { return operate_key(p, EVERY_NAME, kKeyEscape); }, EVERY_CLOSE, {}},
      {"click", kEventLeftClick, [](int p) { return operate_click(p, EVERY_RUN, kEventLeftClick); }, EVERY_RUN,
       {kEventLeftClick}},
      {"close", kEventClose, [](int p) { return operate_close(p); }, EVERY_CLOSE, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_rec.calls.clear();
    g_rec.swallow_event = c.swallow;
    // 1 reports the swallowing, so a caller can tell it from 0 for an event let through and from
    // the error codes.
    EXPECT_EQ(c.act(p), 1);
    EXPECT_EQ(events_of(p, c.ctrl), c.events);
  }
  // Starts at 1 so that the 0 below must have been written by the call. The swallowed click
  // stopped the toggle before its value changed.
  int on = 1;
  EXPECT_EQ(get_ctrl_val(p, EVERY_RUN, &on), 0);
  EXPECT_EQ(on, 0);
}

// Each row must fail with its own error code, and the record is checked once after the loop, so a
// callback called by any of the refused actions would show up there.
TEST_F(UiTest, TheOperatorCannotReachWhatIsNotOperable) {
  const int p = load_every();
  // Loaded as a child of p, to show that the rule for indicators holds on a child panel too.
  const int rates = load_panel(p, "every_control.uir", RATES);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_NAME, kAttrDimmed, 1), 0);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_KEEP, kAttrVisible, 0), 0);
  // Normal mode is for the last check of the test: the operator may still change the value, but
  // the change brings no commit as it does for a hot control.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_COUNT, kAttrCtrlMode, kModeNormal), 0);
  const struct {
    const char* name;
    std::function<int()> act;
    int want;
  } kCases[] = {
      {"dimmed", [&] { return operate_commit(p, EVERY_NAME); }, kErrNotOperable},
      {"hidden", [&] { return operate_click(p, EVERY_KEEP, kEventLeftClick); }, kErrNotOperable},
      {"indicator", [&] { return operate_value(p, EVERY_STATUS, std::string("x")); }, kErrNotOperable},
      {"indicator_on_child", [&] { return operate_value(rates, RATES_RATE, 2.0); }, kErrNotOperable},
      {"unknown_control", [&] { return operate_commit(p, 77); }, kErrBadControl},
      {"unknown_panel", [&] { return operate_key(p + 77, 0, 'a'); }, kErrBadPanel},
      {"not_a_click", [&] { return operate_click(p, EVERY_CLOSE, kEventCommit); }, kErrBadArgument},
      {"value_not_in_list", [&] { return operate_value(p, EVERY_MODE, 4); }, kErrValueNotInList},
      {"index_past_list", [&] { return operate_index(p, EVERY_MODE, 3); }, kErrIndexRange},
      {"index_of_numeric", [&] { return operate_index(p, EVERY_LEVEL, 0); }, kErrAttrNotForType},
  };
  // The record is deliberately left alone between rows; clearing it here would hide a call made by
  // an earlier row.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.act(), c.want);
  }
  EXPECT_TRUE(g_rec.calls.empty());
  // A normal control reports the change without committing it.
  EXPECT_EQ(operate_value(p, EVERY_COUNT, 4), 0);
  EXPECT_EQ(events_of(p, EVERY_COUNT), std::vector<int>{kEventValueChanged});
}

// The operator's choice is given as a bar and an item id. The callback hears the panel that owns
// the bar, so one function can serve several items and tell them apart by id.
TEST_F(UiTest, MenuItemsCallTheirCallbacks) {
  const int p = load_every();
  const int bar = get_panel_menu_bar(p);
  ASSERT_EQ(operate_menu(bar, EVMENU_FILE_EXIT), 0);
  ASSERT_EQ(operate_menu(bar, EVMENU_FILE_RECENT_FIRST), 0);
  ASSERT_EQ(g_rec.menu_calls.size(), 2u);
  // In a menu call the control field holds the item id, the event is 0 and the first event value
  // holds the bar.
  EXPECT_EQ(g_rec.menu_calls[0], (Call{p, EVMENU_FILE_EXIT, 0, bar, 0, nullptr}));
  EXPECT_EQ(g_rec.menu_calls[1].ctrl, EVMENU_FILE_RECENT_FIRST);
  // Dimmed items and unknown ones do nothing.
  ASSERT_EQ(set_menu_bar_attr(bar, EVMENU_FILE_EXIT, kMenuDimmed, 1), 0);
  EXPECT_EQ(operate_menu(bar, EVMENU_FILE_EXIT), kErrNotOperable);
  EXPECT_EQ(operate_menu(bar, 99), kErrBadMenuItem);
  EXPECT_EQ(operate_menu(bar + 5, EVMENU_FILE_EXIT), kErrBadMenuBar);
  // The id of a submenu is not the id of an item, so it cannot be operated.
  EXPECT_EQ(operate_menu(bar, EVMENU_FILE_RECENT_SUBMENU), kErrBadMenuItem);
  // Still the two calls from the start: none of the four refused choices reached a callback.
  EXPECT_EQ(g_rec.menu_calls.size(), 2u);
  // An item without a callback is harmless; one given at run time is called with its data.
  int data = 0;
  ASSERT_EQ(install_menu_callback(bar, EVMENU_VIEW_GRID, ui_test::MenuCallback, &data), 0);
  ASSERT_EQ(operate_menu(bar, EVMENU_VIEW_GRID), 0);
  EXPECT_EQ(g_rec.menu_calls.back().data, &data);
  std::string name;
  EXPECT_EQ(get_menu_bar_attr(bar, EVMENU_VIEW_GRID, kMenuCallbackName, &name), 0);
  EXPECT_EQ(name, "MenuCallback");
}

// The keys take the same route as for buttons: the panel hears the key press first, and only if it
// lets the key through does the menu bar look for a shortcut.
TEST_F(UiTest, KeyPressOperatesTheMenuWithItsShortcut) {
  const int p = load_every();
  const int bar = get_panel_menu_bar(p);
  // The item on the bar gets a callback here so that its shortcut leaves something to record.
  ASSERT_EQ(install_menu_callback(bar, EVMENU_RUN, ui_test::MenuCallback, nullptr), 0);
  // A queued key press of the operator reaches a menu on the bar and an item in a menu.
  ASSERT_EQ(post_key_press(p, kKeyCtrl | 'R'), 0);
  ASSERT_EQ(post_key_press(p, kKeyCtrl | 'O'), 0);
  (void)process_system_events();
  ASSERT_EQ(g_rec.menu_calls.size(), 2u);
  EXPECT_EQ(g_rec.menu_calls[0], (Call{p, EVMENU_RUN, 0, bar, 0, nullptr}));
  EXPECT_EQ(g_rec.menu_calls[1].ctrl, EVMENU_FILE_OPEN);
  EXPECT_EQ(events_of(p, 0), (std::vector<int>{kEventKeyPress, kEventKeyPress}))
      << "the panel hears the key first";
  // A child panel without a bar of its own is part of its parent's window: its keys reach the
  // parent's bar. A panel of its own without a bar has no shortcuts.
  const int child = load_panel(p, "every_control.uir", RATES);
  // Loaded with parent 0, so it has no parent whose bar could take its keys.
  const int alone = load_panel(0, "every_control.uir", RATES);
  ASSERT_GT(child, 0);
  ASSERT_GT(alone, 0);
  g_rec.menu_calls.clear();
  EXPECT_EQ(operate_key(child, 0, kKeyCtrl | 'R'), 0);
  ASSERT_EQ(g_rec.menu_calls.size(), 1u);
  EXPECT_EQ(g_rec.menu_calls[0].ctrl, EVMENU_RUN);
  // Returning 0 does not mean that a menu was operated. The unchanged count below shows that this
  // key found no shortcut.
  EXPECT_EQ(operate_key(alone, 0, kKeyCtrl | 'R'), 0);
  EXPECT_EQ(g_rec.menu_calls.size(), 1u);

  // Each row arranges one reason for which the key must not operate a menu, then presses it.
  const struct {
    const char* name;
    std::function<void()> arrange;
    int key;
  } kNotOperated[] = {
      {"dimmed", [&] { (void)set_menu_bar_attr(bar, EVMENU_RUN, kMenuDimmed, 1); }, kKeyCtrl | 'R'},
      {"swallowed by the panel", [] { g_rec.swallow_event = kEventKeyPress; }, kKeyCtrl | 'O'},
      {"no shortcut", [] {}, kKeyCtrl | 'Q'},
      {"shortcut without its modifier", [] {}, 'O'},
  };
  for (const auto& c : kNotOperated) {
    SCOPED_TRACE(c.name);
    g_rec.menu_calls.clear();
    // Reset before arrange runs, because the second row sets this field in arrange; the other
    // order would undo it.
    g_rec.swallow_event = -1;
    c.arrange();
    // Accepts 0 and 1, since the swallowed row returns 1 while a key that merely finds nothing to
    // operate is no error.
    EXPECT_GE(operate_key(p, 0, c.key), 0);
    EXPECT_TRUE(g_rec.menu_calls.empty());
  }
}

// Builds an item, a submenu under it and an item in that submenu, then discards from the top down
// to see what goes along with it.
TEST_F(UiTest, MenusAreEditedAtRunTime) {
  const int p = load_every();
  const int bar = get_panel_menu_bar(p);
  const int item = new_menu_item(bar, EVMENU_VIEW, "Axes", 0, 0, ui_test::MenuCallback, nullptr);
  ASSERT_GT(item, EVMENU_VIEW_GRID);
  // The fourth argument names the item to insert before, and 0 appends. So "Zoom" lands ahead of
  // the grid item and "Axes", added earlier with 0, comes last.
  const int front = new_menu_item(bar, EVMENU_VIEW, "Zoom", EVMENU_VIEW_GRID, 0, nullptr, nullptr);
  EXPECT_EQ(menu_items(bar, EVMENU_VIEW), (std::vector<int>{front, EVMENU_VIEW_GRID, item}));
  // The returned id is used below like that of a menu: new items can be added to it, and it can be
  // discarded without its parent item.
  const int sub = new_sub_menu(bar, item);
  ASSERT_GT(sub, 0);
  const int leaf = new_menu_item(bar, sub, "Log", 0, 0, nullptr, nullptr);
  ASSERT_GT(leaf, 0);
  // Items can be added to a menu or a submenu only, and leaf is neither.
  EXPECT_EQ(new_menu_item(bar, leaf, "x", 0, 0, nullptr, nullptr), kErrBadMenuItem);
  ASSERT_EQ(set_menu_bar_attr(bar, leaf, kMenuItemName, std::string("Lin")), 0);
  std::string name;
  EXPECT_EQ(get_menu_bar_attr(bar, leaf, kMenuItemName, &name), 0);
  EXPECT_EQ(name, "Lin");
  // Three different refusals: a number where a string belongs, an attribute that can only be read,
  // and an attribute that does not exist.
  EXPECT_EQ(set_menu_bar_attr(bar, leaf, kMenuItemName, 3), kErrValueType);
  EXPECT_EQ(set_menu_bar_attr(bar, leaf, kMenuSubmenuId, 3), kErrAttrReadOnly);
  EXPECT_EQ(set_menu_bar_attr(bar, leaf, 4242, 3), kErrBadAttribute);
  // Discarding a submenu takes its items; discarding an item takes its submenu.
  ASSERT_EQ(discard_sub_menu(bar, sub), 0);
  EXPECT_FALSE(menu_item_exists(bar, leaf));
  // Starts at -1 so that 0, meaning no submenu, must have been written by the call. The item
  // itself outlives its submenu.
  int submenu = -1;
  EXPECT_EQ(get_menu_bar_attr(bar, item, kMenuSubmenuId, &submenu), 0);
  EXPECT_EQ(submenu, 0);
  // The removal goes down two levels: the item takes its submenu, and the submenu takes the item
  // inside it.
  ASSERT_EQ(discard_menu_item(bar, EVMENU_FILE_RECENT), 0);
  EXPECT_FALSE(menu_item_exists(bar, EVMENU_FILE_RECENT_SUBMENU));
  EXPECT_FALSE(menu_item_exists(bar, EVMENU_FILE_RECENT_FIRST));
  // EVMENU_FILE_OPEN is an item, so it cannot be discarded as a submenu.
  EXPECT_EQ(discard_sub_menu(bar, EVMENU_FILE_OPEN), kErrBadMenuItem);
  // Discarding the panel discards its bar.
  ASSERT_EQ(discard_panel(p), 0);
  EXPECT_EQ(operate_menu(bar, EVMENU_FILE_OPEN), kErrBadMenuBar);
}

// A tick needs both an advance of the fake clock and a pass of the loop. The steps give running
// totals, so the record is never cleared here.
TEST_F(UiTest, TimerControlsTickOnTheClock) {
  const int p = load_every();   // TICK every 0.5 s, SLOW every 2 s but disabled
  // Adds up the comparison, which counts 1 for each tick of this control on this panel and 0 for
  // other calls.
  const auto ticks = [&](int ctrl) {
    int n = 0;
    for (const Call& c : g_rec.calls) n += c.panel == p && c.ctrl == ctrl && c.event == kEventTimerTick;
    return n;
  };
  // The clock stands at 0.4, 0.5, 0.5, 1.7 and 2.2 s after the steps. At 1.7 the due times 1.0 and
  // 1.5 have both passed, yet one tick comes. The next is due 0.5 s after that late tick, at 2.2.
  const struct {
    const char* name;
    double advance;
    int tick, slow;   // totals afterwards
  } kSteps[] = {
      {"not_yet", 0.4, 0, 0},
      {"due", 0.1, 1, 0},
      {"same_moment", 0.0, 1, 0},
      {"late_ticks_once", 1.2, 2, 0},
      {"next_interval_from_now", 0.5, 3, 0},
  };
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.name);
    clock.advance(s.advance);
    (void)process_system_events();
    EXPECT_EQ(ticks(EVERY_TICK), s.tick);
    EXPECT_EQ(ticks(EVERY_SLOW), s.slow);
  }
  // Enabling starts the interval; resetting starts it again; disabling stops it.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_SLOW, kAttrEnabled, 1), 0);
  // 1.5 s before the reset and 1.5 s after it make 3 s since enabling, but the 2 s interval counts
  // from the reset, so nothing is due until another 0.5 s has passed.
  clock.advance(1.5);
  ASSERT_EQ(reset_timer(p, EVERY_SLOW), 0);
  clock.advance(1.5);
  (void)process_system_events();
  EXPECT_EQ(ticks(EVERY_SLOW), 0);
  clock.advance(0.5);
  (void)process_system_events();
  EXPECT_EQ(ticks(EVERY_SLOW), 1);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_SLOW, kAttrEnabled, 0), 0);
  // Long enough for five intervals, so a timer that still ran would have ticked.
  clock.advance(10);
  (void)process_system_events();
  EXPECT_EQ(ticks(EVERY_SLOW), 1);
  // EVERY_LEVEL exists but is no timer, hence an error about the type and not about an unknown
  // control.
  EXPECT_EQ(reset_timer(p, EVERY_LEVEL), kErrAttrNotForType);
}

// A timer made in code needs a callback and an interval, both set here before the clock moves.
TEST_F(UiTest, TimerControlsMadeAtRunTime) {
  const int p = new_panel(0, "P", 0, 0, 100, 100);
  const int t = new_ctrl(p, ControlType::kTimer, "", 0, 0);
  int data = 0;
  ASSERT_EQ(install_ctrl_callback(p, t, ui_test::TickCallback, &data), 0);
  ASSERT_EQ(set_ctrl_attr(p, t, kAttrInterval, 0.1), 0);
  // One pass after each advance: a single pass after 0.3 s would give one late tick instead of
  // three.
  for (int i = 0; i < 3; ++i) {
    clock.advance(0.1);
    (void)process_system_events();
  }
  ASSERT_EQ(g_rec.calls.size(), 3u);
  // The data pointer given at installation comes back with each tick.
  EXPECT_EQ(g_rec.calls[0], (Call{p, t, kEventTimerTick, 0, 0, &data}));
  // A discarded timer must not tick again, even with ten intervals gone by.
  ASSERT_EQ(discard_ctrl(p, t), 0);
  clock.advance(1);
  (void)process_system_events();
  EXPECT_EQ(g_rec.calls.size(), 3u);
}

// An async timer belongs to no panel. It is made with its interval, its number of ticks and
// whether it starts enabled.
TEST_F(UiTest, AsyncTimersTickTheirCountThenGo) {
  const int t = new_async_timer(0.25, 3, true, ui_test::TickCallback, nullptr);
  ASSERT_GT(t, 0);
  // Six intervals pass but the timer has three ticks to give, so the last three passes must add
  // nothing.
  for (int i = 0; i < 6; ++i) {
    clock.advance(0.25);
    (void)process_system_events();
  }
  // Ticks of async timers are recorded under panel 0 with the timer id in place of the control.
  EXPECT_EQ(events_of(0, t), (std::vector<int>{kEventTimerTick, kEventTimerTick, kEventTimerTick}));
  // The timer discarded itself after its third tick, so its id is no longer known.
  EXPECT_EQ(discard_async_timer(t), kErrBadTimer);
  // Starts disabled, so the five seconds that follow bring no tick although the interval is one
  // second.
  const int forever = new_async_timer(1.0, -1, false, ui_test::TickCallback, nullptr);
  clock.advance(5);
  (void)process_system_events();
  EXPECT_TRUE(events_of(0, forever).empty());
  ASSERT_EQ(set_async_timer_enabled(forever, true), 0);
  ASSERT_EQ(set_async_timer_interval(forever, 0.5), 0);
  // Half a second is enough only with the new interval; the one second given at first would not be
  // over yet.
  clock.advance(0.5);
  (void)process_system_events();
  EXPECT_EQ(events_of(0, forever).size(), 1u);
  EXPECT_EQ(new_async_timer(-1, -1, true, nullptr, nullptr), kErrBadArgument);
  // A count of 0 is refused, while -1 is accepted above.
  EXPECT_EQ(new_async_timer(1, 0, true, nullptr, nullptr), kErrBadArgument);
  EXPECT_EQ(set_async_timer_enabled(forever + 9, true), kErrBadTimer);
}

// The data must point to a live int until the loop has run the call, since only the pointer is
// queued by the test.
void note_deferred(void* data) { ++*static_cast<int*>(data); }

// Events and deferred calls are both delivered by a pass of the loop and count together in its
// result.
TEST_F(UiTest, QueuedEventsArriveInOrderFromTheLoop) {
  const int p = load_every();
  ASSERT_EQ(post_event(p, EVERY_MODE, kEventUser, 1, 2), 0);
  ASSERT_EQ(post_event(p, 0, kEventUser + 2, 0, 0), 0);
  int deferred = 0;
  post_deferred_call(note_deferred, &deferred);
  // A bad target is refused when posting and leaves nothing in the queue, so the pass below counts
  // three: two events and one deferred call.
  EXPECT_EQ(post_event(p, 88, kEventUser, 0, 0), kErrBadControl);
  EXPECT_EQ(post_event(p + 88, 0, kEventUser, 0, 0), kErrBadPanel);
  EXPECT_TRUE(g_rec.calls.empty());
  EXPECT_EQ(process_system_events(), 3);
  ASSERT_EQ(g_rec.calls.size(), 2u);
  EXPECT_EQ(g_rec.calls[0], (Call{p, EVERY_MODE, kEventUser, 1, 2, nullptr}));
  EXPECT_EQ(g_rec.calls[1], (Call{p, 0, kEventUser + 2, 0, 0, nullptr}));
  EXPECT_EQ(deferred, 1);
  // An event posted from a callback waits for the next pass.
  g_rec.calls.clear();
  // Only kEventUser leads to a new post. The posted kEventUser + 1 does not, or the queue would
  // never run empty.
  g_rec.on_call = [p](const Call& c) {
    if (c.event == kEventUser) (void)post_event(p, 0, kEventUser + 1, 0, 0);
  };
  ASSERT_EQ(post_event(p, EVERY_MODE, kEventUser, 0, 0), 0);
  // The first pass delivers the event that was queued before it began and stops there; the second
  // finds the one its callback added.
  EXPECT_EQ(process_system_events(), 1);
  EXPECT_EQ(process_system_events(), 1);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventUser + 1});
  // Events of a discarded control are dropped.
  g_rec.on_call = nullptr;
  // The control still exists when the event is posted, so posting succeeds. The target is looked
  // at again on delivery, and a dropped event does not count.
  ASSERT_EQ(post_event(p, EVERY_MODE, kEventUser, 0, 0), 0);
  ASSERT_EQ(discard_ctrl(p, EVERY_MODE), 0);
  EXPECT_EQ(process_system_events(), 0);
}

// Four threads post 50 calls each, which makes the 200 expected from one pass.
TEST_F(UiTest, DeferredCallsFromOtherThreadsRunOnTheLoop) {
  std::atomic<int> calls{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&calls] {
      for (int i = 0; i < 50; ++i)
        post_deferred_call([](void* d) { ++*static_cast<std::atomic<int>*>(d); }, &calls);
    });
  // With the workers joined, every post is done before the count is read. Zero then shows that the
  // calls are waiting, not that the workers are late.
  for (auto& w : workers) w.join();
  EXPECT_EQ(calls.load(), 0);   // nothing runs outside the loop
  EXPECT_EQ(process_system_events(), 200);
  EXPECT_EQ(calls.load(), 200);
  // The loop waits for a posted call rather than giving up.
  post_deferred_call([](void*) { quit_user_interface(5); }, nullptr);
  EXPECT_EQ(run_user_interface(), 5);
}

// Asks for the events from a second thread and then from the right one, to show that the failed
// attempt leaves the queue as it was.
TEST_F(UiTest, OtherThreadsCannotProcessTheLoopsEvents) {
  int calls = 0;
  post_deferred_call([](void* d) { ++*static_cast<int*>(d); }, &calls);
  // Both results start with values the thread must overwrite: -1 is no count of events, and true
  // is the wrong answer for that thread.
  int delivered = -1;
  bool ui = true;
  // Joined at once, so the locals it writes through references outlive it and can be read below
  // without a lock.
  std::thread([&] {
    ui = on_ui_thread();
    delivered = process_system_events();
  }).join();
  EXPECT_FALSE(ui);
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(on_ui_thread());
  // The call that the other thread did not get is still queued and runs here, once.
  EXPECT_EQ(process_system_events(), 1);
  EXPECT_EQ(calls, 1);
}

// The tick callback posts an event and runs a pass of its own. That inner pass must deliver the
// event but not start the same tick again.
TEST_F(UiTest, ProcessingEventsReentersFromACallback) {
  const int p = load_every();
  // Stays below 0 until the inner pass has returned, so it would not stop a second tick inside
  // that pass. Such a tick would show in the last check.
  int nested_delivered = -1;
  g_rec.on_call = [&](const Call& c) {
    if (c.ctrl == EVERY_TICK && c.event == kEventTimerTick && nested_delivered < 0) {
      (void)post_event(p, EVERY_NAME, kEventUser, 0, 0);
      clock.advance(0.5);   // the timer is due again, but it is still in its tick
      nested_delivered = process_system_events();
    }
  };
  clock.advance(0.5);
  // The outer pass counts its tick only; the event delivered inside is counted by the inner pass.
  EXPECT_EQ(process_system_events(), 1);
  EXPECT_EQ(nested_delivered, 1);
  EXPECT_EQ(events_of(p, EVERY_NAME), std::vector<int>{kEventUser});
  EXPECT_EQ(events_of(p, EVERY_TICK), std::vector<int>{kEventTimerTick});
}

// First one loop that quits on its third tick, then a loop started from a callback of another,
// each with its own quit code.
TEST_F(UiTest, RunUserInterfaceEndsWithTheQuitCode) {
  const int p = load_every();
  int ticks = 0;
  g_rec.on_call = [&](const Call& c) {
    if (c.ctrl == EVERY_TICK && ++ticks == 3) quit_user_interface(42);
  };
  const double start = clock.time();
  // No one advances the clock here: the loop's wait moves the fake clock on to the next due time,
  // so the test takes no real half seconds.
  EXPECT_EQ(run_user_interface(), 42);
  EXPECT_EQ(ticks, 3);
  // The loop waited on the clock for exactly the three intervals.
  EXPECT_DOUBLE_EQ(clock.time() - start, 1.5);
  EXPECT_EQ(loop_depth(), 0);
  // A nested loop ends on its own quit and the outer one goes on. The timer control is in its
  // tick while the inner loop runs, so an async timer drives the inner loop.
  int depth_inside = 0;
  const int t = new_async_timer(0.5, -1, true, ui_test::TickCallback, nullptr);
  // The first tick of EVERY_TICK starts the inner loop and returns only when that loop has ended
  // with 7. The second tick then quits the outer loop with 9.
  g_rec.on_call = [&, t](const Call& c) {
    if (c.ctrl == EVERY_TICK && c.panel == p) {
      ++ticks;
      if (ticks == 1) EXPECT_EQ(run_user_interface(), 7);
      else quit_user_interface(9);
    } else if (c.panel == 0 && c.ctrl == t && loop_depth() == 2) {
      // Reached at depth 2 only, so the async timer leaves the outer loop alone when it ticks at
      // depth 1.
      depth_inside = loop_depth();
      quit_user_interface(7);
    }
  };
  // Back to 0 from the 3 of the first part. Otherwise the next tick would quit the loop at once
  // and never start the inner one.
  ticks = 0;
  EXPECT_EQ(run_user_interface(), 9);
  EXPECT_EQ(depth_inside, 2);
  EXPECT_EQ(ticks, 2);
}

// Without something that could still bring an event, the loop must return an error code, as
// waiting would never end.
TEST_F(UiTest, RunUserInterfaceWithNothingToWaitForEnds) {
  const int p = new_panel(0, "P", 0, 0, 10, 10);
  // An open panel alone is no reason to wait.
  EXPECT_EQ(run_user_interface(), kErrNoInput);
  // Timers that cannot tick do not keep it waiting.
  const int dimmed = new_ctrl(p, ControlType::kTimer, "", 0, 0);
  ASSERT_EQ(install_ctrl_callback(p, dimmed, ui_test::TickCallback, nullptr), 0);
  ASSERT_EQ(set_ctrl_attr(p, dimmed, kAttrDimmed, 1), 0);
  (void)new_ctrl(p, ControlType::kTimer, "", 0, 0);   // without a callback
  // The third timer that cannot tick: one is dimmed, one has no callback and this one is disabled.
  const int off = new_async_timer(1, -1, false, ui_test::TickCallback, nullptr);
  EXPECT_EQ(run_user_interface(), kErrNoInput);
  // The loop ended without forcing a tick out of any of the three timers.
  EXPECT_TRUE(ui_test::g_rec.calls.empty());
  EXPECT_EQ(discard_async_timer(off), 0);
  // A scripted operator keeps it going until it quits.
  responder.act([] { quit_user_interface(3); });
  EXPECT_EQ(run_user_interface(), 3);
}

// Covers focus, size, position, dropped files and the end of the task, all of which reach the
// panel callback with control 0.
TEST_F(UiTest, PanelEventsOfTheOperator) {
  const int p = load_every();
  const int other = load_panel(0, "every_control.uir", WARN);
  // Displaying the second panel makes it the active one, so moving the focus to p has a panel to
  // take it from.
  ASSERT_EQ(display_panel(other), 0);
  install_panel_callback(other, ui_test::CtrlCallback, nullptr);
  ASSERT_EQ(operate_focus(p), 0);
  EXPECT_EQ(events_of(other, 0), std::vector<int>{kEventLostFocus});
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventGotFocus});
  EXPECT_EQ(get_active_panel(), p);
  g_rec.calls.clear();
  // Height comes before width, and the new size can be read back from the panel's attributes
  // afterwards.
  ASSERT_EQ(operate_resize(p, 500, 700), 0);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventPanelSize});
  int height = 0;
  EXPECT_EQ(get_panel_attr(p, kAttrHeight, &height), 0);
  EXPECT_EQ(height, 500);
  EXPECT_EQ(operate_resize(p, -1, 700), kErrBadArgument);
  g_rec.calls.clear();
  // The top comes first here, so 5 is the top and 6 the left.
  ASSERT_EQ(operate_move(p, 5, 6), 0);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventPanelMove});
  int top = 0;
  EXPECT_EQ(get_panel_attr(p, kAttrTop, &top), 0);
  EXPECT_EQ(top, 5);
  std::vector<std::string> seen;
  // The list of files is available only while the event is being delivered, so the callback copies
  // it. After the call it is empty again.
  g_rec.on_call = [&](const Call& c) {
    if (c.event == kEventFilesDropped) seen = dropped_files();
  };
  ASSERT_EQ(operate_drop_files(p, {"/d/a.wfx", "/d/b.wfx"}), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"/d/a.wfx", "/d/b.wfx"}));
  EXPECT_TRUE(dropped_files().empty());
  g_rec.calls.clear();
  // Both panels hear of the end of the task although a callback swallows it; the 1 returned tells
  // that at least one objected.
  g_rec.swallow_event = kEventEndTask;
  EXPECT_EQ(operate_end_task(), 1);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventEndTask});
  EXPECT_EQ(events_of(other, 0), std::vector<int>{kEventEndTask});
}

// The main callback sees the end task first and the focus events before the panels do; its
// result swallows them. With every event it also sees commits.
struct MainSeen {
  std::vector<Call> calls;
  // -1 matches no event, so at first the callback lets everything through.
  int swallow = -1;
};
// The data pointer arrives before the two event values, but Call keeps it last, so the order
// changes when the call is stored.
int MainCallback(int p, int c, int e, void* d, int e1, int e2) {
  auto* seen = static_cast<MainSeen*>(d);
  seen->calls.push_back({p, c, e, e1, e2, d});
  return e == seen->swallow ? 1 : 0;
}

// Goes through the main callback's two modes. The false given at installation limits it to the end
// of the task and the focus; true later adds other events, such as commits.
TEST_F(UiTest, MainCallbackTakesEndTaskAndFocusFirst) {
  const int p = load_every();
  const int other = load_panel(0, "every_control.uir", WARN);
  ASSERT_EQ(display_panel(other), 0);
  ASSERT_EQ(install_panel_callback(other, ui_test::CtrlCallback, nullptr), 0);
  MainSeen seen;
  install_main_callback(MainCallback, &seen, false);
  // Moving the focus makes two calls: the panel that loses it is told before the one that gains
  // it.
  ASSERT_EQ(operate_focus(p), 0);
  ASSERT_EQ(seen.calls.size(), 2u);
  EXPECT_EQ(seen.calls[0].panel, other);
  EXPECT_EQ(seen.calls[0].event, kEventLostFocus);
  EXPECT_EQ(seen.calls[1].panel, p);
  EXPECT_EQ(seen.calls[1].event, kEventGotFocus);
  EXPECT_EQ(events_of(other, 0), std::vector<int>{kEventLostFocus});
  // Commits are not its business without every event.
  seen.calls.clear();
  ASSERT_EQ(operate_commit(p, EVERY_CLOSE), 0);
  // The commit succeeded without a word to the main callback, as it was installed without every
  // event.
  EXPECT_TRUE(seen.calls.empty());
  // The focus leaving the program: no active panel while the old one hears of it.
  int active_seen = -1;
  g_rec.on_call = [&](const Call& c) {
    if (c.event == kEventLostFocus) active_seen = get_active_panel();
  };
  g_rec.calls.clear();
  ASSERT_EQ(operate_focus(0), 0);
  EXPECT_EQ(active_seen, 0);
  EXPECT_EQ(get_active_panel(), 0);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventLostFocus});
  EXPECT_EQ(operate_focus(0), 0);   // nothing active: nothing to tell
  // The record was not cleared, so the same single event shows that the second call added none.
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventLostFocus});
  // A swallowed end task reaches no panel; one let through reaches them all.
  g_rec.calls.clear();
  seen.calls.clear();
  seen.swallow = kEventEndTask;
  EXPECT_EQ(operate_end_task(), 1);
  ASSERT_EQ(seen.calls.size(), 1u);
  // The end of the task concerns no single panel, so panel and control are both 0, and the data is
  // the pointer given at installation.
  EXPECT_EQ(seen.calls[0], (Call{0, 0, kEventEndTask, 0, 0, &seen}));
  EXPECT_TRUE(events_of(p, 0).empty());
  seen.swallow = -1;
  EXPECT_EQ(operate_end_task(), 0);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventEndTask});
  // Every event, and a swallowed one keeps it from the control.
  install_main_callback(MainCallback, &seen, true);
  seen.calls.clear();
  g_rec.calls.clear();
  seen.swallow = kEventCommit;
  // The main callback's 1 becomes the result of the action, and the control's own callback is not
  // called.
  EXPECT_EQ(operate_commit(p, EVERY_CLOSE), 1);
  ASSERT_EQ(seen.calls.size(), 1u);
  EXPECT_EQ(seen.calls[0].ctrl, EVERY_CLOSE);
  EXPECT_TRUE(events_of(p, EVERY_CLOSE).empty());
  // A null callback removes the main one. The swallow setting is still in place, so the 0 below
  // shows that nobody asks it any longer. It also ends the use of the local variable seen.
  install_main_callback(nullptr, nullptr, true);
  EXPECT_EQ(operate_commit(p, EVERY_CLOSE), 0);
  EXPECT_EQ(seen.calls.size(), 1u);
}

// An interval of 0 is due again at once, but gives one tick a pass; a pass that repeated due
// timers until none was left would never return.
TEST_F(UiTest, TimerOfIntervalZeroTicksOnEveryPass) {
  const int p = new_panel(0, "P", 0, 0, 100, 100);
  const int t = new_ctrl(p, ControlType::kTimer, "", 0, 0);
  ASSERT_EQ(install_ctrl_callback(p, t, ui_test::TickCallback, nullptr), 0);
  ASSERT_EQ(set_ctrl_attr(p, t, kAttrInterval, 0.0), 0);
  for (int i = 0; i < 3; ++i) (void)process_system_events();   // the clock stands still
  EXPECT_EQ(events_of(p, t).size(), 3u);
}

// The operator moves the focus twice. Events are sent only for a real change, and a refused move
// leaves the active control as it was.
TEST_F(UiTest, ControlFocusMovesBetweenControls) {
  const int p = load_every();
  ASSERT_EQ(operate_ctrl_focus(p, EVERY_LEVEL), 0);
  ASSERT_EQ(operate_ctrl_focus(p, EVERY_NAME), 0);
  // The record runs over both moves, so this control shows gaining the focus in the first and
  // losing it in the second.
  EXPECT_EQ(events_of(p, EVERY_LEVEL), (std::vector<int>{kEventGotFocus, kEventLostFocus}));
  EXPECT_EQ(events_of(p, EVERY_NAME), std::vector<int>{kEventGotFocus});
  EXPECT_EQ(get_active_ctrl(p), EVERY_NAME);
  EXPECT_EQ(operate_ctrl_focus(p, EVERY_NAME), 0);   // no change, no events
  EXPECT_EQ(events_of(p, EVERY_NAME), std::vector<int>{kEventGotFocus});
  // An indicator cannot take the focus, and EVERY_NAME must not have lost it through the attempt.
  EXPECT_EQ(operate_ctrl_focus(p, EVERY_STATUS), kErrNotOperable);
  EXPECT_EQ(get_active_ctrl(p), EVERY_NAME);
  // Code sets the active control without events.
  ASSERT_EQ(set_active_ctrl(p, EVERY_COUNT), 0);
  EXPECT_TRUE(events_of(p, EVERY_COUNT).empty());
  EXPECT_EQ(set_active_ctrl(p, 99), kErrBadControl);
}

// A direct call does not go through the queue: the record is complete as soon as the function
// returns, without a pass of the loop.
TEST_F(UiTest, CallbacksMayBeCalledDirectly) {
  const int p = load_every();
  int data = 5;
  ASSERT_EQ(install_ctrl_callback(p, EVERY_MODE, ui_test::CtrlCallback, &data), 0);
  EXPECT_EQ(call_ctrl_callback(p, EVERY_MODE, kEventUser + 1, 7, 8), 0);
  EXPECT_EQ(g_rec.calls.back(), (Call{p, EVERY_MODE, kEventUser + 1, 7, 8, &data}));
  // Both start as null, so matching values prove that the function and its data were handed back
  // together.
  CtrlCallback cb = nullptr;
  void* got = nullptr;
  ASSERT_EQ(get_ctrl_callback(p, EVERY_MODE, &cb, &got), 0);
  EXPECT_EQ(cb, &ui_test::CtrlCallback);
  EXPECT_EQ(got, &data);
  // A control without a callback answers 0.
  EXPECT_EQ(call_ctrl_callback(p, EVERY_STATUS, kEventCommit, 0, 0), 0);
  EXPECT_EQ(call_ctrl_callback(p, 99, kEventCommit, 0, 0), kErrBadControl);
}

}  // namespace
