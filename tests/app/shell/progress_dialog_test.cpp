// The progress dialog: its layout with and without Cancel and label, the per cent, Cancel
// reported once per update, handles of 0 or less, dialogs that fail halfway and dialogs that go
// with their parent panel.
#include "app/shell/progress_dialog.h"

#include <gtest/gtest.h>

#include "platform/ui/ui.h"

namespace {

using namespace tpxm;
namespace ui = plat::ui;

class ProgressTest : public ::testing::Test {
 protected:
  ProgressTest() { ui::reset(); }
  ~ProgressTest() override {
    ui::fail_new_ctrl_after(-1);
    ui::reset();
  }
  static int attr(int panel, int ctrl, int a) {
    int v = -1;
    EXPECT_EQ(ctrl == 0 ? ui::get_panel_attr(panel, a, &v) : ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  }
  static int slide_value(int panel) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_val(panel, slide_of(panel), &v), 0);
    return v;
  }
  static int slide_of(int panel) { return ui::panel_ctrls(panel).at(0); }
};

TEST_F(ProgressTest, TheLayoutFollowsLabelAndCancelButton) {
  // label height 15: the label at 14, the slide at 15 + 18 = 33, 14 high; the slide area is
  // the 33 of label and slide plus 28 = 61 high; a 20-high button below it and 14 to spare.
  const struct {
    const char* name;
    const char* label;
    const char* cancel;
    int slide_top, panel_height, button_top, button_left;
  } kCases[] = {
      {"label_and_cancel", "Converting", "Cancel", 33, 95, 61, 124},
      {"label_only", "Converting", nullptr, 33, 61, 0, 0},
      {"empty_label_and_cancel", "", "Stop", 14, 76, 42, 124},
      {"empty_label_only", "", nullptr, 14, 42, 0, 0},
      {"empty_cancel_label", "Saving", "", 33, 61, -1000, -1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int d = CreateProgressDlg(0, "Progress", c.label, 0, 1, c.cancel);
    ASSERT_GT(d, 0);
    EXPECT_EQ(attr(d, 0, ui::kAttrWidth), 328);
    EXPECT_EQ(attr(d, 0, ui::kAttrHeight), c.panel_height);
    // centred on the 1080 × 1920 screen
    EXPECT_EQ(attr(d, 0, ui::kAttrTop), (1080 - c.panel_height) / 2);
    EXPECT_EQ(attr(d, 0, ui::kAttrLeft), (1920 - 328) / 2);
    EXPECT_EQ(attr(d, 0, ui::kAttrVisible), 1);
    const std::vector<int> ctrls = ui::panel_ctrls(d);
    ASSERT_EQ(ctrls.size(), c.cancel != nullptr ? 2u : 1u);
    const int s = ctrls[0];
    EXPECT_EQ(attr(d, s, ui::kAttrCtrlType), static_cast<int>(ui::ControlType::kSlide));
    EXPECT_EQ(attr(d, s, ui::kAttrWidth), 300);
    EXPECT_EQ(attr(d, s, ui::kAttrHeight), 14);
    EXPECT_EQ(attr(d, s, ui::kAttrTop), c.slide_top);
    EXPECT_EQ(attr(d, s, ui::kAttrLeft), 14);
    if (c.label[0] != '\0') {
      EXPECT_EQ(attr(d, s, ui::kAttrLabelTop), 14);
      EXPECT_EQ(attr(d, s, ui::kAttrLabelLeft), 14);
    }
    if (c.cancel != nullptr) {
      EXPECT_EQ(attr(d, ctrls[1], ui::kAttrTop), c.button_top);
      EXPECT_EQ(attr(d, ctrls[1], ui::kAttrLeft), c.button_left);
      EXPECT_EQ(attr(d, 0, ui::kAttrCloseCtrl), ctrls[1]);
    }
    DiscardProgressDlg(d);
    EXPECT_FALSE(ui::panel_exists(d));
  }
}

TEST_F(ProgressTest, SlideStylesTitleParentAndModality) {
  const int parent = ui::new_panel(0, "main", 0, 0, 600, 800);
  const int d = CreateProgressDlg(parent, "Programming Xilinx devices", "Progress", 1, 3, nullptr);
  ASSERT_GT(d, 0);
  std::string title;
  ASSERT_EQ(ui::get_panel_attr(d, ui::kAttrTitle, &title), 0);
  EXPECT_EQ(title, "Programming Xilinx devices");
  EXPECT_EQ(attr(d, 0, ui::kAttrParentPanel), parent);
  EXPECT_EQ(attr(d, 0, ui::kAttrTop), (600 - 61) / 2);
  EXPECT_EQ(attr(d, 0, ui::kAttrLeft), (800 - 328) / 2);
  EXPECT_EQ(ui::top_popup(), d);
  EXPECT_EQ(attr(d, slide_of(d), ui::kAttrMarkerStyle), 3);
  EXPECT_EQ(attr(d, slide_of(d), ui::kAttrTickStyle), 3);
  const int other = CreateProgressDlg(0, "t", "l", 0, 2, nullptr);
  EXPECT_EQ(attr(other, slide_of(other), ui::kAttrMarkerStyle), 2);
  EXPECT_EQ(attr(other, slide_of(other), ui::kAttrTickStyle), 1);
  EXPECT_EQ(ui::top_popup(), d);
  DiscardProgressDlg(d);
  DiscardProgressDlg(other);
  EXPECT_EQ(ui::top_popup(), 0);
}

TEST_F(ProgressTest, PercentIsPinnedAndResetPutsItBack) {
  const int d = CreateProgressDlg(0, "t", "l", 0, 1, nullptr);
  ASSERT_GT(d, 0);
  const struct { int percent, shown; } kCases[] = {{42, 42}, {-5, 0}, {150, 100}, {100, 100}, {0, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(UpdateProgressDlg(d, c.percent, 0), 0);
    EXPECT_EQ(slide_value(d), c.shown) << c.percent;
  }
  EXPECT_EQ(UpdateProgressDlg(d, 77, 0), 0);
  EXPECT_EQ(ResetProgressDlg(d, "next file"), 0);
  EXPECT_EQ(slide_value(d), 0);
  std::string title;
  ASSERT_EQ(ui::get_panel_attr(d, ui::kAttrTitle, &title), 0);
  EXPECT_EQ(title, "next file");
  EXPECT_EQ(ResetProgressDlg(d, nullptr), 0);
  EXPECT_EQ(title, "next file");
  DiscardProgressDlg(d);
  // a discarded dialog answers with the user interface's error
  EXPECT_EQ(UpdateProgressDlg(d, 5, 0), ui::kErrBadPanel);
  EXPECT_EQ(ResetProgressDlg(d, "x"), ui::kErrBadPanel);
}

TEST_F(ProgressTest, CancelIsReportedOncePerUpdate) {
  user_abort = 2;
  const int d = CreateProgressDlg(0, "t", "l", 0, 1, "Cancel");
  ASSERT_GT(d, 0);
  EXPECT_EQ(user_abort.load(), 0);
  const int button = ui::panel_ctrls(d).at(1);
  EXPECT_EQ(UpdateProgressDlg(d, 10, 1), 0);
  ASSERT_GE(ui::operate_commit(d, button), 0);
  ASSERT_GE(ui::operate_commit(d, button), 0);
  EXPECT_EQ(user_abort.load(), 1);
  EXPECT_EQ(UpdateProgressDlg(d, 20, 0), 1);
  EXPECT_EQ(UpdateProgressDlg(d, 30, 0), 0);
  EXPECT_EQ(user_abort.load(), 1);
  // a press that waits in the queue acts only when the update processes events
  ASSERT_EQ(ui::post_event(d, button, ui::kEventCommit, 0, 0), 0);
  EXPECT_EQ(UpdateProgressDlg(d, 40, 0), 0);
  EXPECT_EQ(UpdateProgressDlg(d, 50, 1), 1);
  DiscardProgressDlg(d);
  EXPECT_EQ(user_abort.load(), 1);   // it outlives the dialog
}

TEST_F(ProgressTest, AnEmptyCancelLabelStillAnswersEscape) {
  const int d = CreateProgressDlg(0, "t", "l", 0, 1, "");
  ASSERT_GT(d, 0);
  const int button = ui::panel_ctrls(d).at(1);
  // never on the visible panel
  EXPECT_LT(attr(d, button, ui::kAttrTop) + attr(d, button, ui::kAttrHeight), 0);
  ASSERT_GE(ui::operate_key(d, 0, ui::kKeyEscape), 0);
  EXPECT_EQ(UpdateProgressDlg(d, 1, 0), 1);
  EXPECT_EQ(user_abort.load(), 1);
  DiscardProgressDlg(d);
}

TEST_F(ProgressTest, HandlesOfZeroOrLessDoNothing) {
  for (const int h : {0, -1, -30}) {
    EXPECT_EQ(UpdateProgressDlg(h, 50, 1), 0);
    EXPECT_EQ(ResetProgressDlg(h, "t"), 0);
    DiscardProgressDlg(h);
  }
  // a panel that is no dialog has no record
  const int p = ui::new_panel(0, "plain", 0, 0, 10, 10);
  EXPECT_EQ(UpdateProgressDlg(p, 50, 0), 0);
  EXPECT_EQ(ResetProgressDlg(p, "t"), 0);
}

// A dialog discarded with its parent panel, never through DiscardProgressDlg: its record goes
// too (a leak otherwise), and the handle it had answers as a panel that is gone.
TEST_F(ProgressTest, ADialogGoneWithItsParentLeavesNoRecordBehind) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int parent = ui::new_panel(0, "Main", 0, 0, 400, 600);
    ASSERT_GT(parent, 0);
    const int d = CreateProgressDlg(parent, "Analyzing", "", 0, 1, "Cancel");
    ASSERT_GT(d, 0);
    ASSERT_EQ(ui::discard_panel(parent), 0);
    EXPECT_LT(UpdateProgressDlg(d, 50, 0), 0);
    DiscardProgressDlg(d);  // nothing left to discard
  }
  const int d = CreateProgressDlg(0, "Saving", "", 0, 1, nullptr);
  ASSERT_GT(d, 0);
  DiscardProgressDlg(d);
}

TEST_F(ProgressTest, ADialogThatFailsHalfwayLeavesNothingBehind) {
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    ui::fail_new_ctrl_after(n);
    const int d = CreateProgressDlg(0, "t", "l", 1, 1, "Cancel");
    ui::fail_new_ctrl_after(-1);
    if (d > 0) {
      EXPECT_EQ(n, 2);   // the slide and the button
      DiscardProgressDlg(d);
      break;
    }
    EXPECT_EQ(d, ui::kErrOutOfMemory);
    EXPECT_TRUE(ui::top_level_panels(false).empty());
    EXPECT_EQ(ui::top_popup(), 0);
  }
  EXPECT_EQ(CreateProgressDlg(9999, "t", "l", 0, 1, nullptr), ui::kErrBadPanel);
  EXPECT_EQ(CreateProgressDlg(0, "t", "l", 0, 7, nullptr), ui::kErrBadArgument);
  EXPECT_TRUE(ui::top_level_panels(false).empty());
}

}  // namespace
