// The module settings panel: name completion, the title, the overwrite and write-protection
// checks, library errors and the file the library reads back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "app/measure/measure_state.h"
#include "app/shell/info_panel.h"
#include "app/shell/save_ini.h"
#include "platform/fs/fs_fault.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/shell/panel_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"
#include "uir/tpx_meas.h"

namespace {

namespace ui = plat::ui;
using namespace tpxm;

// Gives each test a simulated module 0, initialised from an ini file in a temporary directory. The
// tests open the panel through its menu callback and operate its controls as an operator would,
// while the responder answers the popups. What the panel did is then read from sini_name,
// sini_dir, the controls, the popups shown and the files on disk.
class SiniTest : public shell_test::PanelTest {
 protected:
  SiniTest() {
    save_ini_reset();
    register_save_ini_callbacks();
    // The simulated backend is chosen and reset before the library is attached and initialised, so
    // TPX_init meets a fresh simulation. The checks here are EXPECT because gtest's ASSERT macros
    // cannot be used in a constructor.
    EXPECT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    plat::pci::sim::reset();
    tpx::library_attach();
    ini = dir.file("tpxm.ini");
    qd_test::write_bytes(ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 136\r\nPCI_CARD_NO = 0\r\n"
                              "[TPX_MODULE]\r\n");
    // The library gets the writable buffer of a copy, so the call cannot alter the path that
    // config_path takes next.
    std::string p = ini;
    EXPECT_EQ(TPX_init(p.data()), 0);
    config_path = ini;
    mod_active[0] = 1;
    no_of_active_tpx = 1;
    act_mod = 0;
  }
  ~SiniTest() override {
    // Closed before detaching, the reverse of the constructor. config_path is a global and would
    // otherwise carry this test's directory into the next one.
    tpx::close();
    tpx::library_detach();
    save_ini_reset();
    config_path.clear();
  }

  // The operator lets the existing file be replaced.
  void answer_overwrite() {
    // Has to be queued before SINI_SAVE is committed, because the question is raised and answered
    // within that commit.
    responder.act([] { (void)ui::operate_commit(ui::top_popup(), OVER_OVERWRITE); });
  }
  void open() {
    InitSaveIniCallback(0, 0, nullptr, 0);
    ASSERT_GT(sini_panel, 0);
  }
  std::string entry() const {
    std::string t;
    (void)ui::get_ctrl_val(sini_panel, SINI_FILE, &t);
    return t;
  }
  // Operates the control instead of just setting its value, so the panel's callback runs and
  // completes the name.
  void type(const std::string& name) {
    (void)ui::operate_value(sini_panel, SINI_FILE, ui::Value(name));
  }
  int ring_count() const {
    int n = 0;
    (void)ui::get_num_list_items(sini_panel, SINI_FILES, &n);
    return n;
  }
  std::string ring_label(int i) const {
    std::string l;
    (void)ui::get_label_from_index(sini_panel, SINI_FILES, i, &l);
    return l;
  }
  // The title must match exactly and the text only in part. Every popup since the start of the
  // test counts, not just the latest.
  bool shown(const std::string& title, const std::string& text_part) const {
    for (const auto& r : responder.shown())
      if (r.title == title && r.text.find(text_part) != std::string::npos) return true;
    return false;
  }
  bool any_text(const std::string& text_part) const {
    for (const auto& r : responder.shown())
      if (r.text.find(text_part) != std::string::npos) return true;
    return false;
  }

  std::string ini;
};

TEST_F(SiniTest, OpensModalWithTheLibraryDirectoryAndAPattern) {
  open();
  EXPECT_EQ(ui::top_popup(), sini_panel);
  EXPECT_EQ(sini_dir, dir.path() + "/");
  EXPECT_EQ(entry(), "*.ini");
  (void)ui::operate_commit(sini_panel, SINI_CLOSE);
  EXPECT_EQ(ui::top_popup(), 0);
}

// The markers are needed because the temporary directories' paths are known only at run time.
struct TypedName {
  const char* typed;      // "O/" stands for the other directory
  const char* completed;  // "D/" stands for the starting directory, "O/" for the other
  const char* new_dir;
  bool in_history;
};

TEST_F(SiniTest, CompletesTypedNames) {
  const std::string other = dir.file("other");
  std::filesystem::create_directory(other);
  // A marker counts only at the very start: "D/My.ini" becomes the starting directory's My.ini,
  // "D/" alone gives that directory with its slash, and a bare "My" passes through unchanged.
  const auto expand = [&](std::string s) {
    if (s.rfind("D/", 0) == 0) return dir.path() + "/" + s.substr(2);
    if (s.rfind("O/", 0) == 0) return other + "/" + s.substr(2);
    return s;
  };
  // An extension is recognised in any case, so "A.INI" and "b.Ini" stay as typed while "cfg"
  // becomes "cfg.ini". A pattern gets its directory but is no file, so it must not enter the
  // history.
  const TypedName cases[] = {
      {"My", "D/My.ini", "D/", true},
      {"O/A.INI", "O/A.INI", "O/", true},
      {"b.Ini", "D/b.Ini", "D/", true},
      {"O/cfg", "O/cfg.ini", "O/", true},
      {"*.ini", "D/*.ini", "D/", false},
  };
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A name in the other directory moves sini_dir there. Without this line "b.Ini", which follows
    // "O/A.INI", would be completed in the wrong directory.
    sini_dir = dir.path() + "/";
    const int before = ring_count();
    type(expand(c.typed));
    EXPECT_EQ(sini_name, expand(c.completed));
    EXPECT_EQ(entry(), expand(c.completed));
    EXPECT_EQ(sini_dir, expand(c.new_dir));
    if (c.in_history) {
      ASSERT_GE(ring_count(), 1);
      // The newest name stands at index 0 of the ring.
      EXPECT_EQ(ring_label(0), expand(c.completed));
    } else {
      EXPECT_EQ(ring_count(), before);
    }
  }
}

TEST_F(SiniTest, RingLabelIsTakenAndNextOpeningStartsFromTheNewestFile) {
  open();
  type("first");
  type("second");
  ASSERT_EQ(ring_count(), 2);
  (void)ui::operate_index(sini_panel, SINI_FILES, 1);
  // After the two entries the ring holds second at 0 and first at 1. Picking index 1 takes "first"
  // and moves it to the front, which makes it the name the next opening shows.
  EXPECT_EQ(sini_name, dir.file("first.ini"));
  EXPECT_EQ(ring_label(0), dir.file("first.ini"));

  // a new run: the panel loads again and takes the newest recent file
  save_ini_reset();
  // The responder and the panel directory are given again after the reset, before the panel is
  // loaded anew.
  ui::reset();
  ui::set_responder(&responder);
  ui::set_panel_dir(shell_test::installed_panel_dir());
  open();
  EXPECT_EQ(entry(), dir.file("first.ini"));
}

TEST_F(SiniTest, BrowseCancelledKeepsTheNameAndChosenFileIsTaken) {
  open();
  type("keep");
  // The first answer, 0, cancels the file dialog; the later answer, 2 with a path, chooses that
  // file.
  responder.answer(0);
  (void)ui::operate_commit(sini_panel, SINI_BROWSE);
  EXPECT_EQ(sini_name, dir.file("keep.ini"));
  ASSERT_FALSE(responder.shown().empty());
  const auto& req = responder.shown().back();
  EXPECT_EQ(req.kind, ui::PopupKind::kFileSelect);
  EXPECT_EQ(req.title, "Select Ini File Name");

  responder.answer(2, dir.file("Chosen.ini"));
  (void)ui::operate_commit(sini_panel, SINI_BROWSE);
  EXPECT_EQ(sini_name, dir.file("Chosen.ini"));
  EXPECT_EQ(entry(), dir.file("Chosen.ini"));
  EXPECT_EQ(ring_label(0), dir.file("Chosen.ini"));
}

TEST_F(SiniTest, TitleNamesTheModuleWhenSeveralAreActive) {
  open();
  std::string title;
  (void)ui::get_panel_attr(sini_panel, ui::kAttrTitle, &title);
  EXPECT_EQ(title, "Save TPX module settings to .ini file");
  (void)ui::operate_commit(sini_panel, SINI_CLOSE);

  no_of_active_tpx = 4;
  // act_mod counts from 0 and the title from 1, so 2 shows as M3. With a single active module the
  // title carries no number.
  act_mod = 2;
  open();
  (void)ui::get_panel_attr(sini_panel, ui::kAttrTitle, &title);
  EXPECT_EQ(title, "Save M3 module settings to .ini file");
}

TEST_F(SiniTest, WrittenFileGivesTheModuleParametersBack) {
  // A value set by hand shows that the file receives the module's present parameters and not just
  // what the ini file gave at the start.
  ASSERT_EQ(TPX_set_parameter(0, 15, 2.5f), 0);   // collect_time
  open();
  type("out");
  bool asked = false;
  responder.act([&asked] { asked = ui::top_popup() != 0; });
  (void)ui::operate_commit(sini_panel, SINI_SAVE);
  EXPECT_FALSE(asked);  // a new file needs no question
  TPXdata want{}, got{};
  ASSERT_EQ(TPX_get_parameters(0, &want), 0);
  std::string out = dir.file("out.ini");
  ASSERT_EQ(TPX_read_parameters_from_inifile(&got, out.data()), 0);
  EXPECT_FLOAT_EQ(got.collect_time, 2.5f);
  EXPECT_FLOAT_EQ(got.tac_range, want.tac_range);
  EXPECT_FLOAT_EQ(got.cfd_limit_low, want.cfd_limit_low);
  EXPECT_EQ(got.adc_resolution, want.adc_resolution);
}

TEST_F(SiniTest, DeclinedOverwriteWritesNothing) {
  const std::string out = dir.file("old.ini");
  qd_test::write_bytes(out, "old");
  open();
  type("old");
  std::string question;
  // The ASSERT inside leaves the lambda only, not the test; the question then stays empty and the
  // comparison below fails.
  responder.act([&question] {
    const int over = ui::top_popup();
    ASSERT_GT(over, 0);
    (void)ui::get_ctrl_val(over, OVER_TEXT, &question);
    (void)ui::operate_commit(over, OVER_CANCEL);
  });
  (void)ui::operate_commit(sini_panel, SINI_SAVE);
  EXPECT_EQ(question, "File  " + out + " exists");
  EXPECT_EQ(qd_test::read_bytes(out), "old");
}

TEST_F(SiniTest, WriteProtectedFileIsReportedAndLeftAlone) {
  const std::string out = dir.file("prot.ini");
  qd_test::write_bytes(out, "old");
  open();
  type("prot");
  answer_overwrite();
  {
    // the first open reads the overwrite question's panel file; the ini file's opens fail
    plat::fs_test::FailNth fail(1, plat::fs_test::kOpen, true, EACCES);
    (void)ui::operate_commit(sini_panel, SINI_SAVE);
    // Makes sure the injected fault was really met; otherwise the checks below would say nothing
    // about a write-protected file.
    EXPECT_GT(fail.fired(), 0);
  }
  EXPECT_TRUE(shown("Warning", "Cannot write to the file"));
  EXPECT_EQ(qd_test::read_bytes(out), "old");
}

TEST_F(SiniTest, InactiveModuleGivesTheLibraryTextAndNoFile) {
  open();
  type("none");
  act_mod = 5;
  (void)ui::operate_commit(sini_panel, SINI_SAVE);
  EXPECT_FALSE(plat::fs::exists(dir.file("none.ini").c_str()));
  char text[256] = {};
  TPXdata data{};
  // The expected text is fetched from the library by asking for the same inactive module 5, so the
  // test holds no copy of the wording.
  const int16_t err = TPX_get_parameters(5, &data);
  ASSERT_LT(err, 0);
  (void)TPX_get_error_string(err, text, sizeof text);
  EXPECT_TRUE(any_text(text)) << text;
}

TEST_F(SiniTest, FailedWriteIsReportedAndLeavesTheOldFileWhole) {
  const std::string out = dir.file("whole.ini");
  qd_test::write_bytes(out, "old contents");
  open();
  type("whole");
  answer_overwrite();
  // Counted before the save, so popups from opening the panel or typing the name do not satisfy
  // the check below.
  const size_t popups = responder.shown().size();
  {
    // The fault hits the rename, the step that puts the new contents in place. The old file
    // survives only if the new contents were written under another name first.
    plat::fs_test::FailNth fail(0, plat::fs_test::kRename, true, EIO);
    (void)ui::operate_commit(sini_panel, SINI_SAVE);
  }
  EXPECT_EQ(qd_test::read_bytes(out), "old contents");
  EXPECT_GT(responder.shown().size(), popups);   // the library's error text
  EXPECT_EQ(ui::top_popup(), sini_panel);        // the panel stays open
}

}  // namespace
