// The OpenGL control model: conversion and its failures, the numeric attributes, the redraws.
#include "platform/ogl/ogl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/ui/ui.h"

namespace {

namespace ogl = plat::ogl;
namespace ui = plat::ui;

class OglTest : public ::testing::Test {
 protected:
  OglTest() {
    ui::reset();
    ogl::reset();
    panel = ui::new_panel(0, "Measurement", 0, 0, 600, 800);
    ctrl = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 40, 30);
    EXPECT_EQ(ui::set_ctrl_attr(panel, ctrl, ui::kAttrWidth, 500), 0);
    EXPECT_EQ(ui::set_ctrl_attr(panel, ctrl, ui::kAttrHeight, 350), 0);
  }
  ~OglTest() override {
    ogl::reset();
    ui::reset();
  }
  double attr(int a) const {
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
    ogl::reset();
    ogl::fail_next_convert(c.injected);
    const int id = ogl::convert_ctrl(panel + c.panel_offset, ctrl + c.ctrl_offset);
    if (c.ok) {
      EXPECT_EQ(id, ctrl);
      EXPECT_GT(id, 0);
    } else {
      EXPECT_EQ(id, c.want_error);
      EXPECT_FALSE(ogl::error_text(id).empty());
    }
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
  EXPECT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  EXPECT_EQ(attr(ogl::kAttrViewportWidth), 123.0);
  EXPECT_EQ(ogl::refresh_count(panel, ctrl), 1);
}

TEST_F(OglTest, AttributesRoundTripWithinTheirRanges) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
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
  const int plain = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 0, 0);
  ASSERT_GT(plain, 0);
  double v = 0;
  for (const int a : {0, 10045, 10499, 10504}) {
    SCOPED_TRACE(a);
    EXPECT_EQ(ogl::set_ctrl_attr(panel, ctrl, a, 1.0), ogl::kErrBadAttribute);
    EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, a, &v), ogl::kErrBadAttribute);
  }
  EXPECT_EQ(ogl::get_ctrl_attr(panel, ctrl, ogl::kAttrViewportTop, nullptr),
            ogl::kErrBadArgument);
  EXPECT_EQ(ogl::set_ctrl_attr(panel, plain, ogl::kAttrViewportTop, 1.0),
            ogl::kErrNotOglControl);
  EXPECT_EQ(ogl::refresh(panel, plain), ogl::kErrNotOglControl);
  EXPECT_EQ(ogl::set_ctrl_attr(panel + 1, ctrl, ogl::kAttrViewportTop, 1.0),
            ogl::kErrBadControl);
  EXPECT_EQ(ogl::refresh_count(panel + 1, ctrl), ogl::kErrBadControl);
}

TEST_F(OglTest, RefreshesAreCountedAndSeenByTheHook) {
  ASSERT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  const int other = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 0, 0);
  ASSERT_EQ(ogl::convert_ctrl(panel, other), other);
  struct Seen {
    int panel, ctrl;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  (void)ogl::set_refresh_hook([&](int p, int c) { seen.push_back({p, c}); });
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  EXPECT_EQ(ogl::refresh(panel, other), ogl::kOk);
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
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
  ASSERT_EQ(ui::discard_ctrl(panel, ctrl), 0);
  EXPECT_FALSE(ogl::is_ogl_ctrl(panel, ctrl));
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kErrBadControl);
  // named after the discard, it is forgotten: a new control of its id starts plain
  const int again = ui::new_ctrl(panel, ui::ControlType::kPicture, "", 0, 0);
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
  EXPECT_EQ(ogl::convert_ctrl(panel, ctrl), ctrl);
  EXPECT_EQ(ogl::refresh(panel, ctrl), ogl::kOk);
  EXPECT_EQ(calls, 0);
}

}  // namespace
