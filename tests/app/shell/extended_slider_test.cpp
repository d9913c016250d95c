// The extended slider over a test panel: typing, keys, double clicks, drags and pans, Ctrl-drags
// of the boxes, layout and rescaling, and the window invariants under random operator input.
#include "app/shell/extended_slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/ui/ui.h"
#include "tests/app/support/fresh_program.h"

namespace {

namespace ui = plat::ui;
using tpxm::ext_slide;

// Counts the slider's reports through its changed hook. start_case sets it back to 0, so the
// number belongs to one row.
int g_changed = 0;
void count_change() { ++g_changed; }

// The vertical track: the back slide spans y 50..250 at x 100..120 of a panel at the screen's
// origin, so a value v of the range 0..100 sits at y = 250 - 2v (s = +1).
constexpr int kTrackTop = 50, kTrackHeight = 200, kTrackLeft = 100, kTrackWidth = 20;

// The tests set up rec, call initExtSlide and then play the operator. A step first sets the
// simulated pointer and then, where needed, calls the control's callback, as the slider looks at
// both. Controls are reached through rec and not through front and back, because a reversed slider
// swaps their roles.
class ExtSlideTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 public:  // the case table's steps drive the fixture
  void SetUp() override { start_case(); }
  // A slider of its own on a panel of its own; a row of a table starts here again.
  void start_case() {
    ui::reset();
    g_changed = 0;
    panel = ui::new_panel(0, "Graph", 0, 0, 400, 600);
    ASSERT_GT(panel, 0);
    // A top-level panel's client area is placed at its top and left on the screen.
    ASSERT_EQ(ui::set_panel_pos(panel, 0, 0), 0);
    back = make(ui::ControlType::kSlide, kTrackTop, kTrackLeft, kTrackHeight, kTrackWidth);
    // The front slide and the boxes are made away from the track on purpose, so that the layout
    // checks fail if initExtSlide does not move them.
    front = make(ui::ControlType::kSlide, 300, 400, kTrackHeight, kTrackWidth);
    upper_box = make(ui::ControlType::kNumeric, 350, 500, 20, 50);
    lower_box = make(ui::ControlType::kNumeric, 370, 500, 20, 50);
    (void)ui::display_panel(panel);
    // Clears the whole record, so that no row inherits the visible boxes, a half-finished drag or
    // the swapped controls of the one before.
    rec = ext_slide{};
    rec.panel = panel;
    rec.upper_slide = front;
    rec.lower_slide = back;
    rec.upper_box = upper_box;
    rec.lower_box = lower_box;
    rec.zplane = 2;
    rec.upper_fill_color = 0xFFFFFF;
    rec.lower_fill_color = 0x0000FF;
    rec.full_min = 0;
    rec.full_max = 100;
    // The window 20..60 leaves room at both ends of 0..100, and its middle, 40, is far enough from
    // either end for a grab there to pan.
    rec.lower = 20;
    rec.upper = 60;
    // As wide as the full range, so this limit has no effect until a row lowers it.
    rec.max_span = 100;
    rec.min_gap = 1;
    rec.increment = 1;
    rec.precision = 0;
    rec.direction = 1;
    rec.direction2 = 1;
    rec.changed = count_change;
  }
  void TearDown() override { ui::reset(); }

  int make(ui::ControlType type, int top, int left, int height, int width) {
    const int c = ui::new_ctrl(panel, type, "", top, left);
    EXPECT_GT(c, 0);
    (void)ui::set_ctrl_attr(panel, c, ui::kAttrHeight, height);
    (void)ui::set_ctrl_attr(panel, c, ui::kAttrWidth, width);
    return c;
  }
  // A failed read gives 0, so a check that expects 0 cannot tell a missing control from a real
  // zero.
  double val(int ctrl) const {
    double v = 0;
    (void)ui::get_ctrl_val(panel, ctrl, &v);
    return v;
  }
  // For whole-number attributes only. The range limits of a slide are doubles and are read
  // directly where they are needed.
  int attr(int ctrl, int a) const {
    int v = 0;
    (void)ui::get_ctrl_attr(panel, ctrl, a, &v);
    return v;
  }
  // Gives the pixel of a value for s = +1, for example y_of(40) = 170 and y_of(100) = 50. A
  // reversed track needs 50 + 2v instead.
  static int y_of(double v) { return static_cast<int>(std::lround(250 - 2 * v)); }

  // Operator steps.
  void hover(int x, int y) {
    (void)ui::operate_pointer(x, y, false, 0);
    (void)ui::call_ctrl_callback(panel, rec.lower_slide, ui::kEventMouseMove, y, x);
  }
  // The pointer is brought over the track with the button up before it goes down, as with a real
  // hand. The click event carries 0, 0, so the grab position can only come from the pointer state
  // set just before it.
  void press(int y) {
    hover(kTrackLeft + 10, y);
    (void)ui::operate_pointer(kTrackLeft + 10, y, true, 0);
    (void)ui::call_ctrl_callback(panel, rec.upper_slide, ui::kEventLeftClick, 0, 0);
  }
  // The button stays down here; the slider sees a drag only from that state together with the move
  // event.
  void move(int y) {
    (void)ui::operate_pointer(kTrackLeft + 10, y, true, 0);
    (void)ui::call_ctrl_callback(panel, rec.upper_slide, ui::kEventMouseMove, y, kTrackLeft + 10);
  }
  // No callback is called here, so the slider has to find the end of the drag from the pointer
  // state. This is the step after which a drag is counted as a change.
  void release(int y) { (void)ui::operate_pointer(kTrackLeft + 10, y, false, 0); }
  // The boxes are there to type into while the pointer is near the slider.
  void type(int box, double v) {
    hover(kTrackLeft + 10, 150);
    (void)ui::operate_value(panel, box, v);
  }
  // Keys go to the lower slide, the one that takes input; the upper one is only an indicator. The
  // member is read at the time of the call because reversion puts another control in it.
  void key(int k) { (void)ui::operate_key(panel, rec.lower_slide, k); }
  void double_click_slide() {
    hover(kTrackLeft + 10, 150);
    (void)ui::call_ctrl_callback(panel, rec.lower_slide, ui::kEventLeftDoubleClick, 0, 0);
  }

  // The rule the slider must keep after every step: the window lies inside the full range, and its
  // width is between min_gap and max_span. full_max is read from the record, since typing may
  // raise it when may_extend is set.
  void expect_invariants(const std::string& where) const {
    SCOPED_TRACE(where);
    // Room for rounding when pixels are turned into values.
    constexpr double kEps = 1e-9;
    EXPECT_LE(rec.full_min, rec.lower + kEps);
    EXPECT_LE(rec.lower, rec.upper + kEps);
    EXPECT_LE(rec.upper, rec.full_max + kEps);
    EXPECT_GE(rec.upper - rec.lower, rec.min_gap - kEps);
    EXPECT_LE(rec.upper - rec.lower, rec.max_span + kEps);
  }

  plat::clock::FakeClock clock{0.0};
  int panel = 0, back = 0, front = 0, upper_box = 0, lower_box = 0;
  ext_slide rec{};
};

TEST_F(ExtSlideTest, InitChainsLaysOutAndShowsTheWindow) {
  tpxm::initExtSlide(&rec);
  for (const int c : {front, back, upper_box, lower_box})
    EXPECT_TRUE(ui::ctrl_callback_chained(panel, c, tpxm::kExtSlideType)) << c;
  EXPECT_TRUE(ui::ctrl_movable(panel, upper_box));
  EXPECT_TRUE(ui::ctrl_movable(panel, lower_box));
  EXPECT_EQ(rec.horizontal, 0);
  EXPECT_EQ(rec.applied_direction, 1);
  // The front slide lies on the back one; the boxes moved beside the track, lower one at its
  // bottom, both to the left of it.
  EXPECT_EQ(attr(front, ui::kAttrTop), kTrackTop);
  EXPECT_EQ(attr(front, ui::kAttrLeft), kTrackLeft);
  EXPECT_EQ(attr(upper_box, ui::kAttrTop), kTrackTop);
  // Its lower edge is level with the track's: 50 + 200 - 20 = 230.
  EXPECT_EQ(attr(lower_box, ui::kAttrTop), kTrackTop + kTrackHeight - 20);
  // The box is 50 wide and 3 pixels clear of the track, so it starts at 47.
  EXPECT_EQ(attr(lower_box, ui::kAttrLeft), kTrackLeft - 50 - 3);
  // The sensitive area is 5 pixels larger than the track on each side: it starts at 45 and is 210
  // high.
  EXPECT_EQ(rec.hot_rect.top, kTrackTop - 5);
  EXPECT_EQ(rec.hot_rect.height, kTrackHeight + 10);
  // Display mapping for s = +1: range full_max..full_min, values +upper and +lower.
  double mn = 0, mx = 0;
  (void)ui::get_ctrl_attr(panel, back, ui::kAttrMinValue, &mn);
  (void)ui::get_ctrl_attr(panel, back, ui::kAttrMaxValue, &mx);
  // The minimum is larger than the maximum on purpose: with s = +1 the slide's range is turned
  // round, while the values themselves keep their sign.
  EXPECT_EQ(mn, 100);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(val(front), 60);
  EXPECT_EQ(val(back), 20);
  // Only the back slide takes input. The front one covers it and shows the upper value.
  EXPECT_EQ(attr(front, ui::kAttrCtrlMode), ui::kModeIndicator);
  EXPECT_EQ(attr(back, ui::kAttrZPlane), 3);
  EXPECT_EQ(attr(front, ui::kAttrFillOption), ui::kFillToMax);
  EXPECT_EQ(attr(upper_box, ui::kAttrVisible), 0);
}

TEST_F(ExtSlideTest, InitRefusesARecordWithAMissingControl) {
  // No control has this number. One missing control is enough for none of the others to be
  // chained, so a record is either set up completely or not at all.
  rec.lower_box = 999;
  tpxm::initExtSlide(&rec);
  for (const int c : {front, back, upper_box})
    EXPECT_FALSE(ui::ctrl_callback_chained(panel, c, tpxm::kExtSlideType)) << c;
}

TEST_F(ExtSlideTest, OperatorSequences) {
  struct Case {
    const char* name;
    // Setup changes the record before initExtSlide, the steps act after it. Both are plain
    // function pointers without captures, which is why the record and the fixture are passed in.
    void (*setup)(ext_slide*);
    void (*steps)(ExtSlideTest*);
    double lower, upper, full_max;
    int changes;
  };
  // The end that was changed wins and the other gives way, unless it is the lower end typed above
  // the upper. Typing 70 as upper with max_span 30 pulls lower to 40, but typing 80 as lower with
  // upper 60 gives 59. At full_max, ten up keys raise lower from 90 to 95, where min_gap 5 stops
  // it, so only five count. Five down keys from 0..3 bring upper to 1 in two changes.
  const Case kCases[] = {
      {"double_click_shows_the_full_range", nullptr, [](ExtSlideTest* t) { t->double_click_slide(); },
       0, 100, 100, 1},
      {"typed_above_full_max_extends", [](ext_slide* r) { r->may_extend = 1; },
       [](ExtSlideTest* t) { t->type(t->rec.upper_box, 150); }, 20, 150, 150, 1},
      {"typed_above_full_max_is_clamped", nullptr,
       [](ExtSlideTest* t) { t->type(t->rec.upper_box, 150); }, 20, 100, 100, 1},
      {"typed_not_a_number_is_refused", [](ext_slide* r) { r->may_extend = 1; },
       [](ExtSlideTest* t) { t->type(t->rec.upper_box, std::nan("")); }, 20, 60, 100, 0},
      {"typed_lower_above_upper_keeps_the_gap", nullptr,
       [](ExtSlideTest* t) { t->type(t->rec.lower_box, 80); }, 59, 60, 100, 1},
      {"typed_upper_beyond_max_span_drags_lower", [](ext_slide* r) { r->max_span = 30; r->upper = 40; },
       [](ExtSlideTest* t) { t->type(t->rec.upper_box, 70); }, 40, 70, 100, 1},
      {"up_arrow_at_full_max_raises_lower_to_the_gap",
       [](ext_slide* r) { r->lower = 90; r->upper = 100; r->min_gap = 5; },
       [](ExtSlideTest* t) { for (int i = 0; i < 10; ++i) t->key(ui::kKeyUp); }, 95, 100, 100, 5},
      {"up_arrow_moves_upper", nullptr, [](ExtSlideTest* t) { t->key(ui::kKeyUp); }, 20, 61, 100, 1},
      {"reversed_up_arrow_decreases", [](ext_slide* r) { r->direction = -1; },
       [](ExtSlideTest* t) { t->key(ui::kKeyUp); }, 19, 60, 100, 1},
      {"down_arrow_at_full_min_lowers_upper", [](ext_slide* r) { r->lower = 0; r->upper = 3; },
       [](ExtSlideTest* t) { for (int i = 0; i < 5; ++i) t->key(ui::kKeyDown); }, 0, 1, 100, 2},
      {"end_grabbed_within_10_percent_is_dragged", nullptr,
       [](ExtSlideTest* t) { t->press(y_of(58)); t->move(y_of(80)); t->release(y_of(80)); }, 20, 80, 100, 1},
      {"lower_end_grabbed_is_dragged", nullptr,
       [](ExtSlideTest* t) { t->press(y_of(21)); t->move(y_of(5)); t->release(y_of(5)); }, 5, 60, 100, 1},
      {"middle_grab_pans", nullptr,
       [](ExtSlideTest* t) { t->press(y_of(40)); t->move(y_of(50)); t->release(y_of(50)); }, 30, 70, 100, 1},
      {"pan_stops_at_both_ends", nullptr,
       [](ExtSlideTest* t) {
         // The window 20..60 is grabbed in its middle, 20 away from either end, so it pans and
         // keeps its width of 40.
         t->press(y_of(40));
         // Moving by +60 would give 80..120; the pan stops at 60..100 instead of shrinking the
         // window.
         t->move(y_of(100));
         EXPECT_EQ(t->rec.upper, 100);
         EXPECT_EQ(t->rec.lower, 60);
         // Measured from the grab at 40 this is -40, which would give -20..20 and ends at 0..40.
         // Both moves belong to one drag, so the row expects one change.
         t->move(y_of(0));
         t->release(y_of(0));
       },
       0, 40, 100, 1},
      {"drag_back_to_the_start_reports_nothing", nullptr,
       [](ExtSlideTest* t) { t->press(y_of(40)); t->move(y_of(50)); t->move(y_of(40)); t->release(y_of(40)); },
       20, 60, 100, 0},
      {"double_click_upper_box_goes_to_full_max", [](ext_slide* r) { r->max_span = 50; },
       [](ExtSlideTest* t) {
         // The box has to be visible before it can be clicked. The double click then sends upper
         // to 100, and max_span 50 takes lower along to 50.
         t->hover(kTrackLeft + 10, 150);
         (void)ui::operate_click(t->panel, t->rec.upper_box, ui::kEventLeftClick);
         (void)ui::operate_click(t->panel, t->rec.upper_box, ui::kEventLeftDoubleClick);
       },
       50, 100, 100, 1},
      {"reversed_pan_follows_the_flipped_track", [](ext_slide* r) { r->direction2 = -1; },
       // s = -1: full_min at the top, v at y = 50 + 2v.
       [](ExtSlideTest* t) { t->press(50 + 2 * 40); t->move(50 + 2 * 50); t->release(50 + 2 * 50); }, 30, 70,
       100, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    start_case();
    if (c.setup != nullptr) c.setup(&rec);
    // Has to follow the setup, because initExtSlide lays out and shows the slider from the
    // record's values.
    tpxm::initExtSlide(&rec);
    c.steps(this);
    EXPECT_EQ(rec.lower, c.lower);
    EXPECT_EQ(rec.upper, c.upper);
    EXPECT_EQ(rec.full_max, c.full_max);
    EXPECT_EQ(g_changed, c.changes);
    EXPECT_EQ(val(rec.upper_box), rec.upper);
    EXPECT_EQ(val(rec.lower_box), rec.lower);
    // The slides hold the values with this sign while the boxes show them as they are. With one
    // direction reversed, upper 60 is -60 on its slide; with both reversed it is 60 again.
    const int s = rec.direction * rec.direction2;
    EXPECT_EQ(val(rec.upper_slide), s * rec.upper);
    EXPECT_EQ(val(rec.lower_slide), s * rec.lower);
    expect_invariants(c.name);
  }
}

TEST_F(ExtSlideTest, BoxesAppearNearTheSliderAndGoWhenThePointerAndFocusLeave) {
  tpxm::initExtSlide(&rec);
  // The front slide was created at this spot; after initExtSlide it lies on the track, so nothing
  // of the slider is under the pointer here.
  hover(400, 300);
  EXPECT_EQ(rec.boxes_visible, 0);
  hover(kTrackLeft - 3, 100);   // within 5 pixels of the track
  EXPECT_EQ(rec.boxes_visible, 1);
  EXPECT_EQ(attr(upper_box, ui::kAttrVisible), 1);
  hover(400, 300);
  EXPECT_EQ(rec.boxes_visible, 0);
  // Focus on the back slide keeps them while the pointer is away.
  (void)ui::operate_ctrl_focus(panel, back);
  EXPECT_EQ(rec.boxes_visible, 1);
  hover(400, 300);
  EXPECT_EQ(rec.boxes_visible, 1);
  (void)ui::operate_ctrl_focus(panel, lower_box);
  EXPECT_EQ(rec.boxes_visible, 1);
  // A control that is not part of the slider. The pointer is still away, so once the focus goes
  // there too, nothing keeps the boxes up.
  const int other = make(ui::ControlType::kNumeric, 10, 400, 20, 50);
  (void)ui::operate_ctrl_focus(panel, other);
  EXPECT_EQ(rec.boxes_visible, 0);
  EXPECT_EQ(attr(lower_box, ui::kAttrVisible), 0);
  // Over a box the slider stays up.
  hover(kTrackLeft, 100);
  // The lower box starts at 47, outside the sensitive area that begins at 95, so here the box
  // itself has to count as part of the slider. It must already be visible, which is why the
  // pointer crosses the track first.
  hover(attr(lower_box, ui::kAttrLeft) + 2, attr(lower_box, ui::kAttrTop) + 2);
  EXPECT_EQ(rec.boxes_visible, 1);
}

TEST_F(ExtSlideTest, ACtrlDragMovesABoxAndKeepsTheValues) {
  tpxm::initExtSlide(&rec);
  hover(kTrackLeft + 10, 150);
  ASSERT_EQ(ui::operate_ctrl_drag(panel, lower_box, 120, 30), 0);
  // The new place is stored in the record and not just on the control, as later layouts start from
  // these rectangles.
  EXPECT_EQ(rec.lower_box_rect.top, 120);
  EXPECT_EQ(rec.lower_box_rect.left, 30);
  EXPECT_EQ(rec.lower, 20);
  EXPECT_EQ(rec.upper, 60);
  EXPECT_EQ(g_changed, 0);
  // Back to 0 means that no drag is pending, so the next pointer move is an ordinary one.
  EXPECT_EQ(rec.moving_ctrl, 0);

  // A Ctrl-drag that starts on the slider itself saves no box position, and the next box drag
  // is seen again.
  const tpxm::ext_slide before = rec;
  (void)ui::operate_pointer(kTrackLeft + 10, 150, true, ui::kKeyCtrl);
  (void)ui::call_ctrl_callback(panel, back, ui::kEventMouseMove, 150, kTrackLeft + 10);
  (void)ui::set_ctrl_attr(panel, upper_box, ui::kAttrTop, 5);
  (void)ui::operate_pointer(kTrackLeft + 10, 160, false, 0);
  (void)ui::call_ctrl_callback(panel, back, ui::kEventMouseMove, 160, kTrackLeft + 10);
  // The box was put at top 5 by hand during the drag; had the slider saved positions at its end,
  // the 5 would be here.
  EXPECT_EQ(rec.upper_box_rect.top, before.upper_box_rect.top);
  EXPECT_EQ(rec.lower, 20);
  EXPECT_EQ(rec.upper, 60);
  hover(kTrackLeft + 10, 150);
  ASSERT_EQ(ui::operate_ctrl_drag(panel, upper_box, 60, 40), 0);
  EXPECT_EQ(rec.upper_box_rect.top, 60);
}

TEST_F(ExtSlideTest, ReversionSwapsTheRolesOfTheControls) {
  tpxm::initExtSlide(&rec);
  rec.direction = -1;
  tpxm::set_slide_values(&rec);
  // The controls stay where they are and the record's members change places. Code that keeps a
  // control number across a call to set_slide_values would act on the wrong end afterwards.
  EXPECT_EQ(rec.upper_slide, back);
  EXPECT_EQ(rec.lower_slide, front);
  EXPECT_EQ(rec.upper_box, lower_box);
  // Input stays with whichever control is now the lower slide, so the mode and the fill side have
  // to be set again after the swap.
  EXPECT_EQ(attr(rec.lower_slide, ui::kAttrCtrlMode), ui::kModeHot);
  EXPECT_EQ(attr(rec.upper_slide, ui::kAttrCtrlMode), ui::kModeIndicator);
  EXPECT_EQ(attr(rec.lower_slide, ui::kAttrFillOption), ui::kFillToMin);
  EXPECT_EQ(val(rec.upper_slide), -60);
  EXPECT_EQ(val(rec.lower_slide), -20);
}

TEST_F(ExtSlideTest, ViewSlideHidesBoxesFirstAndShowsBothSlides) {
  tpxm::initExtSlide(&rec);
  // The boxes are brought up first, so that hiding has something to hide and their flag has to go
  // back to 0.
  hover(kTrackLeft + 10, 150);
  ASSERT_EQ(rec.boxes_visible, 1);
  tpxm::view_slide(&rec, 0);
  EXPECT_EQ(rec.boxes_visible, 0);
  for (const int c : {front, back, upper_box, lower_box}) EXPECT_EQ(attr(c, ui::kAttrVisible), 0) << c;
  hover(kTrackLeft + 10, 150);
  EXPECT_EQ(rec.boxes_visible, 0) << "a hidden slider has no part under the pointer";
  tpxm::view_slide(&rec, 1);
  EXPECT_EQ(attr(front, ui::kAttrVisible), 1);
  EXPECT_EQ(attr(back, ui::kAttrVisible), 1);
}

TEST_F(ExtSlideTest, RescalingSizesTheBoxesAndKeepsTheirOffsets) {
  (void)ui::set_ctrl_attr(panel, upper_box, ui::kAttrTextPointSize, 10);
  (void)ui::set_ctrl_attr(panel, lower_box, ui::kAttrTextPointSize, 10);
  tpxm::initExtSlide(&rec);
  ASSERT_EQ(rec.box_point_size, 10);
  // A copy taken before the rescaling, since the call may store new rectangles in the record.
  const ui::Rect upper0 = rec.upper_box_rect;
  // From 10 to 20 points is a factor of 2. A box at left 47 with width 50 has the offset -53 from
  // the track; doubled, it starts at 100 - 106 = -6 with width 100 and ends at 94, still clear of
  // the track at 100.
  tpxm::set_slide_dctrls_pos(&rec, 20);
  EXPECT_EQ(attr(upper_box, ui::kAttrTextPointSize), 20);
  EXPECT_EQ(attr(upper_box, ui::kAttrWidth), 2 * upper0.width);
  // Only the boxes grow with the text; the track keeps its size, and with it the sensitive area of
  // 20 + 10 pixels.
  EXPECT_EQ(attr(back, ui::kAttrWidth), kTrackWidth);
  // The box keeps its offset from the track, scaled with the text, and stays clear of it.
  EXPECT_EQ(attr(upper_box, ui::kAttrLeft), kTrackLeft + 2 * (upper0.left - kTrackLeft));
  EXPECT_LE(attr(upper_box, ui::kAttrLeft) + attr(upper_box, ui::kAttrWidth), kTrackLeft);
  EXPECT_EQ(attr(upper_box, ui::kAttrTop), kTrackTop);
  EXPECT_EQ(rec.hot_rect.width, kTrackWidth + 10);
}

TEST_F(ExtSlideTest, HorizontalLayoutPutsTheBoxesAtTheEnds) {
  (void)ui::set_ctrl_attr(panel, back, ui::kAttrSlideStyle, ui::kSlideHorizontal);
  (void)ui::set_ctrl_attr(panel, back, ui::kAttrHeight, 20);
  (void)ui::set_ctrl_attr(panel, back, ui::kAttrWidth, 200);
  tpxm::initExtSlide(&rec);
  EXPECT_EQ(rec.horizontal, 1);
  EXPECT_EQ(attr(lower_box, ui::kAttrLeft), kTrackLeft - 50 - 3);
  // The box is centred on the track: half the track's height down, half the box's own height up,
  // 50 + 10 - 10 = 50.
  EXPECT_EQ(attr(lower_box, ui::kAttrTop), kTrackTop + 10 - 10);
  // The upper box goes behind the right end, 3 pixels clear of it, at 303.
  EXPECT_EQ(attr(upper_box, ui::kAttrLeft), kTrackLeft + 200 + 3);
}

// Random operator input keeps the window inside its limits after every step.
TEST_F(ExtSlideTest, RandomSequencesKeepTheInvariants) {
  // The fixed seed repeats the same inputs with the same standard library, so the run and step
  // numbers in a failure's trace lead back to it.
  std::mt19937 rng(20261219);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int run = 0; run < 150; ++run) {
    start_case();
    rec.min_gap = pick(1, 10);
    // Never below min_gap, otherwise no window could meet both limits.
    rec.max_span = pick(static_cast<int>(rec.min_gap), 100);
    rec.increment = pick(1, 7);
    rec.lower = pick(0, 100 - static_cast<int>(rec.min_gap));
    // The cap keeps the start valid: with min_gap 10, lower 90 and a pick of 30, upper is 100 and
    // not 120, and the gap is still 10.
    rec.upper = std::min(100.0, rec.lower + pick(static_cast<int>(rec.min_gap), static_cast<int>(rec.max_span)));
    if (rec.upper - rec.lower < rec.min_gap) rec.lower = rec.upper - rec.min_gap;
    rec.direction = pick(0, 1) != 0 ? 1 : -1;
    rec.direction2 = pick(0, 1) != 0 ? 1 : -1;
    rec.may_extend = pick(0, 1);
    tpxm::initExtSlide(&rec);
    bool held = false;
    for (int step = 0; step < 40; ++step) {
      // From 30 to 270, so presses and drags also land up to 20 pixels beyond both ends of the
      // track.
      const int y = pick(kTrackTop - 20, kTrackTop + kTrackHeight + 20);
      switch (pick(0, 8)) {
        // Values from -20 to 160 pass both ends of the range. Where may_extend is set, full_max
        // may grow, and the later steps of the run work with the larger range.
        case 0: type(rec.upper_box, pick(-20, 160)); break;
        case 1: type(rec.lower_box, pick(-20, 160)); break;
        case 2: key(std::array{ui::kKeyUp, ui::kKeyDown, ui::kKeyLeft, ui::kKeyRight}[pick(0, 3)]); break;
        case 3: double_click_slide(); break;
        case 4: press(y); held = true; break;
        // Skipped unless a press came before, because move reports the button as down and would
        // otherwise be a drag without a click.
        case 5: if (held) move(y); break;
        case 6: release(y); held = false; break;
        case 7: (void)ui::operate_click(panel, rec.lower_box, ui::kEventLeftDoubleClick); break;
        default: hover(pick(0, 300), y); break;
      }
      expect_invariants("run " + std::to_string(run) + " step " + std::to_string(step));
      // Stops at the first broken step; the steps after it would only repeat the same failure from
      // a state that is already wrong.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
