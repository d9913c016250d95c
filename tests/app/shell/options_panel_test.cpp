// The column separator from the separator options, and the main panel's parameter groups
// shown and hidden by module kind.
#include "app/shell/options_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/main_window_calls.h"
#include "app/shell/startup.h"
#include "tests/app/shell/panel_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;

TEST(AsciiSeparator, FromKindCountAndText) {
  struct Case {
    const char* name;
    uint16_t kind, count;
    const char* text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"one blank", 0, 1, "x", " "},
      {"three tabs", 1, 3, "x", "\t\t\t"},
      {"ten blanks", 0, 10, "x", std::string(10, ' ')},
      {"custom text", 2, 4, ";|", ";|"},
      {"custom text emptied", 2, 1, "", ""},
      {"unknown kind", 3, 2, ";", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tpxm::AppAttr.ascii_sep_kind = c.kind;
    tpxm::AppAttr.ascii_sep_count = c.count;
    std::memset(tpxm::AppAttr.ascii_sep_text, 0, sizeof tpxm::AppAttr.ascii_sep_text);
    std::strncpy(tpxm::AppAttr.ascii_sep_text, c.text, 10);
    tpxm::ascii_separator = "old";
    tpxm::build_ascii_separator();
    EXPECT_EQ(tpxm::ascii_separator, c.want);
  }
  // A text that fills the field without its terminator stops at ten characters.
  tpxm::AppAttr.ascii_sep_kind = 2;
  std::memcpy(tpxm::AppAttr.ascii_sep_text, "ABCDEFGHIJK", 11);
  tpxm::build_ascii_separator();
  EXPECT_EQ(tpxm::ascii_separator, "ABCDEFGHIJ");
}

class MainPanelGroupTest : public shell_test::PanelTest {
 protected:
  MainPanelGroupTest() {
    tpxm::register_program_callbacks();
    tpxm::meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    EXPECT_GT(tpxm::meas_panel, 0);
  }
  ~MainPanelGroupTest() override { tpxm::evt_module = tpxm::tpx_x30 = 0; }
  bool visible(int ctrl) const {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(tpxm::meas_panel, ctrl, ui::kAttrVisible, &v), 0);
    return v != 0;
  }
};

TEST_F(MainPanelGroupTest, EachGroupHidesItsSelectorVariantAndValue) {
  struct Case {
    const char* name;
    int16_t evt, x30;
    int group;
    std::vector<int> hidden;
  };
  const std::vector<Case> cases = {
      {"TAC", 0, 0, 1, {MAIN_TAC_SEL, MAIN_TAC_VAL}},
      {"CFD of the others", 0, 0, 2, {MAIN_CFD_SEL, MAIN_CFD_VAL}},
      {"CFD of EVT modules", 136, 0, 2, {MAIN_CFD_EVT_SEL, MAIN_CFD_VAL}},
      {"CFD of x30 modules", 0, 1, 2, {MAIN_CFD_X30_SEL, MAIN_CFD_VAL}},
      {"SYNC of the others", 0, 0, 4, {MAIN_SYNC_SEL, MAIN_SYNC_VAL}},
      {"SYNC of EVT modules", 136, 0, 4, {MAIN_SYNC_X30_SEL, MAIN_SYNC_VAL}},
      {"SYNC of x30 modules", 0, 1, 4, {MAIN_SYNC_X30_SEL, MAIN_SYNC_VAL}},
      {"no such group", 0, 0, 3, {}},
  };
  const std::vector<int> all = {MAIN_TAC_SEL,     MAIN_TAC_VAL,  MAIN_CFD_EVT_SEL,
                                MAIN_CFD_X30_SEL, MAIN_CFD_SEL,  MAIN_CFD_VAL,
                                MAIN_SYNC_X30_SEL, MAIN_SYNC_SEL, MAIN_SYNC_VAL};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int ctrl : all) ASSERT_EQ(ui::set_ctrl_attr(tpxm::meas_panel, ctrl, ui::kAttrVisible, 1), 0);
    tpxm::evt_module = c.evt;
    tpxm::tpx_x30 = c.x30;
    tpxm::show_main_panel_group(0, c.group);
    for (const int ctrl : all) {
      const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), ctrl) != c.hidden.end();
      EXPECT_EQ(visible(ctrl), !hidden) << ctrl;
    }
    tpxm::show_main_panel_group(1, c.group);
    for (const int ctrl : all) EXPECT_TRUE(visible(ctrl)) << ctrl;
  }
}

}  // namespace
