// The operator's actions on the widgets reach the named callbacks with the events and values
// that the model gives when the same actions are made on it directly; the loop runs on Qt's.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QMenuBar>
#include <QUrl>
#include <QWindow>

#include <thread>

#include "tests/platform/ui/qt/view_fixture.h"
#include "uir/every_control.h"

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using ui_test::Call;
using ui_test::g_rec;
using view_test::ViewTest;

// Finds a control's widget as its concrete class. A missing widget or one of another class is
// reported here and comes back as nullptr.
template <typename W>
W* widget(int p, int c) {
  W* w = qobject_cast<W*>(qv::ctrl_widget(p, c));
  EXPECT_NE(w, nullptr);
  return w;
}

// What one run leaves behind. The comparison goes member by member and the calls are kept in
// order, so two runs with the same events in a different sequence are not equal.
struct Outcome {
  std::vector<Call> calls;        // panel handles replaced by 0: the two runs load their own
  std::vector<Call> menu_calls;
  std::string value;              // the control's value as the model shows it afterwards
  bool operator==(const Outcome&) const = default;
};

// A click as the operator makes it: the control takes the focus, then the click.
void click(int p, int ctrl, int event) {
  (void)operate_ctrl_focus(p, ctrl);
  (void)operate_click(p, ctrl, event);
}

// GoogleTest finds this function through the namespace of Outcome and uses it to print both sides
// of a failed comparison, in place of their raw bytes.
void PrintTo(const Outcome& o, std::ostream* os) {
  for (const Call& c : o.calls) *os << "{" << c.panel << "," << c.ctrl << "," << c.event << "," << c.e1 << "," << c.e2 << "} ";
  for (const Call& c : o.menu_calls) *os << "menu{" << c.panel << "," << c.ctrl << "} ";
  *os << "value \"" << o.value << "\"";
}

// Takes copies of the record, so it can be cleared for the next run. The value is read from the
// live panel, which means this has to be called before reset().
Outcome outcome(int p, int ctrl) {
  Outcome o{g_rec.calls, g_rec.menu_calls, {}};
  // The run's own panel becomes 0 and any other -1. Handles that differ between the runs do not
  // matter, but a call for the wrong panel still shows.
  for (Call& c : o.calls) c.panel = c.panel == p ? 0 : -1;
  // The first event argument of a menu call is blanked as well, which takes it out of the
  // comparison.
  for (Call& c : o.menu_calls) { c.panel = c.panel == p ? 0 : -1; c.e1 = 0; }
  // Cases aimed at the panel or its menus pass control 0; their value stays empty in both runs.
  if (ctrl != 0) (void)get_ctrl_display_text(p, ctrl, &o.value);
  return o;
}

// Every case runs twice from a fresh start, once through Qt events on the widget and once through
// the model's operate calls, and both must leave the same calls and value. The model run therefore
// spells out what the view has to translate a Qt action into.
TEST_F(ViewTest, WidgetActionsGiveTheModelsOwnEventsAndValues) {
  // prepare may be nullptr when a case needs no set-up. The expected values follow from the loaded
  // panel: one arrow step takes EVERY_LEVEL from 1.25 by its step of 0.5 to 1.75, and the ring
  // goes from index 1 to 2.
  const struct {
    const char* name;
    int ctrl;
    std::function<void(int p)> prepare;   // the same on both runs
    std::function<void(int p)> by_widget;
    std::function<void(int p)> by_model;
  } kCases[] = {
      {"click_command_button", EVERY_CLOSE, nullptr,
       [](int p) { QTest::mouseClick(widget<QPushButton>(p, EVERY_CLOSE), Qt::LeftButton); },
       [](int p) { click(p, EVERY_CLOSE, kEventLeftClick); }},
      {"right_click_button", EVERY_CLOSE, nullptr,
       [](int p) { QTest::mouseClick(widget<QPushButton>(p, EVERY_CLOSE), Qt::RightButton); },
       [](int p) { click(p, EVERY_CLOSE, kEventRightClick); }},
      {"click_toggle", EVERY_RUN, nullptr,
       [](int p) { QTest::mouseClick(widget<QPushButton>(p, EVERY_RUN), Qt::LeftButton); },
       [](int p) { click(p, EVERY_RUN, kEventLeftClick); }},
      {"click_check_box", EVERY_KEEP, nullptr,
       [](int p) {
         auto* box = widget<QCheckBox>(p, EVERY_KEEP);
         // By default QTest clicks the centre of a widget, which can lie beside a check box's own
         // clickable part, so the click is aimed near the left edge at half height.
         QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
       },
       [](int p) { click(p, EVERY_KEEP, kEventLeftClick); }},
      {"type_into_string_and_enter", EVERY_NAME, nullptr,
       [](int p) {
         auto* e = widget<QLineEdit>(p, EVERY_NAME);
         e->setFocus();
         // Puts the cursor at the end with nothing selected, so "ab" is added to "tpx". The result
         // "tpxab" is what the model run passes, and it fits the limit of 8 characters.
         e->end(false);
         QTest::keyClicks(e, "ab");
         QTest::keyClick(e, Qt::Key_Return);
       },
       [](int p) {
         (void)operate_ctrl_focus(p, EVERY_NAME);
         (void)operate_key(p, EVERY_NAME, 'a');
         (void)operate_key(p, EVERY_NAME, 'b');
         (void)operate_value(p, EVERY_NAME, std::string("tpxab"));
       }},
      {"enter_without_edit_commits", EVERY_LEVEL, nullptr,
       [](int p) { QTest::keyClick(widget<QDoubleSpinBox>(p, EVERY_LEVEL), Qt::Key_Return); },
       [](int p) { (void)operate_key(p, EVERY_LEVEL, kKeyEnter); }},
      {"type_number_and_enter", EVERY_LEVEL, nullptr,
       [](int p) {
         auto* box = widget<QDoubleSpinBox>(p, EVERY_LEVEL);
         // Selecting everything makes the typed "2.5" replace "1.250" instead of being inserted
         // into it.
         box->selectAll();
         QTest::keyClicks(box, "2.5");
         QTest::keyClick(box, Qt::Key_Return);
       },
       [](int p) {
         // Each character typed is a key event of its own. The closing Return is not among them:
         // after an edit it shows up as the new value, while without an edit, as in the case
         // before, it arrives as a key.
         for (const char c : std::string("2.5")) (void)operate_key(p, EVERY_LEVEL, c);
         (void)operate_value(p, EVERY_LEVEL, 2.5);
       }},
      {"step_number_with_arrow", EVERY_LEVEL, nullptr,
       [](int p) { QTest::keyClick(widget<QDoubleSpinBox>(p, EVERY_LEVEL), Qt::Key_Up); },
       [](int p) {
         (void)operate_key(p, EVERY_LEVEL, kKeyUp);
         (void)operate_value(p, EVERY_LEVEL, 1.75);
       }},
      {"select_ring_item", EVERY_MODE, nullptr,
       [](int p) { QTest::keyClick(widget<QComboBox>(p, EVERY_MODE), Qt::Key_Down); },
       [](int p) {
         (void)operate_key(p, EVERY_MODE, kKeyDown);
         (void)operate_index(p, EVERY_MODE, 2);
       }},
      {"click_list_item", EVERY_FILES, nullptr,
       [](int p) {
         auto* list = widget<QListWidget>(p, EVERY_FILES);
         // An item view receives the mouse on its viewport, and visualItemRect() is given in the
         // viewport's coordinates.
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
       },
       [](int p) {
         // The order counts: focus and click come first, then the change of selection.
         click(p, EVERY_FILES, kEventLeftClick);
         (void)operate_index(p, EVERY_FILES, 1);
       }},
      {"move_slider", EVERY_FIFO_USE,
       [](int p) {
         (void)set_ctrl_attr(p, EVERY_FIFO_USE, kAttrCtrlMode, kModeHot);
         (void)install_ctrl_callback(p, EVERY_FIFO_USE, ui_test::CtrlCallback, nullptr);
       },
       [](int p) { QTest::keyClick(widget<QSlider>(p, EVERY_FIFO_USE), Qt::Key_Right); },
       [](int p) {
         (void)operate_key(p, EVERY_FIFO_USE, kKeyRight);
         (void)operate_value(p, EVERY_FIFO_USE, 1.0);
       }},
      {"escape_commits_close_control", EVERY_NAME, nullptr,
       [](int p) { QTest::keyClick(widget<QLineEdit>(p, EVERY_NAME), Qt::Key_Escape); },
       [](int p) { (void)operate_key(p, EVERY_NAME, kKeyEscape); }},
      {"key_to_panel", 0, nullptr, [](int p) { QTest::keyClick(qv::panel_window(p), Qt::Key_F1); },
       [](int p) { (void)operate_key(p, 0, kKeyF1); }},
      {"ctrl_key", EVERY_NAME, nullptr,
       [](int p) { QTest::keyClick(widget<QLineEdit>(p, EVERY_NAME), Qt::Key_S, Qt::ControlModifier); },
       [](int p) { (void)operate_key(p, EVERY_NAME, kKeyCtrl | 'S'); }},
      {"ctrl_shift_key", EVERY_NAME, nullptr,
       [](int p) {
         QTest::keyClick(widget<QLineEdit>(p, EVERY_NAME), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
       },
       [](int p) { (void)operate_key(p, EVERY_NAME, kKeyCtrl | kKeyShift | 'S'); }},
      {"close_box", 0, nullptr, [](int p) { qv::panel_window(p)->close(); },
       [](int p) { (void)operate_close(p); }},
      {"pick_menu_item", 0, nullptr,
       [](int p) { qv::menu_action(get_panel_menu_bar(p), EVMENU_FILE_OPEN)->trigger(); },
       [](int p) { (void)operate_menu(get_panel_menu_bar(p), EVMENU_FILE_OPEN); }},
      {"pick_submenu_item", 0, nullptr,
       [](int p) { qv::menu_action(get_panel_menu_bar(p), EVMENU_FILE_RECENT_FIRST)->trigger(); },
       [](int p) { (void)operate_menu(get_panel_menu_bar(p), EVMENU_FILE_RECENT_FIRST); }},
      {"drop_files_on_panel", 0, nullptr,
       [](int p) {
         // The events hold only a pointer to this object, so it has to outlive both of them.
         QMimeData mime;
         mime.setUrls({QUrl::fromLocalFile("/data/a.wfx"), QUrl::fromLocalFile("/data/b.wfx")});
         QWidget* w = qv::panel_window(p);
         QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
         // sendEvent() delivers at once and does not take ownership, so events on the stack will
         // do.
         QApplication::sendEvent(w, &enter);
         QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(w, &drop);
       },
       [](int p) { (void)operate_drop_files(p, {"/data/a.wfx", "/data/b.wfx"}); }},
      {"click_in_graph", EVERY_CURVE,
       [](int p) { (void)install_ctrl_callback(p, EVERY_CURVE, ui_test::CtrlCallback, nullptr); },
       [](int p) { QTest::mouseClick(qv::ctrl_widget(p, EVERY_CURVE), Qt::LeftButton, {}, QPoint(100, 100)); },
       [](int p) {
         // A graph takes the focus (its keys move its cursors); its click tells where.
         double x = 0, y = 0;
         QWidget* w = qv::ctrl_widget(p, EVERY_CURVE);
         // The pixel is turned into axis values with the view's own conversion, so both runs
         // report the same x and y. A failed assertion leaves only this lambda; the outcomes then
         // differ and the case fails.
         ASSERT_TRUE(qv::graph_value_at(w->rect(), p, EVERY_CURVE, QPoint(100, 100), &x, &y));
         (void)operate_ctrl_focus(p, EVERY_CURVE);
         (void)operate_graph_click(p, EVERY_CURVE, x, y);
       }},
      {"dimmed_button_takes_no_click", EVERY_CLOSE,
       [](int p) { (void)set_ctrl_attr(p, EVERY_CLOSE, kAttrDimmed, 1); },
       [](int p) { QTest::mouseClick(widget<QPushButton>(p, EVERY_CLOSE), Qt::LeftButton); },
       [](int p) { (void)operate_click(p, EVERY_CLOSE, kEventLeftClick); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    reset();
    // The whole recorder is replaced, not just its calls, so no hook or swallowed event is carried
    // over from one run to the next.
    g_rec = ui_test::Recorder{};
    int p = load_shown();
    if (c.prepare) c.prepare(p);
    // Keys and focus depend on an active window, and activation arrives through the event queue,
    // so the queue has to run before the operator's action.
    qv::panel_window(p)->activateWindow();
    QApplication::processEvents();
    // A fixed starting point: the first control has the focus. The model run sets the same focus
    // by hand, and without that the focus events of the two runs would differ.
    ASSERT_EQ(get_active_ctrl(p), EVERY_LEVEL);
    // Cleared only now, so the events of loading and activating stay out of the comparison.
    g_rec.calls.clear();
    c.by_widget(p);
    QApplication::processEvents();
    const Outcome viewed = outcome(p, c.ctrl);
    reset();
    g_rec = ui_test::Recorder{};
    p = load_shown();
    if (c.prepare) c.prepare(p);
    // The view's window gave the first control the focus when it became active.
    (void)operate_ctrl_focus(p, EVERY_LEVEL);
    g_rec.calls.clear();
    c.by_model(p);
    const Outcome direct = outcome(p, c.ctrl);
    EXPECT_EQ(viewed, direct);
    // Two empty records would also be equal, so an action that reached nobody could pass
    // unnoticed. Only the case whose name begins with "dimmed" must record nothing, and each other
    // case must record something.
    EXPECT_EQ(viewed.calls.empty() && viewed.menu_calls.empty(), std::string(c.name).starts_with("dimmed"));
  }
}

TEST_F(ViewTest, PressingInAGraphMovesItsFirstCursorThere) {
  const int p = load_shown();
  // Fixed axes of 0 to 10 and 0 to 100 make the value at a pixel easy to work out by hand.
  ASSERT_EQ(set_axis(p, EVERY_CURVE, kAxisX, {0, 10, false, false, ""}), 0);
  ASSERT_EQ(set_axis(p, EVERY_CURVE, kAxisLeftY, {0, 100, false, false, ""}), 0);
  ASSERT_EQ(set_num_cursors(p, EVERY_CURVE, 1), 0);
  QWidget* w = qv::ctrl_widget(p, EVERY_CURVE);
  const QRect area = qv::graph_plot_area(w->rect());
  // A quarter across and three quarters up the plot area.
  const QPoint at(area.left() + (area.width() - 1) / 4, area.bottom() - 3 * (area.height() - 1) / 4);
  QTest::mousePress(w, Qt::LeftButton, {}, at);
  QTest::mouseRelease(w, Qt::LeftButton, {}, at);
  GraphCursor c;
  ASSERT_EQ(get_graph_cursor(p, EVERY_CURVE, 1, &c), 0);
  // The tolerance is about one pixel's worth of the axis, because a quarter of the width is cut to
  // a whole pixel. With a plot area 201 wide, (201 - 1) / 4 = 50 pixels lie exactly at 2.5. Rows
  // count downwards, so going up from the bottom edge gives 75.
  EXPECT_NEAR(c.x, 2.5, 10.0 / area.width());
  EXPECT_NEAR(c.y, 75, 100.0 / area.height());
  // A snapping cursor lands on the nearest point of the data.
  ASSERT_GT(plot_xy(p, EVERY_CURVE, {2, 8}, {70, 20}, 0xFF0000), 0);
  // c still holds the cursor as it was read, so writing it back changes the mode alone.
  c.mode = kCursorSnap;
  ASSERT_EQ(set_graph_cursor(p, EVERY_CURVE, 1, c), 0);
  QTest::mousePress(w, Qt::LeftButton, {}, at);
  QTest::mouseRelease(w, Qt::LeftButton, {}, at);
  ASSERT_EQ(get_graph_cursor(p, EVERY_CURVE, 1, &c), 0);
  // The press is at about (2.5, 75), and of the points (2, 70) and (8, 20) the first is nearer.
  // The cursor takes the point's own coordinates, so the comparison is exact.
  EXPECT_EQ(c.x, 2);
  EXPECT_EQ(c.y, 70);
}

TEST_F(ViewTest, ACallbackThatSwallowsAnEventKeepsTheWidgetAsTheModel) {
  const int p = load_shown();
  // The callback swallows the click, so the model does not toggle. A checkable Qt button changes
  // its state on a click by itself, and the view has to put it back.
  g_rec.swallow_event = kEventLeftClick;
  QTest::mouseClick(widget<QPushButton>(p, EVERY_RUN), Qt::LeftButton);
  int on = -1;
  ASSERT_EQ(get_ctrl_val(p, EVERY_RUN, &on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_FALSE(widget<QPushButton>(p, EVERY_RUN)->isChecked());
}

TEST_F(ViewTest, TimerControlTicksOnTheFakeClockWithTheViewRunning) {
  const int p = load_shown();
  // The hook ends the loop on the first tick; the 7 is what run_user_interface() must then return.
  g_rec.on_call = [](const Call& c) {
    if (c.event == kEventTimerTick) quit_user_interface(7);
  };
  const double start = clock.time();
  EXPECT_EQ(run_user_interface(), 7);
  ASSERT_FALSE(g_rec.calls.empty());
  // Other events may come before it, so only the last call is compared.
  EXPECT_EQ(g_rec.calls.back(), (Call{p, EVERY_TICK, kEventTimerTick, 0, 0, nullptr}));
  // The fixture's clock is a fake one, so the time that passed can be checked exactly: the tick
  // comes 0.5 seconds in, with no real waiting involved.
  EXPECT_DOUBLE_EQ(clock.time() - start, 0.5);
}

TEST_F(ViewTest, ADeferredCallFromAnotherThreadEndsTheWait) {
  // No timer and no queued event: only the other thread's call can end the loop.
  ASSERT_GT(new_panel(0, "Empty", 10, 10, 50, 50), 0);
  // The call may be posted before the loop starts or while it waits, and both have to end it with
  // 3.
  std::thread other([] {
    post_deferred_call([](void*) { quit_user_interface(3); }, nullptr);
  });
  EXPECT_EQ(run_user_interface(), 3);
  // A std::thread that is destroyed while still joinable ends the program.
  other.join();
}

}  // namespace

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using view_test::ViewTest;

// A menu command that renames its own item while its action is still signalling.
void RenameSelf(int bar, int item, void*, int) {
  (void)set_menu_bar_attr(bar, item, kMenuItemName, std::string("Renamed"));
}

// The entry sits directly on the bar and opens no menu. Its command has to run once per action,
// whether clicked or called by Ctrl+R from the window, from a text entry or from an indicator.
TEST_F(ViewTest, ACommandOnTheBarRunsOnAClickAndByItsShortcut) {
  const int p = load_shown();
  const int bar = get_panel_menu_bar(p);
  ASSERT_EQ(install_menu_callback(bar, EVMENU_RUN, ui_test::MenuCallback, nullptr), 0);
  QMenuBar* mb = qv::panel_menu_bar(p);
  QAction* run = qv::menu_action(bar, EVMENU_RUN);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->menu(), nullptr);   // no empty menu opens
  const struct {
    const char* name;
    std::function<void()> act;
  } kCases[] = {
      {"click", [&] { QTest::mouseClick(mb, Qt::LeftButton, {}, mb->actionGeometry(run).center()); }},
      {"shortcut_on_the_window", [&] { QTest::keyClick(qv::panel_window(p), Qt::Key_R, Qt::ControlModifier); }},
      {"shortcut_in_an_entry",
       [&] { QTest::keyClick(qv::ctrl_widget(p, EVERY_NAME), Qt::Key_R, Qt::ControlModifier); }},
      {"shortcut_on_an_indicator", [&] {
         // As an indicator the control takes no input of its own, but the shortcut must still get
         // through to the window.
         ASSERT_EQ(set_ctrl_attr(p, EVERY_LEVEL, kAttrCtrlMode, kModeIndicator), 0);
         QTest::keyClick(qv::ctrl_widget(p, EVERY_LEVEL), Qt::Key_R, Qt::ControlModifier);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui_test::g_rec.menu_calls.clear();
    c.act();
    QApplication::processEvents();
    // Exactly one call: a shortcut handled both by Qt's action and by the view's own key handling
    // would count two.
    ASSERT_EQ(ui_test::g_rec.menu_calls.size(), 1u);
    EXPECT_EQ(ui_test::g_rec.menu_calls[0].ctrl, EVMENU_RUN);
  }
  // Dimmed, neither runs it.
  ASSERT_EQ(set_menu_bar_attr(bar, EVMENU_RUN, kMenuDimmed, 1), 0);
  ui_test::g_rec.menu_calls.clear();
  // Dimming the item rebuilds the bar, so the old action pointer is dropped and the new one
  // fetched before its place on the bar is asked for.
  run = qv::menu_action(bar, EVMENU_RUN);
  QTest::mouseClick(mb, Qt::LeftButton, {}, mb->actionGeometry(run).center());
  QTest::keyClick(qv::panel_window(p), Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(ui_test::g_rec.menu_calls.empty());
}

TEST_F(ViewTest, AMenuCallbackMayRebuildItsOwnMenu) {
  const int p = load_shown();
  const int bar = get_panel_menu_bar(p);
  ASSERT_EQ(install_menu_callback(bar, EVMENU_FILE_EXIT, RenameSelf, nullptr), 0);
  // trigger() runs the callback, and RenameSelf changes the bar from inside the action's own
  // signal. The view must not destroy that action until the signal has returned.
  qv::menu_action(bar, EVMENU_FILE_EXIT)->trigger();
  // Lets any clean-up that was put off until the event loop run before the new action is read.
  QApplication::processEvents();
  EXPECT_EQ(qv::menu_action(bar, EVMENU_FILE_EXIT)->text().toStdString(), "Renamed");
  ASSERT_EQ(discard_menu_bar(bar), 0);
  EXPECT_EQ(qv::panel_menu_bar(p), nullptr);
}

}  // namespace

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using ui_test::events_of;
using view_test::ViewTest;

TEST_F(ViewTest, MovingOrResizingTheWindowMovesOrResizesThePanel) {
  const int p = load_shown();
  // The window's geometry includes the menu bar while the panel's does not, so this height is
  // added to the window's and appears again in the panel's top.
  const int menu = qv::panel_menu_bar(p)->height();
  ui_test::g_rec.calls.clear();
  // The window system moves the window, as the operator's drag would.
  qv::panel_window(p)->windowHandle()->setGeometry(QRect(200, 150, 640, 480 + menu));
  QApplication::processEvents();
  int top = 0, left = 0;
  ASSERT_EQ(get_panel_attr(p, kAttrTop, &top), 0);
  ASSERT_EQ(get_panel_attr(p, kAttrLeft, &left), 0);
  EXPECT_EQ(top, 150 + menu);
  EXPECT_EQ(left, 200);
  // The new rectangle keeps the client area at 640 by 480, so a move must be the only event, with
  // no resize beside it.
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventPanelMove});
  ui_test::g_rec.calls.clear();
  // Same corner, smaller size: now the resize has to come alone.
  qv::panel_window(p)->windowHandle()->setGeometry(QRect(200, 150, 500, 300 + menu));
  QApplication::processEvents();
  int height = 0, width = 0;
  ASSERT_EQ(get_panel_attr(p, kAttrHeight, &height), 0);
  ASSERT_EQ(get_panel_attr(p, kAttrWidth, &width), 0);
  EXPECT_EQ(height, 300);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(events_of(p, 0), std::vector<int>{kEventPanelSize});
}

// Windows shown one after the other: the last one shown stays the active one, in the model and
// in Qt, and the activations they asked for settle.
TEST_F(ViewTest, WindowsShownOneAfterTheOtherSettleOnTheLast) {
  const int a = new_panel(0, "A", 10, 10, 100, 100);
  const int b = new_panel(0, "B", 50, 200, 100, 100);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_EQ(display_panel(a), 0);
  ASSERT_EQ(display_panel(b), 0);
  QApplication::processEvents();
  // A second round, so that activations set off by the first are handled too. Windows that kept
  // taking the activation from each other would show here.
  QApplication::processEvents();
  EXPECT_EQ(get_active_panel(), b);
  EXPECT_EQ(QApplication::activeWindow(), qv::panel_window(b));
}

TEST_F(ViewTest, APanelBehindAModalPopupIsNotActive) {
  const int p = load_shown();
  const int warn = load_panel(0, "every_control.uir", 3);
  ASSERT_GT(warn, 0);
  // Starts at -1, so a failed read matches neither the 0 nor the 1 expected below.
  const auto activity = [](int panel) {
    int on = -1;
    EXPECT_EQ(get_panel_attr(panel, kAttrActivity, &on), 0);
    return on;
  };
  EXPECT_EQ(activity(p), 1);
  ASSERT_EQ(install_popup(warn), 0);
  QApplication::processEvents();
  // The panel is still on screen, but the popup blocks it, so the activity passes to the popup and
  // comes back when that is removed.
  EXPECT_EQ(activity(p), 0);
  EXPECT_EQ(activity(warn), 1);
  ASSERT_EQ(remove_popup(warn), 0);
  QApplication::processEvents();
  EXPECT_EQ(activity(p), 1);
}

}  // namespace

namespace {

using namespace plat::ui;
using view_test::ViewTest;

// The steady clock in place of the fixture's fake one, for the life of the object.
class SteadyClock {
 public:
  // set_backend() hands back the backend it replaces, which is kept for the destructor.
  SteadyClock() : previous_(plat::clock::set_backend(nullptr)) {}
  // The object is local to the test's body, so the fake clock is back in place before the fixture
  // is torn down.
  ~SteadyClock() { plat::clock::set_backend(previous_); }

 private:
  const plat::clock::Backend* previous_;
};

TEST_F(ViewTest, OnTheRealClockTheLoopSleepsInQtUntilATimerOrADeferredCall) {
  // Comes first, so that the timers and the start time below are all taken from the same clock.
  SteadyClock steady;
  // A guard that ends a loop that would otherwise never wake.
  const int guard = new_async_timer(20.0, 1, true, [](int, int, int, void*, int, int) {
    quit_user_interface(-1);
    return 0;
  }, nullptr);
  ASSERT_GT(guard, 0);
  // Read before the timer is made, so the time measured can only be longer than the timer's 0.05
  // seconds, never shorter.
  const double start = plat::clock::now();
  ASSERT_GT(new_async_timer(0.05, 1, true, [](int, int, int, void*, int, int) {
              quit_user_interface(1);
              return 0;
            }, nullptr), 0);
  EXPECT_EQ(run_user_interface(), 1);
  EXPECT_GE(plat::clock::now() - start, 0.05);
  // Only the guard is pending now: the other thread's call must wake Qt's wait.
  std::thread other([] {
    // Gives the loop time to fall asleep first, so the call has to wake it and is not just found
    // waiting in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    post_deferred_call([](void*) { quit_user_interface(2); }, nullptr);
  });
  EXPECT_EQ(run_user_interface(), 2);
  other.join();
  // Well under the guard's 20 seconds, which shows that the deferred call ended the wait.
  EXPECT_LT(plat::clock::now() - start, 10.0);
  // The guard has not fired and is still pending, so it is removed before the real clock goes
  // away.
  ASSERT_EQ(discard_async_timer(guard), 0);
}

}  // namespace
