// Pop-up menus: a menu of a bar offered through the responder, the item chosen returned.
#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::g_rec;
using ui_test::UiTest;

TEST_F(UiTest, APopupMenuReturnsTheItemTheOperatorChose) {
  const int p = load_every();
  const int bar = get_panel_menu_bar(p);
  ASSERT_GT(bar, 0);
  ASSERT_EQ(set_menu_bar_attr(bar, EVMENU_FILE_EXIT, kMenuDimmed, 1), 0);
  const struct {
    const char* name;
    bool answered;
    int answer;
    int want;
  } kCases[] = {
      {"an_item", true, EVMENU_FILE_OPEN, EVMENU_FILE_OPEN},
      {"an_item_of_a_submenu", true, EVMENU_FILE_RECENT_FIRST, EVMENU_FILE_RECENT_FIRST},
      {"none_chosen", true, 0, 0},
      {"no_answer", false, 0, 0},
      {"a_dimmed_item", true, EVMENU_FILE_EXIT, 0},
      {"the_item_that_opens_a_submenu", true, EVMENU_FILE_RECENT, 0},
      {"an_item_of_another_menu", true, EVMENU_VIEW_GRID, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.answered) responder.answer(c.answer);
    g_rec.menu_calls.clear();
    EXPECT_EQ(run_popup_menu(bar, EVMENU_FILE, p, 40, 70), c.want);
    EXPECT_TRUE(g_rec.menu_calls.empty());   // the caller acts on the item, no callback runs
  }
  // What the responder was shown: the menu's items in order, the submenu's after its opener.
  const PopupRequest& r = responder.shown().back();
  EXPECT_EQ(r.kind, PopupKind::kMenu);
  EXPECT_EQ(r.menu, EVMENU_FILE);
  EXPECT_EQ(r.panel, p);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.left, 70);
  std::vector<int> ids;
  for (const MenuEntry& e : r.entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<int>{EVMENU_FILE_OPEN, EVMENU_FILE_RECENT, EVMENU_FILE_RECENT_FIRST, EVMENU_FILE_EXIT}));
  EXPECT_EQ(r.entries[1].submenu, EVMENU_FILE_RECENT_SUBMENU);
  EXPECT_EQ(r.entries[2].parent, EVMENU_FILE_RECENT_SUBMENU);
  EXPECT_TRUE(r.entries[3].dimmed);
  // A submenu runs as a menu of its own; behind a dimmed opener its items cannot be chosen.
  responder.answer(EVMENU_FILE_RECENT_FIRST);
  EXPECT_EQ(run_popup_menu(bar, EVMENU_FILE_RECENT_SUBMENU, p, 0, 0), EVMENU_FILE_RECENT_FIRST);
  ASSERT_EQ(set_menu_bar_attr(bar, EVMENU_FILE_RECENT, kMenuDimmed, 1), 0);
  responder.answer(EVMENU_FILE_RECENT_FIRST);
  EXPECT_EQ(run_popup_menu(bar, EVMENU_FILE, p, 0, 0), 0);
  EXPECT_EQ(run_popup_menu(bar + 5, EVMENU_FILE, p, 0, 0), kErrBadMenuBar);
  EXPECT_EQ(run_popup_menu(bar, EVMENU_FILE_OPEN, p, 0, 0), kErrBadMenuItem);
  EXPECT_EQ(run_popup_menu(bar, EVMENU_FILE, p + 50, 0, 0), kErrBadPanel);
}

}  // namespace
