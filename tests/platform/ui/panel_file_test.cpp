// Panel files: loading every control type, the errors of loading, and the generated header.
#include <algorithm>
#include <map>

#include "platform/fs/fs_fault.h"
#include "platform/fs/memory_fs.h"
#include "uir/every_control.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace plat::ui;
using ui_test::UiTest;

// The test goes from broad to narrow: a table loop checks type and constant name over the
// controls, then selected attributes are read back with a getter of the matching C++ type, and
// last come the menu bar's items.
TEST_F(UiTest, LoadsEveryControlTypeWithItsFileAttributes) {
  const int p = load_every();
  const struct {
    int ctrl;
    ControlType type;
    const char* constant;
  } kCtrls[] = {
      {EVERY_LEVEL, ControlType::kNumeric, "LEVEL"},       {EVERY_COUNT, ControlType::kNumeric, "COUNT"},
      {EVERY_NAME, ControlType::kString, "NAME"},          {EVERY_CLOSE, ControlType::kCommandButton, "CLOSE"},
      {EVERY_LOG, ControlType::kTextBox, "LOG"},           {EVERY_STATUS, ControlType::kTextMessage, "STATUS"},
      {EVERY_RUN, ControlType::kToggleButton, "RUN"},      {EVERY_KEEP, ControlType::kCheckBox, "KEEP"},
      {EVERY_BUSY, ControlType::kLed, "BUSY"},             {EVERY_MODE, ControlType::kRing, "MODE"},
      {EVERY_FILES, ControlType::kListBox, "FILES"},       {EVERY_LOGO, ControlType::kPicture, "LOGO"},
      {EVERY_TICK, ControlType::kTimer, "TICK"},           {EVERY_TRACES, ControlType::kTree, "TRACES"},
      {EVERY_DATA_DIR, ControlType::kPathEntry, "DATA_DIR"}, {EVERY_FRAME, ControlType::kDecoration, "FRAME"},
      {EVERY_CURVE, ControlType::kGraph, "CURVE"},         {EVERY_FIFO_USE, ControlType::kSlide, "FIFO_USE"},
  };
  // Collects the types met in the table so that the loop after it can prove coverage. The table's
  // 18 rows give 17 distinct types, because kNumeric appears twice.
  std::vector<ControlType> seen;
  for (const auto& c : kCtrls) {
    SCOPED_TRACE(c.constant);
    int type = 0;
    std::string name;
    // ASSERT rather than EXPECT, because comparing type or name after a failed getter would only
    // compare the initial values.
    ASSERT_EQ(get_ctrl_attr(p, c.ctrl, kAttrCtrlType, &type), 0);
    EXPECT_EQ(type, static_cast<int>(c.type));
    ASSERT_EQ(get_ctrl_attr(p, c.ctrl, kAttrConstantName, &name), 0);
    EXPECT_EQ(name, c.constant);
    seen.push_back(c.type);
  }
  // Control types are numbered from 1 up to kControlTypeCount without gaps. Raising the count for
  // a new type makes this loop fail until the panel file, its header and the table above gain a
  // control of that type.
  for (int t = 1; t <= kControlTypeCount; ++t)
    EXPECT_NE(std::ranges::find(seen, static_cast<ControlType>(t)), seen.end()) << "type " << t;

  std::string text;
  ASSERT_EQ(get_panel_attr(p, kAttrTitle, &text), 0);
  EXPECT_EQ(text, "Every control");
  int top = 0, height = 0, floating = 0, close = 0;
  EXPECT_EQ(get_panel_attr(p, kAttrTop, &top), 0);
  EXPECT_EQ(get_panel_attr(p, kAttrHeight, &height), 0);
  EXPECT_EQ(get_panel_attr(p, kAttrFloating, &floating), 0);
  EXPECT_EQ(get_panel_attr(p, kAttrCloseCtrl, &close), 0);
  EXPECT_EQ(top, 60);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(floating, kFloatAppActive);
  EXPECT_EQ(close, EVERY_CLOSE);
  EXPECT_EQ(get_panel_attr(p, kAttrResourceName, &text), 0);
  EXPECT_EQ(text, "EVERY");
  EXPECT_EQ(get_panel_attr(p, kAttrCallbackName, &text), 0);
  EXPECT_EQ(text, "EveryPanelCallback");

  double level = 0, max = 0;
  int count = 0, precision = 0;
  EXPECT_EQ(get_ctrl_val(p, EVERY_LEVEL, &level), 0);
  EXPECT_EQ(get_ctrl_attr(p, EVERY_LEVEL, kAttrMaxValue, &max), 0);
  EXPECT_EQ(get_ctrl_attr(p, EVERY_LEVEL, kAttrPrecision, &precision), 0);
  EXPECT_EQ(get_ctrl_val(p, EVERY_COUNT, &count), 0);
  EXPECT_DOUBLE_EQ(level, 1.25);
  EXPECT_DOUBLE_EQ(max, 5.0);
  EXPECT_EQ(precision, 3);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(get_ctrl_val(p, EVERY_LOG, &text), 0);
  EXPECT_EQ(text, "first\nsecond");
  EXPECT_EQ(get_ctrl_val(p, EVERY_STATUS, &text), 0);
  EXPECT_EQ(text, "Ready");
  // A ring has both a value and a selected position, and the two differ here on purpose: the value
  // is 5 while the index is 1. A getter that returned the position as the value would fail.
  int mode_value = 0, index = 0, status_mode = 0;
  EXPECT_EQ(get_ctrl_val(p, EVERY_MODE, &mode_value), 0);
  EXPECT_EQ(get_ctrl_index(p, EVERY_MODE, &index), 0);
  EXPECT_EQ(mode_value, 5);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(get_ctrl_attr(p, EVERY_STATUS, kAttrCtrlMode, &status_mode), 0);
  EXPECT_EQ(status_mode, kModeIndicator);
  // The list box is read into a string, unlike the ring above, which is read into an int: the type
  // of a list control's value follows its items.
  EXPECT_EQ(get_ctrl_val(p, EVERY_FILES, &text), 0);
  EXPECT_EQ(text, "a");
  int color = 0;
  EXPECT_EQ(get_tree_item_color(p, EVERY_TRACES, 0, &color), 0);
  EXPECT_EQ(color, 0xFF0000);
  double interval = 0;
  // Starts at 1 because the expected answer is 0; with a zero start, a getter that wrote nothing
  // would still pass.
  int enabled = 1;
  EXPECT_EQ(get_ctrl_attr(p, EVERY_TICK, kAttrInterval, &interval), 0);
  EXPECT_EQ(get_ctrl_attr(p, EVERY_SLOW, kAttrEnabled, &enabled), 0);
  EXPECT_DOUBLE_EQ(interval, 0.5);
  EXPECT_EQ(enabled, 0);
  EXPECT_EQ(get_ctrl_attr(p, EVERY_LEVEL, kAttrCallbackName, &text), 0);
  EXPECT_EQ(text, "CtrlCallback");

  const int bar = get_panel_menu_bar(p);
  // Menu bar handles are positive, and the queries below need a real one, so the test stops here
  // if the panel came without its bar.
  ASSERT_GT(bar, 0);
  int checked = 0, shortcut = 0, submenu = 0;
  EXPECT_EQ(get_menu_bar_attr(bar, EVMENU_VIEW_GRID, kMenuChecked, &checked), 0);
  EXPECT_EQ(get_menu_bar_attr(bar, EVMENU_FILE_OPEN, kMenuShortcut, &shortcut), 0);
  EXPECT_EQ(get_menu_bar_attr(bar, EVMENU_FILE_RECENT, kMenuSubmenuId, &submenu), 0);
  EXPECT_EQ(checked, 1);
  // A shortcut is one int, the modifier flag combined by OR with the character code of the key.
  EXPECT_EQ(shortcut, kKeyCtrl | 'O');
  // The submenu has an id of its own, separate from the item that opens it. That id is what
  // menu_items takes to list the entries beneath.
  EXPECT_EQ(submenu, EVMENU_FILE_RECENT_SUBMENU);
  EXPECT_EQ(menu_items(bar, EVMENU_FILE_RECENT_SUBMENU), std::vector<int>{EVMENU_FILE_RECENT_FIRST});
}

TEST_F(UiTest, ALoadedPanelIsAnnouncedWhenComplete) {
  std::vector<Change> seen;
  // Starts at -1, a size no panel can have, so the last check also fails if the creation notice
  // never arrives.
  int ctrls_when_announced = -1;
  (void)add_observer([&](const Change& c) {
    seen.push_back(c);
    // The controls are counted inside the callback, at the moment of the notice. Counting after
    // load_panel returned could not tell whether the panel was already complete when observers
    // heard of it.
    if (c.kind == ChangeKind::kPanelCreated) ctrls_when_announced = static_cast<int>(panel_ctrls(c.panel).size());
  });
  const int p = load_panel(0, "every_control.uir", EVERY);
  ASSERT_GT(p, 0);
  const auto created = std::ranges::count_if(seen, [](const Change& c) { return c.kind == ChangeKind::kPanelCreated; });
  const auto ctrl_created = std::ranges::count_if(seen, [](const Change& c) { return c.kind == ChangeKind::kCtrlCreated; });
  EXPECT_EQ(created, 1);
  // Loading sends no notice per control. An observer that tracks controls must therefore read them
  // from the panel when kPanelCreated arrives.
  EXPECT_EQ(ctrl_created, 0);
  EXPECT_EQ(ctrls_when_announced, static_cast<int>(panel_ctrls(p).size()));
}

TEST_F(UiTest, LoadsByResourceNameAndAsChild) {
  const int main = load_every();
  const int rates = load_panel_by_name(main, "every_control.uir", "RATES");
  ASSERT_GT(rates, 0);
  int parent = 0, number = 0;
  EXPECT_EQ(get_panel_attr(rates, kAttrParentPanel, &parent), 0);
  EXPECT_EQ(get_panel_attr(rates, kAttrResourceNumber, &number), 0);
  EXPECT_EQ(parent, main);
  EXPECT_EQ(number, RATES);
  // The two lists exclude each other: a panel loaded under a parent shows up among that parent's
  // children and is left out of the top-level list.
  EXPECT_EQ(child_panels(main), std::vector<int>{rates});
  EXPECT_EQ(top_level_panels(false), std::vector<int>{main});
  // A loaded panel waits to be displayed.
  int visible = 1;
  EXPECT_EQ(get_panel_attr(rates, kAttrVisible, &visible), 0);
  EXPECT_EQ(visible, 0);
  // Loading twice gives two panels.
  const int again = load_panel(0, "every_control.uir", EVERY);
  EXPECT_GT(again, 0);
  EXPECT_NE(again, main);
}

TEST_F(UiTest, FilesByPathAndMenuBarsOnTheirOwn) {
  // A path with a folder is read as given; a bare name comes from the panel directory.
  qd_test::TempDir dir;
  set_panel_dir(dir.path());
  // The panel directory is now the empty temporary one, so the bare name finds no file. This also
  // shows that the next load succeeds through its own path and not through the panel directory.
  EXPECT_EQ(load_panel(0, "every_control.uir", WARN), kErrFileNotFound);
  const int w = load_panel(0, ui_test::data_dir() + "/every_control.uir", WARN);
  ASSERT_GT(w, 0);
  std::string file;
  EXPECT_EQ(get_panel_attr(w, kAttrPanelFile, &file), 0);
  // The attribute gives back the path as it was passed to load_panel.
  EXPECT_EQ(file, ui_test::data_dir() + "/every_control.uir");
  // A menu bar loaded alone, attached to a panel, and moved to another.
  const int bar = load_menu_bar(w, ui_test::data_dir() + "/every_control.uir", EVMENU);
  ASSERT_GT(bar, 0);
  EXPECT_EQ(get_panel_menu_bar(w), bar);
  ASSERT_EQ(operate_menu(bar, EVMENU_FILE_OPEN), 0);
  ASSERT_EQ(ui_test::g_rec.menu_calls.size(), 1u);
  // The menu callback receives the panel the bar is attached to at the time of the call, which is
  // why the same command reports w here and other after the move below.
  EXPECT_EQ(ui_test::g_rec.menu_calls[0].panel, w);
  const int other = new_panel(0, "Other", 0, 0, 10, 10);
  ASSERT_EQ(set_panel_menu_bar(other, bar), 0);
  // A bar belongs to one panel at a time, so attaching it to other takes it from w. Zero stands
  // for no menu bar.
  EXPECT_EQ(get_panel_menu_bar(w), 0);
  ASSERT_EQ(operate_menu(bar, EVMENU_FILE_OPEN), 0);
  EXPECT_EQ(ui_test::g_rec.menu_calls[1].panel, other);
  // A command on the bar itself takes its callback from the file too.
  ASSERT_EQ(operate_menu(bar, EVMENU_RUN), 0);
  ASSERT_EQ(ui_test::g_rec.menu_calls.size(), 3u);
  EXPECT_EQ(ui_test::g_rec.menu_calls[2].ctrl, EVMENU_RUN);
  EXPECT_EQ(set_panel_menu_bar(other, bar + 9), kErrBadMenuBar);
  // Discarding a bar that is still attached also clears it from its panel, so the panel is not
  // left holding a dead handle.
  ASSERT_EQ(discard_menu_bar(bar), 0);
  EXPECT_EQ(get_panel_menu_bar(other), 0);
}

TEST_F(UiTest, LoadErrorsComeBackAsCodes) {
  const int main = load_every();
  // The rows separate two stages: a file that cannot be read gives kErrFileNotFound, even when the
  // path exists but is a directory, while a readable file without the wanted number gives
  // kErrNoResource.
  const struct {
    const char* name;
    int parent;
    const char* file;
    int resource;
    int want;
  } kCases[] = {
      {"missing_file", 0, "no_such.uir", 1, kErrFileNotFound},
      {"missing_absolute", 0, "/nonexistent/dir/tpx_meas.uir", 1, kErrFileNotFound},
      {"directory", 0, "/tmp", 1, kErrFileNotFound},
      {"unknown_number", 0, "every_control.uir", 99, kErrNoResource},
      {"bad_parent", main + 100, "every_control.uir", 2, kErrBadPanel},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(load_panel(c.parent, c.file, c.resource), c.want);
  }
  EXPECT_EQ(load_panel_by_name(0, "every_control.uir", "NOPE"), kErrNoResource);
  EXPECT_EQ(load_menu_bar(0, "every_control.uir", 7), kErrNoResource);
  // None of the failed loads above may leave a panel behind, so the one loaded at the start is
  // still alone in the list.
  EXPECT_EQ(top_level_panels(false), std::vector<int>{main});
}

TEST_F(UiTest, MissingCallbackNameLoadsNothing) {
  clear_callbacks();
  // Registers the panel's and the menu's callbacks but leaves out the names the controls use, such
  // as CtrlCallback on EVERY_LEVEL, so the load has to fail on a control.
  register_callback("EveryPanelCallback", ui_test::EveryPanelCallback);
  register_menu_callback("MenuCallback", ui_test::MenuCallback);
  EXPECT_EQ(load_panel(0, "every_control.uir", EVERY), kErrNoCallback);
  // A missing menu callback is found as well.
  clear_callbacks();
  // Now the reverse: the control and panel names are present and MenuCallback is absent. This
  // relies on clear_callbacks dropping menu callbacks too. One function can serve all four names
  // because the load looks callbacks up by name and none is called here.
  for (const char* n : {"CtrlCallback", "CloseCallback", "TickCallback", "EveryPanelCallback"})
    register_callback(n, ui_test::CtrlCallback);
  EXPECT_EQ(load_panel(0, "every_control.uir", EVERY), kErrNoCallback);
  EXPECT_TRUE(top_level_panels(false).empty());
  // Panels that name no callback load without any.
  EXPECT_GT(load_panel(0, "every_control.uir", WARN), 0);
}

TEST_F(UiTest, MalformedFilesAreFormatErrors) {
  // Each text is kept as small as its defect allows, so that the named defect is the reason for
  // refusal. In constant_clash, the panel P_C and the control C on panel P would both produce the
  // constant P_C. In same_menu_id, a menu and an item inside it share id 2, which shows that menus
  // and items draw from one set of ids.
  const struct {
    const char* name;
    const char* text;
  } kCases[] = {
      {"not_toml", "[[panel]\nname ="},
      {"unknown_top_key", "colour = 1\n"},
      {"panel_without_number", "[[panel]]\nname = \"P\"\n"},
      {"lower_case_name", "[[panel]]\nname = \"p\"\nnumber = 1\n"},
      {"zero_number", "[[panel]]\nname = \"P\"\nnumber = 0\n"},
      {"same_number", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel]]\nname = \"Q\"\nnumber = 1\n"},
      {"unknown_panel_key", "[[panel]]\nname = \"P\"\nnumber = 1\ncolour = 3\n"},
      {"negative_panel_height", "[[panel]]\nname = \"P\"\nnumber = 1\nheight = -3\n"},
      {"restore_style_in_file", "[[panel]]\nname = \"P\"\nnumber = 1\nfloating = -50\n"},
      {"read_only_in_file", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\n"
                            "type = \"ring\"\nnum_items = 3\n"},
      {"control_attr_on_panel", "[[panel]]\nname = \"P\"\nnumber = 1\nmin = 3\n"},
      {"unknown_type", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\ntype = \"knob\"\n"},
      {"same_id", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\ntype = \"led\"\n"
                  "[[panel.control]]\nname = \"D\"\nid = 2\ntype = \"led\"\n"},
      {"attr_not_for_type", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\n"
                            "type = \"led\"\ninterval = 1.0\n"},
      {"text_for_number", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\n"
                          "type = \"numeric\"\nmin = \"low\"\n"},
      {"unknown_mode_name", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\n"
                            "type = \"numeric\"\nmode = \"warm\"\n"},
      {"items_on_numeric", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\n"
                           "type = \"numeric\"\nitems = [{label = \"a\"}]\n"},
      {"value_not_in_ring", "[[panel]]\nname = \"P\"\nnumber = 1\n[[panel.control]]\nname = \"C\"\nid = 2\n"
                            "type = \"ring\"\nitems = [{label = \"a\", value = 1}]\nvalue = 2\n"},
      {"constant_clash", "[[panel]]\nname = \"P_C\"\nnumber = 1\n[[panel]]\nname = \"P\"\nnumber = 2\n"
                         "[[panel.control]]\nname = \"C\"\nid = 2\ntype = \"led\"\n"},
      {"missing_menu_bar", "[[panel]]\nname = \"P\"\nnumber = 1\nmenu_bar = \"BAR\"\n"},
      {"same_menu_id", "[[menu_bar]]\nname = \"B\"\nnumber = 1\n[[menu_bar.menu]]\nname = \"M\"\nid = 2\n"
                       "[[menu_bar.menu.item]]\nname = \"I\"\nid = 2\n"},
      {"sub_items_without_submenu", "[[menu_bar]]\nname = \"B\"\nnumber = 1\n[[menu_bar.menu]]\nname = \"M\"\n"
                                    "id = 2\n[[menu_bar.menu.item]]\nname = \"I\"\nid = 3\n"
                                    "[[menu_bar.menu.item.item]]\nname = \"J\"\nid = 4\n"},
  };
  qd_test::TempDir dir;
  set_panel_dir(dir.path());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    qd_test::write_bytes(dir.file("bad.uir"), c.text);
    // The whole file is checked before the panel is looked up. Several texts hold no panel number
    // 1, for example unknown_top_key and same_menu_id, yet the answer is kErrFileFormat and not
    // kErrNoResource.
    EXPECT_EQ(load_panel(0, "bad.uir", 1), kErrFileFormat);
    std::vector<FileConstant> constants;
    // The constant reader must refuse the same files as the loader; otherwise a header could be
    // generated from a file that cannot be loaded.
    EXPECT_EQ(panel_file_constants(dir.file("bad.uir"), &constants), kErrFileFormat);
  }
  EXPECT_TRUE(top_level_panels(false).empty());
}

// The file is read through the file-system seam: from memory, and a failed read loads nothing.
TEST_F(UiTest, PanelFilesAreReadThroughTheFileSeam) {
  const std::string good = qd_test::read_bytes(ui_test::data_dir() + "/every_control.uir");
  ASSERT_FALSE(good.empty());
  plat::fs::MemoryFs mem("/mem");
  ASSERT_TRUE(mem.put(mem.path("every.uir"), good));
  // WARN is used because it names no callback, so the result depends on reading the file alone.
  // This panel stays open and is the single one counted at the end.
  EXPECT_GT(load_panel(0, mem.path("every.uir"), WARN), 0);
  const struct {
    const char* name;
    unsigned kind;
  } kCases[] = {{"open", plat::fs_test::kOpen}, {"read", plat::fs_test::kRead}, {"stat", plat::fs_test::kStat}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fault object lives for one pass of the loop, so each kind of operation is failed on its
    // own.
    plat::fs_test::FailNth fail(0, c.kind, true);
    EXPECT_EQ(load_panel(0, mem.path("every.uir"), WARN), kErrFileNotFound);
    // Proves that the injected fault was really hit. Without it, a load that never used this
    // operation and failed for another reason would pass unnoticed.
    EXPECT_GT(fail.fired(), 0);
  }
  EXPECT_EQ(top_level_panels(false).size(), 1u);
}

// Damaged copies of the test file load or fail with a code, never worse.
TEST_F(UiTest, DamagedPanelFilesNeverBreakTheReader) {
  const std::string good = qd_test::read_bytes(ui_test::data_dir() + "/every_control.uir");
  ASSERT_FALSE(good.empty());
  qd_test::TempDir dir;
  set_panel_dir(dir.path());
  // A fixed seed makes the damage identical on every run, so a failing round number can be
  // reproduced.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // Drops the low 8 bits, which repeat with short periods in a generator of this kind, and keeps
    // 24. The first call turns the seed into 3554416254 and returns 13884438; that is divisible by
    // 3, so round 0 makes exactly one edit.
    return (seed >> 8) & 0xFFFFFF;
  };
  // Mostly characters with a meaning in TOML, plus a zero byte and 0xff, which is never valid in
  // UTF-8. The array is built from single characters and has no terminator, so sizeof is the
  // number of choices.
  const char kBytes[] = {'=', '[', ']', '"', '\n', '#', '0', '9', '-', '.', 'x', '\0', '\xff', '{', ','};
  int loaded = 0, refused = 0;
  for (int round = 0; round < 200; ++round) {
    std::string bad = good;
    for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
      // Taken afresh for each edit because erasing and inserting change the length. The order of
      // the next() calls is part of the sequence: position first, then the kind of edit, then its
      // byte or length.
      const size_t at = next() % bad.size();
      switch (next() % 3) {
        case 0: bad[at] = kBytes[next() % sizeof kBytes]; break;
        // Removes 1 to 8 bytes. Near the end of the text the count may run past it, and
        // std::string::erase then stops at the end.
        case 1: bad.erase(at, 1 + next() % 8); break;
        default: bad.insert(at, 1, kBytes[next() % sizeof kBytes]); break;
      }
    }
    qd_test::write_bytes(dir.file("bad.uir"), bad);
    const int rc = load_panel(0, "bad.uir", EVERY);
    SCOPED_TRACE(round);
    if (rc > 0) {
      ++loaded;
      // Discards the panel at once so that loaded copies do not pile up over the 200 rounds.
      EXPECT_EQ(discard_panel(rc), 0);
    } else {
      ++refused;
      // Damage may break the syntax or a rule, change the panel's number, or spoil a callback
      // name, which accounts for the three codes. kErrFileNotFound is not accepted, since the file
      // has just been written.
      EXPECT_TRUE(rc == kErrFileFormat || rc == kErrNoResource || rc == kErrNoCallback) << rc;
    }
  }
  // Both outcomes occur, so the damage reaches the checks.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

TEST_F(UiTest, GeneratedHeaderMatchesThePanelFile) {
  std::vector<FileConstant> constants;
  ASSERT_EQ(panel_file_constants(ui_test::data_dir() + "/every_control.uir", &constants), 0);
  // Each entry pairs a name as text with the value compiled in from the generated header. A
  // constant added to the panel file needs an entry here as well.
  const std::map<std::string, int> generated{
      {"EVERY", EVERY}, {"EVERY_LEVEL", EVERY_LEVEL}, {"EVERY_COUNT", EVERY_COUNT},
      {"EVERY_NAME", EVERY_NAME}, {"EVERY_CLOSE", EVERY_CLOSE}, {"EVERY_LOG", EVERY_LOG},
      {"EVERY_STATUS", EVERY_STATUS}, {"EVERY_RUN", EVERY_RUN}, {"EVERY_KEEP", EVERY_KEEP},
      {"EVERY_BUSY", EVERY_BUSY}, {"EVERY_MODE", EVERY_MODE}, {"EVERY_FILES", EVERY_FILES},
      {"EVERY_LOGO", EVERY_LOGO}, {"EVERY_TICK", EVERY_TICK}, {"EVERY_TRACES", EVERY_TRACES},
      {"EVERY_DATA_DIR", EVERY_DATA_DIR}, {"EVERY_FRAME", EVERY_FRAME}, {"EVERY_CURVE", EVERY_CURVE},
      {"EVERY_SLOW", EVERY_SLOW}, {"EVERY_FIFO_USE", EVERY_FIFO_USE}, {"RATES", RATES}, {"RATES_RATE", RATES_RATE}, {"WARN", WARN},
      {"WARN_CONTINUE", WARN_CONTINUE}, {"WARN_CANCEL", WARN_CANCEL},
      {"WARN_SHOW_AGAIN", WARN_SHOW_AGAIN}, {"WARN_NOTE", WARN_NOTE}, {"EVMENU", EVMENU},
      {"EVMENU_FILE", EVMENU_FILE},
      {"EVMENU_FILE_OPEN", EVMENU_FILE_OPEN}, {"EVMENU_FILE_RECENT", EVMENU_FILE_RECENT},
      {"EVMENU_FILE_RECENT_SUBMENU", EVMENU_FILE_RECENT_SUBMENU},
      {"EVMENU_FILE_RECENT_FIRST", EVMENU_FILE_RECENT_FIRST}, {"EVMENU_FILE_EXIT", EVMENU_FILE_EXIT},
      {"EVMENU_VIEW", EVMENU_VIEW}, {"EVMENU_VIEW_GRID", EVMENU_VIEW_GRID}, {"EVMENU_RUN", EVMENU_RUN}};
  std::map<std::string, int> from_file;
  for (const FileConstant& c : constants) from_file[c.name] = c.value;
  // Comparing whole maps catches differences both ways: a constant missing from the file, one
  // missing from the list, or a changed value.
  EXPECT_EQ(from_file, generated);

  // The loaded model agrees: each control constant names a control with that constant name.
  const int p = load_every();
  for (const int id : panel_ctrls(p)) {
    std::string name;
    ASSERT_EQ(get_ctrl_attr(p, id, kAttrConstantName, &name), 0);
    // The control's own name lacks the panel prefix, so LEVEL is looked up as EVERY_LEVEL. A name
    // the file did not report makes at() throw, which fails the test.
    EXPECT_EQ(from_file.at("EVERY_" + name), id);
  }
}

}  // namespace
