// The OpenGL control model: conversion and its failures, the attributes, the surface plot, the
// properties popup, the redraws.
#include "platform/ogl/ogl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace {

namespace ogl = plat::ogl;
namespace ui = plat::ui;

// Fixture with one panel and one picture control of 500 by 350 pixels. The ui and ogl models keep
// their state outside the fixture, so both are reset before and after each test. The control
// starts plain: a test converts it first, or checks what happens when it is not converted.
class OglTest : public ::testing::Test {
 protected:
  OglTest() {
    ui::reset();
    ogl::reset();
    panel = ui::new_panel(0, "Measurement", 0, 0, 600, 800);
    // The position is given as top, then left: 40 down and 30 across, which the viewport test
    // reads back.
    ctrl = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 40, 30);
    EXPECT_EQ(ui::set_ctrl_attr(panel, ctrl, ui::kAttrWidth, 500), 0);
    EXPECT_EQ(ui::set_ctrl_attr(panel, ctrl, ui::kAttrHeight, 350), 0);
  }
  ~OglTest() override {
    ogl::reset();
    ui::reset();
  }
  double attr(int a) const {
    // Set beforehand so that a failed read that stores nothing returns -1 beside the reported
    // failure instead of an undefined value.
    double v = -1.0;
    EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, a, &v), ogl::kOk);
    return v;
  }
  int panel = 0, ctrl = 0;
};

TEST_F(OglTest, ConversionReturnsTheControlIdOrAnError) {
  const struct {
    const char* name;
    int panel_offset, ctrl_offset;   // added to the test's panel and control
    int injected;                    // the failure of the drawing context, kOk none
    bool ok;
    int want_error;
  } cases[] = {
      {"unknown panel", 100, 0, ogl::kOk, false, ogl::kErrBadControl},
      {"unknown control", 0, 100, ogl::kOk, false, ogl::kErrBadControl},
      {"no drawing context", 0, 0, ogl::kErrNoContext, false, ogl::kErrNoContext},
      {"converted", 0, 0, ogl::kOk, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a control that is not yet converted, so the conversion of an earlier row is
    // dropped.
    ogl::reset();
    ogl::fail_next_convert(c.injected);
    const int id = ogl::convert_ctrl(panel + c.panel_offset, ctrl + c.ctrl_offset);
    if (c.ok) {
      // One int carries both outcomes: the positive control id on success, an error code
      // otherwise.
      EXPECT_EQ(id, ctrl);
      EXPECT_GT(id, 0);
    } else {
      EXPECT_EQ(id, c.want_error);
      EXPECT_FALSE(ogl::error_text(id).empty());
    }
    // Looks at the fixture's own control without the offsets: a call naming a wrong panel or
    // control must not have converted it.
    EXPECT_EQ(ogl::is_ogl_ctrl(panel, ctrl), c.ok);
    double v = 0;
    EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, ogl::kAttrViewportWidth, &v),
              c.ok ? ogl::kOk : ogl::kErrNotOglControl);
  }
}

TEST_F(OglTest, AnInjectedFailureHitsOnlyTheNextConversion) {
  ogl::fail_next_convert(ogl::kErrNoContext);
  EXPECT_EQ(ogl::convert_ctrl(panel, ctrl), ogl::kErrNoContext);
  EXPECT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
}

TEST_F(OglTest, TheViewportStartsAtTheControlsPlaceAndSize) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  EXPECT_EQ(attr(ogl::kAttrViewportLeft), 30.0);
  EXPECT_EQ(attr(ogl::kAttrViewportTop), 40.0);
  EXPECT_EQ(attr(ogl::kAttrViewportWidth), 500.0);
  EXPECT_EQ(attr(ogl::kAttrViewportHeight), 350.0);
}

TEST_F(OglTest, ConvertingAgainKeepsTheAttributesAndRedraws) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  ASSERT_EQ(ogl::set_ctrl_attr(panel, ctrl, ogl::kAttrViewportWidth, 123.0), ogl::kOk);
  ASSERT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  // The second conversion returns the same id but starts nothing afresh: the width stays 123, not
  // the control's 500, and the redraw count stays 1.
  EXPECT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  EXPECT_EQ(attr(ogl::kAttrViewportWidth), 123.0);
  EXPECT_EQ(ogl::refresh_count(panel, ctrl), 1);
}

TEST_F(OglTest, AttributesRoundTripWithinTheirRanges) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Positions may be negative, sizes may not; 0 and kMaxPixels are still allowed sizes. The rows
  // run in order on one control, so a refused value must leave what an earlier row stored: the
  // width is 0 after the refused -1, the top 7.5 after NaN.
  const struct {
    const char* name;
    int attr;
    double value;
    int want;
  } cases[] = {
      {"left", ogl::kAttrViewportLeft, 12.0, ogl::kOk},
      {"left beside the panel", ogl::kAttrViewportLeft, -20.0, ogl::kOk},
      {"top", ogl::kAttrViewportTop, 7.5, ogl::kOk},
      {"width", ogl::kAttrViewportWidth, 640.0, ogl::kOk},
      {"width 0", ogl::kAttrViewportWidth, 0.0, ogl::kOk},
      {"height at the limit", ogl::kAttrViewportHeight, ogl::kMaxPixels, ogl::kOk},
      {"negative width", ogl::kAttrViewportWidth, -1.0, ogl::kErrBadValue},
      {"negative height", ogl::kAttrViewportHeight, -0.5, ogl::kErrBadValue},
      {"height past the limit", ogl::kAttrViewportHeight, ogl::kMaxPixels + 1, ogl::kErrBadValue},
      {"left past the limit", ogl::kAttrViewportLeft, -ogl::kMaxPixels - 1, ogl::kErrBadValue},
      {"NaN", ogl::kAttrViewportTop, kNaN, ogl::kErrBadValue},
      {"infinity", ogl::kAttrViewportLeft, kInf, ogl::kErrBadValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double before = attr(c.attr);
    EXPECT_EQ(ogl::set_ctrl_attr(panel, ctrl, c.attr, c.value), c.want);
    EXPECT_EQ(attr(c.attr), c.want == ogl::kOk ? c.value : before);
  }
}

TEST_F(OglTest, UnknownAttributesAndMissingTargetsAreRefused) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  // Exists in the ui model but is never converted, so it gives kErrNotOglControl where an unknown
  // panel gives kErrBadControl.
  const int plain = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 0, 0);
  ASSERT_GT(plain, 0);
  double v = 0;
  for (const int a : {0, 10046, 10499, 10504}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(ogl::set_ctrl_attr(panel, ctrl, a, 1.0), ogl::kErrBadAttribute);
    EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, a, &v), ogl::kErrBadAttribute);
  }
  // The cast picks the double overload; a bare nullptr would fit the std::string one as well.
  EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, ogl::kAttrViewportTop, static_cast<double*>(nullptr)),
            ogl::kErrBadArgument);
  EXPECT_EQ(ogl::set_ctrl_attr(panel, plain, ogl::kAttrViewportTop, 1.0),
            ogl::kErrNotOglControl);
  EXPECT_EQ(ogl::refresh(panel, plain), ogl::kErrNotOglControl);
  EXPECT_EQ(ogl::set_ctrl_attr(panel + 1, ctrl, ogl::kAttrViewportTop, 1.0),
            ogl::kErrBadControl);
  // The count and the error code share the return value, so callers must check for the code before
  // using it as a count.
  EXPECT_EQ(ogl::refresh_count(panel + 1, ctrl), ogl::kErrBadControl);
}

TEST_F(OglTest, RefreshesAreCountedAndSeenByTheHook) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  const int other = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 0, 0);
  ASSERT_EQ(ogl::convert_ctrl(panel, other), other);
  // The defaulted comparison lets the vectors of calls be compared whole, order included.
  struct Seen {
    int panel, ctrl;
    bool operator==(const Seen&) const = default;
  };
  // The hook writes here by reference, so it is replaced by an empty one before this vector goes
  // away.
  std::vector<Seen> seen;
  (void)ogl::set_refresh_hook([&](int p, int c) { seen.push_back({p, c}); });
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  EXPECT_EQ(ogl::refresh(panel, other), ogl::kOk);
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  // A refused refresh is neither counted nor passed to the hook: four calls leave three entries.
  EXPECT_EQ(ogl::refresh(panel, 999), ogl::kErrBadControl);
  EXPECT_EQ(ogl::refresh_count(panel, ctrl), 2);
  EXPECT_EQ(ogl::refresh_count(panel, other), 1);
  EXPECT_EQ(seen, (std::vector<Seen>{{panel, ctrl}, {panel, other}, {panel, ctrl}}));
  // an empty hook stops the calls; the count goes on
  (void)ogl::set_refresh_hook({});
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(ogl::refresh_count(panel, ctrl), 3);
}

TEST_F(OglTest, ADiscardedControlIsForgotten) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  ASSERT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  // Discarded through ui alone, so ogl has to find out that the control is gone.
  ASSERT_EQ(ui::discard_ctrl(panel, ctrl), 0);
  EXPECT_FALSE(ogl::is_ogl_ctrl(panel, ctrl));
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kErrBadControl);
  // named after the discard, it is forgotten: a new control of its id starts plain
  const int again = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 0, 0);
  // The id is handed out again, so anything still stored under it would show up on the new
  // control, such as the earlier redraw count of 1.
  ASSERT_EQ(again, ctrl);
  EXPECT_FALSE(ogl::is_ogl_ctrl(panel, again));
  ASSERT_EQ(ogl::convert_ctrl(panel, again), again);
  EXPECT_EQ(ogl::refresh_count(panel, again), 0);
}

TEST_F(OglTest, ResetForgetsControlsHookAndSeam) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  int calls = 0;
  (void)ogl::set_refresh_hook([&](int, int) { ++calls; });
  ogl::fail_next_convert(ogl::kErrNoContext);
  ogl::reset();
  EXPECT_FALSE(ogl::is_ogl_ctrl(panel, ctrl));
  // The panel and control belong to ui and outlive ogl::reset(), so the same ids can be converted
  // again.
  EXPECT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  EXPECT_EQ(calls, 0);
}

// The ids the 3D view of the measurement panel sets, each with a value of its own.
const int kViewIds[] = {
    10001, 10003, 10030, 10032, 10033, 10034, 10035, 10036, 10037, 10038, 10045, 10047, 10048,
    10051, 10052, 10053, 10057, 10070, 10071, 10072, 10073, 10074, 10075, 10100, 10102, 10106,
    10111, 10117, 10124, 10125, 10128, 10129, 10130, 10131, 10200, 10202, 10206, 10211, 10217,
    10224, 10225, 10228, 10229, 10230, 10231, 10301, 10305, 10307, 10310, 10312, 10316, 10322,
    10324, 10325, 10329, 10330, 10331, 10403, 10404, 10405, 10406, 10407, 10408,
};

TEST_F(OglTest, TheViewAttributesAreStoredInOrderAndReadBack) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  // A value inside each attribute's range, different for each id.
  const auto value_for = [](const ogl::AttrInfo& a, int i) {
    // The factor runs from 1/14 to 13/14, so within a non-empty range a value never falls on
    // either limit, and it repeats every 13 attributes. With a range of 0 to 7, index 0 gives 0.5
    // and index 12 gives 6.5.
    return a.min + (a.max - a.min) * ((i % 13) + 1) / 14.0;
  };
  std::vector<int> numbers;
  for (const ogl::AttrInfo& a : ogl::known_attrs())
    if (!a.plot && !a.text && a.id < ogl::kAttrViewportLeft) numbers.push_back(a.id);
  // Compares the order as well as the ids, so a view attribute added to the model must also be
  // added to kViewIds at its place.
  EXPECT_EQ(numbers, std::vector<int>(std::begin(kViewIds), std::end(kViewIds)));
  int i = 0;
  // All values are written before any is read, so two attributes sharing storage would show if
  // their values differ.
  for (const ogl::AttrInfo& a : ogl::known_attrs()) {
    if (a.plot || a.text) continue;
    SCOPED_TRACE(a.id);
    EXPECT_EQ(ogl::set_ctrl_attr(panel, ctrl, a.id, value_for(a, i++)), ogl::kOk);
  }
  i = 0;
  for (const ogl::AttrInfo& a : ogl::known_attrs()) {
    if (a.plot || a.text) continue;
    SCOPED_TRACE(a.id);
    EXPECT_EQ(attr(a.id), value_for(a, i++));
  }
  // The values the measurement panel gives its view.
  const struct {
    int id;
    double value;
  } kSets[] = {{10045, 0xFFFFFF}, {10057, 3.0}, {10331, -4}, {10070, -0.8}, {10407, 0x808080},
               {ogl::kAttrViewAngle1, 49.0}, {ogl::kAttrViewDistance, 1.6}, {ogl::kAttrViewCentreZ, 0.2},
               {ogl::kAttrZMapping, ogl::kZLog}, {ogl::kAttrXRangeMode, -4}, {ogl::kAttrZMax, 65535}};
  for (const auto& c : kSets) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ogl::set_ctrl_attr(panel, ctrl, c.id, c.value), ogl::kOk);
    EXPECT_EQ(attr(c.id), c.value);
  }
}

TEST_F(OglTest, AttributesOutsideTheirRangesOrKindsAreRefused) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  // Three kinds of refusal: an id the control does not take, plot ids included, gives
  // kErrBadAttribute; a text attribute set as a number gives kErrValueKind; a number out of range
  // gives kErrBadValue.
  const struct {
    const char* name;
    int id;
    double value;
    int want;
  } kCases[] = {
      {"unknown_between_known", 10002, 1, ogl::kErrBadAttribute},
      {"unknown_above_the_plot_ids", 10491, 1, ogl::kErrBadAttribute},
      {"a_plot_attribute_on_the_control", 10481, 1, ogl::kErrBadAttribute},
      {"a_name_as_a_number", ogl::kAttrXName, 1, ogl::kErrValueKind},
      {"visibility_2", ogl::kAttrCtrlVisible, 2, ogl::kErrBadValue},
      {"z_mapping_3", ogl::kAttrZMapping, 3, ogl::kErrBadValue},
      {"angle_past_a_turn", ogl::kAttrViewAngle2, 361, ogl::kErrBadValue},
      {"precision_past_15", ogl::kAttrYPrecision, 16, ogl::kErrBadValue},
      {"z_max_infinite", ogl::kAttrZMax, std::numeric_limits<double>::infinity(), ogl::kErrBadValue},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ogl::set_ctrl_attr(panel, ctrl, c.id, c.value), c.want);
  }
  // The refused 2 and 3 above left the starting values in place.
  EXPECT_EQ(attr(ogl::kAttrCtrlVisible), 1.0);   // a new control is visible, its Z linear
  EXPECT_EQ(attr(ogl::kAttrZMapping), ogl::kZLinear);
  // The axis names are texts.
  const struct {
    int id;
    const char* text;
  } kNames[] = {{ogl::kAttrXName, "Pixel X"}, {ogl::kAttrYName, "Pixel Y"}, {ogl::kAttrZName, "Count"}};
  for (const auto& n : kNames) {
    SCOPED_TRACE(n.id);
    // Starts non-empty, so the empty name read back shows that the call wrote to it.
    std::string got = "x";
    ASSERT_EQ(ogl::get_ctrl_attr(panel, ctrl, n.id, &got), ogl::kOk);
    EXPECT_EQ(got, "");
    ASSERT_EQ(ogl::set_ctrl_attr(panel, ctrl, n.id, std::string_view(n.text)), ogl::kOk);
    ASSERT_EQ(ogl::get_ctrl_attr(panel, ctrl, n.id, &got), ogl::kOk);
    EXPECT_EQ(got, n.text);
  }
  std::string text;
  EXPECT_EQ(ogl::set_ctrl_attr(panel, ctrl, ogl::kAttrZMax, std::string_view("1")), ogl::kErrValueKind);
  EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, 10002, &text), ogl::kErrBadAttribute);
}

TEST_F(OglTest, TheControlHoldsOneSurfacePlot) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  EXPECT_EQ(ogl::surface(panel, ctrl), nullptr);
  // Six values fill a grid of 3 columns by 2 rows. The plot call takes the columns first, then
  // gain and offset for x and for y.
  const std::vector<uint32_t> z{1, 2, 3, 4, 5, 6};
  const int first = ogl::plot_3d_uniform(panel, ctrl, z, 3, 2, 0.5, 10, 2, -1);
  ASSERT_GT(first, 0);
  // Points at the control's stored plot: the colour checks below read through it without asking
  // again. It is not used after the plot is replaced.
  const ogl::SurfacePlot* s = ogl::surface(panel, ctrl);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->handle, first);
  EXPECT_EQ(s->z, z);
  EXPECT_EQ(s->columns, 3);
  EXPECT_EQ(s->rows, 2);
  EXPECT_EQ(s->x_gain, 0.5);
  EXPECT_EQ(s->x_offset, 10);
  EXPECT_EQ(s->y_gain, 2);
  EXPECT_EQ(s->y_offset, -1);
  // Its attributes and colours.
  ASSERT_EQ(ogl::set_plot_attr(panel, ctrl, first, 10481, -2), ogl::kOk);
  ASSERT_EQ(ogl::set_plot_attr(panel, ctrl, first, 10490, 1), ogl::kOk);
  double v = 0;
  ASSERT_EQ(ogl::get_plot_attr(panel, ctrl, first, 10481, &v), ogl::kOk);
  EXPECT_EQ(v, -2);
  EXPECT_EQ(ogl::set_plot_attr(panel, ctrl, first, ogl::kAttrViewAngle1, 1), ogl::kErrBadAttribute);
  EXPECT_EQ(ogl::set_plot_attr(panel, ctrl, first + 1, 10490, 1), ogl::kErrBadPlot);
  const std::vector<ui::ColorStep> map{{0, 0x0000FF}, {5, 0xFF0000}};
  ASSERT_EQ(ogl::set_plot_color_scheme(panel, ctrl, first, ogl::kSchemeColorMap, map, 0xFFFFFF, true), ogl::kOk);
  EXPECT_EQ(s->colors.map.size(), 2u);
  EXPECT_EQ(s->colors.color_above, 0xFFFFFF);
  EXPECT_TRUE(s->colors.interpolate_colors);
  EXPECT_EQ(ogl::set_plot_color_scheme(panel, ctrl, first, 3, map, 0, false), ogl::kErrBadValue);
  // The map's values must not fall; here 5 comes before 1.
  EXPECT_EQ(ogl::set_plot_color_scheme(panel, ctrl, first, ogl::kSchemeColorMap, {{5, 0}, {1, 0}}, 0, false),
            ogl::kErrBadValue);
  // A new plot replaces it.
  const int second = ogl::plot_3d_uniform(panel, ctrl, std::vector<uint32_t>(4, 9), 2, 2, 1, 0, 1, 0);
  // The new plot gets a higher handle instead of the old one's, so the old handle is refused below
  // and cannot reach the new plot.
  EXPECT_GT(second, first);
  EXPECT_EQ(ogl::surface(panel, ctrl)->z, std::vector<uint32_t>(4, 9));
  EXPECT_EQ(ogl::delete_plot(panel, ctrl, first), ogl::kErrBadPlot);
  // Deleting gives 0, the handle of no plot, and clears it.
  EXPECT_EQ(ogl::delete_plot(panel, ctrl, second), 0);
  EXPECT_EQ(ogl::surface(panel, ctrl), nullptr);
  EXPECT_EQ(ogl::delete_plot(panel, ctrl, second), ogl::kErrBadPlot);
  // Each row fails for one reason: 3 by 2 needs six values, not 5; one row is refused although its
  // three values fit 3 by 1; six values cannot make up for -2 rows.
  const struct {
    const char* name;
    size_t values;
    int columns, rows;
    double gain;
  } kBad[] = {{"too_few_values", 5, 3, 2, 1}, {"one_row", 3, 3, 1, 1}, {"negative_rows", 6, 3, -2, 1},
              {"gain_not_finite", 6, 3, 2, std::numeric_limits<double>::quiet_NaN()}};
  for (const auto& b : kBad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(ogl::plot_3d_uniform(panel, ctrl, std::vector<uint32_t>(b.values, 1), b.columns, b.rows, b.gain, 0, 1, 0),
              ogl::kErrBadArgument);
  }
  EXPECT_EQ(ogl::surface(panel, ctrl), nullptr);
}

TEST_F(OglTest, AFailedConversionGivesItsCodeAndATextThatFitsItsRoom) {
  for (const int code : {ogl::kErrNoContext, ogl::kErrOutOfMemory}) {
    SCOPED_TRACE(code);
    ogl::fail_next_convert(code);
    const int id = ogl::convert_ctrl(panel, ctrl);
    EXPECT_EQ(id, code);
    EXPECT_FALSE(ogl::error_text(id).empty());
  }
  // Goes through 0 to -20 rather than just the codes above, so kMaxErrorText is checked as a bound
  // for codes no conversion test produces.
  for (int code = 0; code >= -20; --code) EXPECT_LE(ogl::error_text(code).size(), ogl::kMaxErrorText) << code;
}

TEST_F(OglTest, ThePropertiesPopupGoesThroughTheResponder) {
  // The responder lives in this test's body and ends before the fixture's destructor runs, so it
  // is taken out again with a null one.
  ui::ScriptedResponder responder;
  ui::set_responder(&responder);
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  ASSERT_EQ(ogl::set_ctrl_attr(panel, ctrl, ogl::kAttrViewAngle1, 49), ogl::kOk);
  EXPECT_EQ(ogl::properties_popup(panel, ctrl), ogl::kOk);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].kind, ui::PopupKind::kProperties);
  // The popup's text is built from the stored attributes: it must contain the 49 set above.
  EXPECT_NE(responder.shown()[0].text.find("49"), std::string::npos);
  EXPECT_EQ(ogl::properties_popup(panel, ctrl + 1), ogl::kErrBadControl);
  ui::set_responder(nullptr);
}

}  // namespace
