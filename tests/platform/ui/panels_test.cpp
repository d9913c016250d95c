// Panels, the active panel, change notifications, and the screen, mouse, print and bitmap data.
#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

// All cases write to the same panel, so accepted values pile up: from the sixth case on the panel
// floats always, and later it is also minimized. An accepted value must read back equal to what
// was written. For a refused one only the status is checked, such as kErrAttrNotForType for a
// control's attribute or kErrBadAttribute for 1999.
TEST_F(UiTest, PanelAttributes) {
  const int p = new_panel(0, "Main", 10, 20, 300, 400);
  ASSERT_GT(p, 0);
  const struct {
    const char* name;
    int attr;
    Value v;
    int want;
  } kCases[] = {
      {"title", kAttrTitle, std::string("TPX"), kOk},
      {"frame", kAttrFrameThickness, 2, kOk},
      {"title_bar", kAttrTitleBarVisible, 0, kOk},
      {"back_color", kAttrBackColor, 0x102030, kOk},
      {"sizable", kAttrSizable, 0, kOk},
      {"float_always", kAttrFloating, kFloatAlways, kOk},
      {"minimized", kAttrMinimized, 1, kOk},
      {"z_plane", kAttrZPlane, 8, kOk},
      {"scale_on_resize", kAttrScaleContentsOnResize, 1, kOk},
      {"activity", kAttrActivity, 0, kOk},
      {"float_out_of_range", kAttrFloating, 7, kErrBadArgument},
      {"negative_height", kAttrHeight, -2, kErrBadArgument},
      {"control_attr", kAttrMinValue, 1.0, kErrAttrNotForType},
      {"label_of_control", kAttrLabelText, std::string("x"), kErrAttrNotForType},
      {"unknown", 1999, 1, kErrBadAttribute},
      {"read_only_parent", kAttrParentPanel, 3, kErrAttrReadOnly},
      {"text_for_number", kAttrTop, std::string("3"), kErrValueType},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The type of the value counts as well as its range. The string "3" for kAttrTop gives
    // kErrValueType instead of being converted to a number.
    EXPECT_EQ(set_panel_attr(p, c.attr, c.v), c.want);
    if (c.want == kOk) {
      Value back;
      EXPECT_EQ(get_panel_attr(p, c.attr, &back), 0);
      EXPECT_TRUE(back == c.v);
    }
  }
  // The fixed numbers the programs use.
  EXPECT_EQ(kAttrActivity, 614);
  // Pinned as literals because renumbering a constant would break programs that hold the number,
  // even though code using the name would still compile.
  EXPECT_EQ(kAttrScaleContentsOnResize, 618);
  EXPECT_EQ(kEventKeyPress, 7);
  EXPECT_EQ(kEventCommit, 1);
  EXPECT_EQ(kEventUser, 1000);
  EXPECT_EQ(set_panel_attr(p + 9, kAttrTitle, std::string("x")), kErrBadPanel);
  int top = 0, left = 0, activity = 0;
  // Unlike the height, a position may be negative. The arguments are top and then left, so -5 must
  // come back as kAttrTop and 7 as kAttrLeft.
  ASSERT_EQ(set_panel_pos(p, -5, 7), 0);
  EXPECT_EQ(get_panel_attr(p, kAttrTop, &top), 0);
  EXPECT_EQ(get_panel_attr(p, kAttrLeft, &left), 0);
  EXPECT_EQ(top, -5);
  EXPECT_EQ(left, 7);
  // The activity flag reads 1 unless the view says otherwise.
  const int q = new_panel(0, "Other", 0, 0, 10, 10);
  EXPECT_EQ(get_panel_attr(q, kAttrActivity, &activity), 0);
  EXPECT_EQ(activity, 1);
}

// kFloatRestore acts as a command and not as a style of its own: after writing it, a read gives
// the style the panel started with. That is kFloatAppActive for the loaded panel and kFloatNever
// for one built by new_panel.
TEST_F(UiTest, FloatingStyleRestoresThePanelFilesStyle) {
  const int p = load_every();   // the file says app_active
  // The style has to be moved away from the file's value first, or the restore would have nothing
  // to undo and the check on it would prove nothing.
  ASSERT_EQ(set_panel_attr(p, kAttrFloating, kFloatNever), 0);
  ASSERT_EQ(set_panel_attr(p, kAttrFloating, kFloatRestore), 0);
  int style = -1;
  EXPECT_EQ(get_panel_attr(p, kAttrFloating, &style), 0);
  EXPECT_EQ(style, kFloatAppActive);
  const int plain = new_panel(0, "P", 0, 0, 10, 10);
  ASSERT_EQ(set_panel_attr(plain, kAttrFloating, kFloatAlways), 0);
  ASSERT_EQ(set_panel_attr(plain, kAttrFloating, kFloatRestore), 0);
  EXPECT_EQ(get_panel_attr(plain, kAttrFloating, &style), 0);
  EXPECT_EQ(style, kFloatNever);
}

// The test seam: one display of the named resource fails and shows nothing; the next succeeds.
TEST_F(UiTest, FailedDisplayOfANamedPanel) {
  const int w = load_panel(0, "every_control.uir", WARN);
  const int other = new_panel(0, "Other", 0, 0, 10, 10);
  ASSERT_GT(w, 0);
  // The failure is armed for the resource name, not for whichever display comes next. Showing the
  // other panel first must succeed and must not use the failure up.
  fail_next_display("WARN");
  EXPECT_EQ(display_panel(other), 0);
  EXPECT_EQ(display_panel(w), kErrOutOfMemory);
  // Starts at -1 so that the 0 checked below can only have come from the attribute read.
  int shown = -1;
  EXPECT_EQ(get_panel_attr(w, kAttrVisible, &shown), 0);
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(display_panel(w), 0);
}

TEST_F(UiTest, DisplayHideAndTheActivePanel) {
  const int a = new_panel(0, "A", 0, 0, 10, 10);
  const int b = new_panel(0, "B", 0, 0, 10, 10);
  const int child = new_panel(a, "Child", 0, 0, 5, 5);
  // Creating panels activates none of them; the focus moves only once one is displayed.
  EXPECT_EQ(get_active_panel(), 0);
  ASSERT_EQ(display_panel(a), 0);
  ASSERT_EQ(display_panel(b), 0);
  EXPECT_EQ(get_active_panel(), b);
  // The child is absent because it is neither top-level nor displayed yet.
  EXPECT_EQ(top_level_panels(true), (std::vector<int>{a, b}));
  ASSERT_EQ(hide_panel(b), 0);
  EXPECT_EQ(top_level_panels(true), std::vector<int>{a});
  // Panel a is still visible here, yet hiding the active top-level panel does not pass the focus
  // on to it. Only a hidden child has a parent to fall back on.
  EXPECT_EQ(get_active_panel(), 0);
  ASSERT_EQ(display_panel(child), 0);
  ASSERT_EQ(hide_panel(child), 0);
  EXPECT_EQ(get_active_panel(), a);   // a hidden child hands the focus to its parent
  ASSERT_EQ(set_active_panel(0), 0);
  EXPECT_EQ(get_active_panel(), 0);
  EXPECT_EQ(set_active_panel(99), kErrBadPanel);
  // Writing 1 to kAttrVisible works like display_panel: the panel is shown and also becomes the
  // active one.
  ASSERT_EQ(set_panel_attr(b, kAttrVisible, 1), 0);
  EXPECT_EQ(get_active_panel(), b);
  // The result counts the panels that this call minimized. Both a and b are visible, so it is 2;
  // the second call finds nothing left to minimize and returns 0.
  EXPECT_EQ(minimize_all_panels(), 2);
  EXPECT_EQ(minimize_all_panels(), 0);
}

TEST_F(UiTest, DiscardingAPanelTakesItsChildrenAndControls) {
  const int main = load_every();
  const int rates = load_panel(main, "every_control.uir", RATES);
  // A third level, so that the discard has to go down the whole tree and not just to the direct
  // children.
  const int grand = new_panel(rates, "G", 0, 0, 5, 5);
  // Queued for a control that is about to vanish. The discard has to drop it, which is why
  // process_system_events finds nothing to handle afterwards.
  ASSERT_EQ(post_event(rates, RATES_RATE, kEventUser, 0, 0), 0);
  ASSERT_EQ(discard_panel(main), 0);
  for (const int h : {main, rates, grand}) EXPECT_FALSE(panel_exists(h));
  EXPECT_EQ(get_active_panel(), 0);
  EXPECT_EQ(process_system_events(), 0);
  EXPECT_EQ(discard_panel(main), kErrBadPanel);
  EXPECT_EQ(display_panel(main), kErrBadPanel);
  int v = 0;
  EXPECT_EQ(get_ctrl_val(main, EVERY_COUNT, &v), kErrBadPanel);
  // A dead handle is refused as a parent too, so no panel can be attached to a discarded one.
  EXPECT_EQ(new_panel(main, "orphan", 0, 0, 1, 1), kErrBadPanel);
}

TEST_F(UiTest, ObserversHearEveryChange) {
  std::vector<Change> seen;
  // Notifications arrive during the call that makes the change, so the order in seen is the order
  // of the calls below.
  const int id = add_observer([&](const Change& c) { seen.push_back(c); });
  const int p = new_panel(0, "P", 0, 0, 10, 10);
  const int c = new_ctrl(p, ControlType::kRing, "R", 0, 0);
  ASSERT_EQ(insert_list_item(p, c, -1, "a", 1), 0);
  ASSERT_EQ(set_ctrl_attr(p, c, kAttrDimmed, 1), 0);
  ASSERT_EQ(set_ctrl_val(p, c, 1), 0);
  ASSERT_EQ(set_panel_attr(p, kAttrTitle, std::string("Q")), 0);
  ASSERT_EQ(discard_ctrl(p, c), 0);
  ASSERT_EQ(discard_panel(p), 0);
  const struct {
    ChangeKind kind;
    int ctrl, attr;
  } kWant[] = {
      {ChangeKind::kPanelCreated, 0, 0}, {ChangeKind::kCtrlCreated, c, 0},
      {ChangeKind::kCtrlItems, c, 0},    {ChangeKind::kCtrlAttr, c, kAttrDimmed},
      {ChangeKind::kCtrlValue, c, 0},    {ChangeKind::kPanelAttr, 0, kAttrTitle},
      {ChangeKind::kCtrlDiscarded, c, 0}, {ChangeKind::kPanelDiscarded, 0, 0},
  };
  // Stops the test on a mismatch, since the loop below indexes kWant by the size of seen. It also
  // proves that each step tells exactly one change, including the discard of the panel, whose
  // control is already gone.
  ASSERT_EQ(seen.size(), std::size(kWant));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].kind, kWant[i].kind);
    EXPECT_EQ(seen[i].panel, p);
    EXPECT_EQ(seen[i].ctrl, kWant[i].ctrl);
    EXPECT_EQ(seen[i].attr, kWant[i].attr);
  }
  // A failed change tells nothing; a removed observer hears nothing more.
  seen.clear();
  const int q = new_panel(0, "Q", 0, 0, 10, 10);
  EXPECT_EQ(set_panel_attr(q, kAttrHeight, -1), kErrBadArgument);
  // The single entry is the creation of q. The refused height of -1 added none, and neither does
  // the valid height set after the observer is removed.
  EXPECT_EQ(seen.size(), 1u);
  remove_observer(id);
  ASSERT_EQ(set_panel_attr(q, kAttrHeight, 1), 0);
  EXPECT_EQ(seen.size(), 1u);
}

// Panels take top before left, while the mouse takes x before y. With the mouse at x 250, y 130
// and the panel at top 100, left 200, the result is x = 250 - 200 = 50 and y = 130 - 100 = 30. The
// child lies at top 10, left 20 inside its parent, which gives 50 - 20 = 30 and 30 - 10 = 20.
TEST_F(UiTest, MousePositionRelativeToPanels) {
  const int top = new_panel(0, "Top", 100, 200, 300, 400);
  const int child = new_panel(top, "Child", 10, 20, 50, 50);
  set_mouse_screen_pos(250, 130);
  int x = 0, y = 0;
  ASSERT_EQ(get_relative_mouse_pos(top, &x, &y), 0);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 30);
  ASSERT_EQ(get_relative_mouse_pos(child, &x, &y), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 20);
  set_mouse_screen_pos(0, 0);
  // Either output may be null when the caller wants only one coordinate. A mouse left of the panel
  // gives a negative value, here 0 - 200.
  ASSERT_EQ(get_relative_mouse_pos(top, &x, nullptr), 0);
  EXPECT_EQ(x, -200);
  EXPECT_EQ(get_relative_mouse_pos(top + 9, &x, &y), kErrBadPanel);
}

TEST_F(UiTest, ScreenCursorColoursAndBeeps) {
  int h = 0, w = 0;
  ASSERT_EQ(get_screen_size(&h, &w), 0);
  EXPECT_EQ(h, 1080);
  EXPECT_EQ(w, 1920);
  // The screen size comes from the monitor whose last field is true, not from the first in the
  // list, so it changes from 1080 by 1920 to 1200 by 1600.
  set_monitors({{0, 0, 1080, 1920, false}, {0, 1920, 1200, 1600, true}});
  ASSERT_EQ(get_screen_size(&h, &w), 0);
  EXPECT_EQ(h, 1200);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(monitors().size(), 2u);
  // An empty list does not leave the program without a screen: one monitor is still reported.
  set_monitors({});
  EXPECT_EQ(monitors().size(), 1u);
  set_mouse_cursor(kMouseBusy);
  EXPECT_EQ(get_mouse_cursor(), kMouseBusy);
  EXPECT_EQ(system_color(kSysToolTipBack), 0xFFFFE1);
  set_system_color(kSysToolTipBack, 0x123456);
  EXPECT_EQ(system_color(kSysToolTipBack), 0x123456);
  beep();
  beep();
  EXPECT_EQ(beep_count(), 2);
  set_sleep_policy(9);
  EXPECT_EQ(get_sleep_policy(), 9);
  // Clears the beep count and brings the changed system colour back to its default, so nothing set
  // here leaks into later use.
  reset();
  EXPECT_EQ(beep_count(), 0);
  EXPECT_EQ(system_color(kSysToolTipBack), 0xFFFFE1);
}

TEST_F(UiTest, PrintAttributesAndBitmapsAreKeptAsData) {
  // The accepted attribute numbers run from 1300 to 1327, and 1299 and 1328 probe just outside
  // both ends. Reading a refused number gives the same error as writing it.
  const struct {
    int attr, value, want;
  } kCases[] = {{1300, 2, kOk}, {1301, -1, kOk}, {1327, 1, kOk}, {1299, 1, kErrBadAttribute}, {1328, 1, kErrBadAttribute}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(set_print_attr(c.attr, c.value), c.want);
    int back = 99;
    EXPECT_EQ(get_print_attr(c.attr, &back), c.want);
    if (c.want == kOk) {
      EXPECT_EQ(back, c.value);
    }
  }
  EXPECT_EQ(kPrintColorMode, 1303);
  EXPECT_EQ(kPrintBitmapPrinting, 1327);
  const int p = new_panel(0, "P", 0, 0, 100, 100);
  int bmp = 0;
  ASSERT_EQ(get_panel_display_bitmap(p, kScopeFullPanel, {0, 0, 100, 100}, &bmp), 0);
  EXPECT_TRUE(bitmap_exists(bmp));
  const int pic = new_ctrl(p, ControlType::kPicture, "", 0, 0);
  // The picture refers to the bitmap by its handle. That does not keep the bitmap alive: the
  // discard below succeeds at once, and a second one finds a dead handle.
  ASSERT_EQ(set_ctrl_attr(p, pic, kAttrBitmap, bmp), 0);
  EXPECT_EQ(save_bitmap_to_file(bmp, "/tmp/x.bmp"), kErrNotSupported);
  ASSERT_EQ(discard_bitmap(bmp), 0);
  EXPECT_EQ(discard_bitmap(bmp), kErrBadBitmap);
  EXPECT_EQ(get_panel_display_bitmap(p, 7, {}, &bmp), kErrBadArgument);
  EXPECT_EQ(get_panel_display_bitmap(p + 3, kScopeFullPanel, {}, &bmp), kErrBadPanel);
}

TEST_F(UiTest, ErrorsHaveTexts) {
  for (const int code : {kErrFileNotFound, kErrNoResource, kErrBadPanel, kErrBadControl, kErrAttrNotForType,
                         kErrBadPlot, kErrOutsideRange})
    EXPECT_FALSE(error_text(code).empty()) << code;
  // Success and unknown codes both give an empty text, so a caller cannot tell them apart by the
  // text and has to look at the code.
  EXPECT_TRUE(error_text(0).empty());
  EXPECT_TRUE(error_text(-9999).empty());
}

}  // namespace
