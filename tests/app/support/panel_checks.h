// Test support: how a filled panel looks, one row per control (shown, hidden, dimmed or
// enabled), and the attributes read behind the rows.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/ui/ui.h"

namespace tpxm_test {

enum Look : char { kShown = 'v', kHidden = 'h', kDimmed = 'd', kEnabled = 'e' };
struct LookRow {
  int ctrl;
  Look look;
};

// Attribute `attr` of a control as an int; -1 (and a failure) when the model refuses the read.
inline int attr_of(int panel, int ctrl, int attr) {
  int v = -1;
  EXPECT_EQ(plat::ui::get_ctrl_attr(panel, ctrl, attr, &v), 0) << "control " << ctrl;
  return v;
}
inline std::string text_attr_of(int panel, int ctrl, int attr) {
  std::string v;
  EXPECT_EQ(plat::ui::get_ctrl_attr(panel, ctrl, attr, &v), 0) << "control " << ctrl;
  return v;
}
inline bool is_shown(int panel, int ctrl) {
  return attr_of(panel, ctrl, plat::ui::kAttrVisible) != 0;
}
inline bool is_dimmed(int panel, int ctrl) {
  return attr_of(panel, ctrl, plat::ui::kAttrDimmed) != 0;
}
inline std::string label_of(int panel, int ctrl) {
  return text_attr_of(panel, ctrl, plat::ui::kAttrLabelText);
}

inline void expect_looks(int panel, std::initializer_list<LookRow> rows) {
  for (const LookRow& r : rows) {
    SCOPED_TRACE(testing::Message() << "control " << r.ctrl << " '" << char(r.look) << "'");
    if (r.look == kShown || r.look == kHidden)
      EXPECT_EQ(is_shown(panel, r.ctrl), r.look == kShown);
    else
      EXPECT_EQ(is_dimmed(panel, r.ctrl), r.look == kDimmed);
  }
}

}  // namespace tpxm_test
