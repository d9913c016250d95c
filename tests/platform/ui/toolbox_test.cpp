// Tab controls, sizable controls and their reports, relative placement, the floating-point
// comparison and fixed-size item lists.
#include <array>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace ui = plat::ui;

namespace ui_test {
namespace {

// Drives the ui model through its public calls with no view started, and reads back the state
// after each step. A test acts either as the program (set_active_tab, set_ctrl_attr) or as the
// operator (operate_tab, operate_ctrl_drag), and the two are held to different rules. Tab changes
// come back through CtrlCallback into g_rec, moves and sizings through ctrl_moved and
// ctrl_resized; these keep their last value, so a test clears them before the step it watches.
// Both fixtures build on UiTest, whose SetUp resets the model and the recorder.
bool visible(int panel) {
  int v = 0;
  EXPECT_EQ(ui::get_panel_attr(panel, ui::kAttrVisible, &v), 0);
  return v != 0;
}

// A parent with a canvas made into a tab control and four child panels, none of them a tab yet.
// Each test inserts those it needs; one left out serves as a valid child that is no tab.
class UiTabTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    parent = ui::new_panel(0, "Parent", 50, 50, 400, 500);
    ASSERT_GT(parent, 0);
    canvas = ui::new_ctrl(parent, ui::ControlType::kDecoration, "", 30, 10);
    ASSERT_GT(canvas, 0);
    ASSERT_EQ(ui::install_ctrl_callback(parent, canvas, CtrlCallback, nullptr), 0);
    for (int& c : kids) {
      c = ui::new_panel(parent, "Child", 0, 0, 100, 100);
      ASSERT_GT(c, 0);
    }
    // The canvas is converted in place and keeps its id, so the callback installed above also
    // receives the tab events.
    ASSERT_EQ(ui::new_tab_ctrl(parent, canvas), canvas);
  }
  std::vector<int> tabs() const { return ui::tab_panels(parent, canvas); }
  int active() const {
    // Starts at -1 because 0 is a real answer here: no active tab.
    int a = -1;
    EXPECT_EQ(ui::get_active_tab(parent, canvas, &a), 0);
    return a;
  }

  int parent = 0, canvas = 0;
  std::array<int, 4> kids{};
};

TEST_F(UiTabTest, TabsKeepTheirOrderAndOnlyTheActiveOneIsShown) {
  const auto [a, b, c, d] = kids;
  // Positions count from 0 and -1 appends: {a, c}, then b at 1 gives {a, b, c}, then d at 0 gives
  // {d, a, b, c}.
  ASSERT_EQ(ui::insert_tab_panels(parent, canvas, -1, {a, c}), 0);
  ASSERT_EQ(ui::insert_tab_panels(parent, canvas, 1, {b}), 0);
  ASSERT_EQ(ui::insert_tab_panels(parent, canvas, 0, {d}), 0);
  EXPECT_EQ(tabs(), (std::vector<int>{d, a, b, c}));
  EXPECT_EQ(active(), a);   // the first tab inserted into the empty control
  EXPECT_TRUE(visible(a));
  for (const int k : {b, c, d}) EXPECT_FALSE(visible(k)) << k;

  // Inserting again, a panel of another parent, a position beyond the end: refused, unchanged.
  const int stranger = ui::new_panel(0, "Other", 0, 0, 10, 10);
  // A child of a, not of parent: only direct children of the tab control's own panel are accepted.
  const int grandchild = ui::new_panel(a, "Grandchild", 0, 0, 10, 10);
  EXPECT_EQ(ui::insert_tab_panels(parent, canvas, -1, {b}), ui::kErrBadPanel);
  EXPECT_EQ(ui::insert_tab_panels(parent, canvas, -1, {stranger}), ui::kErrBadPanel);
  EXPECT_EQ(ui::insert_tab_panels(parent, canvas, -1, {grandchild}), ui::kErrBadPanel);
  EXPECT_EQ(tabs(), (std::vector<int>{d, a, b, c}));
}

TEST_F(UiTabTest, RemovingTheActiveTabActivatesTheFirstLeft) {
  const auto [a, b, c, d] = kids;
  ASSERT_EQ(ui::insert_tab_panels(parent, canvas, -1, {a, b, c, d}), 0);
  ASSERT_EQ(ui::set_active_tab(parent, canvas, c), 0);
  EXPECT_TRUE(visible(c));
  EXPECT_FALSE(visible(a));

  // The unknown id does not fail the call or keep b from being removed.
  EXPECT_EQ(ui::remove_tab_panels(parent, canvas, {b, kids[3] + 100}), 0);   // no tab: skipped
  EXPECT_EQ(tabs(), (std::vector<int>{a, c, d}));
  // The active tab follows the panel, not the index: c moves from index 2 to 1 and stays active.
  EXPECT_EQ(active(), c);
  EXPECT_EQ(ui::remove_tab_panels(parent, canvas, {c}), 0);
  // The first tab takes over, not d, which moved into c's place.
  EXPECT_EQ(active(), a);
  EXPECT_TRUE(visible(a));
  EXPECT_FALSE(visible(c));
  EXPECT_TRUE(ui::panel_exists(c));   // removed from the tabs, not discarded

  // A discarded panel drops out of its tab control.
  ASSERT_EQ(ui::discard_panel(a), 0);
  EXPECT_EQ(tabs(), (std::vector<int>{d}));
  // Discarding the active panel differs from removing its tab: d is left, yet no tab becomes
  // active.
  EXPECT_EQ(active(), 0);
  EXPECT_EQ(ui::remove_tab_panels(parent, canvas, {d}), 0);
  EXPECT_EQ(active(), 0);
  EXPECT_TRUE(tabs().empty());
}

TEST_F(UiTabTest, OperatorsTabChoiceReportsTheChangeOnce) {
  const auto [a, b, c, d] = kids;
  ASSERT_EQ(ui::insert_tab_panels(parent, canvas, -1, {a, b}), 0);
  g_rec.calls.clear();
  ASSERT_EQ(ui::operate_tab(parent, canvas, b), 0);
  ASSERT_EQ(ui::operate_tab(parent, canvas, b), 0);   // already active: no event
  // Comparing the whole vector checks the number of calls as well as their content; e1 carries the
  // tab left, e2 the tab chosen.
  EXPECT_EQ(g_rec.calls, (std::vector<Call>{{parent, canvas, ui::kEventTabChanged, a, b, nullptr}}));
  EXPECT_EQ(active(), b);
  EXPECT_EQ(ui::operate_tab(parent, canvas, c), ui::kErrBadPanel);   // not a tab
  ASSERT_EQ(ui::set_ctrl_attr(parent, canvas, ui::kAttrDimmed, 1), 0);
  // a is a tab and not the active one, so the refusal can only come from the dimming.
  EXPECT_EQ(ui::operate_tab(parent, canvas, a), ui::kErrNotOperable);
  // The program's own choice sends nothing.
  g_rec.calls.clear();
  // The control is still dimmed: that stops the operator, not the program. Going from b to a is a
  // real change, so the silence below means something.
  ASSERT_EQ(ui::set_active_tab(parent, canvas, a), 0);
  EXPECT_TRUE(g_rec.calls.empty());
  (void)d;
}

TEST_F(UiTabTest, LabelColoursBoundsAndTheAttribute) {
  const auto [a, b, c, d] = kids;
  ASSERT_EQ(ui::insert_tab_panels(parent, canvas, -1, {a, b}), 0);
  // Starts at -1 so that the default of 0 must have been written by the call.
  int colour = -1;
  ASSERT_EQ(ui::get_tab_label_color(parent, canvas, a, &colour), 0);
  EXPECT_EQ(colour, 0x000000);
  ASSERT_EQ(ui::set_tab_label_color(parent, canvas, a, 0x00CCFF), 0);
  ASSERT_EQ(ui::get_tab_label_color(parent, canvas, a, &colour), 0);
  EXPECT_EQ(colour, 0x00CCFF);
  // A label colour belongs to a tab, and c was never inserted.
  EXPECT_EQ(ui::set_tab_label_color(parent, canvas, c, 0), ui::kErrBadPanel);

  // The fields run top, left, height, width.
  ASSERT_EQ(ui::set_tab_bounds(parent, canvas, ui::Rect{5, 0, 300, 450}), 0);
  ui::Rect r;
  ASSERT_EQ(ui::get_tab_bounds(parent, canvas, &r), 0);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.width, 450);
  for (const int k : {a, b}) {
    int top = 0, left = -1;
    ASSERT_EQ(ui::get_panel_attr(k, ui::kAttrTop, &top), 0);
    ASSERT_EQ(ui::get_panel_attr(k, ui::kAttrLeft, &left), 0);
    // Tab panels sit below the row of tabs, and the hidden one is placed just like the active one.
    EXPECT_EQ(top, 5 + ui::kTabRowHeight);
    EXPECT_EQ(left, 0);
  }

  int pad = 0;
  ASSERT_EQ(ui::set_tab_attr(parent, canvas, ui::kTabAttrLabelPad, 10), 0);
  ASSERT_EQ(ui::get_tab_attr(parent, canvas, ui::kTabAttrLabelPad, &pad), 0);
  EXPECT_EQ(pad, 10);
  EXPECT_EQ(ui::set_tab_attr(parent, canvas, 3804, 1), ui::kErrBadAttribute);

  // Discarding the tab control keeps its panels; a discarded parent takes the control along.
  ASSERT_EQ(ui::discard_tab_ctrl(parent, canvas), 0);
  EXPECT_FALSE(ui::tab_ctrl_exists(parent, canvas));
  EXPECT_TRUE(ui::panel_exists(a));
  // The canvas outlives its tab control and can be converted again, which gives the discarded
  // parent a control to take along.
  ASSERT_EQ(ui::new_tab_ctrl(parent, canvas), canvas);
  ASSERT_EQ(ui::discard_panel(parent), 0);
  EXPECT_FALSE(ui::tab_ctrl_exists(parent, canvas));
  (void)d;
}

// A shown panel with one movable control, 40 x 40 at top 10, left 10.
class UiMovableTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    panel = ui::new_panel(0, "Zoom", 100, 100, 130, 130);
    ASSERT_GT(panel, 0);
    (void)ui::display_panel(panel);
    frame = ui::new_ctrl(panel, ui::ControlType::kDecoration, "", 10, 10);
    ASSERT_GT(frame, 0);
    ASSERT_EQ(ui::set_ctrl_attr(panel, frame, ui::kAttrHeight, 40), 0);
    ASSERT_EQ(ui::set_ctrl_attr(panel, frame, ui::kAttrWidth, 40), 0);
    ASSERT_EQ(ui::set_ctrl_movable(panel, frame, true), 0);
  }
  int attr(int a) const {
    int v = 0;
    EXPECT_EQ(ui::get_ctrl_attr(panel, frame, a, &v), 0);
    return v;
  }
  int panel = 0, frame = 0;
};

TEST_F(UiMovableTest, AMoveAndAResizeAreReportedOnceEachAsPanelAndControl) {
  // The panel goes in the high bits, the control in the low 16: panel 2, control 3 would give
  // 131072 + 3 = 131075.
  const int packed = panel << 16 | frame;
  ASSERT_EQ(ui::set_movable_ctrl_attr(panel, frame, ui::kMovableAttrSizeMode, ui::kSizeFree), 0);
  ASSERT_EQ(ui::operate_ctrl_drag(panel, frame, 30, 20), 0);
  EXPECT_EQ(ui::ctrl_moved, packed);
  EXPECT_EQ(ui::ctrl_resized, 0);
  // Cleared by hand, or the check after the resize would still see the drag's report.
  ui::ctrl_moved = 0;
  // Height comes before width; the unequal values would show a swap.
  ASSERT_EQ(ui::operate_ctrl_resize(panel, frame, 50, 60), 0);
  EXPECT_EQ(ui::ctrl_resized, packed);
  EXPECT_EQ(ui::ctrl_moved, 0);
  EXPECT_EQ(attr(ui::kAttrHeight), 50);
  EXPECT_EQ(attr(ui::kAttrWidth), 60);
  // ctrl_resized still holds the packed value here, so the check proves that reset clears it.
  ui::reset();
  EXPECT_EQ(ui::ctrl_resized, 0);
}

TEST_F(UiMovableTest, TheSizeModeDecidesWhatTheOperatorMaySize) {
  struct Row { int mode; int rc; int height, width; };
  const Row rows[] = {
      {ui::kSizeNone, ui::kErrNotOperable, 40, 40},
      {ui::kSizeFree, 0, 70, 80},
      {ui::kSizeWidth, 0, 40, 80},   // a line: only its width
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    // Sizes carry over from row to row: without this the kSizeWidth row would find the height of
    // 70 left by kSizeFree.
    ASSERT_EQ(ui::set_ctrl_attr(panel, frame, ui::kAttrHeight, 40), 0);
    ASSERT_EQ(ui::set_ctrl_attr(panel, frame, ui::kAttrWidth, 40), 0);
    ui::ctrl_resized = 0;
    ASSERT_EQ(ui::set_movable_ctrl_attr(panel, frame, ui::kMovableAttrSizeMode, r.mode), 0);
    int mode = -1;
    ASSERT_EQ(ui::get_movable_ctrl_attr(panel, frame, ui::kMovableAttrSizeMode, &mode), 0);
    EXPECT_EQ(mode, r.mode);
    EXPECT_EQ(ui::operate_ctrl_resize(panel, frame, 70, 80), r.rc);
    EXPECT_EQ(attr(ui::kAttrHeight), r.height);
    EXPECT_EQ(attr(ui::kAttrWidth), r.width);
    // A refused resize must leave no report, a successful one must.
    EXPECT_EQ(ui::ctrl_resized != 0, r.rc == 0);
  }
  EXPECT_EQ(ui::set_movable_ctrl_attr(panel, frame, ui::kMovableAttrSizeMode, 3), ui::kErrBadArgument);
  // Not movable, or dimmed: the operator cannot size it.
  ASSERT_EQ(ui::set_ctrl_attr(panel, frame, ui::kAttrDimmed, 1), 0);
  // The mode is still kSizeWidth from the last row, so dimming alone causes this refusal. It is
  // lifted again below so that the next refusal is due to the control not being movable.
  EXPECT_EQ(ui::operate_ctrl_resize(panel, frame, 10, 10), ui::kErrNotOperable);
  ASSERT_EQ(ui::set_ctrl_attr(panel, frame, ui::kAttrDimmed, 0), 0);
  ASSERT_EQ(ui::set_ctrl_movable(panel, frame, false), 0);
  EXPECT_EQ(ui::operate_ctrl_resize(panel, frame, 10, 10), ui::kErrNotOperable);
}

TEST_F(UiMovableTest, AControlPlacedRelativeToAnother) {
  const int mark = ui::new_ctrl(panel, ui::ControlType::kDecoration, "", 0, 0);
  ASSERT_EQ(ui::set_ctrl_attr(panel, mark, ui::kAttrHeight, 10), 0);
  ASSERT_EQ(ui::set_ctrl_attr(panel, mark, ui::kAttrWidth, 10), 0);
  struct Row { ui::Placement where; int top, left; };
  // The frame: top 10, left 10, 40 x 40.
  const Row rows[] = {
      {ui::Placement::kCentred, 25, 25}, {ui::Placement::kAbove, -2, 25}, {ui::Placement::kBelow, 52, 25},
      {ui::Placement::kLeftOf, 25, -2},  {ui::Placement::kRightOf, 25, 52},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.where));
    ASSERT_EQ(ui::position_ctrl_relative_to_ctrl(panel, frame, mark, r.where, 2), 0);
    int top = 0, left = 0;
    ASSERT_EQ(ui::get_ctrl_attr(panel, mark, ui::kAttrTop, &top), 0);
    ASSERT_EQ(ui::get_ctrl_attr(panel, mark, ui::kAttrLeft, &left), 0);
    EXPECT_EQ(top, r.top);
    EXPECT_EQ(left, r.left);
  }
  EXPECT_EQ(ui::position_ctrl_relative_to_ctrl(panel, frame, 99, ui::Placement::kCentred, 0), ui::kErrBadControl);
}

TEST(UiFpCompare, EqualWithinTheRelativeToleranceElseOrdered) {
  // want is 0 for equal, -1 for a below b, 1 for a above b. The tolerance grows with the
  // magnitude, but near and below 1 it counts as it stands: 0.25 and 0.3 differ by 0.05, within
  // 0.1, while 0.4 is 0.15 away.
  struct Row { double a, b, tol; int want; };
  const Row rows[] = {
      {1.0, 1.0, ui::kFpTolerance, 0},
      {1.0, 1.0 + 0.5e-10, ui::kFpTolerance, 0},     // inside
      {1.0, 1.0 + 2e-10, ui::kFpTolerance, -1},      // outside
      {1.0 + 2e-10, 1.0, ui::kFpTolerance, 1},
      {1000.0, 1000.0 + 0.5e-7, ui::kFpTolerance, 0},  // relative to the magnitude
      {1000.0, 1000.0 + 2e-7, ui::kFpTolerance, -1},
      {0.0, 0.5e-10, ui::kFpTolerance, 0},           // near 0: absolute
      {0.0, -2e-10, ui::kFpTolerance, 1},
      {0.25, 0.3, 0.1, 0},                            // a tolerance of the caller's
      {0.25, 0.4, 0.1, -1},
  };
  for (const Row& r : rows) EXPECT_EQ(ui::fp_compare(r.a, r.b, r.tol), r.want) << r.a << " " << r.b;
}

TEST(UiItemList, InsertRemoveAndGetByOneBasedPositions) {
  ui::ItemList list(sizeof(int), 4);
  const auto put = [&](int v, int pos) { return list.insert(&v, pos); };
  const auto contents = [&] {
    std::vector<int> out;
    // Reads through get, from 1 to count inclusive, so the order is checked by the same positions
    // that insert takes.
    for (int i = 1; i <= list.count(); ++i) {
      int v = 0;
      EXPECT_EQ(list.get(&v, i), 0);
      out.push_back(v);
    }
    return out;
  };
  // The list grows as {1}, {2, 1}, {2, 3, 1}, {2, 3, 1, 4}. With four items 5 is the last position
  // allowed, so 6 is refused and nothing changes.
  EXPECT_EQ(put(1, ui::kListEnd), 0);
  EXPECT_EQ(put(2, ui::kListFront), 0);
  EXPECT_EQ(put(3, 2), 0);
  EXPECT_EQ(put(4, 4), 0);            // count + 1: appends
  EXPECT_EQ(put(5, 6), ui::kErrIndexRange);
  EXPECT_EQ(put(5, -2), ui::kErrIndexRange);
  EXPECT_EQ(contents(), (std::vector<int>{2, 3, 1, 4}));
  EXPECT_EQ(put(6, 5), 0);            // beyond the room reserved: still taken
  EXPECT_EQ(list.count(), 5);

  int v = 0;
  // remove hands the item back through the pointer before dropping it.
  EXPECT_EQ(list.remove(&v, ui::kListFront), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(list.remove(&v, ui::kListEnd), 0);
  EXPECT_EQ(v, 6);
  // With a null pointer the item is dropped uncopied: {3, 1, 4} becomes {3, 4}.
  EXPECT_EQ(list.remove(nullptr, 2), 0);
  EXPECT_EQ(contents(), (std::vector<int>{3, 4}));
  EXPECT_EQ(list.remove(&v, 3), ui::kErrIndexRange);
  EXPECT_EQ(list.get(&v, 0 - 5), ui::kErrIndexRange);
  list.clear();
  EXPECT_EQ(list.count(), 0);
  // On an empty list even the front and end markers are out of range.
  EXPECT_EQ(list.remove(&v, ui::kListFront), ui::kErrIndexRange);
  EXPECT_EQ(list.get(&v, ui::kListEnd), ui::kErrIndexRange);
}

}  // namespace
}  // namespace ui_test
