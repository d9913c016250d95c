// Popups and dialogs answered by script, progress dialogs and modal panels.
#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

// The responder hands out its answers first in, first out, so the answers below must stand in the
// same order as the popups that use them. A message popup takes none; if it did, every later popup
// would get the wrong answer.
TEST_F(UiTest, PopupsTakeTheScriptedAnswersInOrder) {
  responder.answer(1);                       // confirm: yes
  responder.answer(0);                       // confirm: no
  responder.answer(2);                       // generic: second button
  responder.answer(1, "run_07");             // prompt
  responder.answer(2, "/data/new.wfx");      // file: a new file
  responder.answer(1, "/data");              // directory
  EXPECT_EQ(message_popup("Info", "Done"), 0);   // a message takes no answer
  EXPECT_EQ(confirm_popup("Warning", "Exit?"), 1);
  EXPECT_EQ(confirm_popup("Warning", "Exit?"), 0);
  // The last argument names the button that Escape stands for, and the empty third label means
  // that there is no third button. The result is the number of the button, counted from 1.
  EXPECT_EQ(generic_message_popup("DDE_Warning", "Can't start", "Locate exe file", "Cancel", "", 2, 2, 2), 2);
  std::string reply = "run";
  EXPECT_EQ(prompt_popup("Name", "Name of the run", &reply, 10), 1);
  EXPECT_EQ(reply, "run_07");
  PopupRequest file;
  file.default_dir = "/data";
  file.default_spec = "*.wfx";
  file.title = "Save";
  file.button = kButtonSave;
  std::string path;
  // A file popup tells three outcomes apart: 0 for cancelled, 1 for an existing file and 2 for a
  // new one.
  EXPECT_EQ(file_select_popup(file, &path), 2);
  EXPECT_EQ(path, "/data/new.wfx");
  EXPECT_EQ(dir_select_popup("/", "Select Data Files Directory", true, true, &path), 1);
  EXPECT_EQ(path, "/data");
  EXPECT_EQ(responder.pending_answers(), 0u);
  // What was shown is on record, with the caller's texts and buttons.
  const auto& shown = responder.shown();
  // Seven popups for six answers, since the message is recorded as well although it needs no
  // answer. The count is asserted first because the checks below index into the list.
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0].kind, PopupKind::kMessage);
  EXPECT_EQ(shown[0].text, "Done");
  // The empty third label is dropped from the record and not kept as an empty button.
  EXPECT_EQ(shown[3].buttons, (std::vector<std::string>{"Locate exe file", "Cancel"}));
  EXPECT_EQ(shown[3].escape_button, 2);
  EXPECT_EQ(shown[4].default_text, "run");
  EXPECT_EQ(shown[5].kind, PopupKind::kFileSelect);
  EXPECT_EQ(shown[5].button, kButtonSave);
  EXPECT_EQ(shown[6].title, "Select Data Files Directory");
  EXPECT_TRUE(shown[6].allow_make_dir);
}

// With no answer queued, each popup behaves as if the operator had cancelled: confirm gives 0, a
// generic message gives its escape button, and the prompt and file popups give 0 and leave the
// caller's strings alone.
TEST_F(UiTest, UnansweredPopupsTakeTheirCancelChoice) {
  std::string reply = "keep", path = "keep";
  PopupRequest file;
  EXPECT_EQ(confirm_popup("", "Recalculate Decay traces?"), 0);
  EXPECT_EQ(generic_message_popup("", "Abort?", "Yes", "No", "", 2, 2, 2), 2);
  // An escape button of 0 means that there is none, so the first button is the fallback.
  EXPECT_EQ(generic_message_popup("", "Go?", "Yes", "", "", 1, 1, 0), 1);
  EXPECT_EQ(prompt_popup("", "Name", &reply, 0), 0);
  EXPECT_EQ(file_select_popup(file, &path), 0);
  EXPECT_EQ(dir_select_popup("/", "", true, false, &path), 0);
  EXPECT_EQ(reply, "keep");
  EXPECT_EQ(path, "keep");
  // So does the headless default without any responder.
  set_responder(nullptr);
  EXPECT_EQ(confirm_popup("", "x"), 0);
  // The escape button is 3 here while the arguments before it are 1, which shows that the headless
  // result follows the escape button.
  EXPECT_EQ(generic_message_popup("", "x", "A", "B", "C", 1, 1, 3), 3);
}

TEST_F(UiTest, SeveralFilesAreChosenInOnePopup) {
  // The responder's text holds one path per line. Empty lines are dropped, and spaces inside a
  // path are kept. If no path is left, the popup counts as cancelled even though the answer was 1.
  const struct {
    const char* name;
    int answer;
    std::string text;
    int want;
    std::vector<std::string> paths;
  } kCases[] = {
      {"two_files", 1, "/d/a.wfx\n/d/b c.wfx", 1, {"/d/a.wfx", "/d/b c.wfx"}},
      {"empty_lines_skipped", 1, "\n/d/a.wfx\n\n", 1, {"/d/a.wfx"}},
      {"nothing_chosen", 1, "", 0, {"keep"}},
      {"cancelled", 0, "/d/a.wfx", 0, {"keep"}},
      {"error_passed_on", -3, "/d/a.wfx", -3, {"keep"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    responder.answer(c.answer, c.text);
    PopupRequest r;
    r.title = "Select Data File Names";
    r.default_spec = "*.wfx";
    // Filled beforehand to show that the list is replaced on success, not appended to, and left
    // untouched on a cancel or an error.
    std::vector<std::string> paths{"keep"};
    EXPECT_EQ(multi_file_select_popup(r, &paths), c.want);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(responder.shown().back().kind, PopupKind::kFileSelect);
    EXPECT_TRUE(responder.shown().back().multiple);
  }
  EXPECT_EQ(multi_file_select_popup({}, nullptr), kErrBadArgument);
}

TEST_F(UiTest, PopupAnswersOutsideTheirRange) {
  // A result that the popup cannot have is mapped to its cancel choice. Button 5 of two becomes
  // the escape button 2, button 0 with no escape button becomes 1, and the unknown file result 7
  // becomes 0. Negative codes are errors and pass through unchanged. The prompt's reply is cut to
  // 4 characters, so "0123456789" gives "0123".
  const struct {
    const char* name;
    int answer;
    std::string text;
    std::function<int(std::string*)> ask;
    int want;
    std::string want_text;
  } kCases[] = {
      {"generic_no_such_button", 5, "", [](std::string*) { return generic_message_popup("", "", "A", "B", "", 1, 1, 2); }, 2, "x"},
      {"generic_zero_without_escape", 0, "", [](std::string*) { return generic_message_popup("", "", "A", "B", "", 1, 1, 0); }, 1, "x"},
      {"prompt_cut_to_length", 1, "0123456789", [](std::string* s) { return prompt_popup("", "", s, 4); }, 1, "0123"},
      {"file_error_passed_on", -3, "/x", [](std::string* s) { return file_select_popup({}, s); }, -3, "x"},
      {"file_unknown_result", 7, "/x", [](std::string* s) { return file_select_popup({}, s); }, 0, "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    responder.answer(c.answer, c.text);
    std::string out = "x";
    EXPECT_EQ(c.ask(&out), c.want);
    EXPECT_EQ(out, c.want_text);
  }
  // A missing output is reported as an error and not as a cancel, so the caller can tell the two
  // apart.
  EXPECT_EQ(prompt_popup("", "", nullptr, 0), kErrBadArgument);
  EXPECT_EQ(file_select_popup({}, nullptr), kErrBadArgument);
}

TEST_F(UiTest, ProgressDialogsReportTheOperatorsCancel) {
  // The scripted operator cancels once the progress reaches 60: an update to 59 still returns 0,
  // and one to 60 returns 1. The 150 shows that a percent above 100 is not an error and that the
  // cancel still holds.
  responder.cancel_progress_at(60);
  const int d = create_progress_dialog("Programming", "Writing", true, "Abort");
  ASSERT_GT(d, 0);
  // The dialog takes its place among the popups, so it is the top one until it is discarded.
  EXPECT_EQ(top_popup(), d);
  const struct {
    int percent;
    int want;
  } kSteps[] = {{0, 0}, {30, 0}, {59, 0}, {60, 1}, {150, 1}};
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.percent);
    EXPECT_EQ(update_progress_dialog(d, s.percent, true), s.want);
  }
  EXPECT_EQ(discard_progress_dialog(d), 0);
  EXPECT_EQ(top_popup(), 0);
  EXPECT_EQ(update_progress_dialog(d, 10, false), kErrBadPanel);
  EXPECT_EQ(discard_progress_dialog(d), kErrBadPanel);
  const int plain = new_panel(0, "P", 0, 0, 10, 10);
  // An ordinary panel is refused although its handle is valid, and it must survive the attempt;
  // the last check of the test confirms that it did.
  EXPECT_EQ(discard_progress_dialog(plain), kErrBadPanel);
  // The operator's cancel button counts from the next update on, and stays.
  responder.cancel_progress_at(-1);
  const int e = create_progress_dialog("Export", "Writing", true, "Cancel");
  EXPECT_EQ(update_progress_dialog(e, 10, false), 0);
  const std::vector<int> ctrls = panel_ctrls(e);
  // The checks below rely on the order of the controls: the one at index 1 holds the percent and
  // the one at index 2 is the cancel button.
  ASSERT_EQ(ctrls.size(), 3u);
  ASSERT_EQ(operate_commit(e, ctrls[2]), 0);
  EXPECT_EQ(update_progress_dialog(e, 20, false), 1);
  EXPECT_EQ(update_progress_dialog(e, 30, false), 1);
  int shown = 0;
  EXPECT_EQ(get_ctrl_val(e, ctrls[1], &shown), 0);
  // The display keeps following the updates after a cancel. It is up to the caller to stop the
  // work and discard the dialog.
  EXPECT_EQ(shown, 30);
  EXPECT_TRUE(panel_exists(plain));
}

// A warning popup that waits for Continue or Cancel, as a program's modal loop does.
int ask_warning(int parent, int* show_again) {
  // A failed load returns its negative code at once, as there is no popup to take down yet.
  const int w = load_panel(parent, "every_control.uir", WARN);
  if (w < 0) return w;
  (void)install_popup(w);
  int result = 0;
  while (true) {
    int panel = 0, ctrl = 0;
    // Blocks until a commit arrives. A commit of any other control matches neither button, and the
    // loop goes back to waiting.
    const int rc = get_user_event(true, &panel, &ctrl);
    // Leaves the loop instead of returning, so that the clean-up below runs on an error too. There
    // the tick box is read first, while the panel still exists; then the popup is removed, and
    // then its panel is discarded.
    if (rc < 0) { result = rc; break; }
    if (ctrl == WARN_CONTINUE) { result = 1; break; }
    if (ctrl == WARN_CANCEL) { result = 0; break; }
  }
  (void)get_ctrl_val(w, WARN_SHOW_AGAIN, show_again);
  (void)remove_popup(w);
  (void)discard_panel(w);
  return result;
}

TEST_F(UiTest, ModalPanelsWaitForTheScriptedOperator) {
  const int p = load_every();
  const struct {
    const char* name;
    bool untick;
    int button;
    int want, want_show;
  } kCases[] = {
      {"continue", false, WARN_CONTINUE, 1, 1},
      {"cancel", false, WARN_CANCEL, 0, 1},
      {"untick_then_continue", true, WARN_CONTINUE, 1, 0},
  };
  // Queued steps run one by one while ask_warning waits. The untick therefore has to be queued
  // before the button, because the button ends the wait.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.untick)
      responder.act([] { EXPECT_EQ(operate_click(top_popup(), WARN_SHOW_AGAIN, kEventLeftClick), 0); });
    // The popup's handle exists only inside ask_warning, so the step finds it through top_popup
    // when it runs. Capturing c by reference works because the step is used up within this turn of
    // the loop.
    responder.act([&c, p] {
      // The panel behind the popup cannot be reached meanwhile.
      EXPECT_EQ(operate_commit(p, EVERY_CLOSE), kErrNotOperable);
      EXPECT_EQ(operate_menu(get_panel_menu_bar(p), EVMENU_FILE_EXIT), kErrNotOperable);
      EXPECT_EQ(operate_commit(top_popup(), c.button), 0);
    });
    // Starts at -1, so both 0 and 1 must have been read from the tick box.
    int show = -1;
    EXPECT_EQ(ask_warning(p, &show), c.want);
    EXPECT_EQ(show, c.want_show);
    EXPECT_EQ(top_popup(), 0);
  }
  // Without an operator, and with no timer that could act, the wait ends with an error.
  ASSERT_EQ(set_ctrl_attr(p, EVERY_TICK, kAttrEnabled, 0), 0);
  int show = -1;
  // The negative code from get_user_event comes out through ask_warning, which has still removed
  // its popup by then.
  EXPECT_EQ(ask_warning(p, &show), kErrNoInput);
  // After the popup the main panel is reachable again.
  EXPECT_EQ(operate_commit(p, EVERY_CLOSE), 0);
}

TEST_F(UiTest, GetUserEventWithoutWaiting) {
  const int w = load_panel(0, "every_control.uir", WARN);
  int panel = 0, ctrl = 0;
  // A panel that is merely loaded is no popup, even though its handle is valid.
  EXPECT_EQ(remove_popup(w), kErrNotPopup);
  ASSERT_EQ(install_popup(w), 0);
  // Without waiting, an empty queue gives 0 at once, and this is not an error.
  EXPECT_EQ(get_user_event(false, &panel, &ctrl), 0);
  EXPECT_EQ(peek_user_event(&panel, &ctrl), 0);
  ASSERT_EQ(operate_commit(w, WARN_CANCEL), 0);
  // A look at the queue leaves the commit in it.
  EXPECT_EQ(peek_user_event(&panel, &ctrl), 1);
  EXPECT_EQ(panel, w);
  EXPECT_EQ(ctrl, WARN_CANCEL);
  // Cleared so that the values checked next must come from get_user_event and not from the peek
  // before it.
  panel = ctrl = 0;
  EXPECT_EQ(get_user_event(false, &panel, &ctrl), 1);
  EXPECT_EQ(panel, w);
  EXPECT_EQ(ctrl, WARN_CANCEL);
  EXPECT_EQ(peek_user_event(&panel, &ctrl), 0);
  EXPECT_EQ(get_user_event(false, nullptr, &ctrl), kErrBadArgument);
  // Commits inside a child of the popup count too.
  const int inner = new_panel(w, "Inner", 0, 0, 50, 50);
  const int ok = new_ctrl(inner, ControlType::kCommandButton, "OK", 10, 10);
  ASSERT_EQ(operate_commit(inner, ok), 0);
  // The event names the panel that holds the control, here the inner one, and not the popup around
  // it.
  EXPECT_EQ(get_user_event(false, &panel, &ctrl), 1);
  EXPECT_EQ(panel, inner);
  EXPECT_EQ(ctrl, ok);
  // A handle of 0 removes the popup on top, which is w. It can then be installed again below,
  // because removing a popup does not discard its panel.
  ASSERT_EQ(remove_popup(0), 0);
  // Hiding an installed popup ends its hold on the input as well.
  ASSERT_EQ(install_popup(w), 0);
  ASSERT_EQ(hide_panel(w), 0);
  EXPECT_EQ(top_popup(), 0);
  int visible = 1;
  EXPECT_EQ(get_panel_attr(w, kAttrVisible, &visible), 0);
  EXPECT_EQ(visible, 0);
}

TEST_F(UiTest, GetUserEventWithoutAPopupTakesCommitsAnywhere) {
  const int p = load_every();
  ASSERT_EQ(set_ctrl_attr(p, EVERY_TICK, kAttrEnabled, 0), 0);
  // Commits made while nobody waits are not kept.
  ASSERT_EQ(operate_commit(p, EVERY_MODE), 0);
  // Runs only once get_user_event is waiting, so this commit is kept. The earlier one on
  // EVERY_MODE was made while nobody waited, and the result below must not name it.
  responder.act([p] { EXPECT_EQ(operate_commit(p, EVERY_CLOSE), 0); });
  int panel = 0, ctrl = 0;
  EXPECT_EQ(get_user_event(true, &panel, &ctrl), 1);
  EXPECT_EQ(panel, p);
  EXPECT_EQ(ctrl, EVERY_CLOSE);
  // The commit was taken out of the queue by the wait and is not delivered twice.
  EXPECT_EQ(get_user_event(false, &panel, &ctrl), 0);
}

TEST_F(UiTest, FilePopupDirectoryHistory) {
  add_file_popup_dir("/opt/tpx");
  add_file_popup_dir("/data");
  // Adding a folder that is already in the history makes no second entry: three calls leave two
  // folders.
  add_file_popup_dir("/opt/tpx");
  EXPECT_EQ(file_popup_dirs(), (std::vector<std::string>{"/opt/tpx", "/data"}));
}

TEST_F(UiTest, FontPopupKeepsTheSizeWithinItsBounds) {
  FontChoice offered;
  offered.typeface = "mono";
  // The three refused calls are a missing font to fill in, a smallest size of 0, and a smallest
  // size above the largest.
  EXPECT_EQ(font_select_popup("Font", "x", 6, 48, nullptr), kErrBadArgument);
  EXPECT_EQ(font_select_popup("Font", "x", 0, 48, &offered), kErrBadArgument);
  EXPECT_EQ(font_select_popup("Font", "x", 10, 6, &offered), kErrBadArgument);
  struct Case {
    int asked_size, want_size;
  };
  // The operator's size is pulled to the nearest bound and not refused: with bounds of 6 and 48, 2
  // becomes 6, 99 becomes 48 and 20 stays. The rest of the answer, such as bold, is taken over.
  for (const Case c : {Case{2, 6}, Case{20, 20}, Case{99, 48}}) {
    FontChoice answer;
    answer.point_size = c.asked_size;
    answer.bold = true;
    responder.answer_font(answer);
    FontChoice f = offered;
    EXPECT_EQ(font_select_popup("Font", "Sample", 6, 48, &f), 1);
    EXPECT_EQ(f.point_size, c.want_size);
    EXPECT_TRUE(f.bold);
  }
  // unanswered, and headless: cancelled, the offered look unchanged
  FontChoice f = offered;
  EXPECT_EQ(font_select_popup("Font", "Sample", 6, 48, &f), 0);
  set_responder(nullptr);
  EXPECT_EQ(font_select_popup("Font", "Sample", 6, 48, &f), 0);
  EXPECT_EQ(f.typeface, "mono");
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().kind, PopupKind::kFont);
  EXPECT_EQ(responder.shown().back().text, "Sample");
}
// The print dialog takes the script's answers in order; unanswered, or with nobody to answer,
// the print is cancelled. Answers other than print count as cancelled.
TEST_F(UiTest, PrintDialogAnswersInOrderAndCancelsUnanswered) {
  // The first three calls take these answers: 0 prints, kPrintCancelled cancels, and 7 is no known
  // result and so counts as cancelled. The fourth call finds the queue empty.
  for (const int a : {0, kPrintCancelled, 7}) responder.answer_print(a);
  EXPECT_EQ(print_dialog_popup("Print", "/tmp/out.prt"), 0);
  EXPECT_EQ(print_dialog_popup("Print", ""), kPrintCancelled);
  EXPECT_EQ(print_dialog_popup("Print", ""), kPrintCancelled);
  EXPECT_EQ(print_dialog_popup("Print", ""), kPrintCancelled);
  // Four popups are on record, the unanswered one included. The fifth call comes after the
  // responder is detached.
  ASSERT_EQ(responder.shown().size(), 4u);
  EXPECT_EQ(responder.shown()[0].kind, PopupKind::kPrint);
  EXPECT_EQ(responder.shown()[0].title, "Print");
  EXPECT_EQ(responder.shown()[0].default_spec, "/tmp/out.prt");
  set_responder(nullptr);
  EXPECT_EQ(print_dialog_popup("Print", ""), kPrintCancelled);
}
}  // namespace
