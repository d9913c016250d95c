// The print panel: its controls, the note and its copy, the font of the note, the panel
// selection's ticking rules, the focus refill and the menu command.
#include "app/shell/print_panel.h"

#include <string>
#include <vector>

#include "app/measure/main_panel_dispatch.h"
#include "app/params/parameter_tables.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_handles.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/printing.h"
#include "app/shell/startup.h"
#include "platform/ui/print_sink.h"
#include "tests/app/shell/panel_fixture.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using namespace tpxm;

// Each test gets a main window with a graph, two visible panels A and B, and the note panel loaded
// from the panel file. The sink takes the print jobs in place of a printer, and print_attr starts
// from the defaults.
class PrintPanel : public shell_test::PanelTest {
 protected:
  // The checks in here are EXPECT_ because the ASSERT_ macros return from the function, which a
  // constructor does not allow.
  PrintPanel() {
    register_print_panel_callbacks();
    ui::set_print_sink(&sink);
    data_dir = dir.path() + "/";
    pdata_dir = data_dir;
    meas_panel = panel("Main", 100, 100);
    EXPECT_GT(ui::new_ctrl(meas_panel, ui::ControlType::kGraph, "", 10, 10), 0);
    other_a = panel("A", 200, 300);
    other_b = panel("B", 400, 150);
    print_info_panel = ui::load_panel(0, kMeasPanelFile, PR_INFO);
    EXPECT_GT(print_info_panel, 0);
    qd::DefaultPrintAttr(&print_attr);
  }
  // The sink is a member and is destroyed after this body, so it is unhooked while it still
  // exists.
  ~PrintPanel() override { ui::set_print_sink(nullptr); }

  // The panel is displayed at once, because the print selection is built from visible panels.
  int panel(const char* title, int top, int left) {
    const int p = ui::new_panel(0, title, top, left, 300, 400);
    EXPECT_GT(p, 0);
    (void)ui::display_panel(p);
    return p;
  }
  // A failed assertion returns only from this helper and not from the test that called it. The
  // test then goes on with whatever print_panel holds.
  void open() {
    InitPrintCallback(0, 0, nullptr, 0);
    ASSERT_GT(print_panel, 0);
  }
  // Only the stored parameter changes. A print panel that is already open keeps showing its old
  // mode until it is refilled, which the focus test relies on.
  static void set_mode(int mode) {
    parameter_value v{};
    v.i = mode;
    (void)set_parameter(prog_params, PR_PWHAT, v);
  }
  // The start value -1 is neither 0 nor 1, so a failed read cannot pass for an attribute that is
  // off or on.
  static int attr(int panel, int ctrl, int a) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_attr(panel, ctrl, a, &v), 0);
    return v;
  }
  static int val(int panel, int ctrl) {
    int v = -1;
    EXPECT_EQ(ui::get_ctrl_val(panel, ctrl, &v), 0);
    return v;
  }
  // A panel whose attribute cannot be read counts as not shown.
  static bool shown(int panel) {
    int v = 0;
    return ui::get_panel_attr(panel, ui::kAttrVisible, &v) == 0 && v != 0;
  }
  static std::string file_name() { return read_parameter(prog_params, PR_PFNAME).s; }

  ui::PrintSink sink;
  int other_a = 0, other_b = 0;
};

// The selection button appears only in mode 1 and only when there are other panels to choose from.
// The note box is dimmed only in mode 3, where the graph is printed alone.
TEST_F(PrintPanel, OpeningShowsTheStateOfEachMode) {
  struct Case {
    int mode;
    bool others_visible;
    bool select_shown, note_dimmed;
  };
  const Case cases[] = {
      {0, true, false, false}, {1, true, true, false},  {1, false, false, false},
      {2, true, false, false}, {3, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.others_visible ? " with panels" : " alone"));
    for (const int p : {other_a, other_b}) {
      if (c.others_visible) (void)ui::display_panel(p);
      else (void)ui::hide_panel(p);
    }
    // An open print panel is itself a visible panel and can enter the selection list, as entry 3
    // of the ticking test shows. It is hidden first so that the count below covers only A and B.
    if (print_panel > 0) (void)ui::hide_panel(print_panel);
    set_mode(c.mode);
    open();
    EXPECT_TRUE(shown(print_panel));
    EXPECT_EQ(val(print_panel, PRINT_WHAT), c.mode);
    // The main window is visible in every case but is not counted, since it is the base the others
    // go with.
    EXPECT_EQ(n_visible_panels, c.others_visible ? 2 : 0);
    EXPECT_EQ(attr(print_panel, PRINT_SELECT, ui::kAttrVisible), c.select_shown ? 1 : 0);
    EXPECT_EQ(attr(print_panel, PRINT_INFO, ui::kAttrDimmed), c.note_dimmed ? 1 : 0);
  }
}

TEST_F(PrintPanel, PrintToFileBoxFollowsTheStoredFlag) {
  for (const int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    // The to-file flag travels in the spare field of the print attributes. It is put into both the
    // running and the stored record, so the result does not depend on which of them the opening
    // reads.
    print_attr.spare = flag;
    AppAttr.print_attr = print_attr;
    parameter_value n{};
    std::snprintf(n.s, sizeof n.s, "%s", "Shot.PRT");
    (void)set_parameter(prog_params, PR_PFNAME, n);
    open();
    EXPECT_EQ(val(print_panel, PRINT_TO_FILE), flag);
    EXPECT_EQ(read_parameter(prog_params, PR_PF).i, flag);  // printing follows the box
    // The name and the browse button are usable only while the box is ticked.
    EXPECT_EQ(attr(print_panel, PRINT_FILE_NAME, ui::kAttrDimmed), flag == 0 ? 1 : 0);
    EXPECT_EQ(attr(print_panel, PRINT_BROWSE, ui::kAttrDimmed), flag == 0 ? 1 : 0);
    // a bare name is placed in the program's data directory, its case kept
    EXPECT_EQ(file_name(), pdata_dir + "Shot.PRT");
    std::string shown_name;
    ASSERT_EQ(ui::get_ctrl_val(print_panel, PRINT_FILE_NAME, &shown_name), 0);
    EXPECT_EQ(shown_name, file_name());
    (void)ui::hide_panel(print_panel);
  }
}

TEST_F(PrintPanel, FirstOpeningTakesTheStoredAttributes) {
  qd::DefaultPrintAttr(&AppAttr.print_attr);
  // Orientation 1 differs from the default of 2 checked further down, so the value can only have
  // come from the stored record.
  AppAttr.print_attr.orientation = 1;
  AppAttr.spare = {1, 0, 0, 0};
  open();
  EXPECT_EQ(print_area_flag, 1);
  EXPECT_EQ(val(print_panel, PRINT_AREA), 1);
  EXPECT_EQ(val(print_panel, PRINT_ORIENT), 1);
  // a record never filled keeps the defaults
  (void)ui::discard_panel(print_panel);
  // Clearing the handle, the stored record and the printing state together imitates a fresh
  // program start. Orientation 1 from the first half must not survive into the second opening.
  print_panel = 0;
  AppAttr = {};
  printing_reset();
  open();
  EXPECT_EQ(print_attr.orientation, 2);
  EXPECT_EQ(val(print_panel, PRINT_AREA), 0);
}

TEST_F(PrintPanel, ControlsStoreWhatTheyShow) {
  open();
  // operate_value acts as the operator does: it changes the control and runs its callback, so the
  // stored parameter and the dependent controls can be checked straight afterwards.
  ASSERT_EQ(ui::operate_value(print_panel, PRINT_WHAT, 1), 0);
  EXPECT_EQ(read_parameter(prog_params, PR_PWHAT).i, 1);
  EXPECT_EQ(attr(print_panel, PRINT_SELECT, ui::kAttrVisible), 1);
  ASSERT_EQ(ui::operate_value(print_panel, PRINT_WHAT, 3), 0);
  // Mode 3 has no panels to choose and no room for the note, so leaving mode 1 hides the button
  // again.
  EXPECT_EQ(attr(print_panel, PRINT_SELECT, ui::kAttrVisible), 0);
  EXPECT_EQ(attr(print_panel, PRINT_INFO, ui::kAttrDimmed), 1);

  ASSERT_EQ(ui::operate_value(print_panel, PRINT_AREA, 1), 0);
  EXPECT_EQ(print_area_flag, 1);
  EXPECT_EQ(AppAttr.spare[0], 1);  // stored after the print attributes
  ASSERT_EQ(ui::operate_value(print_panel, PRINT_ORIENT, 1), 0);
  EXPECT_EQ(print_attr.orientation, 1);
  EXPECT_EQ(AppAttr.print_attr.orientation, 1);  // kept with the application attributes

  ASSERT_EQ(ui::operate_value(print_panel, PRINT_TO_FILE, 1), 0);
  EXPECT_EQ(print_attr.spare, 1);
  EXPECT_EQ(read_parameter(prog_params, PR_PF).i, 1);
  EXPECT_EQ(attr(print_panel, PRINT_FILE_NAME, ui::kAttrDimmed), 0);
  EXPECT_EQ(attr(print_panel, PRINT_BROWSE, ui::kAttrDimmed), 0);

  // a typed name keeps its case and gets the print extension
  ASSERT_EQ(ui::operate_value(print_panel, PRINT_FILE_NAME, std::string("Report.TXT")), 0);
  // The typed extension is replaced and not added to, and the bare name gets the data directory:
  // Report.TXT becomes Report.prt in data_dir.
  EXPECT_EQ(file_name(), data_dir + "Report.prt");
  std::string shown_name;
  ASSERT_EQ(ui::get_ctrl_val(print_panel, PRINT_FILE_NAME, &shown_name), 0);
  EXPECT_EQ(shown_name, file_name());

  ASSERT_EQ(ui::operate_commit(print_panel, PRINT_CLOSE), 0);
  EXPECT_FALSE(shown(print_panel));
  EXPECT_FALSE(shown(print_info_panel));
}

TEST_F(PrintPanel, BrowseOffersThePrintFileAndStoresTheChoice) {
  open();
  ASSERT_EQ(ui::operate_value(print_panel, PRINT_TO_FILE, 1), 0);
  ASSERT_EQ(ui::operate_value(print_panel, PRINT_FILE_NAME, std::string("job.prt")), 0);
  const std::string before = file_name();
  // cancelled: nothing changes
  ASSERT_EQ(ui::operate_commit(print_panel, PRINT_BROWSE), 0);
  // No answer was queued for the popup, and the responder then cancels it.
  const ui::PopupRequest asked = responder.shown().back();
  EXPECT_EQ(asked.title, "Select Print File Name");
  // The stored full path is split for the dialog: the file name becomes the default choice and its
  // directory the starting place.
  EXPECT_EQ(asked.default_spec, "job.prt");
  EXPECT_EQ(asked.default_dir, data_dir);
  EXPECT_TRUE(asked.restrict_ext);
  EXPECT_TRUE(asked.allow_make_dir);
  EXPECT_EQ(asked.button, ui::kButtonSave);
  EXPECT_EQ(file_name(), before);
  // AfterFileSelect holds the handle of the panel whose next focus must not refill it. It is set
  // even when the dialog was cancelled, because the dialog took the focus either way.
  EXPECT_EQ(AfterFileSelect, print_panel);  // the refill waits for the focus to come back
  // chosen: stored with the print extension
  responder.answer(2, dir.path() + "/chosen.txt");
  ASSERT_EQ(ui::operate_commit(print_panel, PRINT_BROWSE), 0);
  // Only the extension changes here. A chosen path already names its directory, so data_dir is not
  // put in front.
  EXPECT_EQ(file_name(), dir.path() + "/chosen.prt");
}

TEST_F(PrintPanel, PrintButtonPrintsAndTheFocusRefillWaitsForIt) {
  set_mode(2);
  open();
  ASSERT_EQ(ui::operate_commit(print_panel, PRINT_PRINT), 0);
  ASSERT_EQ(sink.jobs().size(), 1u);
  // With mode 2 and no note there is a single panel to print, so the window itself is sent and no
  // snapshot is made.
  EXPECT_EQ(sink.jobs()[0].panels, std::vector<int>{meas_panel});
  EXPECT_EQ(ui::get_active_panel(), print_panel);
  // the focus the print took away comes back without a refill
  set_mode(0);
  // The focus has to leave the print panel and return, or there would be no focus event on it.
  ASSERT_EQ(ui::operate_focus(meas_panel), 0);
  ASSERT_EQ(ui::operate_focus(print_panel), 0);
  // The stored mode is already 0 but the box still shows 2, which proves that the refill was
  // skipped.
  EXPECT_EQ(val(print_panel, PRINT_WHAT), 2);
  // The skip is used up by one focus, so the next one refills normally.
  EXPECT_EQ(AfterFileSelect, 0);
  // the next focus refills
  ASSERT_EQ(ui::operate_focus(meas_panel), 0);
  ASSERT_EQ(ui::operate_focus(print_panel), 0);
  EXPECT_EQ(val(print_panel, PRINT_WHAT), 0);
}

// The note is shown in one of two ways, never both: as its own panel when the window is the base,
// or as a copied control on the base panel when that panel takes copies.
TEST_F(PrintPanel, NoteFollowsModeAndSelection) {
  // adjust_panel is one of the panels that take a copy of the note; other_b is not
  adjust_panel = other_a;
  struct Case {
    const char* name;
    int mode;
    int info;
    int base;                    // print_sel_panel: 0 the window, 1 other_a, 2 other_b
    bool note_shown, copy_shown;
  };
  // With mode 1 and the note ticked, base 0 shows the note panel, base 2 shows nothing because B
  // takes no copy, and base 1 shows the copy on A. Mode 3 hides the note even when it is ticked.
  const Case cases[] = {
      {"off", 0, 0, 0, false, false},
      {"all_panels", 0, 1, 0, true, false},
      {"window", 2, 1, 0, true, false},
      {"graph_only", 3, 1, 0, false, false},
      {"selected_window", 1, 1, 0, true, false},
      {"selected_no_copy", 1, 1, 2, false, false},
      {"selected_copy", 1, 1, 1, false, true},
      {"off_again", 1, 0, 1, false, false},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_mode(c.mode);
    // The refresh comes before the selection is set by hand, since it may fill in a selection of
    // its own and would overwrite the base of the case.
    refresh_print_selection();
    sel_pnl_list.clear();
    print_sel_panel = c.base == 0 ? meas_panel : c.base == 1 ? other_a : other_b;
    print_info = c.info;
    update_print_note();
    EXPECT_EQ(shown(print_info_panel), c.note_shown);
    // The copy control stays on its panel after it was hidden, so a handle above 0 does not prove
    // that it can be seen. The attribute has to be read too, as in the case off_again.
    const bool copy_visible = pinfo_copy_panel > 0 &&
                              attr(pinfo_copy_panel, pinfo_copy_ctrl, ui::kAttrVisible) == 1;
    EXPECT_EQ(copy_visible, c.copy_shown);
    if (c.copy_shown) {
      EXPECT_EQ(pinfo_copy_panel, other_a);
    }
  }
  // the copy stays on its panel until the panel closes
  ASSERT_GT(pinfo_copy_ctrl, 0);
  EXPECT_TRUE(ui::ctrl_exists(other_a, pinfo_copy_ctrl));
  // print_cleanup is told of a closing panel. It has to drop the handle of the copy, which would
  // otherwise name a control on a panel that is gone.
  print_cleanup(other_a);
  EXPECT_EQ(pinfo_copy_panel, 0);
}

TEST_F(PrintPanel, NoteCloseButtonUnticksTheNote) {
  set_mode(0);
  open();
  ASSERT_EQ(ui::operate_value(print_panel, PRINT_INFO, 1), 0);
  EXPECT_EQ(print_info, 1);
  EXPECT_TRUE(shown(print_info_panel));
  // Closing the note from its own panel must also update the print panel. Both the print_info flag
  // and the box are cleared, so that the two cannot disagree.
  ASSERT_EQ(ui::operate_close(print_info_panel), 0);
  EXPECT_EQ(print_info, 0);
  EXPECT_EQ(val(print_panel, PRINT_INFO), 0);
  EXPECT_FALSE(shown(print_info_panel));
}

TEST_F(PrintPanel, DoubleClickOnTheNoteSetsItsFont) {
  (void)ui::reset_text_box(print_info_panel, PR_INFO_TEXT, "Sample 7");
  ui::FontChoice f;
  f.typeface = "serif";
  f.bold = f.italic = f.underline = true;
  f.justify = ui::kJustifyCenter;
  f.color = 0x123456;
  f.point_size = 72;  // beyond the popup's sizes
  responder.answer_font(f);
  ASSERT_EQ(ui::operate_click(print_info_panel, PR_INFO_TEXT, ui::kEventLeftDoubleClick), 0);
  // back() on an empty list is undefined, so the test stops here when no popup came up.
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().kind, ui::PopupKind::kFont);
  EXPECT_EQ(responder.shown().back().title, "Select Font Attributes");
  // The popup previews the font on the note's own text.
  EXPECT_EQ(responder.shown().back().text, "Sample 7");
  std::string face;
  ASSERT_EQ(ui::get_ctrl_attr(print_info_panel, PR_INFO_TEXT, ui::kAttrTextFont, &face), 0);
  EXPECT_EQ(face, "serif");
  // Each pair is an attribute and its expected value. The point size asked for was 72 and the text
  // gets 48, the upper limit.
  const std::pair<int, int> want[] = {
      {ui::kAttrTextBold, 1},          {ui::kAttrTextItalic, 1},
      {ui::kAttrTextUnderline, 1},     {ui::kAttrTextJustify, ui::kJustifyCenter},
      {ui::kAttrTextColor, 0x123456},  {ui::kAttrTextPointSize, 48},
  };
  for (const auto& [a, v] : want) EXPECT_EQ(attr(print_info_panel, PR_INFO_TEXT, a), v) << a;
  // a cancelled popup leaves the text as it is
  ASSERT_EQ(ui::operate_click(print_info_panel, PR_INFO_TEXT, ui::kEventLeftDoubleClick), 0);
  EXPECT_EQ(attr(print_info_panel, PR_INFO_TEXT, ui::kAttrTextPointSize), 48);
}

// The operator's steps in the panel selection; entries: 0 the window, 1 A, 2 B, 3 the print
// panel.
struct Step {
  // kTick presses an entry whether or not it is ticked, so it can also untick. kClear and kAll
  // ignore the entry number.
  enum Kind { kTick, kClear, kAll } kind;
  int entry = 0;
};

// While the window is ticked, the other entries join or leave its group. Without the window only
// one panel can be ticked, so ticking another moves the choice. Unticking the window keeps just
// the first of the others.
TEST_F(PrintPanel, SelectionFollowsTheTickingRules) {
  struct Case {
    const char* name;
    int start;                        // -1 the default (all with the window), else that entry alone
    std::vector<Step> steps;
    int want_base;                    // entry of print_sel_panel, -1 none
    std::vector<int> want_with;       // entries of sel_pnl_list
  };
  // In clear_then_one the list is emptied, ticking 2 selects B alone, and ticking 1 moves the
  // choice to A, so the base is 1 and nothing goes with it. In window_ticked_opens_group A was
  // alone; ticking the window makes the window the base and keeps A as its companion.
  const Case cases[] = {
      {"unchanged_default", -1, {}, 0, {1, 2, 3}},
      {"group_drops_one", -1, {{Step::kTick, 2}}, 0, {1, 3}},
      {"window_unticked_keeps_first_other", -1, {{Step::kTick, 0}}, 1, {}},
      {"single_moves", 1, {{Step::kTick, 2}}, 2, {}},
      {"window_ticked_opens_group", 1, {{Step::kTick, 0}}, 0, {1}},
      {"group_then_more", 1, {{Step::kTick, 0}, {Step::kTick, 2}}, 0, {1, 2}},
      {"clear_then_one", -1, {{Step::kClear}, {Step::kTick, 2}, {Step::kTick, 1}}, 1, {}},
      {"clear_leaves_none", -1, {{Step::kClear}}, -1, {}},
      {"all", 2, {{Step::kAll}}, 0, {1, 2, 3}},
      {"single_unticked", 2, {{Step::kTick, 2}}, -1, {}},
  };
  set_mode(1);
  open();
  // This turns the entry numbers of the cases into panel handles. It has to follow open(), because
  // print_panel has no handle before that.
  const int entry_panel[] = {meas_panel, other_a, other_b, print_panel};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sel_pnl_list.clear();
    // The previous case leaves its selection behind. The base and the list are both emptied so
    // that the refresh starts from no selection.
    print_sel_panel = 0;
    refresh_print_selection();   // the default: every visible panel with the window
    if (c.start >= 0) {
      sel_pnl_list.clear();
      print_sel_panel = entry_panel[c.start];
    }
    for (const Step& s : c.steps) {
      // The steps are queued before the button is pressed, because they have to run while the
      // popup is up. The lambda copies the step, as it runs after this loop has ended.
      responder.act([s] {
        const int popup = ui::top_popup();
        switch (s.kind) {
          case Step::kTick: EXPECT_EQ(ui::operate_check(popup, PRSEL_LIST, s.entry), 0); break;
          case Step::kClear: EXPECT_EQ(ui::operate_commit(popup, PRSEL_CLEAR), 0); break;
          case Step::kAll: EXPECT_EQ(ui::operate_commit(popup, PRSEL_ALL), 0); break;
        }
      });
    }
    // Done goes last in the queue; it closes the popup and lets the press below return.
    responder.act([] { EXPECT_EQ(ui::operate_commit(ui::top_popup(), PRSEL_DONE), 0); });
    ASSERT_EQ(ui::operate_commit(print_panel, PRINT_SELECT), 0);
    EXPECT_EQ(ui::top_popup(), 0);
    EXPECT_EQ(print_sel_panel, c.want_base < 0 ? 0 : entry_panel[c.want_base]);
    std::vector<int> with;
    for (const auto& item : sel_pnl_list) with.push_back(item.panel);
    std::vector<int> want;
    for (const int e : c.want_with) want.push_back(entry_panel[e]);
    // The vectors are compared in order, so the companions must also keep the order of the list.
    EXPECT_EQ(with, want);
  }
  // nothing selected: the print stops with the warning
  ASSERT_EQ(print_sel_panel, 0);
  ASSERT_EQ(ui::operate_commit(print_panel, PRINT_PRINT), 0);
  EXPECT_EQ(responder.shown().back().text, "No panels selected");
  EXPECT_TRUE(sink.jobs().empty());
}

TEST_F(PrintPanel, SelectionWithoutAnOperatorChangesNothing) {
  set_mode(1);
  open();
  sel_pnl_list.clear();
  print_sel_panel = other_b;
  std::vector<int> checks;
  // No step is queued, so the popup goes away without Done and the earlier selection must remain.
  ASSERT_EQ(ui::operate_commit(print_panel, PRINT_SELECT), 0);
  EXPECT_EQ(print_sel_panel, other_b);
  EXPECT_TRUE(sel_pnl_list.empty());
  EXPECT_EQ(ui::top_popup(), 0);
  // the list showed B's entry ticked alone
  ASSERT_GT(print_sel_popup, 0);
  int items = 0;
  ASSERT_EQ(ui::get_num_list_items(print_sel_popup, PRSEL_LIST, &items), 0);
  // The print panel is missing here because the list was built while it was still hidden. The
  // ticking test refreshes with it open and therefore has it as a fourth entry.
  EXPECT_EQ(items, 3);  // the window, A and B
  for (int i = 0; i < items; ++i) {
    bool on = false;
    ASSERT_EQ(ui::is_list_item_checked(print_sel_popup, PRSEL_LIST, i, &on), 0);
    if (on) checks.push_back(i);
  }
  EXPECT_EQ(checks, std::vector<int>{2});
}

TEST_F(PrintPanel, PanelsBeyondTheListAreReported) {
  for (int i = 0; i < 10; ++i) (void)panel("extra", 20 + i, 20 + i);
  set_mode(1);
  open();
  // A, B and ten more: twelve, two left out
  EXPECT_EQ(attr(print_panel, PRINT_LEFT_OUT, ui::kAttrVisible), 1);
  std::string text;
  ASSERT_EQ(ui::get_ctrl_val(print_panel, PRINT_LEFT_OUT, &text), 0);
  EXPECT_EQ(text, "2 more visible panels not listed");
  // Done is queued only to let the popup close; the list and the text are read from it afterwards.
  responder.act([] { (void)ui::operate_commit(ui::top_popup(), PRSEL_DONE); });
  ASSERT_EQ(ui::operate_commit(print_panel, PRINT_SELECT), 0);
  int items = 0;
  ASSERT_EQ(ui::get_num_list_items(print_sel_popup, PRSEL_LIST, &items), 0);
  // The window has an entry of its own on top of the limit: 1 plus 10, while the two panels over
  // the limit get only the text.
  EXPECT_EQ(items, 1 + kMaxPrintPanels);
  ASSERT_EQ(ui::get_ctrl_val(print_sel_popup, PRSEL_LEFT_OUT, &text), 0);
  EXPECT_EQ(text, "2 more visible panels not listed");
}

TEST_F(PrintPanel, SnapshotPictureLeavesTheMenuBarAbove) {
  const int bar = ui::new_menu_bar(other_a);
  ASSERT_GT(bar, 0);
  struct Case {
    int panel_index;  // 0 without a menu bar, 1 with one
    int area_flag;
    int want_top;
  };
  // Only a panel with a menu bar and an area flag of 1 moves the picture. The negative top pushes
  // the bar out above the snapshot's upper edge.
  const Case cases[] = {{0, 1, 0}, {1, 0, 0}, {1, 1, -ui::kMenuBarHeight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.panel_index) + " area " + std::to_string(c.area_flag));
    print_area_flag = c.area_flag;
    qd::visible_panel_item snap;
    // The snapshot panel and its bitmap belong to the caller once this succeeds, so each case
    // discards both.
    ASSERT_EQ(make_snapshot_panel(c.panel_index == 0 ? other_b : other_a, &snap, 1), 0);
    EXPECT_EQ(attr(snap.panel, snap.picture_ctrl, ui::kAttrTop), c.want_top);
    EXPECT_EQ(attr(snap.panel, snap.picture_ctrl, ui::kAttrLeft), 0);
    (void)ui::discard_panel(snap.panel);
    (void)ui::discard_bitmap(snap.bitmap);
  }
}

TEST_F(PrintPanel, MenuCommandOpensThePanelAndALoadFailureReports) {
  // The menu item reaches the print panel through the callbacks registered here, so this comes
  // before the menu bar is loaded and operated.
  register_main_panel_callbacks();
  const int bar = ui::load_menu_bar(meas_panel, kMeasPanelFile, MEASBAR);
  ASSERT_GT(bar, 0);
  ASSERT_EQ(ui::operate_menu(bar, MEASBAR_FILE_PRINT), 0);
  ASSERT_GT(print_panel, 0);
  EXPECT_TRUE(shown(print_panel));
  // a panel file without the panel: reported, nothing opened
  (void)ui::discard_panel(print_panel);
  // Discarding a panel does not clear the program's handle to it. It is zeroed by hand so that the
  // next opening has to load the panel again.
  print_panel = 0;
  // The panel directory now points at the test's own directory, which makes the load fail.
  ui::set_panel_dir(dir.path());
  InitPrintCallback(0, 0, nullptr, 0);
  EXPECT_EQ(print_panel, 0);
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_NE(responder.shown().back().text.find("Cannot load panel PRINT"), std::string::npos)
      << responder.shown().back().text;
}

}  // namespace
