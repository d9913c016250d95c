// The file view: the slide show on the fake clock, the list commands, list files written and
// read back, drops, and the default list between runs.
#include "app/datafiles/file_view_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/datafiles/data_file_state.h"
#include "app/datafiles/file_info.h"
#include "app/datafiles/load_action.h"
#include "app/datafiles/load_command.h"
#include "app/datafiles/load_panel.h"
#include "app/datafiles/load_selection.h"
#include "app/shell/app_attr.h"
#include "app/shell/panel_lifecycle.h"
#include "app/shell/startup.h"
#include "platform/fs/fs_fault.h"
#include "platform/ui/ui.h"
#include "tests/app/datafiles/container_builder.h"
#include "tests/app/datafiles/writer_fixture.h"
#include "tests/app/shell/panel_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "uir/tpx_meas.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
using qd_test::read_bytes;
using qd_test::write_bytes;
namespace ui = plat::ui;

// What each load the show started saw.
struct Load {
  // The whole path, as data_file_name held it at the time of the load; names_of cuts it down for
  // the comparisons.
  std::string name;
  // The order matters: record_load fills the struct by position, so a field moved here must move
  // in its braces too.
  int cmd, was_cmd, module, mode, setup, warnings_off;
};
// Lives outside the fixture because the loader is a plain function pointer. It outlasts a test, so
// the fixture's constructor and each loop that starts a new show empty it.
std::vector<Load> loads;
bool stop_in_load = false;   // the operator answers a load warning "Stop File View"

// Stands for the load panel's Load command: records the load and reports its end as the load
// action does.
void record_load() {
  // Copies the globals before the end of the load is reported, since the load-ended event and the
  // line after it change the state the checks want to see.
  loads.push_back({data_file_name, cmd_load_file, was_cmd_load_file, load_module, load_mode,
                   load_setup_file, supress_warnings});
  // The show must already be marked as stopped when the load-ended event arrives. The callback
  // then finds fileview_in_progress at 0 and ends the show instead of planning the next file.
  if (stop_in_load) fileview_in_progress = 0;
  (void)FviewCtrlCallback(fview_panel, 0, kEventFviewLoadEnded, nullptr, was_cmd_load_file, 0);
  // Cleared only after the event, which hands the old value over as its event data.
  was_cmd_load_file = 0;
}

// Cuts each path to its file name: "/tmp/t/a.wfx" gives "a.wfx". For a name without a slash rfind
// returns npos, npos + 1 wraps to 0, and the name stays whole.
std::vector<std::string> names_of(const std::vector<Load>& l) {
  std::vector<std::string> out;
  for (const Load& x : l) out.push_back(x.name.substr(x.name.rfind('/') + 1));
  return out;
}

// Drives the panel with a recording loader in place of the real load command. Time passes only
// through clock.advance() and the show moves only through fileview_tick(), so each step of a show
// can be checked by itself.
class FileView : public shell_test::PanelTest {
 protected:
  // Sets the starting point all tests here rely on: forward, once through, two seconds for each
  // file, a key or click advances, warnings off, no information box. A test changes only what it
  // is about, and does so before opening the panel when the controls have to show it.
  FileView() {
    register_program_callbacks();
    AppAttr.fview_full_path = 0;
    AppAttr.fview_info_box = 0;
    AppAttr.fview_timed_step = 1;
    AppAttr.fview_delay = 2.0f;
    AppAttr.fview_step_on_click = 1;
    AppAttr.fview_repeat = 0;
    AppAttr.fview_direction = 1;
    AppAttr.fview_no_warnings = 1;
    AppAttr.fview_show_selected = 0;
    // These paths point into the test's own folder, so that the default list and the data
    // directory never touch files outside it.
    auto_set_file = dir.file("auto.set");
    data_dir = dir.path() + "/";
    data_file_name = dir.file("first.wfx");
    loads.clear();
    stop_in_load = false;
    (void)set_fview_loader(&record_load);
    // The show shows and hides its stop button on this panel, so the panel has to exist before any
    // test starts a show.
    meas_panel = ui::load_panel(0, "tpx_meas.uir", MAIN);
    // A constructor cannot use the ASSERT macros because they return from the function, so a
    // failure is only noted here and the test still runs.
    EXPECT_GT(meas_panel, 0);
  }
  // A test may end with a show still running, which leaves the warnings switched off. Both the
  // loader and that switch are globals and would reach into the next test.
  ~FileView() override {
    (void)set_fview_loader(nullptr);
    supress_warnings = 0;
  }

  // Goes through the menu command's callback. The ASSERT leaves only this helper, so after a
  // failure the calling test carries on.
  void open() {
    InitFileViewCallback(0, 0, nullptr, 0);
    ASSERT_GT(fview_panel, 0);
  }
  // Opens the panel and lists `names` (files of the test folder).
  void list(const std::vector<std::string>& names) {
    // The panel has to be open first, as the entries go into its tree. Nothing is created on disk:
    // the listed files are missing unless a test writes them.
    open();
    std::vector<std::string> paths;
    for (const auto& n : names) paths.push_back(dir.file(n));
    update_file_list(static_cast<int>(paths.size()), paths);
  }
  // The listed names in tree order, a marked one in brackets.
  std::string order() const {
    // Three entries with the second one marked give "a.wfx [b.wfx] c.wfx", which lets one string
    // check order and marks together. An empty tree gives an empty string.
    std::string out;
    int n = 0;
    (void)ui::get_num_list_items(fview_panel, FVIEW_TREE, &n);
    for (int i = 0; i < n; ++i) {
      std::string label;
      bool marked = false;
      (void)ui::get_label_from_index(fview_panel, FVIEW_TREE, i, &label);
      (void)ui::is_list_item_checked(fview_panel, FVIEW_TREE, i, &marked);
      if (!out.empty()) out += ' ';
      out += marked ? "[" + label + "]" : label;
    }
    return out;
  }
  std::string count_label() const {
    std::string s;
    (void)ui::get_ctrl_val(fview_panel, FVIEW_COUNT, &s);
    return s;
  }
  bool dimmed(int panel, int ctrl) const {
    // Starts at 0, so a failed query reads as not dimmed.
    int d = 0;
    (void)ui::get_ctrl_attr(panel, ctrl, ui::kAttrDimmed, &d);
    return d != 0;
  }
  bool visible(int panel, int ctrl) const {
    int v = 0;
    (void)ui::get_ctrl_attr(panel, ctrl, ui::kAttrVisible, &v);
    return v != 0;
  }
  // Takes zero-based tree positions, not entry numbers. Marks are added to those already set.
  void mark(std::initializer_list<int> positions) {
    for (int p : positions) ASSERT_EQ(ui::check_list_item(fview_panel, FVIEW_TREE, p, true), 0);
  }
  // Calls the panel's callback directly, so the command arrives even when its control is dimmed.
  // The tests use this to check that the callback itself refuses a command.
  int commit(int ctrl) { return FviewCtrlCallback(fview_panel, ctrl, ui::kEventCommit, nullptr, 0, 0); }
  // Ticks of the main timer every `step` seconds until the show stops or `max_loads` files were
  // loaded; a show waiting for the operator gets a key press on the panel.
  void run_show(double step, size_t max_loads) {
    // The guard ends the loop if a show never loads anything. The limit on loads is what ends a
    // show with repeat, which would not stop by itself.
    for (int guard = 0; guard < 1000 && fileview_in_progress != 0 && loads.size() < max_loads; ++guard) {
      // Status 4 is the wait for the operator. The key moves the show on before the clock is
      // touched, so the following tick can load the next file.
      if (fileview_status == 4) (void)ui::operate_key(fview_panel, 0, ' ');
      clock.advance(step);
      fileview_tick();
    }
  }
};

// Each row runs a whole show of three files with its own direction, repeat and kind of wait, and
// compares the order of the loads. Rows with repeat wrap round: forward gives a, b, c, a, b before
// the limit of five loads cuts in.
TEST_F(FileView, SlideShowsRunThroughTheList) {
  const struct {
    const char* name;
    int direction, repeat, timed;
    float delay;
    int key_next;
    std::vector<std::string> want;
    int running_after;
  } kCases[] = {
      {"forward", 1, 0, 1, 2.0f, 1, {"a.wfx", "b.wfx", "c.wfx"}, 0},
      {"forward, repeat", 1, 1, 1, 2.0f, 1, {"a.wfx", "b.wfx", "c.wfx", "a.wfx", "b.wfx"}, 1},
      {"backward", 2, 0, 1, 2.0f, 1, {"c.wfx", "b.wfx", "a.wfx"}, 0},
      {"backward, repeat", 2, 1, 1, 2.0f, 1, {"c.wfx", "b.wfx", "a.wfx", "c.wfx", "b.wfx"}, 1},
      {"display time 0", 1, 0, 1, 0.0f, 1, {"a.wfx", "b.wfx", "c.wfx"}, 0},
      {"no wait at all", 1, 0, 0, 2.0f, 0, {"a.wfx", "b.wfx", "c.wfx"}, 0},
      {"waiting for keys", 1, 0, 0, 2.0f, 1, {"a.wfx", "b.wfx", "c.wfx"}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Drops the panel and the list of the row before. Without it list() would append three more
    // files to the old ones.
    file_view_reset();
    loads.clear();
    AppAttr.fview_direction = c.direction;
    AppAttr.fview_repeat = c.repeat;
    AppAttr.fview_timed_step = c.timed;
    AppAttr.fview_delay = c.delay;
    AppAttr.fview_step_on_click = c.key_next;
    // Comes after the settings, because opening the panel puts them into its controls.
    list({"a.wfx", "b.wfx", "c.wfx"});
    commit(FVIEW_START);
    // Start itself loads nothing. It marks the show as running and sets status 1, which means a
    // file is due, and the load follows at the next tick.
    EXPECT_EQ(fileview_in_progress, 1);
    EXPECT_EQ(fileview_status, 1);
    EXPECT_TRUE(dimmed(fview_panel, FVIEW_ADD));
    EXPECT_TRUE(visible(meas_panel, MAIN_STOP_FVIEW));
    run_show(0.5, 5);   // a show with repeat runs on: five loads are enough to see it
    EXPECT_EQ(names_of(loads), c.want);
    EXPECT_EQ(fileview_in_progress, c.running_after);
    // Each load has to see the file view's own command code and the warnings switched off, not
    // just the first one of the show.
    for (const Load& l : loads) {
      EXPECT_EQ(l.cmd, kCmdLoadFileView);
      EXPECT_EQ(l.was_cmd, kCmdLoadFileView);
      EXPECT_EQ(l.warnings_off, 1);
    }
    // Only a finished show gives the controls and the warnings back. The rows with repeat are
    // still running here and are ended by the reset of the next round.
    if (c.running_after == 0) {
      EXPECT_EQ(fileview_status, 0);
      EXPECT_EQ(supress_warnings, 0);
      EXPECT_FALSE(dimmed(fview_panel, FVIEW_ADD));
      EXPECT_FALSE(dimmed(fview_panel, FVIEW_START));
      EXPECT_FALSE(visible(meas_panel, MAIN_STOP_FVIEW));
    }
  }
}

// Follows one show tick by tick: 1 stands for a file that is due, 3 for the display time running.
// The delay is the fixture's two seconds.
TEST_F(FileView, TheDisplayTimeRunsOnTheClockAndAKeyCutsItShort) {
  list({"a.wfx", "b.wfx", "c.wfx"});
  commit(FVIEW_START);
  fileview_tick();
  ASSERT_EQ(names_of(loads), (std::vector<std::string>{"a.wfx"}));
  EXPECT_EQ(fileview_status, 3);
  // 1.5 s is short of the 2 s delay, so the tick must not move on. The 0.5 s added below makes
  // exactly 2.0 s, which already counts as elapsed.
  clock.advance(1.5);
  fileview_tick();
  EXPECT_EQ(fileview_status, 3);
  clock.advance(0.5);
  fileview_tick();   // 2 s after the end of the load: the next file is due ...
  EXPECT_EQ(fileview_status, 1);
  // The tick that finds the time over only changes the status. Loading is left to the tick after
  // it, so the count is still one.
  EXPECT_EQ(loads.size(), 1u);
  fileview_tick();   // ... and loaded at the next tick
  ASSERT_EQ(names_of(loads), (std::vector<std::string>{"a.wfx", "b.wfx"}));
  // a key on a graph window advances at once, as the graph windows ask for it
  set_fileview_status(1);
  EXPECT_EQ(fileview_status, 1);
  // The clock has not moved since b.wfx was loaded, so this load comes from the changed status
  // alone.
  fileview_tick();
  EXPECT_EQ(names_of(loads).back(), "c.wfx");
  EXPECT_EQ(fileview_status, 3);
  // without key-or-click advance, clicks on the panel leave the wait alone
  AppAttr.fview_step_on_click = 0;
  (void)ui::operate_click(fview_panel, 0, ui::kEventLeftClick);
  (void)ui::operate_key(fview_panel, 0, 'n');
  EXPECT_EQ(fileview_status, 3);
  // With the switch on again a right click counts as an advance. The file shown is c.wfx, the last
  // one of a forward show without repeat, so the advance ends the show.
  AppAttr.fview_step_on_click = 1;
  (void)ui::operate_click(fview_panel, 0, ui::kEventRightClick);
  EXPECT_EQ(fileview_in_progress, 0);   // the last file: the show ends
}

// Every way to stop must leave the same state behind: no show, warnings back on, the stop button
// hidden and Start usable again.
TEST_F(FileView, StopCommandsEndTheShowFromAnyState) {
  const struct {
    const char* name;
    std::function<void()> stop;
  } kCases[] = {
      {"Stop", [this] { commit(FVIEW_STOP); }},
      {"main panel's button", [] { (void)ui::operate_commit(meas_panel, MAIN_STOP_FVIEW); }},
      {"Stop File View in a load warning",
       [this] {
         // From here on record_load clears fileview_in_progress during the load, just as the
         // answer in the warning would.
         stop_in_load = true;
         clock.advance(2.0);
         fileview_tick();   // the next file is due
         fileview_tick();   // and its load is stopped
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    file_view_reset();
    loads.clear();
    stop_in_load = false;
    list({"a.wfx", "b.wfx", "c.wfx"});
    commit(FVIEW_START);
    // One tick after Start loads a.wfx and leaves the show in its display time, the state in which
    // the stop arrives.
    fileview_tick();   // the first file is shown
    c.stop();
    EXPECT_EQ(fileview_in_progress, 0);
    EXPECT_EQ(fileview_status, 0);
    EXPECT_EQ(supress_warnings, 0);
    EXPECT_FALSE(visible(meas_panel, MAIN_STOP_FVIEW));
    EXPECT_FALSE(dimmed(fview_panel, FVIEW_START));
    // One load for the first two rows, two for the last, whose stop comes during the load of
    // b.wfx. The check is therefore against the number at the stop, not a fixed one.
    const size_t loaded = loads.size();
    // Far more than the 2 s delay, followed by two ticks, because a show still alive would need
    // one tick to make the file due and another to load it.
    clock.advance(10);
    fileview_tick();
    fileview_tick();
    EXPECT_EQ(loads.size(), loaded);
  }
}

// The rows name the marked positions, the command and the list expected in the notation of
// order(). Marked entries move together and keep their marks, so a, [b], [c] moved up becomes [b],
// [c], a. A marked entry already at the end it moves towards stops the whole move: with a and c
// marked, Up changes nothing.
TEST_F(FileView, ListEditing) {
  const struct {
    const char* name;
    std::vector<int> marked;
    int command;
    std::string want;
    std::string label;
  } kCases[] = {
      {"remove the second", {1}, FVIEW_REMOVE, "a.wfx c.wfx", "( 2 files )"},
      {"remove two", {0, 2}, FVIEW_REMOVE, "b.wfx", "( 1 file )"},
      {"remove all", {0, 1, 2}, FVIEW_REMOVE, "", ""},
      {"clear", {1}, FVIEW_CLEAR, "", ""},
      {"up at the top", {0}, FVIEW_UP, "[a.wfx] b.wfx c.wfx", "( 3 files )"},
      {"up stops at the top", {0, 2}, FVIEW_UP, "[a.wfx] b.wfx [c.wfx]", "( 3 files )"},
      {"up", {1}, FVIEW_UP, "[b.wfx] a.wfx c.wfx", "( 3 files )"},
      {"up a block", {1, 2}, FVIEW_UP, "[b.wfx] [c.wfx] a.wfx", "( 3 files )"},
      {"down at the bottom", {2}, FVIEW_DOWN, "a.wfx b.wfx [c.wfx]", "( 3 files )"},
      {"down", {0}, FVIEW_DOWN, "b.wfx [a.wfx] c.wfx", "( 3 files )"},
      {"down a block", {0, 1}, FVIEW_DOWN, "c.wfx [a.wfx] [b.wfx]", "( 3 files )"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    file_view_reset();
    list({"a.wfx", "b.wfx", "c.wfx"});
    EXPECT_EQ(count_label(), "( 3 files )");
    // The marks are set before the command, since the move and remove commands take their entries
    // from the check marks and not from the active item.
    for (int p : c.marked) mark({p});
    commit(c.command);
    EXPECT_EQ(order(), c.want);
    // The label is empty for an empty list and does not read "( 0 files )"; a single entry gets
    // the singular.
    EXPECT_EQ(count_label(), c.label);
    // The expected count comes from the blanks between the labels: "a.wfx c.wfx" has one blank,
    // hence two files. This works only while the names themselves hold no blanks.
    EXPECT_EQ(fileview_file_count(), c.want.empty() ? 0 : static_cast<int>(std::count(c.want.begin(), c.want.end(), ' ')) + 1);
  }
  // Files added after a removal go on from the table's end; the tree keeps the list order.
  file_view_reset();
  list({"a.wfx", "b.wfx", "c.wfx"});
  mark({0});
  commit(FVIEW_REMOVE);
  update_file_list(1, {dir.file("d.wfx")});
  EXPECT_EQ(order(), "b.wfx c.wfx d.wfx");
  // Position 2 counts the entries that are left, b, c and d from zero, so the removed a.wfx must
  // not shift it.
  EXPECT_EQ(fileview_path_at(2), dir.file("d.wfx"));
  // Full paths on the switch.
  ASSERT_EQ(ui::operate_value(fview_panel, FVIEW_FULL_PATH, 1), 0);
  EXPECT_EQ(order(), dir.file("b.wfx") + " " + dir.file("c.wfx") + " " + dir.file("d.wfx"));
}

TEST_F(FileView, AddedAndDroppedFiles) {
  open();
  // the popup's choice is appended; the last one becomes active
  responder.answer(1, dir.file("a.wfx") + "\n" + dir.file("b.wfx"));
  commit(FVIEW_ADD);
  // Has to be an ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(responder.shown().empty());
  EXPECT_EQ(responder.shown().back().title, "Select Data File Names");
  EXPECT_TRUE(responder.shown().back().multiple);
  EXPECT_EQ(order(), "a.wfx b.wfx");
  int active = -1;
  (void)ui::get_ctrl_index(fview_panel, FVIEW_TREE, &active);
  EXPECT_EQ(active, 1);
  // drops keep the names' case and skip what is no .wfx file, or too long a path
  const std::string too_long = "/" + std::string(kFviewPathMax, 'x') + ".wfx";
  // Of the five, only C.wfx and e.wfx are taken. D.WFX falls out because the extension is compared
  // with its case, and too_long has kFviewPathMax + 5 characters: the slash, the x's and the four
  // of the extension.
  ASSERT_EQ(ui::operate_drop_files(fview_panel, {dir.file("C.wfx"), dir.file("s.set"), too_long,
                                                 dir.file("D.WFX"), dir.file("e.wfx")}),
            0);
  EXPECT_EQ(order(), "a.wfx b.wfx C.wfx e.wfx");
  EXPECT_EQ(count_label(), "( 4 files )");
  // nothing joins a running show
  commit(FVIEW_START);
  ASSERT_EQ(fileview_in_progress, 1);
  (void)ui::operate_drop_files(fview_panel, {dir.file("f.wfx")});
  // Calls the list function itself with nothing to add, which must leave the entries alone during
  // a show as well.
  update_file_list(-1, {});
  // Add reaches the callback here although its control is dimmed, so an unchanged number of popups
  // proves that the callback refuses it before asking for names.
  const size_t shown = responder.shown().size();
  commit(FVIEW_ADD);
  EXPECT_EQ(responder.shown().size(), shown);
  EXPECT_EQ(order(), "a.wfx b.wfx C.wfx e.wfx");
}

// The tree order and the order of adding are made to differ: c.wfx is moved up before the write,
// so a file written in the order of adding would read a, b, c and fail.
TEST_F(FileView, ListFilesAreWrittenInTreeOrderAndReadBack) {
  // Only the file's existence matters here, as it decides the colour checked at the end.
  write_bytes(dir.file("b.wfx"), "x");
  list({"a.wfx", "b.wfx", "c.wfx"});
  mark({2});
  commit(FVIEW_UP);
  const std::string list_file = dir.file("list.txt");
  ASSERT_EQ(write_fileview_list(list_file.c_str()), 0);
  EXPECT_EQ(read_bytes(list_file),
            dir.file("a.wfx") + "\r\n" + dir.file("c.wfx") + "\r\n" + dir.file("b.wfx") + "\r\n");
  // Reading appends, so the list is emptied first and the order checked below can come only from
  // the file.
  commit(FVIEW_CLEAR);
  ASSERT_EQ(read_fileview_list(list_file.c_str()), 0);
  EXPECT_EQ(order(), "a.wfx c.wfx b.wfx");
  // only b.wfx exists: the others are grey
  std::vector<int> colors;
  for (int i = 0; i < 3; ++i) {
    int color = 0;
    (void)ui::get_tree_item_color(fview_panel, FVIEW_TREE, i, &color);
    colors.push_back(color);
  }
  // The colours follow the tree order a, c, b, so the existing file is the last one. -1 stands for
  // an entry without a colour of its own.
  EXPECT_EQ(colors, (std::vector<int>{kFviewMissingColor, kFviewMissingColor, -1}));
}

TEST_F(FileView, ListFileLines) {
  // The lengths are built around the limit. The slash and the extension make 5 characters, so this
  // path has exactly kFviewPathMax and is the longest one taken; p260 has one more and p263 four
  // more.
  const std::string p259 = "/" + std::string(kFviewPathMax - 5, 'p') + ".wfx";
  const std::string p260 = "/" + std::string(kFviewPathMax - 4, 'p') + ".wfx";
  const std::string p263 = "/" + std::string(kFviewPathMax - 1, 'p') + ".wfx";
  // Two limits are told apart here. A path just over the entry limit is skipped and the next line
  // is still read, while a much longer line ends the reading and b.wfx after it is lost. Line ends
  // may be CR LF or LF alone, and the last line needs none.
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  } kCases[] = {
      {"a setup file is skipped", "/d/s.set\r\n/d/a.wfx\r\n", {"/d/a.wfx"}},
      {"the extension is compared exactly", "/d/A.WFX\n/d/b.wfx\n/d/c.txt\n", {"/d/b.wfx"}},
      {"the whole extension", "/d/a.wfx0123\n/d/b.wfx~\n/d/c.wfx \n/d/d.wfx\n", {"/d/d.wfx"}},
      {"no line end at the end", "/d/a.wfx\r\n/d/b.wfx", {"/d/a.wfx", "/d/b.wfx"}},
      {"empty lines", "\r\n\r\n/d/a.wfx\r\n\r\n", {"/d/a.wfx"}},
      {"the longest path", p259 + "\r\n", {p259}},
      {"a path too long for an entry", p260 + "\r\n/d/a.wfx\r\n", {"/d/a.wfx"}},
      {"a line too long ends the reading", "/d/a.wfx\r\n" + p263 + "\r\n/d/b.wfx\r\n", {"/d/a.wfx"}},
      {"empty file", "", {}},
  };
  open();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    commit(FVIEW_CLEAR);
    write_bytes(dir.file("l.txt"), c.text);
    // Skipped lines, an early end and an empty file all count as success; only a file that cannot
    // be opened returns -1.
    ASSERT_EQ(read_fileview_list(dir.file("l.txt").c_str()), 0);
    std::vector<std::string> got;
    for (int i = 0; i < fileview_file_count(); ++i) got.push_back(fileview_path_at(i));
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(FileView, AListFileThatCannotBeOpenedIsReportedAndChangesNothing) {
  list({"a.wfx"});
  // Created after the list is filled, so that it records only what the failed reading reports.
  ReportRecorder rec;
  EXPECT_EQ(read_fileview_list(dir.file("none.txt").c_str()), -1);
  EXPECT_EQ(order(), "a.wfx");
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "BFILE_OPEN");
  EXPECT_EQ(rec.reports[0].args, (std::vector<std::string>{dir.file("none.txt")}));
}

// Lets the file operations fail one after another, n = 0, 1, 2 and so on, and checks after each
// that the list file holds either the old text or the new one in full, never a mix.
TEST_F(FileView, AFailedWriteLeavesTheOldListFileWhole) {
  const std::string list_file = dir.file("list.txt");
  write_bytes(list_file, "/old/x.wfx\r\n");
  list({"a.wfx", "b.wfx"});
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    ReportRecorder rec;
    int rc = 0;
    int fired = 0;
    {
      // The inner block limits the failure to the write. The checks after it read and write files
      // themselves and must not be hit.
      plat::fs_test::FailNth fail(n);
      rc = write_fileview_list(list_file.c_str());
      fired = fail.fired();
    }
    // No failure fired, so n is past the last operation of the write. This is the only normal way
    // out of the loop.
    if (fired == 0) {
      EXPECT_EQ(rc, 0);
      break;
    }
    // a failure after the rename only weakens the folder's sync: the new file is whole
    if (rc == 0) {
      EXPECT_EQ(read_bytes(list_file), dir.file("a.wfx") + "\r\n" + dir.file("b.wfx") + "\r\n");
      // Puts the old text back, or the next round could not tell an untouched file from a replaced
      // one.
      write_bytes(list_file, "/old/x.wfx\r\n");
      continue;
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(read_bytes(list_file), "/old/x.wfx\r\n");
    EXPECT_EQ(rec.ids(), std::vector<std::string>{"BFILE_OPEN"});
  }
  // The failed rounds must also have cleaned up after themselves, so the folder is searched for
  // leftovers.
  std::vector<std::string> left;
  ASSERT_TRUE(plat::fs::list_files(dir.path().c_str(), &left));
  for (const auto& f : left) EXPECT_EQ(f.find(".TMP"), std::string::npos) << f;
}

TEST_F(FileView, SaveAndLoadListThroughTheirPopups) {
  list({"a.wfx", "b.wfx"});
  const std::string list_file = dir.file("saved.txt");
  // The answer is queued before the commit, because the popup is asked for and answered within
  // that call.
  responder.answer(2, list_file);
  commit(FVIEW_SAVE_LIST);
  EXPECT_EQ(responder.shown().back().title, "Select File Name");
  EXPECT_EQ(responder.shown().back().button, ui::kButtonSave);
  EXPECT_EQ(read_bytes(list_file), dir.file("a.wfx") + "\r\n" + dir.file("b.wfx") + "\r\n");
  responder.answer(1, list_file);
  commit(FVIEW_LOAD_LIST);
  EXPECT_EQ(responder.shown().back().button, ui::kButtonLoad);
  EXPECT_EQ(order(), "a.wfx b.wfx a.wfx b.wfx");   // appended
  EXPECT_EQ(count_label(), "( 4 files )");
}

TEST_F(FileView, TheListSurvivesInTheDefaultListFile) {
  list({"a.wfx", "b.wfx"});
  EXPECT_EQ(fileview_default_list(), dir.file(kFviewListName));
  update_app_attr();   // the attributes are stored, the list with them
  EXPECT_EQ(read_bytes(dir.file(kFviewListName)), dir.file("a.wfx") + "\r\n" + dir.file("b.wfx") + "\r\n");
  // the next run reads it at the first opening
  file_view_reset();
  open();
  EXPECT_EQ(order(), "a.wfx b.wfx");
  // an empty list leaves the file alone
  commit(FVIEW_CLEAR);
  update_app_attr();
  EXPECT_EQ(read_bytes(dir.file(kFviewListName)), dir.file("a.wfx") + "\r\n" + dir.file("b.wfx") + "\r\n");
  // a command load opening the panel does not read it
  file_view_reset();
  // Stands for a load started by a command. It is set only round the opening, as later tests share
  // the global.
  cmd_load_file = 1;
  open();
  cmd_load_file = 0;
  EXPECT_EQ(order(), "");
  // The fixture set this to 0, so the 1 comes from the opening under a command load.
  EXPECT_EQ(AppAttr.fview_show_selected, 1);
}

// Covers loading by choice instead of by show. Switching the option on loads the active item at
// once, a change of the active item loads the new one, and choosing the same item again does
// nothing.
TEST_F(FileView, AChosenFileIsLoadedOnItsOwn) {
  list({"a.wfx", "b.wfx", "c.wfx"});
  // Set to 0 so that the recorded warnings_off must be 0 too: a single load follows the setting
  // just as a show does.
  AppAttr.fview_no_warnings = 0;
  ASSERT_EQ(ui::operate_value(fview_panel, FVIEW_LOAD_SELECTED, 1), 0);
  ASSERT_EQ(names_of(loads), (std::vector<std::string>{"c.wfx"}));   // the active item
  ASSERT_EQ(ui::operate_index(fview_panel, FVIEW_TREE, 1), 0);
  ASSERT_EQ(names_of(loads), (std::vector<std::string>{"c.wfx", "b.wfx"}));
  ASSERT_EQ(ui::operate_index(fview_panel, FVIEW_TREE, 1), 0);   // the current file again
  EXPECT_EQ(loads.size(), 2u);
  const Load& l = loads.back();
  EXPECT_EQ(l.cmd, kCmdLoadFileView);
  EXPECT_EQ(l.module, -2);
  EXPECT_EQ(l.mode, 0);
  EXPECT_EQ(l.setup, 0);
  EXPECT_EQ(l.warnings_off, 0);
  // The command code is in place only during the load: the record above holds it, and afterwards
  // it is back to 0.
  EXPECT_EQ(cmd_load_file, 0);
  EXPECT_EQ(fileview_status, 0);   // no show: the load's end is a stop
  EXPECT_EQ(mem_block.size(), static_cast<size_t>(kMemBlockEntries));
  EXPECT_EQ(load_allowed, 0);   // the files do not exist
}

// Runs without the recorder, through the real load action. With both kinds of wait off, each tick
// loads one file, and a missing file must still report its end, or the show would hang at a.wfx.
TEST_F(FileView, TheRealLoadActionReportsMissingFilesAndTheShowGoesOn) {
  (void)set_fview_loader(nullptr);
  AppAttr.fview_timed_step = 0;
  AppAttr.fview_step_on_click = 0;
  list({"a.wfx", "b.wfx"});
  commit(FVIEW_START);
  fileview_tick();
  EXPECT_EQ(data_file_name, dir.file("a.wfx"));
  // Back at 1 right after the failed load: with no wait set, the next file is due at once.
  EXPECT_EQ(fileview_status, 1);
  fileview_tick();
  EXPECT_EQ(data_file_name, dir.file("b.wfx"));
  EXPECT_EQ(fileview_in_progress, 0);
  EXPECT_EQ(was_cmd_load_file, 0);
}

TEST_F(FileView, SettingsFollowTheSwitches) {
  open();
  const struct {
    int ctrl;
    int32_t* field;
  } kSwitches[] = {
      {FVIEW_TIMED, &AppAttr.fview_timed_step}, {FVIEW_KEY_NEXT, &AppAttr.fview_step_on_click},
      {FVIEW_REPEAT, &AppAttr.fview_repeat},    {FVIEW_PARTIAL, &AppAttr.fview_short_load},
      {FVIEW_NO_WARNINGS, &AppAttr.fview_no_warnings},
  };
  for (const auto& s : kSwitches) {
    SCOPED_TRACE(s.ctrl);
    // Flips whatever value is there, since the fixture does not set every one of these fields.
    const int was = *s.field;
    ASSERT_EQ(ui::operate_value(fview_panel, s.ctrl, was != 0 ? 0 : 1), 0);
    EXPECT_EQ(*s.field, was != 0 ? 0 : 1);
  }
  ASSERT_EQ(ui::operate_value(fview_panel, FVIEW_TIME, 3.5), 0);
  // 3.5 has an exact float value, so the double given to the control and the stored float compare
  // equal.
  EXPECT_EQ(AppAttr.fview_delay, 3.5f);
  ASSERT_EQ(ui::operate_index(fview_panel, FVIEW_DIRECTION, 1), 0);
  // The setting is the list index plus one: index 1 stands for backward, which is 2.
  EXPECT_EQ(AppAttr.fview_direction, 2);
  // the information box and the panel's height
  int with_box = 0, without = 0;
  ASSERT_EQ(ui::operate_value(fview_panel, FVIEW_SHOW_INFO, 1), 0);
  (void)ui::get_panel_attr(fview_panel, ui::kAttrHeight, &with_box);
  EXPECT_TRUE(visible(fview_panel, FVIEW_INFO));
  ASSERT_EQ(ui::operate_value(fview_panel, FVIEW_SHOW_INFO, 0), 0);
  (void)ui::get_panel_attr(fview_panel, ui::kAttrHeight, &without);
  EXPECT_FALSE(visible(fview_panel, FVIEW_INFO));
  int box_top = 0, box_height = 0;
  (void)ui::get_ctrl_attr(fview_panel, FVIEW_INFO, ui::kAttrTop, &box_top);
  (void)ui::get_ctrl_attr(fview_panel, FVIEW_INFO, ui::kAttrHeight, &box_height);
  // Without the box the panel ends where the box would begin. With it the panel reaches 20 pixels
  // below the box, the same margin the code under test has to use.
  EXPECT_EQ(without, box_top);
  EXPECT_EQ(with_box, box_top + box_height + 20);
  // Close hides the panel; the menu command shows it again with the settings
  commit(FVIEW_CLOSE);
  EXPECT_EQ(fview_visible, 0);
  // Changed behind the closed panel's back, so the opening has to carry the setting into the
  // control.
  AppAttr.fview_repeat = 1;
  open();
  EXPECT_EQ(fview_visible, 1);
  int repeat = 0;
  (void)ui::get_ctrl_val(fview_panel, FVIEW_REPEAT, &repeat);
  EXPECT_EQ(repeat, 1);
}

// Each row saves a place and a height, resets everything and opens again. With the box shown and
// no scaling, a saved height of 500 is raised to 600, while 700 is enough and stays. A hidden box
// or scaled contents leave 500 as it was saved.
TEST_F(FileView, ThePlaceComesBackWithTheHeightTheBoxNeeds) {
  const struct {
    const char* name;
    int box, scale, saved_height;
    int want_height;
  } kCases[] = {
      {"box shown, saved lower", 1, 0, 500, 600},
      {"box shown, saved higher", 1, 0, 700, 700},
      {"box hidden", 0, 0, 500, 500},
      {"contents scale", 1, 1, 500, 500},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    file_view_reset();
    pnldata[kSlotQdfview] = qd::panel_settings_record{};
    (void)qd::init_panel_structures(&pnldata[kSlotQdfview], 1, &panel_names_strings[kSlotQdfview]);
    open();
    ASSERT_EQ(ui::set_panel_pos(fview_panel, 111, 222), 0);
    ASSERT_EQ(ui::set_panel_size(fview_panel, c.saved_height, 650), 0);
    save_panel_positions();
    file_view_reset();
    // Blanks the record in memory once more, so that the place can only come back from what
    // save_panel_positions() stored elsewhere.
    pnldata[kSlotQdfview] = qd::panel_settings_record{};
    (void)qd::init_panel_structures(&pnldata[kSlotQdfview], 1, &panel_names_strings[kSlotQdfview]);
    // Set after the place was saved and before the second opening, which is where the height is
    // fitted to the box.
    AppAttr.fview_info_box = c.box;
    scale_on_resize = c.scale;
    open();
    int top = 0, left = 0, height = 0, width = 0;
    (void)ui::get_panel_attr(fview_panel, ui::kAttrTop, &top);
    (void)ui::get_panel_attr(fview_panel, ui::kAttrLeft, &left);
    (void)ui::get_panel_attr(fview_panel, ui::kAttrHeight, &height);
    (void)ui::get_panel_attr(fview_panel, ui::kAttrWidth, &width);
    EXPECT_EQ(top, 111);
    EXPECT_EQ(left, 222);
    EXPECT_EQ(height, c.want_height);
    EXPECT_EQ(width, 650);
    EXPECT_EQ(visible(fview_panel, FVIEW_INFO), c.box != 0);
    // The next row opens its panel once before its own settings apply, and that opening must start
    // from a hidden box and no scaling.
    AppAttr.fview_info_box = 0;
    scale_on_resize = 0;
  }
}

// The path lies in a subfolder, so a changed data directory can be told from the one the fixture
// set.
TEST_F(FileView, ListedFilesLeadTheDataDirectory) {
  std::filesystem::create_directories(dir.file("sub"));
  const std::string in_sub = dir.file("sub") + "/a.wfx";
  open();
  update_file_list(1, {in_sub});
  EXPECT_EQ(data_dir, dir.path() + "/");   // no information shown: the directory stays
  AppAttr.fview_info_box = 1;
  update_file_list(1, {in_sub});
  EXPECT_EQ(data_dir, dir.file("sub") + "/");
  std::string info;
  (void)ui::get_text_box_line(fview_panel, FVIEW_INFO, 0, &info);
  EXPECT_FALSE(info.empty());   // the file's information, here that it cannot be read
  // a list file's last entry leads the directory also without the information
  AppAttr.fview_info_box = 0;
  data_dir = dir.path() + "/";
  write_bytes(dir.file("l.txt"), in_sub + "\r\n");
  ASSERT_EQ(read_fileview_list(dir.file("l.txt").c_str()), 0);
  EXPECT_EQ(data_dir, dir.file("sub") + "/");
}

TEST_F(FileView, APanelThatCannotBeLoadedIsReported) {
  // The test folder holds no panel files, so loading this panel fails. The main panel was already
  // loaded by the fixture.
  ui::set_panel_dir(dir.path());
  ReportRecorder rec;
  InitFileViewCallback(0, 0, nullptr, 0);
  EXPECT_LE(fview_panel, 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "LOAD_PANEL");
  EXPECT_EQ(rec.reports[0].args, std::vector<std::string>{"FVIEW"});
}

// Shows of real data files through the load panel's Load command and the load action; the
// reader itself is replaced by a record of what it was asked to read.
std::vector<std::string> read_names;
// Takes the place of the reader and returns 0 for success, so the load action carries on as if the
// data had been read.
int record_read(int, const char* name, int, int) {
  read_names.push_back(std::string(name).substr(std::string(name).rfind('/') + 1));
  return 0;
}

// Unlike the fixture above this one leaves the file view's own loader in place, so a load runs
// through the whole load action up to the reader.
class FileViewLoads : public WriterTest {
 protected:
  void start_case() override {
    // The base goes first, as the settings below build on the state it prepares and on its folder.
    WriterTest::start_case();
    read_names.clear();
    (void)set_load_reader(&record_read);
    (void)set_load_rebuild([](int) {});
    max_block_no = 4096;
    bank_length = max_block_no * kWPoints;
    auto_set_file = dir.file("auto.set");
    data_dir = dir.path() + "/";
    data_file_name = dir.file("first.wfx");
    AppAttr.fview_info_box = 1;
    // With no display time and no wait for a key, ticks alone carry a show to its end.
    AppAttr.fview_timed_step = 0;
    AppAttr.fview_step_on_click = 0;
    AppAttr.fview_direction = 1;
    AppAttr.fview_repeat = 0;
  }
  // Takes the replacements out before the base clears up, so none of them stays behind for other
  // tests.
  void TearDown() override {
    (void)set_load_reader(nullptr);
    (void)set_load_rebuild(nullptr);
    supress_warnings = 0;
    WriterTest::TearDown();
  }
  // A data file of three blocks, written by `model`.
  std::string data_file(const std::string& name, const char* model) {
    // Only the model in the description differs between the files, so it alone decides whether the
    // load asks its question.
    Container c;
    c.info = {"TITLE : t", "VERSION : 1  900", "REVISION : 3 bits ADC", "DATE : 2026-05-06",
              "TIME : 10:11:12", "AUTHOR : Ann", "COMPANY : Lab", "CONTENTS : blocks"};
    c.setup = {"SP_MODE,I,0"};
    c.descriptions = {desc_of(model)};
    for (uint32_t k = 1; k <= 3; ++k) c.blocks.push_back({k});
    const std::string path = dir.file(name);
    write_container(path, c);
    return path;
  }
};

TEST_F(FileViewLoads, AForeignFileAsksUnlessWarningsAreOffAndStopFileViewEndsTheShow) {
  const struct {
    const char* name;
    int no_warnings;
    std::vector<int> answers;
    std::vector<std::string> read;   // the reader's calls: two for each data file loaded
    size_t questions;
  } kCases[] = {
      {"warnings off", 1, {}, {"a.wfx", "a.wfx", "b.wfx", "b.wfx", "c.wfx", "c.wfx"}, 0},
      {"load nevertheless", 0, {1}, {"a.wfx", "a.wfx", "b.wfx", "b.wfx", "c.wfx", "c.wfx"}, 1},
      {"No: the next file follows", 0, {2}, {"a.wfx", "a.wfx", "c.wfx", "c.wfx"}, 1},
      {"Stop File View", 0, {3}, {"a.wfx", "a.wfx"}, 1},
  };
  // b.wfx carries another model than its neighbours and sits in the middle, so the rows show what
  // happens both before and after the question.
  const std::vector<std::string> files{data_file("a.wfx", "TPX-112"), data_file("b.wfx", "TPX-164"),
                                       data_file("c.wfx", "TPX-112")};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    file_view_reset();
    read_names.clear();
    AppAttr.fview_no_warnings = c.no_warnings;
    InitFileViewCallback(0, 0, nullptr, 0);
    ASSERT_GT(fview_panel, 0);
    update_file_list(3, files);
    // The responder keeps its requests over all rows, so the questions of one row are counted as a
    // difference.
    const size_t shown = responder.shown().size();
    // The numbers follow the buttons: 1 for Yes, 2 for No, 3 for Stop File View. No leaves out
    // b.wfx and goes on to c.wfx, Stop ends the show after a.wfx.
    for (int a : c.answers) responder.answer(a);
    ASSERT_EQ(FviewCtrlCallback(fview_panel, FVIEW_START, ui::kEventCommit, nullptr, 0, 0), 0);
    // Ten ticks are plenty for three files without waits; the limit only keeps a show that never
    // ends from hanging the test.
    for (int tick = 0; tick < 10 && fileview_in_progress != 0; ++tick) fileview_tick();
    EXPECT_EQ(fileview_in_progress, 0);
    EXPECT_EQ(fileview_status, 0);
    EXPECT_EQ(read_names, c.read);
    ASSERT_EQ(responder.shown().size() - shown, c.questions);
    if (c.questions != 0) {
      const ui::PopupRequest& q = responder.shown().back();
      EXPECT_EQ(q.text, "The file was created in TPX-164 mode - load nevertheless ?");
      EXPECT_EQ(q.buttons, (std::vector<std::string>{"Yes", "No", "Stop File View"}));
    }
    EXPECT_EQ(supress_warnings, 0);
    EXPECT_EQ(was_cmd_load_file, 0);
  }
}

}  // namespace
}  // namespace tpxm_test
