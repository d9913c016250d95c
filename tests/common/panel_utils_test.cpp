/*
 * Runs the panel helpers against the simulated user interface in plat::ui and reads the outcome
 * back from it. The tests build panels and controls, call a helper, then compare attributes,
 * rectangles, lists or error codes. Panels, monitors and print attributes are shared state of that
 * interface, which is why the fixture resets it on both sides of a test. Several tests build on
 * positions left by their earlier steps, so those steps cannot be reordered.
 */
#include "common/panel_utils.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui.h"

namespace {

namespace ui = plat::ui;

class PanelUtils : public ::testing::Test {
 protected:
  void SetUp() override { ui::reset(); }
  void TearDown() override { ui::reset(); }
  // A failed lookup is recorded without ending the test, so the caller goes on with whatever v
  // holds, 0 if nothing was stored.
  static int attr(int panel, int ctrl, int a) {
    int v = 0;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  }
};

TEST_F(PanelUtils, DesktopSizeOverMonitors) {
  // The monitor numbers are top, left, height and width. Heights add up for a monitor directly
  // below, 1080 + 1024 = 2104, and widths for one directly beside. In offset_second the neighbour
  // starts 200 lower, is not in line with the first, and adds nothing.
  const struct {
    const char* name;
    std::vector<ui::Monitor> monitors;
    int32_t height, width;
  } kCases[] = {
      {"one", {{0, 0, 1200, 1600, true}}, 1200, 1600},
      {"side_by_side", {{0, 0, 1080, 1920, true}, {0, 1920, 1080, 1920, false}}, 1080, 3840},
      {"stacked", {{0, 0, 1080, 1920, true}, {1080, 0, 1024, 1280, false}}, 2104, 1920},
      {"offset_second", {{0, 0, 1080, 1920, true}, {200, 1920, 1080, 1920, false}}, 1080, 1920},
      {"three_in_l", {{0, 0, 1080, 1920, true}, {0, 1920, 1080, 1920, false},
                      {1080, 0, 1080, 1920, false}}, 2160, 3840},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui::set_monitors(c.monitors);
    int32_t h = 0, w = 0;
    EXPECT_EQ(qd::GetDesktopSize(&h, &w), 0);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(w, c.width);
    // Either output may be null when the caller wants just the other one.
    EXPECT_EQ(qd::GetDesktopSize(nullptr, &w), 0);
    EXPECT_EQ(qd::GetDesktopSize(&h, nullptr), 0);
    EXPECT_EQ(qd::GetFullScreenSize(&h, &w), 0);
    // The full screen is that of the primary monitor, which the table lists first in each case.
    EXPECT_EQ(h, c.monitors[0].height);
    EXPECT_EQ(w, c.monitors[0].width);
  }
}

TEST_F(PanelUtils, PanelPositionSizeAndOuterRectangle) {
  const int p = ui::new_panel(0, "P", 100, 50, 200, 300);
  ASSERT_GT(p, 0);
  int32_t top = 0, left = 0, height = 0, width = 0;
  EXPECT_EQ(qd::GetPanelPos(p, &top, &left), 0);
  EXPECT_EQ(qd::GetPanelSize(p, &height, &width), 0);
  EXPECT_EQ((std::vector<int32_t>{top, left, height, width}), (std::vector<int32_t>{100, 50, 200, 300}));
  EXPECT_EQ(qd::GetPanelPos(p, nullptr, nullptr), 0);
  // An unknown panel gives the interface's own error code, not a code of the helper.
  EXPECT_EQ(qd::GetPanelPos(9999, &top, &left), ui::kErrBadPanel);
  EXPECT_EQ(qd::GetPanelSize(9999, &height, &width), ui::kErrBadPanel);

  // The frame counts on both sides, the title bar once and only while visible. For the first row:
  // top 100 - 4 - 24 = 72, left 50 - 4 = 46, height 200 + 24 + 8 = 232, width 300 + 8 = 308. At
  // top 10 the result would be -18 and is held at 0, while the height stays 232.
  const struct { const char* name; int top, frame, title, title_visible; ui::Rect want; } kCases[] = {
      {"title_and_frame", 100, 4, 24, 1, {72, 46, 232, 308}},
      {"no_title_bar", 100, 4, 24, 0, {96, 46, 208, 308}},
      {"no_frame", 100, 0, 20, 1, {80, 50, 220, 300}},
      {"clipped_at_top", 10, 4, 24, 1, {0, 46, 232, 308}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ui::set_panel_attr(p, ui::kAttrTop, c.top), 0);
    ASSERT_EQ(ui::set_panel_attr(p, ui::kAttrFrameThickness, c.frame), 0);
    ASSERT_EQ(ui::set_panel_attr(p, ui::kAttrTitleBarThickness, c.title), 0);
    ASSERT_EQ(ui::set_panel_attr(p, ui::kAttrTitleBarVisible, c.title_visible), 0);
    ui::Rect r;
    qd::GetPanelBoundingRect(p, &r);
    EXPECT_EQ((std::vector<int>{r.top, r.left, r.height, r.width}),
              (std::vector<int>{c.want.top, c.want.left, c.want.height, c.want.width}));
  }
}

TEST_F(PanelUtils, CentresAControlWithItsLabel) {
  const int p = ui::new_panel(0, "P", 0, 0, 400, 400);
  const int c = ui::new_ctrl(p, ui::ControlType::kNumeric, "", 10, 10);
  ASSERT_EQ(ui::set_ctrl_attr(p, c, ui::kAttrHeight, 20), 0);
  ASSERT_EQ(ui::set_ctrl_attr(p, c, ui::kAttrWidth, 80), 0);
  // The four numbers are the top, left, height and width of the rectangle to centre in. A height
  // or width of 0 switches off the move in that direction.
  EXPECT_EQ(qd::MyCenterCtrl(p, c, 100, 50, 0, 200), 0);
  EXPECT_EQ(attr(p, c, ui::kAttrTop), 10) << "height 0 leaves the top";
  EXPECT_EQ(attr(p, c, ui::kAttrLeft), 50 + (200 - 80) / 2);
  EXPECT_EQ(qd::MyCenterCtrl(p, c, 100, 50, 61, 0), 0);
  // (61 - 20) / 2 is 20 in whole numbers, so the odd pixel ends up below the control.
  EXPECT_EQ(attr(p, c, ui::kAttrTop), 100 + 20);
  EXPECT_EQ(attr(p, c, ui::kAttrLeft), 110);
  // A rectangle smaller than the control: the division truncates toward zero.
  EXPECT_EQ(qd::MyCenterCtrl(p, c, 100, 50, 5, 0), 0);
  // (5 - 20) / 2 gives -7, not -8, so the control sticks out above the rectangle and its top is
  // 93.
  EXPECT_EQ(attr(p, c, ui::kAttrTop), 100 + (5 - 20) / 2);
  EXPECT_EQ(attr(p, c, ui::kAttrTop), 93);

  // With a label above the control, the pair is centred; the control keeps its offset in it.
  ASSERT_EQ(ui::set_ctrl_attr(p, c, ui::kAttrLabelText, std::string("Level")), 0);
  ui::Rect b;
  ASSERT_EQ(ui::get_ctrl_bounding_rect(p, c, &b), 0);
  // Taken before the move, because the bounding rectangle includes the label and so starts higher
  // than the control.
  const int offset = attr(p, c, ui::kAttrTop) - b.top;
  EXPECT_EQ(qd::MyCenterCtrl(p, c, 0, 0, 200, 0), 0);
  EXPECT_EQ(attr(p, c, ui::kAttrTop), (200 - b.height) / 2 + offset);
}

TEST_F(PanelUtils, ShiftsAndIncrementsManyControls) {
  const int p = ui::new_panel(0, "P", 0, 0, 400, 400);
  const int a = ui::new_ctrl(p, ui::ControlType::kNumeric, "", 10, 20);
  const int b = ui::new_ctrl(p, ui::ControlType::kNumeric, "", 30, 40);
  // The first number picks the direction, 1 for the top and 0 for the left; the second is the
  // distance. The third must equal the number of controls that follow, since a variadic call
  // cannot find that out by itself.
  EXPECT_EQ(qd::ShiftCtrls(p, 1, -5, 2, a, b), 0);
  EXPECT_EQ(attr(p, a, ui::kAttrTop), 5);
  EXPECT_EQ(attr(p, b, ui::kAttrTop), 25);
  EXPECT_EQ(qd::ShiftCtrlsForList(p, {b}, 0, 7), 0);
  EXPECT_EQ(attr(p, a, ui::kAttrLeft), 20);
  EXPECT_EQ(attr(p, b, ui::kAttrLeft), 47);
  EXPECT_EQ(qd::IncrCtrlsAttribute(p, ui::kAttrWidth, 10, 2, a, b), 0);
  // New numeric controls are 80 wide and 20 high in this interface, hence 90 here and 16 below.
  EXPECT_EQ(attr(p, a, ui::kAttrWidth), 90);
  EXPECT_EQ(qd::IncrCtrlsAttrForList(p, {a}, ui::kAttrHeight, -4), 0);
  EXPECT_EQ(attr(p, a, ui::kAttrHeight), 16);
  // The first error ends the run; the controls before it have moved.
  EXPECT_EQ(qd::ShiftCtrls(p, 1, 1, 3, a, 999, b), ui::kErrBadControl);
  EXPECT_EQ(attr(p, a, ui::kAttrTop), 6);
  EXPECT_EQ(attr(p, b, ui::kAttrTop), 25);
  // The label text is a string, so there is no number to add to and the interface's type error
  // comes back.
  EXPECT_EQ(qd::IncrCtrlsAttrForList(p, {a}, ui::kAttrLabelText, 1), ui::kErrValueType);
}

TEST_F(PanelUtils, VisiblePanelsList) {
  const int a = ui::new_panel(0, "A", 0, 0, 100, 100);
  const int b = ui::new_panel(0, "B", 0, 0, 100, 100);
  const int c = ui::new_panel(0, "C", 0, 0, 100, 100);
  const int hidden = ui::new_panel(0, "H", 0, 0, 100, 100);
  // Shown like the others, but it must stay out of every expected list because it has a parent
  // panel.
  const int child = ui::new_panel(a, "child", 0, 0, 10, 10);
  for (const int p : {a, b, c, child}) ASSERT_EQ(ui::display_panel(p), 0);
  // Strips the list to its panel ids and checks on the way that new items carry no bitmap and no
  // picture control yet.
  auto panels = [](const std::vector<qd::visible_panel_item>& l) {
    std::vector<int32_t> out;
    for (const auto& i : l) {
      EXPECT_EQ(i.bitmap, 0);
      EXPECT_EQ(i.picture_ctrl, 0);
      out.push_back(i.panel);
    }
    return out;
  };
  // The start panel comes first if it is shown and not excluded, and the rest follow in order of
  // creation. A maximum of 0 means no limit, and an exclusion of 0 excludes nothing. Excluded
  // panels do not use up the maximum: with a limit of two and b excluded, the list is a and c.
  const struct {
    const char* name;
    int start, exclude1, max, exclude2;
    std::vector<int32_t> want;
  } kCases[] = {
      {"all", a, 0, 0, 0, {a, b, c}},
      {"start_first", c, 0, 0, 0, {c, a, b}},
      {"max_one", b, 0, 1, 0, {b}},
      {"excluded", a, b, 0, c, {a}},
      {"excluded_start", a, a, 0, 0, {b, c}},
      {"hidden_start", hidden, 0, 0, 0, {a, b, c}},
      {"max_two_skips_excluded", a, b, 2, 0, {a, c}},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.name);
    // The stale entry must be gone afterwards, which shows that the call replaces the list instead
    // of adding to it.
    std::vector<qd::visible_panel_item> list{{77, 1, 2}};
    EXPECT_EQ(qd::CreateVisiblePanelsList(k.start, k.exclude1, &list, k.max, k.exclude2),
              static_cast<int32_t>(k.want.size()));
    EXPECT_EQ(panels(list), k.want);
  }
  // Without a list the call just counts.
  EXPECT_EQ(qd::CreateVisiblePanelsList(a, 0, nullptr, 0, 0), 3);
}

TEST_F(PanelUtils, DuplicatesVisiblePanelsAsPictures) {
  const int target = ui::new_panel(0, "T", 100, 100, 600, 800);
  const int a = ui::new_panel(0, "A", 150, 300, 100, 200);
  const int b = ui::new_panel(0, "B", 400, 120, 50, 60);
  // Only the first two entries can become pictures. The others are an empty entry, the target
  // itself and an id that does not exist, and none of them makes the call fail.
  std::vector<qd::visible_panel_item> list{{a, 0, 0}, {b, 0, 0}, {0, 0, 0}, {target, 0, 0}, {4242, 0, 0}};
  const size_t ctrls_before = ui::panel_ctrls(target).size();
  EXPECT_EQ(qd::DuplicateVisiblePanels(target, target, &list), 0);
  ASSERT_NE(list[0].picture_ctrl, 0);
  ASSERT_NE(list[1].picture_ctrl, 0);
  EXPECT_EQ(list[3].picture_ctrl, 0);
  EXPECT_EQ(list[4].picture_ctrl, 0) << "an unknown panel is left as it was";
  EXPECT_EQ(list[4].bitmap, 0);
  // Positions are relative to the target panel, less a fixed 7 down and 3 across: 150 - 100 - 7 =
  // 43 and 300 - 100 - 3 = 197.
  EXPECT_EQ(attr(target, list[0].picture_ctrl, ui::kAttrTop), 150 - 100 - 7);
  EXPECT_EQ(attr(target, list[0].picture_ctrl, ui::kAttrLeft), 300 - 100 - 3);
  EXPECT_EQ(attr(target, list[1].picture_ctrl, ui::kAttrTop), 400 - 100 - 7);
  EXPECT_EQ(attr(target, list[0].picture_ctrl, ui::kAttrBitmap), list[0].bitmap);
  EXPECT_TRUE(ui::bitmap_exists(list[0].bitmap));
  EXPECT_EQ(ui::panel_ctrls(target).size(), ctrls_before + 2);

  // Saved first, because discarding sets the ids in the list to 0 and the bitmap could not be
  // looked up any more.
  const int bitmap = list[0].bitmap;
  EXPECT_EQ(qd::DiscardDuplicatedPanels(target, &list), 0);
  for (const auto& i : list) {
    EXPECT_EQ(i.bitmap, 0);
    EXPECT_EQ(i.picture_ctrl, 0);
  }
  EXPECT_FALSE(ui::bitmap_exists(bitmap));
  EXPECT_EQ(ui::panel_ctrls(target).size(), ctrls_before);
}

TEST_F(PanelUtils, SavingAPanelImageReportsTheViewsAnswer) {
  const int p = ui::new_panel(0, "P", 0, 0, 100, 100);
  // With valid arguments the answer is "not supported"; a bad scope or a missing file name gets
  // kErrBadArgument instead.
  EXPECT_EQ(qd::MySavePanelDisplayToFile(p, ui::kScopeFullPanel, 0, 0, 50, 50, "/tmp/x.bmp"),
            ui::kErrNotSupported);
  EXPECT_EQ(qd::MySavePanelDisplayToFile(p, 99, 0, 0, 50, 50, "/tmp/x.bmp"), ui::kErrBadArgument);
  EXPECT_EQ(qd::MySavePanelDisplayToFile(p, ui::kScopeFullPanel, 0, 0, 50, 50, nullptr),
            ui::kErrBadArgument);
}

// Reads back what the interface now holds. The order of the ids must match the expected vector in
// the test below: nine values in the order of the print_attr fields, then three further ones
// expected to be -1.
std::vector<int> applied_print_attrs() {
  std::vector<int> out;
  for (const int id : {1303, 1327, 1308, 1310, 1300, 1301, 1302, 1306, 1307, 1304, 1305, 1309}) {
    int v = 0;
    EXPECT_EQ(ui::get_print_attr(id, &v), 0);
    out.push_back(v);
  }
  return out;
}

TEST_F(PanelUtils, PrintAttributesFollowTheOrientation) {
  // Only the pairs that belong to the other orientation are swapped: landscape (2) turns 0, -1
  // into -1, 0, and portrait (1) the reverse. Any different pair, such as 500 by 700 or -1, -1, is
  // passed on unchanged.
  const struct {
    const char* name;
    int orientation, area_height, area_width;
    int want_height, want_width;
  } kCases[] = {
      {"defaults_landscape", 2, -1, 0, -1, 0},
      {"landscape_corrected", 2, 0, -1, -1, 0},
      {"portrait_corrected", 1, -1, 0, 0, -1},
      {"portrait_kept", 1, 0, -1, 0, -1},
      {"landscape_other_area", 2, 500, 700, 500, 700},
      {"portrait_other_area", 1, -1, -1, -1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    qd::print_attr a;
    qd::DefaultPrintAttr(&a);
    a.orientation = c.orientation;
    a.area_height = c.area_height;
    a.area_width = c.area_width;
    // The correction is written into the caller's structure as well as applied, so both are
    // checked.
    qd::SetPrintAttr(&a);
    EXPECT_EQ(a.area_height, c.want_height);
    EXPECT_EQ(a.area_width, c.want_width);
    EXPECT_EQ(applied_print_attrs(),
              (std::vector<int>{1, 1, 2, 1, c.orientation, c.want_height, c.want_width, -1, -1,
                                -1, -1, -1}));
  }
}

TEST_F(PanelUtils, PrintAttributesDefaultsAndReadBack) {
  qd::print_attr a;
  qd::DefaultPrintAttr(&a);
  EXPECT_EQ((std::vector<int32_t>{a.color_mode, a.bitmap_printing, a.duplex, a.eject_after,
                                  a.orientation, a.area_height, a.area_width, a.x_offset,
                                  a.y_offset, a.spare}),
            (std::vector<int32_t>{1, 1, 2, 1, 2, -1, 0, -1, -1, 0}));
  // Nine different values, so a field filled from the wrong id cannot go unnoticed.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(ui::set_print_attr(qd::kPrintAttrIds[i], 10 + i), 0);
  // No attribute id belongs to spare, so reading back must leave the 77 alone.
  a.spare = 77;
  qd::GetPrintAttr(&a);
  EXPECT_EQ((std::vector<int32_t>{a.color_mode, a.bitmap_printing, a.duplex, a.eject_after,
                                  a.orientation, a.area_height, a.area_width, a.x_offset,
                                  a.y_offset, a.spare}),
            (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 77}));
  // All three calls must accept a null pointer; returning at all is the check.
  qd::DefaultPrintAttr(nullptr);
  qd::SetPrintAttr(nullptr);
  qd::GetPrintAttr(nullptr);
}

TEST_F(PanelUtils, PanelLoader) {
  EXPECT_EQ(qd::LoadPanel55(0, "/nonexistent/x.uir", 1), ui::kErrFileNotFound);
  EXPECT_EQ(qd::LoadPanel55(0, nullptr, 1), ui::kErrBadArgument);
  qd::SetPanelTitle();
}

}  // namespace
