// Reports by message id and of ready-made texts: lookup, checked formatting, popups, the output
// file, the switches, fatal reports and the general file-writing errors.
#include "app/shell/error_report.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "app/shell/startup.h"
#include "common/file_class.h"
#include "platform/fs/fs.h"
#include "platform/fs/fs_fault.h"
#include "tests/app/shell/report_fixture.h"
#include "tests/app/support/report_recorder.h"

namespace {

using plat::ui::PopupKind;
using shell_test::kStamp;
using shell_test::ReportTest;
using tpxm::error;

// Each row makes one report and expects exactly one popup and one line in the output file. error
// returns the number of the button pressed, 2 for Continue unless the row scripts Cancel with 1,
// while error_str returns 1 in its rows although nothing is scripted there either.
TEST_F(ReportTest, ReportsShowTheirPopupAndWriteTheirLine) {
  const struct {
    const char* name;
    // Stored as a callable, so that the report is made only after the loop has set
    // event_loop_started and the scripted button.
    std::function<int()> call;
    int answer;               // the operator's button, 0 none scripted
    // The rows with an unknown id need true: before the event loop has started such a report ends
    // the process, as the death tests show.
    bool loop_started;
    const char* title;        // nullptr: no popup
    // A format that does not fit its arguments still gives a message: TWO_CONVS with one argument
    // shows just "only", STR_ONE shows the integer 42, and the 7 behind "a" is ignored.
    const char* message;      // the message as popup (behind five blanks) and line show it
    int want;
  } kCases[] = {
      {"string_argument", [] { return error("NOT_ALLOC", "block_data"); }, 0, false, "Error",
       "E NOT_ALLOC Cannot allocate block_data", 2},
      {"operator_cancels", [] { return error("NOT_ALLOC", "x"); }, 1, false, "Error",
       "E NOT_ALLOC Cannot allocate x", 1},
      {"warning_two_arguments", [] { return error("WARN_TWO", 3, std::string("ten")); }, 0, false,
       "Warning", "W WARN_TWO warning 3 of ten", 2},
      {"more_arguments_than_conversions", [] { return error("NOT_ALLOC", "a", 7); }, 0, false,
       "Error", "E NOT_ALLOC Cannot allocate a", 2},
      {"more_conversions_than_arguments", [] { return error("TWO_CONVS", "only"); }, 0, false,
       "Error", "E TWO_CONVS only", 2},
      {"string_conversion_for_an_integer", [] { return error("STR_ONE", 42); }, 0, false, "Error",
       "E STR_ONE 42", 2},
      {"no_arguments_for_a_conversion", [] { return error("STR_ONE"); }, 0, false, "Error",
       "E STR_ONE", 2},
      {"percent_sign", [] { return error("PERCENT"); }, 0, false, "Error", "E PERCENT 100% done", 2},
      {"prefix_colliding_id", [] { return error("PREFIX_LONG"); }, 0, false, "Warning",
       "W PREFIX_LONG the long id", 2},
      {"line_without_quotes_is_skipped", [] { return error("NO_QUOTES"); }, 0, false, "Warning",
       "W NO_QUOTES the second definition", 2},
      {"crlf_line_end", [] { return error("CRLF_LINE"); }, 0, false, "Warning",
       "W CRLF_LINE ends in CR LF", 2},
      {"tab_after_id_is_not_found", [] { return error("TABBED"); }, 0, true, "Error",
       "E TABBED Unknown error id !", 2},
      {"short_id_does_not_define_a_longer_one", [] { return error("PREFIX_OTHER"); }, 0, true,
       "Error", "E PREFIX_OTHER Unknown error id !", 2},
      {"bad_severity_letter_is_no_definition", [] { return error("BAD_LETTER"); }, 0, true,
       "Error", "E BAD_LETTER Unknown error id !", 2},
      {"leading_blank_is_no_definition", [] { return error("NOT_A_DEFINITION"); }, 0, true,
       "Error", "E NOT_A_DEFINITION Unknown error id !", 2},
      {"error_str", [] { return tpxm::error_str("library says no", 'E'); }, 0, false, "Error",
       "library says no", 1},
      {"error_str_warning", [] { return tpxm::error_str("careful", 'W'); }, 0, false, "Warning",
       "careful", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Reports append to the file, so it is removed to leave just this row's line for the
    // comparison of the whole content.
    std::remove(out_path().c_str());
    tpxm::event_loop_started = c.loop_started;
    // The responder keeps the popups of earlier rows, hence the count relative to this row's
    // start.
    const size_t before = responder.shown().size();
    if (c.answer != 0) responder.answer(c.answer);
    EXPECT_EQ(c.call(), c.want);
    ASSERT_EQ(responder.shown().size(), before + 1);
    const plat::ui::PopupRequest& r = responder.shown().back();
    EXPECT_EQ(r.kind, PopupKind::kGeneric);
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.text, std::string("     ") + c.message);
    EXPECT_EQ(r.buttons, (std::vector<std::string>{"Cancel", "Continue"}));
    EXPECT_EQ(r.focus_button, 2);
    EXPECT_EQ(r.enter_button, 2);
    EXPECT_EQ(r.escape_button, 2);
    EXPECT_EQ(out_lines(), std::vector<std::string>{std::string(kStamp) + " :: " + c.message});
  }
}

TEST_F(ReportTest, LinesAreAppendedWithTheirTimeAndTheObserverSeesEachReport) {
  tpxm_test::ReportRecorder recorder;
  (void)error("NOT_ALLOC", "one");
  // The weekday is not passed in: the Sat of the expected line is worked out from the date, and
  // hour 9 is written as 09.
  clock.set_local_time({{2026, 12, 19}, 9, 5, 7});
  (void)error("NOT_ALLOC", "two");
  EXPECT_EQ(out_lines(),
            (std::vector<std::string>{std::string(kStamp) + " :: E NOT_ALLOC Cannot allocate one",
                                      "Sat Dec 19 09:05:07 2026 :: E NOT_ALLOC Cannot allocate two"}));
  ASSERT_EQ(recorder.ids(), (std::vector<std::string>{"NOT_ALLOC", "NOT_ALLOC"}));
  EXPECT_EQ(recorder.reports[1].args, std::vector<std::string>{"two"});
  EXPECT_EQ(recorder.reports[1].to_screen, 1);
}

TEST_F(ReportTest, PopupsShowTheOrdinaryPointer) {
  // Records the pointer at the moment a popup is open. The old pointer is put back before the
  // report returns, so a check afterwards could not see the change.
  struct CursorResponder : plat::ui::ScriptedResponder {
    plat::ui::PopupAnswer popup(const plat::ui::PopupRequest& r) override {
      cursors.push_back(plat::ui::get_mouse_cursor());
      return ScriptedResponder::popup(r);
    }
    std::vector<int> cursors;
  } seen;
  plat::ui::set_responder(&seen);
  plat::ui::set_mouse_cursor(plat::ui::kMouseWait);
  (void)error("NOT_ALLOC", "x");
  tpxm::show_message("Title", "text");
  EXPECT_EQ(seen.cursors, (std::vector<int>{plat::ui::kMouseNormal, plat::ui::kMouseNormal}));
  EXPECT_EQ(plat::ui::get_mouse_cursor(), plat::ui::kMouseWait);
}

TEST_F(ReportTest, TheSwitchesChooseScreenAndFile) {
  // screen off, file on: only written
  tpxm::errmsg_to_screen = 0;
  // With the screen switch off no button is pressed, so the result is 0; the line is written all
  // the same.
  EXPECT_EQ(error("WARN_TWO", 1, "two"), 0);
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_EQ(out_lines(), std::vector<std::string>{std::string(kStamp) + " :: W WARN_TWO warning 1 of two"});
  // both off: nothing at all
  tpxm::errmsg_to_file = 0;
  // Removed so that the check below proves that the report did not create it again.
  std::remove(out_path().c_str());
  EXPECT_EQ(error("NOT_ALLOC", "x"), 0);
  EXPECT_TRUE(responder.shown().empty());
  EXPECT_FALSE(plat::fs::exists(out_path().c_str()));
  // error_str ignores both
  EXPECT_EQ(tpxm::error_str("ready text", 'W'), 1);
  EXPECT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(out_lines(), std::vector<std::string>{std::string(kStamp) + " :: ready text"});
  // A null text is no report: it gives 0 instead of 1 and adds no popup to the one already shown.
  EXPECT_EQ(tpxm::error_str(nullptr, 'E'), 0);
  EXPECT_EQ(responder.shown().size(), 1u);
}

TEST_F(ReportTest, AnOutputFileThatCannotBeWrittenIsShownAsAWarning) {
  // The folder does not exist and a report does not create it, so the open fails.
  const std::string missing = dir.file("no/such/folder/tpx_err.out");
  tpxm::error_out = missing;
  EXPECT_EQ(error("NOT_ALLOC", "x"), 2);
  ASSERT_EQ(responder.shown().size(), 2u);
  EXPECT_EQ(responder.shown()[0].text, "     E NOT_ALLOC Cannot allocate x");
  EXPECT_EQ(responder.shown()[1].title, "Warning");
  EXPECT_EQ(responder.shown()[1].text, "     Cannot open output file " + missing);
  // with the screen off the message itself is shown before the warning
  tpxm::errmsg_to_screen = 0;
  // The result stays 0 although the message is shown: with the screen off and the file unwritable
  // it would otherwise reach nobody.
  EXPECT_EQ(error("NOT_ALLOC", "y"), 0);
  ASSERT_EQ(responder.shown().size(), 4u);
  EXPECT_EQ(responder.shown()[2].text, "     E NOT_ALLOC Cannot allocate y");
  EXPECT_EQ(responder.shown()[3].text, "     Cannot open output file " + missing);
  // a write that fails loses the line as surely as an open that fails
  tpxm::error_out = out_path();
  tpxm::errmsg_to_screen = 1;
  {
    // Here the path is good and the write fails with ENOSPC. The fault ends with the block, before
    // the popups are examined.
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite, true, ENOSPC);
    EXPECT_EQ(error("NOT_ALLOC", "z"), 2);
  }
  ASSERT_EQ(responder.shown().size(), 6u);
  EXPECT_EQ(responder.shown()[5].text, "     Cannot open output file " + out_path());
}

TEST_F(ReportTest, AMissingFileOrIdAfterTheLoopStartedIsAnError) {
  tpxm::event_loop_started = true;
  const std::string dat = tpxm::error_dat;
  tpxm::error_dat = dir.file("missing.dat");
  EXPECT_EQ(error("NOT_ALLOC", "x"), 2);
  // With the message file gone this id has a text of its own, about the configuration file, while
  // NOT_ALLOC reports the missing input file itself.
  EXPECT_EQ(error("MAIN_F_NOCONFIG"), 2);
  // The file is back, so the next report fails at the lookup of the id and not at the open.
  tpxm::error_dat = dat;
  EXPECT_EQ(error("UNDEFINED_ID", 5), 2);
  ASSERT_EQ(responder.shown().size(), 3u);
  for (const auto& r : responder.shown()) EXPECT_EQ(r.title, "Error");
  EXPECT_EQ(out_lines(), (std::vector<std::string>{
                             std::string(kStamp) + " :: E Cannot open error input file",
                             std::string(kStamp) + " :: E Cannot open configuration file",
                             std::string(kStamp) + " :: E UNDEFINED_ID Unknown error id !"}));
  // Before the loop started, the missing file and the undefined id end the process; after it they
  // are ordinary errors and the shutdown does not run.
  EXPECT_EQ(tpxm_test::shutdown_calls, 0);
}

using ReportDeathTest = ReportTest;

// EXPECT_EXIT runs the call in a child process. Popups and globals changed there do not reach the
// parent, but the output file does, so the parent can read the dying process's line from it.
TEST_F(ReportDeathTest, FatalReportsEndTheProcessAfterTheShutdown) {
  const struct {
    const char* name;
    std::function<void()> call;
    // A defined fatal report and error_str with 'F' or '0' end the process even with the loop
    // running; an undefined id or a missing message file does so only while this is false.
    bool loop_started;
    const char* line;    // what the dying process wrote
  } kCases[] = {
      {"defined_fatal", [] { (void)error("FATAL_ONE", "end"); }, false, "F FATAL_ONE fatal end"},
      {"defined_fatal_in_the_loop", [] { (void)error("FATAL_ONE", "loop"); }, true,
       "F FATAL_ONE fatal loop"},
      {"undefined_id_before_the_loop", [] { (void)error("NO_SUCH_ID"); }, false,
       "E NO_SUCH_ID Unknown error id !"},
      {"missing_file_before_the_loop",
       [] {
         tpxm::error_dat = "/nonexistent/tpx_err.dat";
         (void)error("NOT_ALLOC", "x");
       },
       false, "F Cannot open error input file"},
      {"error_str_fatal", [] { (void)tpxm::error_str("library failed", 'F'); }, true, "library failed"},
      {"error_str_without_severity", [] { (void)tpxm::error_str("no letter", '0'); }, true, "no letter"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::remove(out_path().c_str());
    tpxm::event_loop_started = c.loop_started;
    // The pattern is looked for in what the child wrote to stderr, so the shutdown must have run
    // before the exit with 2.
    EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(2), "shutdown ran");
    EXPECT_EQ(out_lines(), std::vector<std::string>{std::string(kStamp) + " :: " + c.line});
  }
}

TEST_F(ReportDeathTest, AFatalPopupHasOnlyAbort) {
  // The popup is seen in the dying process: it tells through its exit code.
  struct Probe : plat::ui::Responder {
    plat::ui::PopupAnswer popup(const plat::ui::PopupRequest& r) override {
      const bool ok = r.title == "Fatal Error" && r.buttons == std::vector<std::string>{"Abort"} &&
                      r.enter_button == 1 && r.escape_button == 0 && r.text == "     F FATAL_ONE fatal x";
      // A failed expectation in the child would not count in the parent, so a wrong popup ends the
      // child with 9, which misses the expected 2.
      if (!ok) std::_Exit(9);
      return {1, {}};
    }
    bool progress(int, std::string_view, int) override { return false; }
    bool idle(double) override { return false; }
  } probe;
  plat::ui::set_responder(&probe);
  EXPECT_EXIT((void)error("FATAL_ONE", "x"), ::testing::ExitedWithCode(2), "");
}

TEST(MessageFormat, ConversionsAreCheckedAgainstTheArgumentKinds) {
  using tpxm::make_error_arg;
  // character arrays of fixed size, as records hold them: full, and ended early
  static const char kUnterminated[3] = {'a', 'b', 'c'};
  static const char kShortText[8] = "ab";
  const struct {
    // A conversion is accepted only with an argument of its kind: %d takes integers, bool and
    // char, %f wants floating point, %s wants text. Nothing is converted between these kinds, so
    // "%d" with 3.0 and "%f" with 3 are both refused.
    const char* format;
    // A large argument is not cut to the conversion's size: plain %d prints an unsigned 2^63 as
    // 9223372036854775808. Negative numbers in hexadecimal keep their own width, -1 giving 8
    // digits as int and 16 as long.
    std::vector<tpxm::ErrorArg> args;
    // False as well for conversions outside the supported set, such as %n, %p, a width given by *,
    // the h length or %ls, for too few arguments, and for a format that ends inside a conversion.
    bool ok;
    // "%.1f" of 2.25 wants 2.2, because 2.25 is exact in binary and the tie goes to the even
    // digit. A zero character given to %c adds nothing, which leaves just "|".
    const char* want;
  } kCases[] = {
      {"plain text", {}, true, "plain text"},
      {"[%-6s|%6s|%.2s]", {make_error_arg("ab"), make_error_arg("cd"), make_error_arg("efgh")}, true,
       "[ab    |    cd|ef]"},
      {"%d %i %5d %-3d| %+d %05d", {make_error_arg(-7), make_error_arg(8), make_error_arg(9),
                                    make_error_arg(1), make_error_arg(2), make_error_arg(-3)},
       true, "-7 8     9 1  | +2 -0003"},
      {"%u %x %X %#x", {make_error_arg(3000000000u), make_error_arg(255), make_error_arg(255u),
                        make_error_arg(16)},
       true, "3000000000 ff FF 0x10"},
      {"%x %lx", {make_error_arg(-1), make_error_arg(-1L)}, true, "ffffffff ffffffffffffffff"},
      {"%ld %lu %lld", {make_error_arg(-5000000000LL), make_error_arg(uint64_t{18446744073709551615u}),
                        make_error_arg(int64_t{1} << 40)},
       true, "-5000000000 18446744073709551615 1099511627776"},
      {"%d of a large unsigned", {make_error_arg(uint64_t{1} << 63)}, true,
       "9223372036854775808 of a large unsigned"},
      {"%g %f %.1f %e %8.3f", {make_error_arg(0.5), make_error_arg(1.25), make_error_arg(2.25f),
                               make_error_arg(1e10), make_error_arg(3.14159)},
       true, "0.5 1.250000 2.2 1.000000e+10    3.142"},
      {"%c%c %d", {make_error_arg('o'), make_error_arg('k'), make_error_arg('A')}, true, "ok 65"},
      {"%c|", {make_error_arg('\0')}, true, "|"},
      {"100%% %s", {make_error_arg("done")}, true, "100% done"},
      {"%s", {make_error_arg(static_cast<const char*>(nullptr))}, true, "(null)"},
      {"%d", {make_error_arg(true)}, true, "1"},
      {"[%s]", {make_error_arg(kUnterminated)}, true, "[abc]"},
      {"[%s]", {make_error_arg(kShortText)}, true, "[ab]"},
      {"%s", {make_error_arg(3)}, false, ""},
      {"%d", {make_error_arg("3")}, false, ""},
      {"%f", {make_error_arg(3)}, false, ""},
      {"%d", {make_error_arg(3.0)}, false, ""},
      {"%c", {make_error_arg("c")}, false, ""},
      {"%s %s", {make_error_arg("one")}, false, ""},
      {"%n", {make_error_arg(1)}, false, ""},
      {"%p", {make_error_arg(1)}, false, ""},
      {"%*d", {make_error_arg(1), make_error_arg(2)}, false, ""},
      {"%hd", {make_error_arg(1)}, false, ""},
      {"%ls", {make_error_arg("w")}, false, ""},
      {"%lllld", {make_error_arg(1)}, false, ""},
      {"trailing %", {}, false, ""},
      {"trailing %-5", {make_error_arg(1)}, false, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    // A refused format must leave the output string as it was, which this start value makes
    // visible.
    std::string out = "untouched";
    EXPECT_EQ(tpxm::format_message(c.format, c.args, &out), c.ok);
    EXPECT_EQ(out, c.ok ? c.want : "untouched");
  }
  // A width or precision beyond the longest message is cut to it, not handed on whole.
  std::string out;
  ASSERT_TRUE(tpxm::format_message("%999999999999d|%.99999999f", {{make_error_arg(1), make_error_arg(0.5)}}, &out));
  // Width and precision are each cut to 511: the padded 1 takes 511 characters, the bar one, and
  // "0." with 511 digits 513. The sum of 1025 shows that format_message does not limit the whole
  // text; the report does that, as the next test shows.
  EXPECT_EQ(out.size(), 511u + 1 + 513);
}

TEST_F(ReportTest, AMessageIsCutAtItsLongestLength) {
  const std::string text(600, 'a');
  EXPECT_EQ(error("NOT_ALLOC", text), 2);
  // The limit counts severity, id and text together, here 28 + 600 characters before the cut; the
  // time stamp and " :: " come on top of it.
  const std::string want = ("E NOT_ALLOC Cannot allocate " + text).substr(0, tpxm::kMaxMessage);
  EXPECT_EQ(out_lines(), std::vector<std::string>{std::string(kStamp) + " :: " + want});
}

TEST(ReportLookup, LinesMatchOnlyTheWholeIdFollowedByASpace) {
  // An empty id is refused even where the line starts with a space, and a tab behind the id does
  // not count as the space.
  const struct {
    const char* id;
    const char* line;
    bool match;
  } kCases[] = {
      {"NOT_ALLOC", "NOT_ALLOC E \"x\"", true},  {"NOT_ALLOC", "NOT_ALLOC\tE \"x\"", false},
      {"NOT_ALLOC", "NOT_ALLOCX E \"x\"", false}, {"NOT_ALLOC_X", "NOT_ALLOC E \"x\"", false},
      {"NOT_ALLOC", "NOT_ALLOC", false},         {"", " E \"x\"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    size_t pos = 99;
    EXPECT_EQ(tpxm::is_error_id(c.id, c.line, &pos), c.match);
    if (c.match) {
      // On a match pos is the index of the space behind the id, 9 for NOT_ALLOC; read_format takes
      // such a position as its start.
      EXPECT_EQ(pos, std::strlen(c.id));
    }
  }
  std::string format;
  // From index 2, behind "ID", blanks and tabs are skipped and W is taken as the severity. What
  // stands between it and the first quote is ignored, as is the rest behind the closing one.
  EXPECT_EQ(tpxm::read_format("ID \t W  anything \"the text\" rest", 2, &format), 'W');
  EXPECT_EQ(format, "the text");
  // The result 0 says that the line defines nothing: no closing quote, a lower-case letter, or
  // nothing behind the id.
  EXPECT_EQ(tpxm::read_format("ID E \"no end", 2, &format), 0);
  EXPECT_EQ(tpxm::read_format("ID e \"lower\"", 2, &format), 0);
  EXPECT_EQ(tpxm::read_format("ID ", 2, &format), 0);
}

TEST_F(ReportTest, GeneralWriteErrorIsShownOnce) {
  // The code is a global of the file layer, so a failed write in an earlier test could still be
  // pending.
  tpxm::Clear_GenWrFileErr();
  qd::file_class f{};
  ASSERT_GE(qd::create_file(&f, dir.file("data.txt").c_str()), 0);
  {
    plat::fs_test::FailNth fail(0, plat::fs_test::kWrite, true, ENOSPC);
    // The caller gets just -1; the reason, ENOSPC, is kept in the file layer for the check below
    // to pick up.
    EXPECT_EQ(qd::write_file(&f, "abc", 3), -1);
  }
  ASSERT_EQ(qd::close_and_free(&f), 0);
  EXPECT_EQ(tpxm::Check_GenWrFileErr(), ENOSPC);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].kind, PopupKind::kMessage);
  EXPECT_EQ(responder.shown()[0].title, "General Writing File Error");
  EXPECT_EQ(responder.shown()[0].text, std::strerror(ENOSPC));
  // Showing the error also clears it, so a second check returns 0 and opens no popup.
  EXPECT_EQ(tpxm::Check_GenWrFileErr(), 0);
  EXPECT_EQ(responder.shown().size(), 1u);
  // a code without text is only cleared
  qd::GenWrFileErr = EIO;
  EXPECT_EQ(tpxm::Check_GenWrFileErr(), 0);
  EXPECT_EQ(qd::GenWrFileErr.load(), 0);
  EXPECT_EQ(responder.shown().size(), 1u);
}

TEST_F(ReportTest, WriteFileErrorShowsTheFileLayersLastError) {
  plat::fs::set_last_error(0);
  EXPECT_EQ(tpxm::Check_WriteFileErr(), 0);
  // O_CREAT creates the file but not the missing folder, so the open fails with ENOENT.
  EXPECT_LT(plat::fs::open(dir.file("none/x").c_str(), O_WRONLY | O_CREAT), 0);
  EXPECT_EQ(tpxm::Check_WriteFileErr(), ENOENT);
  ASSERT_EQ(responder.shown().size(), 1u);
  EXPECT_EQ(responder.shown()[0].title, "Writing File Error");
  EXPECT_EQ(responder.shown()[0].text, std::strerror(ENOENT));
  EXPECT_EQ(tpxm::Check_WriteFileErr(), 0);
  EXPECT_EQ(responder.shown().size(), 1u);
}

// The set-up every program test gets: the installed message file, the output in the process's
// folder, and the headless operator who continues.
TEST(ReportDefaults, ProgramTestsReportThroughTheInstalledFile) {
  EXPECT_EQ(tpxm::error_dat, tpxm_test::installed_message_file());
  EXPECT_TRUE(plat::fs::exists(tpxm::error_dat.c_str()));
  EXPECT_EQ(tpxm::error_out, tpxm_test::report_folder() + "/tpx_err.out");
  EXPECT_EQ(error("NOT_ALLOC", "fill_xdata"), 2);
  const std::string text = qd_test::read_bytes(tpxm::error_out);
  // The wording belongs to the installed file, so only the id and the argument are looked for.
  // Searching also tolerates lines that other tests of the same process have appended.
  EXPECT_NE(text.find(":: E NOT_ALLOC "), std::string::npos);
  EXPECT_NE(text.find("fill_xdata"), std::string::npos);
}

TEST(ReportTime, TheStampIsTheStandardTwentyFourCharacters) {
  plat::clock::FakeClock clock;
  // The weekday is worked out from the date. The day of the month is padded with a blank, as in
  // "Mar  3", the time with zeros.
  const struct {
    plat::clock::LocalTime t;
    const char* want;
  } kCases[] = {
      {{{2024, 3, 3}, 12, 0, 0}, "Sun Mar  3 12:00:00 2024\n"},
      {{{1999, 12, 31}, 23, 59, 59}, "Fri Dec 31 23:59:59 1999\n"},
      {{{2026, 1, 1}, 0, 0, 0}, "Thu Jan  1 00:00:00 2026\n"},
  };
  for (const auto& c : kCases) {
    clock.set_local_time(c.t);
    EXPECT_EQ(tpxm::time_stamp(), c.want);
  }
  // A newline behind the 24 characters makes 25; in a report line " :: " stands directly behind
  // the 24.
  EXPECT_EQ(tpxm::time_stamp().size(), 25u);
}

}  // namespace
