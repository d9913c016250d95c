/*
 * Checks how the programs keep their settings in the registry: install, program and data paths,
 * the directory history of the file popup, the list of recently opened files, saved panel geometry
 * and binary option blocks. The fixture points the user's and the machine's hives at temporary
 * directories and lets a scripted responder answer the popups. A test typically stores values
 * straight into a hive, calls the function and reads the hive, the popup or the list control back.
 * The directory count and the ui state are global, so SetUp resets them before each test.
 * Comparing the raw bytes of the user's hive file before and after a call shows whether anything
 * stored has changed.
 */
#include "common/app_settings.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/app_ident.h"
#include "platform/registry/registry.h"
#include "platform/ui/ui.h"
#include "tests/support/temp_dir.h"

namespace {

namespace reg = plat::registry;
namespace ui = plat::ui;
using reg::Hive;
using qd_test::TempDir;

// These numbers are indices into qd_app_str, which gives the key name and the program file, for
// example 10 for TAUVIS and Tauvis.exe. Valid numbers run from 0 to 17.
constexpr int32_t kTpxm = 1;
constexpr int32_t kHvk = 11;
constexpr int32_t kTauvis = 10;
// The same key path is used in both hives: InstallDir is written to the machine's, FilePath,
// DataDir and the lists to the user's.
const std::string kTpxmKey = "Software\\QD\\TPXM";

// The user's and the machine's hives, the program directory and the popups of one test.
class AppSettings : public ::testing::Test {
 protected:
  // The hives must be redirected before any call that touches the registry, or a test would work
  // on the settings of whoever runs it. file_dir_count is a global of the tested code and would
  // otherwise carry over from the test before.
  void SetUp() override {
    reg::set_hive_dir(Hive::kUser, user.path());
    reg::set_hive_dir(Hive::kMachine, machine.path());
    qd::set_program_dir(progs.path());
    ui::reset();
    ui::set_responder(&responder);
    qd::file_dir_count = 0;
  }
  void TearDown() override {
    // The responder is a member of the fixture, so ui must let go of its address before the
    // fixture is destroyed. The hive directories are given back here too, while the temporary ones
    // still exist.
    ui::set_responder(nullptr);
    ui::reset();
    qd::set_program_dir("");
    reg::set_hive_dir(Hive::kUser, "");
    reg::set_hive_dir(Hive::kMachine, "");
  }

  static std::string get(Hive hive, const std::string& key, const std::string& name) {
    std::string v;
    return reg::get_string(hive, key, name, &v) == reg::kOk ? v : "<none>";
  }
  static void put(Hive hive, const std::string& key, const std::string& name,
                  const std::string& v) {
    ASSERT_EQ(reg::set_string(hive, key, name, v), reg::kOk);
  }
  // The file is read as raw bytes, so equality covers all keys at once, also those a test does not
  // name.
  std::string user_hive() const { return qd_test::read_bytes(reg::hive_file(Hive::kUser)); }

  // A program file that may be run.
  static std::string make_program(const std::string& path) {
    qd_test::write_bytes(path, "#!/bin/sh\n");
    // The execute permission matters: a file of the right name with mode 0644 is refused as a
    // program further down.
    chmod(path.c_str(), 0755);
    return path;
  }

  TempDir user, machine, progs, other;
  ui::ScriptedResponder responder;
};

// ---- register_qd_app ----

TEST_F(AppSettings, FirstStartRegistersInstallProgramAndDataPaths) {
  // data_dir works in both directions. Empty on entry, it lets the program directory become the
  // data directory; on return it holds that directory with a closing slash, while the registry
  // keeps it without one.
  char data_dir[qd::kPathBuf] = "";
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, data_dir), 0);
  EXPECT_EQ(get(Hive::kMachine, kTpxmKey, "InstallDir"), progs.path());
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "FilePath"), progs.path() + "/tpxm_95.exe");
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "DataDir"), progs.path());
  EXPECT_STREQ(data_dir, (progs.path() + "/").c_str());
  EXPECT_EQ(get(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir1"), progs.path());
  EXPECT_EQ(qd::file_dir_count, 1);
  EXPECT_EQ(ui::file_popup_dirs(), std::vector<std::string>{progs.path()});
}

TEST_F(AppSettings, FirstStartTakesTheGivenOrTheMachinesDataDirectory) {
  {
    char data_dir[qd::kPathBuf] = "/srv/data";
    // A directory passed in is stored just as it was given; only the returned copy gets the slash.
    ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, data_dir), 0);
    EXPECT_EQ(get(Hive::kUser, kTpxmKey, "DataDir"), "/srv/data");
    EXPECT_STREQ(data_dir, "/srv/data/");
  }
  // With the user's value gone, the next call has to choose a data directory again. This time the
  // machine's value wins over the argument, and since it already ends in a slash, no second one is
  // added.
  ASSERT_EQ(reg::delete_value(Hive::kUser, kTpxmKey, "DataDir"), reg::kOk);
  put(Hive::kMachine, kTpxmKey, "DataDir", "/shared/measurements/");
  char data_dir[qd::kPathBuf] = "/srv/data";
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, data_dir), 0);
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "DataDir"), "/shared/measurements/");
  EXPECT_STREQ(data_dir, "/shared/measurements/");
}

TEST_F(AppSettings, SecondStartKeepsTheRegistryAndLaterForcedStartsRewriteIt) {
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, nullptr), 0);
  const std::string after_first = user_hive();
  ui::reset();
  // A repeated start rewrites nothing, so the hive file stays equal byte for byte and the program
  // directory is not entered twice into the history.
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, nullptr), 0);
  EXPECT_EQ(user_hive(), after_first);
  EXPECT_EQ(qd::file_dir_count, 1);
  EXPECT_EQ(ui::file_popup_dirs(), std::vector<std::string>{progs.path()});

  // Started from elsewhere without force: the old paths stay, only the history learns.
  qd::set_program_dir(other.path());
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, nullptr), 0);
  EXPECT_EQ(get(Hive::kMachine, kTpxmKey, "InstallDir"), progs.path());
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "FilePath"), progs.path() + "/tpxm_95.exe");
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "DataDir"), progs.path());

  char data_dir[qd::kPathBuf] = "";
  // Force 1 replaces all three paths. data_dir is empty, so the data directory follows the new
  // program directory instead of keeping the stored one.
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 1, data_dir), 0);
  EXPECT_EQ(get(Hive::kMachine, kTpxmKey, "InstallDir"), other.path());
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "FilePath"), other.path() + "/tpxm_95.exe");
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "DataDir"), other.path());
  EXPECT_STREQ(data_dir, (other.path() + "/").c_str());
}

TEST_F(AppSettings, FullProgramPathRegistersWithoutTouchingTheHistory) {
  const std::string program = other.path() + "/bin/hvk.exe";
  // With a full path the install directory is the path's own directory, not the one set by
  // set_program_dir. The value -1 also leaves the directory history out, both in the registry and
  // in the count.
  ASSERT_EQ(qd::register_qd_app(kHvk, program.c_str(), -1, nullptr), 0);
  EXPECT_EQ(get(Hive::kMachine, "Software\\QD\\HVK", "InstallDir"), other.path() + "/bin");
  EXPECT_EQ(get(Hive::kUser, "Software\\QD\\HVK", "FilePath"), program);
  EXPECT_EQ(get(Hive::kUser, "Software\\QD\\HVK\\FileDialog", "FileDir1"), "<none>");
  EXPECT_EQ(qd::file_dir_count, 0);
}

TEST_F(AppSettings, WithoutProgramOnlyTheHistoryIsLoaded) {
  const std::string dialog = kTpxmKey + "\\FileDialog";
  put(Hive::kUser, dialog, "FileDir1", "/opt/tpxm");
  put(Hive::kUser, dialog, "FileDir2", "/data/b");
  put(Hive::kUser, dialog, "FileDir3", "/data/a");
  const std::string before = user_hive();
  ASSERT_EQ(qd::register_qd_app(kTpxm, nullptr, 0, nullptr), 0);
  EXPECT_EQ(qd::file_dir_count, 3);
  // The popup does not get the registry's order: FileDir1, the install directory, comes last here.
  EXPECT_EQ(ui::file_popup_dirs(), (std::vector<std::string>{"/data/a", "/data/b", "/opt/tpxm"}));
  EXPECT_EQ(user_hive(), before);
  EXPECT_EQ(get(Hive::kMachine, kTpxmKey, "InstallDir"), "<none>");
}

TEST_F(AppSettings, MachineHiveFailureIsIgnoredUserHiveFailureReported) {
  // A regular file where a hive's directory should be: nothing can be written there.
  qd_test::write_bytes(other.file("blocker"), "");
  reg::set_hive_dir(Hive::kMachine, other.file("blocker") + "/machine");
  // A failed write of InstallDir does not fail the start, and the user's values are still written
  // after it.
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, nullptr), 0);
  EXPECT_EQ(get(Hive::kUser, kTpxmKey, "FilePath"), progs.path() + "/tpxm_95.exe");

  reg::set_hive_dir(Hive::kUser, other.file("blocker") + "/user");
  // Without a writable user hive the paths cannot be kept at all, so here the negative registry
  // error reaches the caller.
  EXPECT_LT(qd::register_qd_app(kTpxm, "tpxm_95.exe", 1, nullptr), 0);
}

TEST_F(AppSettings, RegistryValuesStayInTheUsersOwnFile) {
  ASSERT_EQ(qd::register_qd_app(kTpxm, "tpxm_95.exe", 0, nullptr), 0);
  struct stat st {};
  ASSERT_EQ(stat(reg::hive_file(Hive::kUser).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, getuid());
  // The mask 0077 covers the rights of group and others: 0600 leaves 0, while 0644 would leave 044
  // and fail.
  EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
  // rfind with position 0 can match only at the start, so this tests that the hive file lies below
  // the user's directory.
  EXPECT_EQ(reg::hive_file(Hive::kUser).rfind(user.path(), 0), 0u);
}

// ---- find_qd_app ----

TEST_F(AppSettings, FindsTheProgramTheUserRegistered) {
  const std::string program = make_program(other.file("hvk.exe"));
  put(Hive::kUser, "Software\\QD\\HVK", "FilePath", program);
  char path[qd::kPathBuf] = "";
  // A stored path that passes the program check is taken as it is, and the operator sees no popup.
  EXPECT_EQ(qd::find_qd_app(kHvk, path, 0), 0);
  EXPECT_STREQ(path, program.c_str());
  EXPECT_TRUE(responder.shown().empty());
}

TEST_F(AppSettings, FindsTheProgramInTheInstallDirectory) {
  const std::string program = make_program(other.file("hvk.exe"));
  put(Hive::kMachine, "Software\\QD\\HVK", "InstallDir", other.path());
  char path[qd::kPathBuf] = "";
  EXPECT_EQ(qd::find_qd_app(kHvk, path, 0), 0);
  EXPECT_STREQ(path, program.c_str());
  // The path built from InstallDir and the program's file name is also stored as the user's
  // FilePath, so the next search finds it there.
  EXPECT_EQ(get(Hive::kUser, "Software\\QD\\HVK", "FilePath"), program);
  EXPECT_TRUE(responder.shown().empty());
}

TEST_F(AppSettings, StoredPathsThatAreNotTheProgramAreNeverUsed) {
  const std::string script = make_program(other.file("evil.sh"));
  qd_test::write_bytes(other.file("plain/hvk.exe"), "");
  std::filesystem::create_directories(other.file("plain"));
  qd_test::write_bytes(other.file("plain/hvk.exe"), "not runnable");
  chmod(other.file("plain/hvk.exe").c_str(), 0644);
  std::filesystem::create_directories(other.file("dir/hvk.exe"));
  // Each path breaks one condition: a runnable file of another name, the right name without
  // execute permission, a directory of that name, and a file that does not exist.
  const std::string kStored[] = {script, other.file("plain/hvk.exe"), other.file("dir/hvk.exe"),
                                 other.file("missing/hvk.exe")};
  for (const std::string& stored : kStored) {
    SCOPED_TRACE(stored);
    put(Hive::kUser, "Software\\QD\\HVK", "FilePath", stored);
    responder.answer(0);  // the operator cancels
    // The preset text shows that a failed search leaves the caller's buffer alone; the last check
    // of the loop shows the same for the rejected registry value.
    char path[qd::kPathBuf] = "/keep";
    EXPECT_EQ(qd::find_qd_app(kHvk, path, 0), -1);
    EXPECT_STREQ(path, "/keep");
    ASSERT_FALSE(responder.shown().empty());
    EXPECT_EQ(responder.shown().back().title, "Find QD Executable Name");
    EXPECT_EQ(get(Hive::kUser, "Software\\QD\\HVK", "FilePath"), stored);
  }
}

TEST_F(AppSettings, AskedProgramIsCheckedBeforeItIsStored) {
  const std::string program = make_program(other.file("hvk.exe"));
  const std::string wrong = make_program(other.file("rm"));
  {
    char path[qd::kPathBuf] = "/opt/hvk/hvk.exe";
    // The chosen file is runnable but is not named hvk.exe, so the operator's answer is refused
    // and neither the buffer nor the registry changes.
    responder.answer(1, wrong);
    EXPECT_EQ(qd::find_qd_app(kHvk, path, 0), -1);
    EXPECT_STREQ(path, "/opt/hvk/hvk.exe");
    EXPECT_EQ(get(Hive::kUser, "Software\\QD\\HVK", "FilePath"), "<none>");
    // The popup's start is taken from the buffer's old content: /opt/hvk/hvk.exe is split into the
    // directory /opt/hvk and the name hvk.exe.
    const ui::PopupRequest& r = responder.shown().back();
    EXPECT_EQ(r.default_dir, "/opt/hvk");
    EXPECT_EQ(r.default_spec, "hvk.exe");
    EXPECT_EQ(r.type_list, "*.exe");
    EXPECT_TRUE(r.restrict_ext);
    EXPECT_TRUE(r.allow_cancel);
    EXPECT_FALSE(r.allow_make_dir);
  }
  char path[qd::kPathBuf] = "";
  responder.answer(1, program);
  EXPECT_EQ(qd::find_qd_app(kHvk, path, 0), 0);
  EXPECT_STREQ(path, program.c_str());
  EXPECT_EQ(get(Hive::kUser, "Software\\QD\\HVK", "FilePath"), program);

  // With `ask` the operator is asked even when the registry knows the program.
  responder.answer(0);
  EXPECT_EQ(qd::find_qd_app(kHvk, path, 1), -1);
  // One popup each for the wrong file, the right file and the cancelled call. The cancelled one
  // returns -1 although a valid program is registered.
  EXPECT_EQ(responder.shown().size(), 3u);
}

TEST_F(AppSettings, AnalysisProgramIsNeverAskedFor) {
  char path[qd::kPathBuf] = "";
  // With nothing registered the registry's own error comes back. A stored path whose file does not
  // exist gives -1 instead, as the next call shows.
  EXPECT_EQ(qd::find_qd_app(kTauvis, path, 0), reg::kErrNotFound);
  put(Hive::kUser, "Software\\QD\\TAUVIS", "FilePath", other.file("Tauvis.exe"));
  EXPECT_EQ(qd::find_qd_app(kTauvis, path, 0), -1);
  const std::string program = make_program(other.file("Tauvis.exe"));
  // For this program even a set `ask` brings up no popup; the stored path is simply checked again,
  // now that the file exists.
  EXPECT_EQ(qd::find_qd_app(kTauvis, path, 1), 0);
  EXPECT_STREQ(path, program.c_str());
  EXPECT_TRUE(responder.shown().empty());
}

TEST_F(AppSettings, ProgramCheck) {
  const std::string program = make_program(other.file("TPXM_95.EXE"));
  // The file name is compared without regard to case. Numbers just outside the table, -1 and 18,
  // and a null or empty path give 0 rather than an error code.
  EXPECT_EQ(qd::is_qd_app_program(kTpxm, program.c_str()), 1);
  EXPECT_EQ(qd::is_qd_app_program(kHvk, program.c_str()), 0);
  EXPECT_EQ(qd::is_qd_app_program(-1, program.c_str()), 0);
  EXPECT_EQ(qd::is_qd_app_program(18, program.c_str()), 0);
  EXPECT_EQ(qd::is_qd_app_program(kTpxm, nullptr), 0);
  EXPECT_EQ(qd::is_qd_app_program(kTpxm, ""), 0);
}

// ---- FileSelectPopupWithHistory ----

// Notes whether the popup flag was set while the popup was up.
class FlagWatcher : public ui::ScriptedResponder {
 public:
  ui::PopupAnswer popup(const ui::PopupRequest& r) override {
    // The flag is read before the base class answers, that is, while the calling function is still
    // waiting for the popup.
    flag_during = qd::FileSelectPopup_visible;
    return ScriptedResponder::popup(r);
  }
  // The start value -1 tells a popup that never came up from one that ran with the flag cleared.
  int flag_during = -1;
};

// Reads FileDir1 to FileDir n in order and puts a dash for each value that is missing, so a gap or
// a value too many shows up at its place.
std::vector<std::string> history(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) {
    std::string v;
    out.push_back(reg::get_string(Hive::kUser, kTpxmKey + "\\FileDialog",
                                  "FileDir" + std::to_string(i), &v) == reg::kOk ? v : "-");
  }
  return out;
}

TEST_F(AppSettings, DirectoryHistoryShifts) {
  const std::vector<std::string> kSeven = {"/i", "/a", "/b", "/c", "/d", "/e", "/f"};
  // FileDir1 is the install directory and keeps its place; the newest choice goes to FileDir2. In
  // full_moves_one_up, /e leaves slot 6 for slot 2, /a to /d move down by one and /f stays in slot
  // 7. A new directory in a full list pushes out slot 7. With no history nothing is stored, though
  // the count ends at 1.
  const struct {
    const char* name;
    std::vector<std::string> stored;
    std::string chosen_dir;
    std::vector<std::string> want;  // FileDir1..7, "-" absent
    int32_t count;
  } kCases[] = {
      {"install_dir", {"/i", "/a", "/b"}, "/i", {"/i", "/a", "/b", "-", "-", "-", "-"}, 3},
      {"newest_dir", {"/i", "/a", "/b"}, "/a", {"/i", "/a", "/b", "-", "-", "-", "-"}, 3},
      {"older_dir_moves_up", {"/i", "/a", "/b", "/c"}, "/c",
       {"/i", "/c", "/a", "/b", "-", "-", "-"}, 4},
      {"case_differs", {"/i", "/a", "/B"}, "/b", {"/i", "/b", "/a", "-", "-", "-", "-"}, 3},
      {"new_dir", {"/i", "/a", "/b"}, "/n", {"/i", "/n", "/a", "/b", "-", "-", "-"}, 4},
      {"new_dir_second", {"/i"}, "/n", {"/i", "/n", "-", "-", "-", "-", "-"}, 2},
      {"full_drops_oldest", kSeven, "/n", {"/i", "/n", "/a", "/b", "/c", "/d", "/e"}, 7},
      {"full_moves_one_up", kSeven, "/e", {"/i", "/e", "/a", "/b", "/c", "/d", "/f"}, 7},
      {"no_history", {}, "/n", {"-", "-", "-", "-", "-", "-", "-"}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Zero and negative results both pass, because in the first case there is no key to delete
    // yet. Deleting the whole key keeps slots of a longer case out of a shorter one.
    ASSERT_EQ(reg::delete_key(Hive::kUser, kTpxmKey + "\\FileDialog") <= 0, true);
    for (size_t i = 0; i < c.stored.size(); ++i)
      put(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir" + std::to_string(i + 1), c.stored[i]);
    ui::reset();
    ui::set_responder(&responder);
    // Without a program name this only loads the stored directories, which sets the count that the
    // popup call then works with.
    ASSERT_EQ(qd::register_qd_app(kTpxm, nullptr, 0, nullptr), 0);
    responder.answer(2, c.chosen_dir + "/new.wfx");
    char path[qd::kPathBuf] = "";
    EXPECT_EQ(qd::FileSelectPopupWithHistory(kTpxm, "/", "", "*.wfx", "Save", ui::kButtonSave, 0, 0,
                                             1, 1, path, 0),
              2);
    EXPECT_STREQ(path, (c.chosen_dir + "/new.wfx").c_str());
    EXPECT_EQ(history(7), c.want);
    EXPECT_EQ(get(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir8"), "<none>");
    EXPECT_EQ(qd::file_dir_count, c.count);
    const auto& dirs = ui::file_popup_dirs();
    // The chosen directory may be in the popup's list in its old or its new spelling, so the
    // search ignores case.
    EXPECT_NE(std::find_if(dirs.begin(), dirs.end(),
                           [&](const std::string& d) { return strcasecmp(d.c_str(), c.chosen_dir.c_str()) == 0; }),
              dirs.end())
        << "popup history";
  }
}

TEST_F(AppSettings, FileSelectionResultsAndDefaultName) {
  FlagWatcher watcher;
  ui::set_responder(&watcher);
  put(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir1", other.path());
  ASSERT_EQ(qd::register_qd_app(kTpxm, nullptr, 0, nullptr), 0);
  qd_test::write_bytes(other.file("old.set"), "x");
  char path[qd::kPathBuf] = "";

  // The file was created above, so the popup's answer 1, an existing file, is passed on unchanged.
  watcher.answer(1, other.file("old.set"));
  EXPECT_EQ(qd::FileSelectPopupWithHistory(kTpxm, other.path().c_str(), "meas", "*.set;*.wfx",
                                           "Load", ui::kButtonLoad, 0, 1, 1, 0, path, 0),
            1);
  EXPECT_EQ(watcher.flag_during, 1);
  EXPECT_EQ(qd::FileSelectPopup_visible, 0);
  // The name meas gets its extension from the first pattern of the list, .set. The next call
  // passes 1 as its last argument and keeps the bare name.
  EXPECT_EQ(watcher.shown().back().default_spec, "meas.set");
  EXPECT_EQ(watcher.shown().back().default_dir, other.path());
  EXPECT_TRUE(watcher.shown().back().restrict_ext);

  // A chosen name that does not exist yet is a new file, whatever the popup said.
  watcher.answer(1, other.file("fresh.set"));
  EXPECT_EQ(qd::FileSelectPopupWithHistory(kTpxm, "", "meas", "*.set", "Save", ui::kButtonSave, 0,
                                           0, 1, 0, path, 1),
            2);
  EXPECT_EQ(watcher.shown().back().default_spec, "meas");

  const std::string before = user_hive();
  watcher.answer(0);
  // A cancelled popup returns 0 and must leave both this text and the stored history as they were.
  std::strcpy(path, "/unchanged");
  EXPECT_EQ(qd::FileSelectPopupWithHistory(kTpxm, "", "", "*.set", "Load", ui::kButtonLoad, 0, 0,
                                           1, 0, path, 0),
            0);
  EXPECT_STREQ(path, "/unchanged");
  EXPECT_EQ(user_hive(), before);
  // The watcher is a local object and is gone before TearDown runs, so ui must not keep its
  // address past this point.
  ui::set_responder(&responder);
}

TEST_F(AppSettings, UnreadableHistoryIsLeftAlone) {
  put(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir1", "/i");
  put(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir2", "/a");
  put(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir3", "/b");
  ASSERT_EQ(qd::register_qd_app(kTpxm, nullptr, 0, nullptr), 0);
  // The value is emptied after the history was loaded, so the count still promises three entries.
  // The update then writes nothing instead of shifting a gap through the list, but the file
  // selection itself still succeeds.
  ASSERT_EQ(reg::set_string(Hive::kUser, kTpxmKey + "\\FileDialog", "FileDir2", ""), reg::kOk);
  const std::string before = user_hive();
  responder.answer(2, "/n/x.wfx");
  char path[qd::kPathBuf] = "";
  EXPECT_EQ(qd::FileSelectPopupWithHistory(kTpxm, "", "", "*.wfx", "Save", ui::kButtonSave, 0, 0, 1,
                                           0, path, 0),
            2);
  EXPECT_EQ(user_hive(), before);
}

// ---- recent files ----

TEST(FileHistory, TypeWords) {
  // The word becomes part of the registry names, as in NoOfWFXEntries and WFXFilePath1. It comes
  // from the first pattern only, in upper case and with at most three letters; a pattern without
  // an extension gives an empty word.
  const struct { const char* spec; const char* want; } kCases[] = {
      {"*.wfx", "WFX"}, {"*.set", "SET"}, {"*.xsvf", "XSV"}, {"*.tp1", "TP"},  // letters only
      {"*", ""}, {"*.wfx;*.set", "WFX"}, {"", ""}, {nullptr, ""}};
  for (const auto& c : kCases) EXPECT_EQ(qd::file_type_word(c.spec), c.want) << (c.spec ? c.spec : "null");
}

class RecentFiles : public AppSettings {
 protected:
  void SetUp() override {
    // The base SetUp resets ui, so the panel and its list have to be created after it.
    AppSettings::SetUp();
    panel = ui::new_panel(0, "Files", 10, 10, 200, 300);
    ASSERT_GT(panel, 0);
    list = ui::new_ctrl(panel, ui::ControlType::kListBox, "Recent", 20, 20);
    ASSERT_GT(list, 0);
  }
  // Writes a list the way the tested code reads it: a count, and paths numbered from 1. The old
  // key is deleted first, so no path of an earlier, longer list is left behind.
  static void store(const std::vector<std::string>& entries) {
    ASSERT_EQ(reg::delete_key(Hive::kUser, kTpxmKey + "\\OpenedFiles") <= 0, true);
    ASSERT_EQ(reg::set_dword(Hive::kUser, kTpxmKey + "\\OpenedFiles", "NoOfWFXEntries",
                             static_cast<uint32_t>(entries.size())),
              reg::kOk);
    for (size_t i = 0; i < entries.size(); ++i)
      put(Hive::kUser, kTpxmKey + "\\OpenedFiles", "WFXFilePath" + std::to_string(i + 1), entries[i]);
  }
  // Returns a marker when the count itself is missing, so that a list never written differs from
  // one stored with zero entries.
  static std::vector<std::string> stored() {
    uint32_t n = 0;
    if (reg::get_dword(Hive::kUser, kTpxmKey + "\\OpenedFiles", "NoOfWFXEntries", &n) != reg::kOk)
      return {"<no count>"};
    std::vector<std::string> out;
    for (uint32_t i = 1; i <= n; ++i)
      out.push_back(get(Hive::kUser, kTpxmKey + "\\OpenedFiles", "WFXFilePath" + std::to_string(i)));
    return out;
  }
  std::vector<std::string> labels() const {
    int n = 0;
    EXPECT_EQ(ui::get_num_list_items(panel, list, &n), 0);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      std::string l;
      ui::Value v;
      EXPECT_EQ(ui::get_label_from_index(panel, list, i, &l), 0);
      EXPECT_EQ(ui::get_value_from_index(panel, list, i, &v), 0);
      // An item's value must equal its position, so after a shift the values have to be renumbered
      // along with the labels.
      EXPECT_EQ(v, ui::Value(i)) << "item value";
      out.push_back(l);
    }
    return out;
  }
  int panel = 0, list = 0;
};

TEST_F(RecentFiles, UpdateShiftsTheListAndTheControl) {
  const std::vector<std::string> kSeven = {"/a.wfx", "/b.wfx", "/c.wfx", "/d.wfx",
                                           "/e.wfx", "/f.wfx", "/g.wfx"};
  // The newest path stands first and the list holds seven. In full_moves_last_up, /g leaves slot 7
  // for slot 1 and the others move down by one, so nothing is lost; a new path drops /g instead.
  // Paths are matched without regard to case, and the new spelling replaces the old one.
  const struct {
    const char* name;
    std::vector<std::string> before;
    std::string path;
    std::vector<std::string> after;
  } kCases[] = {
      {"first", {}, "/a.wfx", {"/a.wfx"}},
      {"new_on_top", {"/a.wfx", "/b.wfx"}, "/n.wfx", {"/n.wfx", "/a.wfx", "/b.wfx"}},
      {"moves_up", {"/a.wfx", "/b.wfx", "/c.wfx"}, "/c.wfx", {"/c.wfx", "/a.wfx", "/b.wfx"}},
      {"middle_up", {"/a.wfx", "/b.wfx", "/c.wfx"}, "/b.wfx", {"/b.wfx", "/a.wfx", "/c.wfx"}},
      {"already_top", {"/a.wfx", "/b.wfx"}, "/a.wfx", {"/a.wfx", "/b.wfx"}},
      {"case_differs", {"/a.wfx", "/X/B.WFX"}, "/x/b.wfx", {"/x/b.wfx", "/a.wfx"}},
      {"full_drops_oldest", kSeven, "/n.wfx",
       {"/n.wfx", "/a.wfx", "/b.wfx", "/c.wfx", "/d.wfx", "/e.wfx", "/f.wfx"}},
      {"full_moves_last_up", kSeven, "/g.wfx",
       {"/g.wfx", "/a.wfx", "/b.wfx", "/c.wfx", "/d.wfx", "/e.wfx", "/f.wfx"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    store(c.before);
    // Fills the control from the registry first, because the update has to shift the control's
    // items and the stored values alike.
    ASSERT_EQ(qd::create_filehistlist(kTpxm, panel, list, "*.wfx"), static_cast<int32_t>(c.before.size()));
    EXPECT_EQ(labels(), c.before);
    char path[qd::kPathBuf];
    std::strcpy(path, c.path.c_str());
    EXPECT_EQ(qd::update_filehistlist(kTpxm, panel, list, "*.wfx", path, 1), 0);
    EXPECT_EQ(stored(), c.after);
    EXPECT_EQ(labels(), c.after);
    int index = -1;
    EXPECT_EQ(ui::get_ctrl_index(panel, list, &index), 0);
    // Whatever happened to the order, the file just opened is on top and is also the selected
    // item.
    EXPECT_EQ(index, 0);
  }
}

TEST_F(RecentFiles, SamePathAgainChangesNothing) {
  char path[qd::kPathBuf] = "/data/run1.wfx";
  // Neither a count nor a path is stored yet, so this first update has to create both.
  ASSERT_EQ(qd::update_filehistlist(kTpxm, panel, list, "*.wfx", path, 1), 0);
  EXPECT_EQ(stored(), std::vector<std::string>{"/data/run1.wfx"});
  const std::string before = user_hive();
  ASSERT_EQ(qd::update_filehistlist(kTpxm, panel, list, "*.wfx", path, 1), 0);
  EXPECT_EQ(user_hive(), before);
}

TEST_F(RecentFiles, OtherExtensionIsIgnoredWhenChecked) {
  char path[qd::kPathBuf] = "/data/run1.set";
  // With the last argument 1 a path of another type is skipped without an error, and not even the
  // count is created. The type check ignores case, so RUN1.WFX is accepted next.
  EXPECT_EQ(qd::update_filehistlist(kTpxm, panel, list, "*.wfx", path, 1), 0);
  EXPECT_EQ(stored(), std::vector<std::string>{"<no count>"});
  char upper[qd::kPathBuf] = "/DATA/RUN1.WFX";
  EXPECT_EQ(qd::update_filehistlist(kTpxm, panel, list, "*.wfx", upper, 1), 0);
  EXPECT_EQ(stored(), std::vector<std::string>{"/DATA/RUN1.WFX"});
  // With the check off, the .set path goes into the same list, under the WFX names.
  EXPECT_EQ(qd::update_filehistlist(kTpxm, panel, list, "*.wfx", path, 0), 0);
  EXPECT_EQ(stored(), (std::vector<std::string>{"/data/run1.set", "/DATA/RUN1.WFX"}));
}

TEST_F(RecentFiles, ListSkipsMissingEntriesAndTrustsNoHugeCount) {
  store({"/a.wfx", "/b.wfx", "/c.wfx"});
  ASSERT_EQ(reg::delete_value(Hive::kUser, kTpxmKey + "\\OpenedFiles", "WFXFilePath2"), reg::kOk);
  // The result is the stored count, 3, not the number of items shown. The gap is closed in the
  // control: /c.wfx gets position and value 1, which labels() verifies.
  EXPECT_EQ(qd::create_filehistlist(kTpxm, panel, list, "*.wfx"), 3);
  EXPECT_EQ(labels(), (std::vector<std::string>{"/a.wfx", "/c.wfx"}));

  ASSERT_EQ(reg::set_dword(Hive::kUser, kTpxmKey + "\\OpenedFiles", "NoOfWFXEntries", 1000000),
            reg::kOk);
  // The count read from the registry is limited to the seven entries a list can have, which also
  // bounds the loop over the paths.
  EXPECT_EQ(qd::create_filehistlist(kTpxm, panel, list, "*.wfx"), 7);

  ASSERT_EQ(reg::delete_value(Hive::kUser, kTpxmKey + "\\OpenedFiles", "NoOfWFXEntries"), reg::kOk);
  // Without a count the registry's error is returned, and items left from the previous call are
  // removed.
  EXPECT_EQ(qd::create_filehistlist(kTpxm, panel, list, "*.wfx"), reg::kErrNotFound);
  EXPECT_TRUE(labels().empty());
}

TEST_F(RecentFiles, FileNamesFromTheHistory) {
  // Only a name with a wildcard is replaced, and the newest entry that is not empty is taken. If
  // all are empty the result is -1 and the pattern stays; a name without a wildcard is already
  // complete and counts as success.
  const struct {
    const char* name;
    std::vector<std::string> entries;
    const char* filename;
    int32_t want_registry;
    const char* result;
  } kCases[] = {
      {"takes_newest", {"/a.wfx", "/b.wfx"}, "*.wfx", 0, "/a.wfx"},
      {"skips_empty", {"", "/b.wfx"}, "*.wfx", 0, "/b.wfx"},
      {"all_empty", {"", ""}, "*.wfx", -1, "*.wfx"},
      {"empty_list", {}, "*.wfx", -1, "*.wfx"},
      {"no_wildcard", {"/a.wfx"}, "/mine.wfx", 0, "/mine.wfx"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    store(c.entries);
    char filename[qd::kPathBuf];
    std::strcpy(filename, c.filename);
    EXPECT_EQ(qd::InitFilenameFromRegistry(kTpxm, filename, "*.wfx"), c.want_registry);
    EXPECT_STREQ(filename, c.result);
  }
  store({"/x/first.wfx", "/x/second.wfx"});
  ASSERT_EQ(reg::delete_value(Hive::kUser, kTpxmKey + "\\OpenedFiles", "WFXFilePath1"), reg::kOk);
  char filename[qd::kPathBuf] = "*.wfx";
  // A missing first value is passed over like an empty one, and the search goes on to the second.
  EXPECT_EQ(qd::InitFilenameFromRegistry(kTpxm, filename, "*.wfx"), 0);
  EXPECT_STREQ(filename, "/x/second.wfx");
  ASSERT_EQ(reg::delete_value(Hive::kUser, kTpxmKey + "\\OpenedFiles", "WFXFilePath2"), reg::kOk);
  std::strcpy(filename, "*.wfx");
  // When the values are missing rather than empty, the result is the registry's error and not -1.
  EXPECT_EQ(qd::InitFilenameFromRegistry(kTpxm, filename, "*.wfx"), reg::kErrNotFound);
}

TEST_F(RecentFiles, FileNameFromTheList) {
  store({"/x/first.wfx", "/x/second.wfx"});
  char filename[qd::kPathBuf] = "*.wfx";
  // This call also fills the list control from the registry, as no test code has filled it before;
  // the two labels below come from it.
  EXPECT_EQ(qd::InitFilenameFromList(kTpxm, panel, list, filename, "*.wfx"), 0);
  EXPECT_STREQ(filename, "/x/first.wfx");
  EXPECT_EQ(labels().size(), 2u);
  // The name now holds a full path without a wildcard. This function then returns -1, where
  // InitFilenameFromRegistry returns 0 in the same situation.
  EXPECT_EQ(qd::InitFilenameFromList(kTpxm, panel, list, filename, "*.wfx"), -1);
  store({});
  std::strcpy(filename, "*.wfx");
  EXPECT_EQ(qd::InitFilenameFromList(kTpxm, panel, list, filename, "*.wfx"), -1);
  EXPECT_STREQ(filename, "*.wfx");
}

// ---- panel geometry and application settings ----

class PanelSettings : public AppSettings {
 protected:
  void SetUp() override {
    AppSettings::SetUp();
    uir = other.file("geom.uir");
    // The four numbers differ, so the checks below can tell which field was replaced by the
    // panel's own value.
    qd_test::write_bytes(uir,
                         "[[panel]]\nname = \"GEOM\"\nnumber = 1\ntitle = \"Geometry\"\n"
                         "top = 100\nleft = 200\nheight = 300\nwidth = 400\n");
  }
  static void save(const std::string& name, const qd::pnl_attr& a) {
    qd::panel_settings_record r;
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    // SavePanelSettings writes only records in this state, so without it the geometry would
    // silently not be stored.
    r.state = qd::kPanelCaptured;
    r.attr = a;
    ASSERT_EQ(qd::SavePanelSettings(kTpxm, 1, &r), 0);
  }
  std::string uir;
};

TEST_F(PanelSettings, SavedGeometryIsPulledBackOntoTheDesktop) {
  // Fields are top, left, height, width, state bits, and each is corrected alone. A negative top
  // becomes 50 and a left below -100 becomes 0; a value past the desktop's far edge or larger than
  // the desktop becomes the panel's own, so top 1200 on 1080 lines becomes 100. The limits
  // themselves, 1080 and 1920, are still accepted. Several monitors count as one desktop: left
  // 2500 is kept with two side by side, but becomes 200 when they are stacked.
  const struct {
    const char* name;
    std::vector<ui::Monitor> monitors;
    qd::pnl_attr saved, want;
  } kCases[] = {
      {"inside", {}, {120, 300, 250, 350, 5}, {120, 300, 250, 350, 5}},
      {"above_and_far_left", {}, {-5, -400, 200, 300, 1}, {50, 0, 200, 300, 1}},
      {"below_the_desktop", {}, {1200, 300, 250, 350, 0}, {100, 300, 250, 350, 0}},
      {"right_of_the_desktop", {}, {120, 2000, 250, 350, 0}, {120, 200, 250, 350, 0}},
      {"too_high", {}, {120, 300, 1100, 350, 0}, {120, 300, 300, 350, 0}},
      {"too_wide", {}, {120, 300, 250, 2000, 0}, {120, 300, 250, 400, 0}},
      {"left_edge_reachable", {}, {120, -100, 250, 250, 0}, {120, -100, 250, 250, 0}},
      {"left_edge_lost", {}, {120, -101, 250, 250, 0}, {120, 0, 250, 250, 0}},
      {"at_the_desktop_edges", {}, {1080, 1920, 1080, 1920, 0}, {1080, 1920, 1080, 1920, 0}},
      {"second_monitor", {{0, 0, 1080, 1920, true}, {0, 1920, 1080, 1920, false}},
       {120, 2500, 250, 350, 0}, {120, 2500, 250, 350, 0}},
      {"stacked_monitors", {{0, 0, 1080, 1920, true}, {1080, 0, 1080, 1920, false}},
       {1500, 2500, 250, 350, 0}, {1500, 200, 250, 350, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ui::set_monitors(c.monitors);
    save("GEOM", c.saved);
    qd::panel_settings_record r;
    const char* names[] = {"GEOM"};
    // Gives the record its name, under which the load looks for the saved value, so this has to
    // come first.
    qd::init_panel_structures(&r, 1, names);
    const int32_t panel = qd::LoadPanelAndSettings(0, uir.c_str(), 1, 0, kTpxm, &r);
    ASSERT_GT(panel, 0);
    EXPECT_EQ(r.state, qd::kPanelRead);
    const qd::pnl_attr& a = r.attr;
    // The record holds the corrected values, but the loaded panel still has the geometry of its
    // file; moving it is left to the caller.
    EXPECT_EQ((std::vector<int32_t>{a.top, a.left, a.height, a.width, a.state_bits}),
              (std::vector<int32_t>{c.want.top, c.want.left, c.want.height, c.want.width,
                                    c.want.state_bits}));
    int top = 0;
    EXPECT_EQ(ui::get_panel_attr(panel, ui::kAttrTop, &top), 0);
    EXPECT_EQ(top, 100) << "the geometry is not applied";
    ui::discard_panel(panel);
  }
}

TEST_F(PanelSettings, MissingOrOddValues) {
  qd::panel_settings_record r;
  const char* names[] = {"GEOM"};
  qd::init_panel_structures(&r, 1, names);
  // A panel without saved geometry still loads; only the record's state tells the caller that
  // there is nothing to apply.
  EXPECT_GT(qd::LoadPanelAndSettings(0, uir.c_str(), 1, 1, kTpxm, &r), 0);
  EXPECT_EQ(r.state, qd::kPanelNoSaved);

  const std::string key = kTpxmKey + "\\PanelAttr";
  // A record is five fields of 4 bytes, 20 in all. A value of 24 bytes is not cut down but treated
  // as if nothing were saved.
  const std::vector<uint8_t> too_long(24, 1);
  ASSERT_EQ(reg::set_binary(Hive::kUser, key, "GEOM", too_long), reg::kOk);
  // Cleared so that the state checked below can only come from this load and not from the one
  // before.
  r.state = 0;
  EXPECT_GT(qd::LoadPanelAndSettings(0, uir.c_str(), 1, 0, kTpxm, &r), 0);
  EXPECT_EQ(r.state, qd::kPanelNoSaved);

  ASSERT_EQ(reg::set_binary(Hive::kUser, key, "GEOM", std::vector<uint8_t>{}), reg::kOk);
  r.state = 0;
  EXPECT_GT(qd::LoadPanelAndSettings(0, uir.c_str(), 1, 0, kTpxm, &r), 0);
  EXPECT_EQ(r.state, qd::kPanelNoSaved);

  // Eight bytes give top and left; the other fields keep what the record held.
  r.attr = {1, 2, 333, 444, 8};
  const std::vector<uint8_t> short_value = {10, 0, 0, 0, 20, 0, 0, 0};
  ASSERT_EQ(reg::set_binary(Hive::kUser, key, "GEOM", short_value), reg::kOk);
  EXPECT_GT(qd::LoadPanelAndSettings(0, uir.c_str(), 1, 0, kTpxm, &r), 0);
  EXPECT_EQ(r.state, qd::kPanelRead);
  EXPECT_EQ(r.attr.top, 10);
  EXPECT_EQ(r.attr.left, 20);
  EXPECT_EQ(r.attr.height, 333);
  EXPECT_EQ(r.attr.width, 444);
  EXPECT_EQ(r.attr.state_bits, 8);
}

TEST_F(PanelSettings, LoadWithoutFileOrRecord) {
  save("GEOM", {-5, -400, 200, 300, 0});
  qd::panel_settings_record r;
  const char* names[] = {"GEOM"};
  qd::init_panel_structures(&r, 1, names);
  // The settings are read before the panel is loaded, so the record is filled even though the call
  // returns -1 for the missing file name.
  EXPECT_EQ(qd::LoadPanelAndSettings(0, nullptr, 1, 0, kTpxm, &r), -1);
  EXPECT_EQ(r.state, qd::kPanelRead);
  EXPECT_EQ(r.attr.top, -5) << "nothing was loaded, so nothing is pulled back";
  EXPECT_EQ(r.attr.left, -400);

  // A null record is allowed and means that only the panel is wanted.
  EXPECT_GT(qd::LoadPanelAndSettings(0, uir.c_str(), 1, 0, kTpxm, nullptr), 0);
  EXPECT_EQ(qd::LoadPanelAndSettings(0, other.file("none.uir").c_str(), 1, 0, kTpxm, &r),
            ui::kErrFileNotFound);
  // The resource file defines panel number 1 only, so 9 gives an error different from that of a
  // missing file.
  EXPECT_EQ(qd::LoadPanelAndSettings(0, uir.c_str(), 9, 1, kTpxm, &r), ui::kErrNoResource);
}

TEST_F(PanelSettings, CapturedGeometryIsSavedAsTwentyLittleEndianBytes) {
  const int panel = ui::new_panel(0, "P", 70, 80, 260, 420);
  ASSERT_GT(panel, 0);
  ASSERT_EQ(ui::display_panel(panel), 0);
  qd::panel_settings_record recs[3];
  const char* names[] = {"MAIN_PANEL_WITH_A_LONG_NAME", "UNREAD", "NOSAVED"};
  recs[0].attr.state_bits = 0x40;   // the program's own bits survive the capture
  EXPECT_EQ(qd::init_panel_structures(recs, 3, names), 3);
  // The name is cut to 19 characters, and the cut form is also the name of the registry value. Two
  // panels whose names agree in their first 19 characters would therefore share one saved
  // geometry.
  EXPECT_STREQ(recs[0].name, "MAIN_PANEL_WITH_A_L");
  EXPECT_EQ(recs[0].attr.state_bits, 0x40);
  // The capture sets bit 0 of the state bits for a visible panel and keeps the others: 0x40
  // becomes 0x41.
  qd::get_panel_attr(&recs[0], panel);
  recs[2].state = qd::kPanelNoSaved;
  EXPECT_EQ(recs[0].state, qd::kPanelCaptured);
  // All three records are passed, but only the captured one is written; the list of stored names
  // at the end of the test shows it.
  ASSERT_EQ(qd::SavePanelSettings(kTpxm, 3, recs), 0);

  std::vector<uint8_t> bytes;
  ASSERT_EQ(reg::get_binary(Hive::kUser, kTpxmKey + "\\PanelAttr", "MAIN_PANEL_WITH_A_L", &bytes),
            reg::kOk);
  // The low byte comes first: height 260 is 1 * 256 + 4, stored as 4, 1, and width 420 is 1 * 256
  // + 164, stored as 164, 1.
  const std::vector<uint8_t> want = {70, 0, 0, 0, 80, 0, 0, 0, 4, 1, 0, 0,
                                     164, 1, 0, 0, 0x41, 0, 0, 0};
  EXPECT_EQ(bytes, want);
  std::vector<std::string> names_stored;
  ASSERT_EQ(reg::enum_values(Hive::kUser, kTpxmKey + "\\PanelAttr", &names_stored), reg::kOk);
  EXPECT_EQ(names_stored, std::vector<std::string>{"MAIN_PANEL_WITH_A_L"});

  ASSERT_EQ(ui::hide_panel(panel), 0);
  // A second capture after hiding the panel clears bit 0 again, so the old visible state does not
  // stick.
  qd::get_panel_attr(&recs[0], panel);
  EXPECT_EQ(recs[0].attr.state_bits, 0x40);
}

TEST_F(PanelSettings, ApplicationSettings) {
  const std::vector<uint8_t> blob = {1, 2, 3, 0, 5, 6};
  EXPECT_EQ(qd::SaveAppSettings(kTpxm, 6, "Options", blob.data()), 0);
  // Size 0 with a null buffer asks for the length of the stored block, so a caller can find out
  // how much room it needs.
  EXPECT_EQ(qd::LoadAppSettings(kTpxm, 0, "Options", nullptr), 6);
  // The size is the room in the buffer: 6 or more is enough for the 6 stored bytes, while 5 gives
  // -1 and copies nothing, not even a part. Size 0 with a real buffer is not a length query and
  // fails too.
  const struct { int32_t size; int32_t want; } kCases[] = {{6, 0}, {64, 0}, {5, -1}, {0, -1}, {-1, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    std::vector<uint8_t> buf(64, 0xEE);
    EXPECT_EQ(qd::LoadAppSettings(kTpxm, c.size, "Options", buf.data()), c.want);
    if (c.want == 0) EXPECT_TRUE(std::equal(blob.begin(), blob.end(), buf.begin()));
    else EXPECT_EQ(buf[0], 0xEE);
    // Only the stored bytes are copied, so byte 6 keeps its fill even when the caller offers 64.
    EXPECT_EQ(buf[6], 0xEE);
  }
  std::vector<uint8_t> buf(8);
  EXPECT_EQ(qd::LoadAppSettings(kTpxm, 8, "Missing", buf.data()), -1);
  EXPECT_EQ(qd::LoadAppSettings(kTpxm, 8, "Missing", nullptr), -1);
  EXPECT_EQ(qd::SaveAppSettings(kTpxm, 0, "Empty", nullptr), 0);
  // An empty block can be saved, but on loading it gives the same -1 as a name that was never
  // stored.
  EXPECT_EQ(qd::LoadAppSettings(kTpxm, 8, "Empty", buf.data()), -1);
  // A null pointer is accepted only with size 0, as above; with 4 bytes promised it is an argument
  // error, as is an application number outside the table.
  EXPECT_EQ(qd::SaveAppSettings(kTpxm, 4, "Null", nullptr), reg::kErrArgument);
  EXPECT_EQ(qd::SaveAppSettings(99, 4, "Bad", blob.data()), reg::kErrArgument);
}

}  // namespace
