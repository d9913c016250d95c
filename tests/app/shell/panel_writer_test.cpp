// The panel writer: what it writes to each control, a panel not yet loaded taking nothing,
// an unknown control being asserted; and the look rows that read a panel back.
#include "app/shell/panel_writer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/ui/ui.h"
#include "tests/app/support/panel_checks.h"

namespace tpxm_test {
namespace {

namespace ui = plat::ui;

// Every test starts from a reset UI model with one fresh panel: three numeric controls, a ring and
// a string control. The reset after each test keeps the handles of one test from reaching the
// next.
class PanelWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::reset();
    panel_ = ui::new_panel(0, "Writer", 0, 0, 200, 300);
    ASSERT_GT(panel_, 0);
    for (int& c : num_) c = ui::new_ctrl(panel_, ui::ControlType::kNumeric, "n", 10, 10);
    ring_ = ui::new_ctrl(panel_, ui::ControlType::kRing, "ring", 40, 10);
    text_ = ui::new_ctrl(panel_, ui::ControlType::kString, "text", 70, 10);
  }
  void TearDown() override { ui::reset(); }
  // The start value -1 differs from the values the tests write, so a read that leaves v alone
  // cannot pass for a good one.
  int value_of(int ctrl) const {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_val(panel_, ctrl, &v), 0);
    return v;
  }

  int panel_ = 0;
  std::array<int, 3> num_{};
  int ring_ = 0, text_ = 0;
};

TEST_F(PanelWriterTest, WritesValuesLooksAndLabels) {
  const tpxm::PanelWriter w(panel_);
  w.value(num_[0], 42);
  w.value(text_, "seven");
  w.dim({num_[0], num_[1]}, true);
  w.show(num_[2], false);
  w.label(ring_, "Mode");
  EXPECT_EQ(value_of(num_[0]), 42);
  std::string text;
  ASSERT_EQ(ui::get_ctrl_val(panel_, text_, &text), 0);
  EXPECT_EQ(text, "seven");
  // The ring had only its label written, so its looks must be untouched by the dim and show calls
  // on the other controls.
  expect_looks(panel_, {{num_[0], kDimmed}, {num_[1], kDimmed}, {num_[2], kHidden},
                        {ring_, kEnabled}, {ring_, kShown}});
  EXPECT_EQ(label_of(panel_, ring_), "Mode");

  // The array form, and switching back.
  w.dim(std::span<const int>(num_), false);
  w.show(std::span<const int>(num_), true);
  expect_looks(panel_, {{num_[0], kEnabled}, {num_[1], kEnabled}, {num_[2], kShown}});
}

TEST_F(PanelWriterTest, FillsAndEmptiesLists) {
  const tpxm::PanelWriter w(panel_);
  w.insert_item(ring_, -1, "one", 1);
  w.insert_item(ring_, -1, "two", 2);
  w.insert_item(ring_, -1, "three", 3);
  w.replace_item(ring_, 1, "zwei", 20);
  w.index(ring_, 1);
  // The ring reports the value of the selected item, not its index: item 1 was replaced by the
  // value 20.
  EXPECT_EQ(value_of(ring_), 20);
  w.delete_items(ring_, 0, 1);
  int count = -1;
  ASSERT_EQ(ui::get_num_list_items(panel_, ring_, &count), 0);
  // Three items less one leaves 2, so the last argument of delete_items is a number of items and
  // not an end index.
  EXPECT_EQ(count, 2);
  w.clear_items(ring_);
  ASSERT_EQ(ui::get_num_list_items(panel_, ring_, &count), 0);
  EXPECT_EQ(count, 0);
}

// Panels are filled before they are loaded in places (the handle still 0): the writes go
// nowhere and nothing stops.
TEST_F(PanelWriterTest, APanelNotYetLoadedTakesNothing) {
  for (int handle : {0, -1}) {
    SCOPED_TRACE(handle);
    const tpxm::PanelWriter w(handle);
    w.value(num_[0], 5);
    w.dim(num_[0], true);
    // 12345 is no control of the panel. The unloaded panel has to be noticed first, or this would
    // stop like the unknown control in the death test below.
    w.show({num_[0], 12345}, false);
    w.label(12345, "x");
    w.clear_items(ring_);
  }
  expect_looks(panel_, {{num_[0], kEnabled}, {num_[0], kShown}});
}

#ifndef NDEBUG
// The death tests are built only without NDEBUG, because that macro takes the standard assert out.
TEST_F(PanelWriterTest, AnUnknownControlOrAttributeIsAsserted) {
  const tpxm::PanelWriter w(panel_);
  EXPECT_DEATH(w.dim(ring_ + 1000, true), "kErrBadControl");
  EXPECT_DEATH(w.attr(ring_, 99999, 1), "kErrBadAttribute");
}
#endif

TEST_F(PanelWriterTest, LookRowsReportEachControlThatDiffers) {
  // The looks are set directly and not through PanelWriter, so the helper is tested independently
  // of the writer.
  ASSERT_EQ(ui::set_ctrl_attr(panel_, num_[0], ui::kAttrDimmed, 1), 0);
  ASSERT_EQ(ui::set_ctrl_attr(panel_, num_[1], ui::kAttrVisible, 0), 0);
  // The macro passes only when the statement raises exactly one non-fatal failure whose message
  // contains the text, so a helper that misses a wrong look fails here.
  EXPECT_NONFATAL_FAILURE(expect_looks(panel_, {{num_[0], kEnabled}}), "control");
  EXPECT_NONFATAL_FAILURE(expect_looks(panel_, {{num_[1], kShown}}), "control");
  EXPECT_NONFATAL_FAILURE(expect_looks(panel_, {{num_[2], kDimmed}}), "control");
  EXPECT_NONFATAL_FAILURE(expect_looks(panel_, {{num_[2], kHidden}}), "control");
  expect_looks(panel_, {{num_[0], kDimmed}, {num_[1], kHidden}, {num_[2], kShown}});
}

}  // namespace
}  // namespace tpxm_test
