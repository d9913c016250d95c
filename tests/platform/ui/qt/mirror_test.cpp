// The widget tree mirrors the model's panels: one widget of the right kind per control, with
// the geometry, labels, items and values of the model, and follows the model's changes.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <optional>

#include "tests/platform/ui/qt/view_fixture.h"
#include "uir/every_control.h"

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using view_test::ViewTest;

// Uses EXPECT because an ASSERT needs a function returning void. A failed read is therefore
// reported and the caller's comparison still runs, with 0 if the call left v alone.
int attr(int p, int c, int a) {
  int v = 0;
  EXPECT_EQ(get_ctrl_attr(p, c, a, &v), 0);
  return v;
}

// Each row gives a control's widget class and one of three label states: nullptr means no label
// widget exists, "" means one exists but stays hidden, and a text means it is visible. Geometry is
// not in the table but read back from the model, so the test follows the panel's layout wherever
// it changes.
TEST_F(ViewTest, EveryControlHasAWidgetOfItsKind) {
  const int p = load_shown();
  const struct {
    int ctrl;
    const char* qt_class;
    const char* label;   // the label beside the control, nullptr when it shows its own
  } kCases[] = {
      {EVERY_LEVEL, "QDoubleSpinBox", "Level"},   {EVERY_COUNT, "QDoubleSpinBox", "Count"},
      {EVERY_NAME, "QLineEdit", "Name"},          {EVERY_CLOSE, "QPushButton", nullptr},
      {EVERY_LOG, "QPlainTextEdit", "Log"},       {EVERY_STATUS, "QLabel", nullptr},
      {EVERY_RUN, "QPushButton", nullptr},        {EVERY_KEEP, "QCheckBox", nullptr},
      {EVERY_BUSY, "QWidget", "Busy"},            {EVERY_MODE, "QComboBox", "Mode"},
      {EVERY_FILES, "QListWidget", "Files"},      {EVERY_LOGO, "QLabel", ""},
      {EVERY_TICK, "QWidget", nullptr},           {EVERY_TRACES, "QTreeWidget", "Traces"},
      {EVERY_DATA_DIR, "QComboBox", "Data directory"}, {EVERY_FRAME, "QFrame", ""},
      {EVERY_CURVE, "QWidget", "Decay"},          {EVERY_SLOW, "QWidget", nullptr},
      {EVERY_FIFO_USE, "QSlider", "FIFO"},
  };
  // The table has to cover the whole panel: a control added to it without a row here stops the
  // test before the loop. The 19 rows stand for 19 controls.
  ASSERT_EQ(std::size(kCases), panel_ctrls(p).size());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ctrl);
    QWidget* w = qv::ctrl_widget(p, c.ctrl);
    ASSERT_NE(w, nullptr);
    // inherits() also accepts subclasses, so the view may use widgets of its own derived from
    // these. For the rows that say QWidget it only asks for some widget.
    EXPECT_TRUE(w->inherits(c.qt_class)) << w->metaObject()->className();
    EXPECT_EQ(w->parentWidget(), qv::panel_client(p));
    // A widget's geometry is relative to its parent. It can be compared with the model's left and
    // top unchanged because the parent, checked just above, is the panel's client area.
    EXPECT_EQ(w->geometry(), QRect(attr(p, c.ctrl, kAttrLeft), attr(p, c.ctrl, kAttrTop),
                                   attr(p, c.ctrl, kAttrWidth), attr(p, c.ctrl, kAttrHeight)));
    QLabel* label = qv::ctrl_label(p, c.ctrl);
    if (c.label == nullptr) {
      EXPECT_EQ(label, nullptr);
      continue;
    }
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), c.label);
    // For EVERY_LOGO and EVERY_FRAME the text is empty, so the first character is the terminator
    // and the label must be hidden. isVisible() is also false while any ancestor is hidden, so the
    // panel must be on screen for this to hold.
    EXPECT_EQ(label->isVisible(), *c.label != '\0');
    // Only the corner is compared; the label's size is left to the test that measures texts.
    EXPECT_EQ(label->geometry().topLeft(), QPoint(attr(p, c.ctrl, kAttrLabelLeft), attr(p, c.ctrl, kAttrLabelTop)));
  }
  // Timers never show; the rest do.
  EXPECT_FALSE(qv::ctrl_widget(p, EVERY_TICK)->isVisible());
  EXPECT_TRUE(qv::ctrl_widget(p, EVERY_CLOSE)->isVisible());
  // The window sits where the model puts the panel, with its title.
  QWidget* win = qv::panel_window(p);
  EXPECT_TRUE(win->isWindow());
  EXPECT_TRUE(win->isVisible());
  EXPECT_EQ(win->windowTitle().toStdString(), "Every control");
  EXPECT_EQ(qv::panel_client(p)->size(), QSize(640, 480));
  // The client area sits where the model puts the panel, the menu bar above it.
  EXPECT_EQ(qv::panel_client(p)->mapToGlobal(QPoint(0, 0)), QPoint(80, 60));
  // QRect::bottom() is the last row inside the rectangle, top + height - 1, here 539. The window
  // thus ends on the client area's last row, with nothing below it.
  EXPECT_EQ(win->geometry().bottom(), 60 + 480 - 1);
}

// Reads the widgets before anything has changed, so it covers the values taken over when the view
// builds a panel, as opposed to the later updates.
TEST_F(ViewTest, WidgetsStartWithTheModelsValuesAndItems) {
  const int p = load_shown();
  auto* level = qobject_cast<QDoubleSpinBox*>(qv::ctrl_widget(p, EVERY_LEVEL));
  EXPECT_EQ(level->value(), 1.25);
  EXPECT_EQ(level->text().toStdString(), "1.250");   // precision 3
  EXPECT_EQ(level->minimum(), -5.0);
  EXPECT_EQ(level->maximum(), 5.0);
  EXPECT_EQ(level->singleStep(), 0.5);
  // The same widget class as EVERY_LEVEL, but this control shows its number without decimals.
  EXPECT_EQ(qobject_cast<QDoubleSpinBox*>(qv::ctrl_widget(p, EVERY_COUNT))->text().toStdString(), "7");
  auto* name = qobject_cast<QLineEdit*>(qv::ctrl_widget(p, EVERY_NAME));
  EXPECT_EQ(name->text().toStdString(), "tpx");
  EXPECT_EQ(name->maxLength(), 8);
  EXPECT_EQ(qobject_cast<QPlainTextEdit*>(qv::ctrl_widget(p, EVERY_LOG))->toPlainText().toStdString(), "first\nsecond");
  EXPECT_EQ(qobject_cast<QLabel*>(qv::ctrl_widget(p, EVERY_STATUS))->text().toStdString(), "Ready");
  auto* run = qobject_cast<QPushButton*>(qv::ctrl_widget(p, EVERY_RUN));
  EXPECT_FALSE(run->isChecked());
  EXPECT_EQ(run->text().toStdString(), "Start");
  EXPECT_TRUE(qobject_cast<QCheckBox*>(qv::ctrl_widget(p, EVERY_KEEP))->isChecked());
  auto* mode = qobject_cast<QComboBox*>(qv::ctrl_widget(p, EVERY_MODE));
  // The counts here are asserted, not expected, because the lines after them index into the items.
  ASSERT_EQ(mode->count(), 3);
  EXPECT_EQ(mode->itemText(2).toStdString(), "Scan");
  // The model's ring holds a value and the combo box an index, and the two differ: value 5 belongs
  // to the item at index 1, and value 9, used in the next test, to the one at index 2.
  EXPECT_EQ(mode->currentIndex(), 1);   // value 5
  auto* files = qobject_cast<QListWidget*>(qv::ctrl_widget(p, EVERY_FILES));
  ASSERT_EQ(files->count(), 2);
  EXPECT_EQ(files->item(1)->text().toStdString(), "b.wfx");
  auto* traces = qobject_cast<QTreeWidget*>(qv::ctrl_widget(p, EVERY_TRACES));
  ASSERT_EQ(traces->topLevelItemCount(), 1);
  // The colour is set on the item itself, so each row of the tree can carry its own.
  EXPECT_EQ(traces->topLevelItem(0)->foreground(0).color(), QColor(0xFF, 0, 0));
  EXPECT_EQ(qobject_cast<QComboBox*>(qv::ctrl_widget(p, EVERY_DATA_DIR))->currentText().toStdString(), "/data");
  // Tests the single TabFocus bit, which Qt's StrongFocus and WheelFocus also contain, so an
  // indicator has to stay out of the tab order whichever combined policy is used.
  EXPECT_FALSE(qv::ctrl_widget(p, EVERY_FIFO_USE)->focusPolicy() & Qt::TabFocus);   // an indicator
}

// One panel serves all cases, so they run in order and their changes add up: "scientific_format"
// expects 3.500e+00 because "number" has just set 3.5. Reordering the rows or dropping one can
// break those below it.
TEST_F(ViewTest, ModelChangesShowInTheWidgets) {
  const int p = load_shown();
  // change acts on the model only and shown reads the widget only. The model names the vertical
  // measure first, Qt the horizontal: set_panel_pos(p, 100, 120) puts the client area at
  // QPoint(120, 100), and set_panel_size(p, 300, 500) gives QSize(500, 300). Colours are packed
  // with red highest, so 0x102030 is QColor(0x10, 0x20, 0x30).
  const struct {
    const char* name;
    std::function<void()> change;
    std::function<bool()> shown;
  } kCases[] = {
      {"number", [&] { (void)set_ctrl_val(p, EVERY_LEVEL, 3.5); },
       [&] { return qobject_cast<QDoubleSpinBox*>(qv::ctrl_widget(p, EVERY_LEVEL))->value() == 3.5; }},
      {"scientific_format",
       [&] { (void)set_ctrl_attr(p, EVERY_LEVEL, kAttrFormat, kFormatScientific); },
       [&] { return qobject_cast<QDoubleSpinBox*>(qv::ctrl_widget(p, EVERY_LEVEL))->text() == "3.500e+00"; }},
      {"engineering_format",
       [&] {
         (void)set_ctrl_val(p, EVERY_LEVEL, 0.0035);
         (void)set_ctrl_attr(p, EVERY_LEVEL, kAttrFormat, kFormatEngineering);
       },
       [&] { return qobject_cast<QDoubleSpinBox*>(qv::ctrl_widget(p, EVERY_LEVEL))->text() == "3.500e-03"; }},
      {"ring_value", [&] { (void)set_ctrl_val(p, EVERY_MODE, 9); },
       [&] { return qobject_cast<QComboBox*>(qv::ctrl_widget(p, EVERY_MODE))->currentIndex() == 2; }},
      {"toggle_on", [&] { (void)set_ctrl_val(p, EVERY_RUN, 1); },
       [&] {
         // The caption goes with the state: this button read "Start" while it was off.
         auto* b = qobject_cast<QPushButton*>(qv::ctrl_widget(p, EVERY_RUN));
         return b->isChecked() && b->text() == "Stop";
       }},
      {"text", [&] { (void)set_ctrl_val(p, EVERY_STATUS, std::string("Busy")); },
       [&] { return qobject_cast<QLabel*>(qv::ctrl_widget(p, EVERY_STATUS))->text() == "Busy"; }},
      {"text_box_line", [&] { (void)append_text_box_line(p, EVERY_LOG, "third"); },
       [&] { return qobject_cast<QPlainTextEdit*>(qv::ctrl_widget(p, EVERY_LOG))->toPlainText() == "first\nsecond\nthird"; }},
      {"list_items", [&] { (void)insert_list_item(p, EVERY_FILES, -1, "c.wfx", std::string("c")); },
       [&] { return qobject_cast<QListWidget*>(qv::ctrl_widget(p, EVERY_FILES))->count() == 3; }},
      {"dimmed", [&] { (void)set_ctrl_attr(p, EVERY_CLOSE, kAttrDimmed, 1); },
       [&] { return !qv::ctrl_widget(p, EVERY_CLOSE)->isEnabled(); }},
      {"hidden", [&] { (void)set_ctrl_attr(p, EVERY_NAME, kAttrVisible, 0); },
       [&] { return !qv::ctrl_widget(p, EVERY_NAME)->isVisible() && !qv::ctrl_label(p, EVERY_NAME)->isVisible(); }},
      {"moved", [&] { (void)set_ctrl_attr(p, EVERY_COUNT, kAttrLeft, 150); },
       [&] { return qv::ctrl_widget(p, EVERY_COUNT)->x() == 150; }},
      {"label", [&] { (void)set_ctrl_attr(p, EVERY_MODE, kAttrLabelText, std::string("Scan mode")); },
       [&] { return qv::ctrl_label(p, EVERY_MODE)->text() == "Scan mode"; }},
      {"slide", [&] { (void)set_ctrl_val(p, EVERY_FIFO_USE, 40.0); },
       [&] { return qobject_cast<QSlider*>(qv::ctrl_widget(p, EVERY_FIFO_USE))->value() == 40; }},
      {"slide_vertical", [&] { (void)set_ctrl_attr(p, EVERY_FIFO_USE, kAttrSlideStyle, kSlideVerticalThin); },
       [&] { return qobject_cast<QSlider*>(qv::ctrl_widget(p, EVERY_FIFO_USE))->orientation() == Qt::Vertical; }},
      {"slide_horizontal", [&] { (void)set_ctrl_attr(p, EVERY_FIFO_USE, kAttrSlideStyle, kSlideHorizontalBar); },
       [&] { return qobject_cast<QSlider*>(qv::ctrl_widget(p, EVERY_FIFO_USE))->orientation() == Qt::Horizontal; }},
      {"panel_title", [&] { (void)set_panel_attr(p, kAttrTitle, std::string("Renamed")); },
       [&] { return qv::panel_window(p)->windowTitle() == "Renamed"; }},
      {"panel_moved", [&] { (void)set_panel_pos(p, 100, 120); },
       [&] { return qv::panel_client(p)->mapToGlobal(QPoint(0, 0)) == QPoint(120, 100); }},
      {"panel_resized", [&] { (void)set_panel_size(p, 300, 500); },
       [&] { return qv::panel_client(p)->size() == QSize(500, 300); }},
      {"title_bar_hidden", [&] { (void)set_panel_attr(p, kAttrTitleBarVisible, 0); },
       [&] { return (qv::panel_window(p)->windowFlags() & Qt::FramelessWindowHint) && qv::panel_window(p)->isVisible(); }},
      {"back_color", [&] { (void)set_panel_attr(p, kAttrBackColor, 0x102030); },
       [&] { return qv::panel_client(p)->palette().color(QPalette::Window) == QColor(0x10, 0x20, 0x30); }},
      {"panel_dimmed", [&] { (void)set_panel_attr(p, kAttrDimmed, 1); },
       [&] { return !qv::panel_window(p)->isEnabled(); }},
  };
  // No events are processed between the change and the check, so the view has to update its
  // widgets within the model's call. Each check looks its widget up anew, which leaves the view
  // free to replace one. The "title_bar_hidden" case also asks for visibility, because changing a
  // window's flags in Qt hides it until it is shown again.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    c.change();
    EXPECT_TRUE(c.shown());
  }
  // New and discarded controls come and go with the model.
  const int added = new_ctrl(p, ControlType::kCommandButton, "Extra", 5, 5);
  // The last case left the panel dimmed, so the control is created and discarded on a disabled
  // window. A handle above 0 means success.
  ASSERT_GT(added, 0);
  ASSERT_NE(qv::ctrl_widget(p, added), nullptr);
  EXPECT_EQ(qobject_cast<QPushButton*>(qv::ctrl_widget(p, added))->text().toStdString(), "Extra");
  ASSERT_EQ(discard_ctrl(p, added), 0);
  // The lookup must give nullptr at once, before events are processed, so no caller can reach a
  // widget whose control is gone.
  EXPECT_EQ(qv::ctrl_widget(p, added), nullptr);
  ASSERT_EQ(hide_panel(p), 0);
  // Hiding keeps the window: it can still be looked up, unlike after a discard.
  EXPECT_FALSE(qv::panel_window(p)->isVisible());
}

// A panel loaded with another panel as its parent becomes a widget inside that parent's client
// area and not a window of its own. The parent is already on screen here; the next test covers a
// child made under a hidden one.
TEST_F(ViewTest, ChildPanelsLiveInTheirParentsClientArea) {
  const int p = load_shown();
  const int child = load_panel(p, "every_control.uir", RATES);
  ASSERT_GT(child, 0);
  QWidget* frame = qv::panel_window(child);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->isWindow());
  EXPECT_EQ(frame->parentWidget(), qv::panel_client(p));
  // The model places the client area; the frame and title bar lie around it.
  EXPECT_EQ(qv::panel_client(child)->mapTo(qv::panel_client(p), QPoint(0, 0)), QPoint(360, 380));
  EXPECT_FALSE(frame->isVisible());   // until displayed
  ASSERT_EQ(display_panel(child), 0);
  EXPECT_TRUE(frame->isVisible());
  // Control ids count within their own panel, so this lookup goes by the child's handle.
  EXPECT_TRUE(qv::ctrl_widget(child, RATES_RATE)->inherits("QDoubleSpinBox"));
}

// When Qt shows a widget it also shows those children that were not hidden explicitly. A child
// panel made under a hidden parent would therefore appear with it unless the view hides the child
// itself.
TEST_F(ViewTest, AChildPanelStaysHiddenUntilDisplayedWhateverItsParentDoes) {
  // The parent is loaded hidden, so its child's window is made before anything is shown.
  const int p = load_panel(0, "every_control.uir", 1);
  ASSERT_GT(p, 0);
  const int child = load_panel(p, "every_control.uir", RATES);
  ASSERT_GT(child, 0);
  ASSERT_EQ(display_panel(p), 0);
  QApplication::processEvents();
  EXPECT_TRUE(qv::panel_window(p)->isVisible());
  EXPECT_FALSE(qv::panel_window(child)->isVisible());
  ASSERT_EQ(display_panel(child), 0);
  EXPECT_TRUE(qv::panel_window(child)->isVisible());
  // Both are hidden and only the parent is shown again: the child keeps its own hidden state and
  // does not return with the parent.
  ASSERT_EQ(hide_panel(child), 0);
  ASSERT_EQ(hide_panel(p), 0);
  ASSERT_EQ(display_panel(p), 0);
  EXPECT_FALSE(qv::panel_window(child)->isVisible());
}

// Checks the frame the view draws around a child panel in four ways: its geometry, its painted
// pixels, its place in the stack, and its title bar and close box under the mouse.
TEST_F(ViewTest, AChildPanelIsAFramedWindowWithItsTitleAboveTheParentsControls) {
  const int p = load_shown();
  const int child = load_panel(p, "every_control.uir", RATES);
  ASSERT_GT(child, 0);
  ASSERT_EQ(display_panel(child), 0);
  QWidget* frame = qv::panel_window(child);
  QWidget* parent = qv::panel_client(p);
  // The frame (4 pixels, the model's default) and the title bar (24) around the client area.
  EXPECT_EQ(frame->geometry(), QRect(360 - 4, 380 - 24 - 4, 260 + 8, 80 + 24 + 8));
  // grab() renders the frame into an image whose coordinates start at the frame's outer corner, so
  // the border and title bar have to be added to reach the client area.
  const QImage shot = frame->grab().toImage();
  // Row 16 is the middle of the title bar: 4 pixels of frame plus half of its 24.
  const QColor title = shot.pixelColor(40, 4 + 12);
  // The client area begins at row 4 + 24 = 28 and is 80 high, so row 98 lies inside it, near the
  // bottom.
  const QColor client = shot.pixelColor(130, 4 + 24 + 70);
  EXPECT_NE(title, client);
  EXPECT_NE(title, shot.pixelColor(130, 1));   // the frame
  // The parent's slide below the child: the child stays in front when the parent's controls
  // are stacked again.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_FIFO_USE, kAttrZPlane, 1), 0);
  // In the parent's coordinates the child's client area spans 360 to 619 across and 380 to 459
  // down, so this point is inside it. The next line makes sure the slide covers the point too;
  // without that overlap the hit test would prove nothing about the stacking.
  const QPoint over_slide(370, 445);
  ASSERT_TRUE(qv::ctrl_widget(p, EVERY_FIFO_USE)->geometry().contains(over_slide));
  // childAt() returns the innermost visible widget at the point, which may be the child's client
  // area or one of its controls, so the frame and all its descendants count as a hit.
  QWidget* hit = parent->childAt(over_slide);
  ASSERT_NE(hit, nullptr);
  EXPECT_TRUE(hit == frame || frame->isAncestorOf(hit)) << hit->metaObject()->className();
  // Its title bar moves it; its close box asks the panel to close.
  const QPoint grip(60, 4 + 12);
  QTest::mousePress(frame, Qt::LeftButton, {}, grip);
  // The move is built by hand so that it carries the left button as held, which is what makes it a
  // drag. Its global position is worked out before the frame starts to move.
  QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(-30, 10)), frame->mapToGlobal(QPointF(grip + QPoint(-30, 10))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &move);
  QTest::mouseRelease(frame, Qt::LeftButton, {}, grip + QPoint(-30, 10));
  int top = 0, left = 0;
  ASSERT_EQ(get_panel_attr(child, kAttrTop, &top), 0);
  ASSERT_EQ(get_panel_attr(child, kAttrLeft, &left), 0);
  // The drag went 30 left and 10 down, from left 360 and top 380 to 330 and 390. The release
  // reports a point off the grip once more, yet the shift may count only once.
  EXPECT_EQ(top, 390);
  EXPECT_EQ(left, 330);
  EXPECT_EQ(qv::panel_client(child)->mapTo(parent, QPoint(0, 0)), QPoint(330, 390));
  // The callback is installed after the drag and the record cleared, so that the close event is
  // the only one left to find.
  ASSERT_EQ(install_panel_callback(child, ui_test::CtrlCallback, nullptr), 0);
  ui_test::g_rec.calls.clear();
  // The close box is at the right end of the title bar: with a frame 268 wide the click lands at
  // (252, 16).
  QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(frame->width() - 4 - 12, 4 + 12));
  EXPECT_EQ(ui_test::events_of(child, 0), std::vector<int>{kEventClose});
}

// The -1 addresses the whole panel, a control's id just that control. An entry is locked by being
// read-only and out of the focus chain; a check box has no read-only state, so mouse events pass
// through it instead.
TEST_F(ViewTest, ControlsWhoseInputIsOffTakeNoTypingNorClicks) {
  const int p = load_shown();
  auto* level = qobject_cast<QDoubleSpinBox*>(qv::ctrl_widget(p, EVERY_LEVEL));
  auto* keep = qobject_cast<QCheckBox*>(qv::ctrl_widget(p, EVERY_KEEP));
  ASSERT_EQ(set_input_mode(p, -1, 0), 0);
  EXPECT_TRUE(level->isReadOnly());
  EXPECT_EQ(level->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(keep->testAttribute(Qt::WA_TransparentForMouseEvents));
  // With everything selected, an accepted "4" would replace the text, and Return would commit it,
  // as 4 lies within the range of -5 to 5. A value still at 1.25 therefore shows that the typing
  // was refused and not that it was out of range.
  level->selectAll();
  QTest::keyClicks(level, "4");
  QTest::keyClick(level, Qt::Key_Return);
  double value = 0;
  ASSERT_EQ(get_ctrl_val(p, EVERY_LEVEL, &value), 0);
  EXPECT_EQ(value, 1.25);
  // The widget is checked as well as the model, since an edit that was shown but not committed
  // would leave the two apart.
  EXPECT_EQ(level->value(), 1.25);
  // The input comes back with the panel's; one control alone can be locked too.
  ASSERT_EQ(set_input_mode(p, -1, 1), 0);
  EXPECT_FALSE(level->isReadOnly());
  EXPECT_FALSE(keep->testAttribute(Qt::WA_TransparentForMouseEvents));
  ASSERT_EQ(set_input_mode(p, EVERY_NAME, 0), 0);
  EXPECT_TRUE(qobject_cast<QLineEdit*>(qv::ctrl_widget(p, EVERY_NAME))->isReadOnly());
  // Locking one control must not touch its neighbours.
  EXPECT_FALSE(level->isReadOnly());
}

// The model sizes labels and messages from its own text measure. If that measure came from another
// font than the widgets draw with, texts would be cut off or boxes too wide.
TEST_F(ViewTest, TextsAreMeasuredInTheFontTheyAreDrawnWith) {
  const int p = load_shown();
  // Wide and narrow letters are mixed so that an estimate from an average character width would
  // not match the real one.
  const std::string text = "Collection time [s]  WWWW iiii";
  ASSERT_EQ(set_ctrl_attr(p, EVERY_COUNT, kAttrLabelText, text), 0);
  QLabel* label = qv::ctrl_label(p, EVERY_COUNT);
  EXPECT_EQ(text_width(text, 12), QFontMetrics(label->font()).horizontalAdvance(QString::fromStdString(text)));
  // sizeHint() is the room Qt wants for the text, so the width the model gave the label has to be
  // at least that.
  EXPECT_LE(label->sizeHint().width(), label->width());
  // A text message sized to its text holds it; so do larger texts.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_STATUS, kAttrTextPointSize, 20), 0);
  ASSERT_EQ(set_ctrl_val(p, EVERY_STATUS, std::string("Waiting for\nexternal trigger")), 0);
  // Size and text were both changed before this point, so the widget must have grown for the
  // larger font, across for the longer line and down for the second one.
  auto* status = qobject_cast<QLabel*>(qv::ctrl_widget(p, EVERY_STATUS));
  EXPECT_LE(status->sizeHint().width(), status->width());
  EXPECT_LE(status->sizeHint().height(), status->height());
}

// Windows are looked up by handle after the panels are gone. The view must forget its entries,
// including that of a child discarded along with its parent, so that an old handle gives nullptr
// and not a dangling pointer.
TEST_F(ViewTest, PanelsDiscardedOrResetLeaveNoWindows) {
  const int p = load_shown();
  const int child = load_panel(p, "every_control.uir", RATES);
  ASSERT_GT(child, 0);
  ASSERT_NE(qv::panel_window(child), nullptr);
  ASSERT_EQ(discard_panel(p), 0);
  EXPECT_EQ(qv::panel_window(p), nullptr);
  EXPECT_EQ(qv::panel_window(child), nullptr);
  const int again = load_shown();
  ASSERT_NE(qv::panel_window(again), nullptr);
  // reset() clears the model as a whole, without a discard_panel call for each panel, and the view
  // has to follow that path too.
  reset();
  EXPECT_EQ(qv::panel_window(again), nullptr);
}

TEST_F(ViewTest, MenuBarsAreRealMenus) {
  const int p = load_shown();
  // bar is the model's handle; the widget belonging to it is looked up through the panel, on the
  // next line.
  const int bar = get_panel_menu_bar(p);
  QMenuBar* mb = qv::panel_menu_bar(p);
  ASSERT_NE(mb, nullptr);
  const QList<QAction*> menus = mb->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->text().toStdString(), "File");
  EXPECT_EQ(menus[1]->text().toStdString(), "View");
  EXPECT_EQ(menus[2]->text().toStdString(), "Run");
  QAction* open = qv::menu_action(bar, EVMENU_FILE_OPEN);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  QAction* recent = qv::menu_action(bar, EVMENU_FILE_RECENT);
  ASSERT_NE(recent, nullptr);
  // A submenu is an action that owns a menu, and its entries are the actions of that menu.
  ASSERT_NE(recent->menu(), nullptr);
  EXPECT_EQ(recent->menu()->actions().front()->text().toStdString(), "first.wfx");
  QAction* grid = qv::menu_action(bar, EVMENU_VIEW_GRID);
  EXPECT_TRUE(grid->isChecked());
  // The model's changes rebuild the bar.
  ASSERT_EQ(set_menu_bar_attr(bar, EVMENU_FILE_EXIT, kMenuDimmed, 1), 0);
  // The action is looked up again after each change, since the rebuild may have replaced it. The
  // pointers fetched above must not be used from here on.
  EXPECT_FALSE(qv::menu_action(bar, EVMENU_FILE_EXIT)->isEnabled());
  ASSERT_EQ(set_menu_bar_attr(bar, EVMENU_FILE_EXIT, kMenuItemName, std::string("Quit")), 0);
  EXPECT_EQ(qv::menu_action(bar, EVMENU_FILE_EXIT)->text().toStdString(), "Quit");
  // The client area sits below the bar.
  EXPECT_EQ(qv::panel_client(p)->y(), mb->height());
}

}  // namespace

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
 public:
  // A null value removes the variable, while "" sets it to an empty one; the start-up test needs
  // both.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because setenv may invalidate the pointer that
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Restores what was there before: a variable that was unset is removed again and not left behind
  // empty.
  ~EnvVar() {
    if (old_.has_value()) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ViewStartUp, AProgramShowsWindowsWithADisplayUnlessHeadless) {
  const char* plain[] = {"prog"};
  const char* headless[] = {"prog", "--headless"};
  // Either display variable is enough, an empty one counts as none, and --headless wins over a
  // display that is there. The argument arrays have no closing null pointer, so argc must match
  // their length.
  const struct {
    const char* name;
    const char* display;
    const char* wayland;
    int argc;
    const char* const* argv;
    bool want;
  } kCases[] = {
      {"x_display", ":0", nullptr, 1, plain, true},
      {"wayland", nullptr, "wayland-0", 1, plain, true},
      {"no_display", nullptr, nullptr, 1, plain, false},
      {"empty_display", "", nullptr, 1, plain, false},
      {"headless", ":0", nullptr, 2, headless, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both variables are set or cleared in each round, so the environment the tests run in has no
    // say. They are restored at the end of the round.
    EnvVar d("DISPLAY", c.display), w("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(plat::ui::qt::display_wanted(c.argc, c.argv), c.want);
  }
  // Without a display the program runs on the model alone.
  EnvVar d("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr);
  // Not wanting a view is no error: the call returns 0 and just leaves the view stopped.
  EXPECT_EQ(plat::ui::qt::start_view_if_wanted(2, headless), 0);
  EXPECT_FALSE(plat::ui::qt::view_running());
}

}  // namespace

namespace {

using namespace plat::ui;
namespace qv = plat::ui::qt;
using view_test::ViewTest;

TEST_F(ViewTest, ZPlanesStackTheWidgetsWithZeroInFront) {
  const int p = load_shown();
  // The frame lies under the name control: put it in front and back again. A parent's list of
  // children runs from the back of the stack to the front.
  QWidget* frame = qv::ctrl_widget(p, EVERY_FRAME);
  QWidget* name = qv::ctrl_widget(p, EVERY_NAME);
  // The list of children is read afresh at each call, because restacking reorders it. The widget
  // with the higher index is in front.
  const auto in_front = [&] {
    const QObjectList& stack = qv::panel_client(p)->children();
    return stack.indexOf(frame) > stack.indexOf(name);
  };
  // All controls first go to plane 1, so that the frame's 0 and 2 are clearly in front of and
  // behind the name control, whatever planes the panel was loaded with.
  for (const int ctrl : panel_ctrls(p)) ASSERT_EQ(set_ctrl_attr(p, ctrl, kAttrZPlane, 1), 0);
  ASSERT_EQ(set_ctrl_attr(p, EVERY_FRAME, kAttrZPlane, 0), 0);
  EXPECT_TRUE(in_front());
  ASSERT_EQ(set_ctrl_attr(p, EVERY_FRAME, kAttrZPlane, 2), 0);
  EXPECT_FALSE(in_front());
}

TEST_F(ViewTest, MinimisingTheWindowIsTheModelsMinimisedPanel) {
  const int p = load_shown();
  qv::panel_window(p)->showMinimized();
  // The change of window state reaches the view as an event, so the model knows of it only after
  // the queue has run.
  QApplication::processEvents();
  int minimized = 0;
  ASSERT_EQ(get_panel_attr(p, kAttrMinimized, &minimized), 0);
  EXPECT_EQ(minimized, 1);
  // Now the other way round: the model restores the panel and the window follows.
  ASSERT_EQ(set_panel_attr(p, kAttrMinimized, 0), 0);
  QApplication::processEvents();
  EXPECT_FALSE(qv::panel_window(p)->isMinimized());
}

TEST_F(ViewTest, CheckListsShowTheirMarksAndTheListEscapeAsAnIndent) {
  const int p = load_shown();
  ASSERT_EQ(set_ctrl_attr(p, EVERY_FILES, kAttrCheckMode, 1), kOk);
  // The hex escape ends before the p, which is no hex digit. The list is expected to show the
  // sequence up to the l as five spaces, followed by "3 Decay". Index -1 appends, so the new item
  // is number 2.
  ASSERT_EQ(insert_list_item(p, EVERY_FILES, -1, "\x1bp5l3 Decay", std::string("c")), kOk);
  ASSERT_EQ(check_list_item(p, EVERY_FILES, 2, true), kOk);
  QApplication::processEvents();
  auto* files = qobject_cast<QListWidget*>(qv::ctrl_widget(p, EVERY_FILES));
  ASSERT_EQ(files->count(), 3);
  EXPECT_EQ(files->item(2)->text().toStdString(), "     3 Decay");
  EXPECT_EQ(files->item(2)->checkState(), Qt::Checked);
  // An item that was never marked must still report a state, which is how it gets an empty box.
  EXPECT_EQ(files->item(0)->checkState(), Qt::Unchecked);
  // the operator clears the mark in the widget: the model follows
  files->item(2)->setCheckState(Qt::Unchecked);
  QApplication::processEvents();
  // Starts as true, so a call that leaves it untouched cannot pass for a cleared mark.
  bool checked = true;
  ASSERT_EQ(is_list_item_checked(p, EVERY_FILES, 2, &checked), kOk);
  EXPECT_FALSE(checked);
}

TEST_F(ViewTest, TreesInCheckModeShowTheirMarksAndTakeTheOperators) {
  const int p = load_shown();
  // The panel comes with one item in this tree; clearing it makes the indexes below run from 0.
  ASSERT_EQ(clear_list_ctrl(p, EVERY_TRACES), kOk);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(insert_tree_item(p, EVERY_TRACES, -1, "f" + std::to_string(i), i, -1), kOk);
  // Check mode is turned on after the items exist, so items already in the tree must gain their
  // boxes.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_TRACES, kAttrCheckMode, 1), kOk);
  ASSERT_EQ(check_list_item(p, EVERY_TRACES, 1, true), kOk);
  QApplication::processEvents();
  auto* tree = qobject_cast<QTreeWidget*>(qv::ctrl_widget(p, EVERY_TRACES));
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(tree->topLevelItem(1)->checkState(0), Qt::Checked);
  EXPECT_EQ(tree->topLevelItem(2)->checkState(0), Qt::Unchecked);
  // Sets the mark as the operator's click would, the opposite direction to the list test, which
  // clears one. checked starts as false below for the same reason as there.
  tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
  QApplication::processEvents();
  bool checked = false;
  ASSERT_EQ(is_list_item_checked(p, EVERY_TRACES, 2, &checked), kOk);
  EXPECT_TRUE(checked);
}

}  // namespace
