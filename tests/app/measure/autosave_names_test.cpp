// The overwrite questions before a run: which existing files are asked about, with which
// buttons, what each answer gives; the cycle numbers of the data files; protected setups.
#include "app/measure/autosave_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/params/system_setter.h"
#include "app/shell/command_line.h"
#include "app/shell/program_start.h"
#include "platform/ui/ui.h"
#include "tests/app/measure/measure_fixture.h"

namespace tpxm_test {
namespace {

using namespace tpxm;
namespace ui = plat::ui;

// Runs the overwrite check against real files in a temporary folder, with a scripted responder in
// place of the user. A case creates the existing files, queues the answers, calls
// confirm_file_overwrite and then compares its result, 1 to go on or 0 to give up, with the files
// named in the questions. start_case empties the folder and renews the responder, so table rows
// can call it again. Answers have to be queued before the call, because the questions are answered
// while it runs.
class OverwriteQuestions : public MeasureTest {
 protected:
  void start_case() override {
    MeasureTest::start_case();
    ui::reset();
    responder_ = ui::ScriptedResponder();  // a fresh log and script for every case
    ui::set_responder(&responder_);
    // Files left by an earlier row would raise questions of their own and use up answers meant for
    // others.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      std::filesystem::remove_all(e.path());
    mod_active = {1, 0, 0, 0};
    no_of_active_tpx = 1;
  }
  void TearDown() override {
    // The popup layer holds a pointer to the member responder_, so it is taken back before the
    // fixture is destroyed.
    ui::set_responder(nullptr);
    ui::reset();
    MeasureTest::TearDown();
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  void touch(const std::string& name) const { qd_test::write_bytes(path(name), "old"); }
  // The names of the files the questions named, in order.
  std::vector<std::string> asked() const {
    std::vector<std::string> names;
    for (const auto& r : responder_.shown()) {
      // Plain messages are not questions and carry no file name to collect.
      if (r.kind != ui::PopupKind::kGeneric) continue;
      EXPECT_EQ(r.title, "Warning");
      const std::string prefix = "File  " + dir_.path() + "/";
      EXPECT_EQ(r.text.rfind(prefix, 0), 0u) << r.text;
      // Cuts the prefix in front of the name and the 7 characters behind it. For meas_c03.wfx, 19
      // characters follow the prefix, and 19 - 7 leaves the 12 of the name.
      names.push_back(r.text.substr(prefix.size(), r.text.size() - prefix.size() - 7));
    }
    return names;
  }
  ui::ScriptedResponder responder_;
};

// One row of the data file table. Answers are button numbers counted from 1, so their meaning
// depends on the number of buttons: with three, 2 overwrites all and 3 cancels; with two, 2
// already cancels.
struct DataCase {
  const char* name;
  int autosave, flow;
  uint32_t cycles;
  const char* spec;                  // spec_filename as prepared for the first cycle
  std::vector<const char*> existing;
  std::vector<int> answers;
  int want;
  std::vector<std::string> want_asked;
  size_t buttons;                    // of every question
};

TEST_F(OverwriteQuestions, DataFilesOfTheCycles) {
  // Numbers run from 1 to the cycle count, or from 0 to one less in flow mode: ten flow cycles end
  // at c09, so an existing c10 is not asked about. The width follows the cycle count, so 100
  // cycles look for c100 and pass over c99. With autosave 2 only the last cycle's file counts. A
  // name without a dot gives 0 without a question.
  const std::vector<DataCase> cases = {
      {"12_cycles_overwrite_each", 1, 0, 12, "meas_c01.wfx", {"meas_c03.wfx", "meas_c07.wfx"},
       {1, 1}, 1, {"meas_c03.wfx", "meas_c07.wfx"}, 3},
      {"12_cycles_cancel_second", 1, 0, 12, "meas_c01.wfx", {"meas_c03.wfx", "meas_c07.wfx"},
       {1, 3}, 0, {"meas_c03.wfx", "meas_c07.wfx"}, 3},
      {"12_cycles_overwrite_all", 1, 0, 12, "meas_c01.wfx", {"meas_c03.wfx", "meas_c07.wfx"},
       {2}, 1, {"meas_c03.wfx"}, 3},
      {"12_cycles_cancel", 1, 0, 12, "meas_c01.wfx", {"meas_c03.wfx", "meas_c07.wfx"}, {3}, 0,
       {"meas_c03.wfx"}, 3},
      {"99_cycles_two_digits", 1, 0, 99, "meas_c01.wfx", {"meas_c01.wfx", "meas_c99.wfx"},
       {1, 1}, 1, {"meas_c01.wfx", "meas_c99.wfx"}, 3},
      {"100_cycles_three_digits", 1, 0, 100, "meas_c001.wfx",
       {"meas_c001.wfx", "meas_c100.wfx", "meas_c99.wfx"}, {1, 1}, 1,
       {"meas_c001.wfx", "meas_c100.wfx"}, 3},
      {"flow_10_cycles_autosave_1", 1, 1, 10, "meas_c00.wfx",
       {"meas_c00.wfx", "meas_c09.wfx", "meas_c10.wfx"}, {1, 1}, 1,
       {"meas_c00.wfx", "meas_c09.wfx"}, 3},
      {"flow_10_cycles_autosave_2", 2, 1, 10, "meas_c00.wfx",
       {"meas_c00.wfx", "meas_c09.wfx", "meas_c10.wfx"}, {1}, 1, {"meas_c09.wfx"}, 2},
      {"autosave_2_cancel", 2, 0, 10, "meas_c01.wfx", {"meas_c10.wfx"}, {2}, 0,
       {"meas_c10.wfx"}, 2},
      {"one_cycle_keeps_the_name", 1, 0, 1, "meas.wfx", {"meas.wfx"}, {1}, 1, {"meas.wfx"}, 2},
      {"nothing_exists", 1, 0, 12, "meas_c01.wfx", {}, {}, 1, {}, 0},
      {"no_dot", 1, 0, 12, "meas_c01", {"meas_c01"}, {}, 0, {}, 0},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the program state back to that after load for this row. start_case has to follow it,
    // since it prepares the settings and the responder on top of that state.
    FreshProgram fresh_row;
    start_case();
    autosave = c.autosave;
    flow_mode = c.flow;
    no_of_cycles = c.cycles;
    spec_filename = path(c.spec);
    for (const char* f : c.existing) touch(f);
    for (int a : c.answers) responder_.answer(a);
    EXPECT_EQ(confirm_file_overwrite(), c.want);
    EXPECT_EQ(asked(), c.want_asked);
    for (const auto& r : responder_.shown()) {
      EXPECT_EQ(r.buttons.size(), c.buttons);
      EXPECT_EQ(r.buttons.front(), "Overwrite");
      EXPECT_EQ(r.buttons.back(), "Cancel");
      EXPECT_EQ(r.focus_button, 1);
      EXPECT_EQ(r.enter_button, 1);
      // Escape picks the last button, Cancel, whether there are two or three, while Enter picks
      // the first.
      EXPECT_EQ(r.escape_button, static_cast<int>(c.buttons));
    }
    // An answer left over would mean that fewer questions came than the row planned.
    EXPECT_EQ(responder_.pending_answers(), 0u);
    EXPECT_EQ(spec_filename, path(c.spec));  // the global name is not changed
  }
}

TEST_F(OverwriteQuestions, PhotonFilesOnly) {
  struct Case {
    const char* name;
    int modules;                     // active slots 0..modules-1
    int16_t evt;
    std::vector<int> answers;
    int want;
    std::vector<std::string> want_asked;
    size_t buttons;
  };
  // One module writes one file and gets two buttons; two modules get a third one to overwrite all.
  // Answer 2 therefore cancels in the second row but accepts both files in the fourth.
  const std::vector<Case> cases = {
      {"one_module_overwrite", 1, 0, {1}, 1, {"p0.tpx"}, 2},
      {"one_module_cancel", 1, 0, {2}, 0, {"p0.tpx"}, 2},
      {"two_modules_overwrite_each", 2, 0, {1, 1}, 1, {"p0.tpx", "p1.tpx"}, 3},
      {"two_modules_overwrite_all", 2, 0, {2}, 1, {"p0.tpx"}, 3},
      {"two_modules_cancel_second", 2, 0, {1, 3}, 0, {"p0.tpx", "p1.tpx"}, 3},
      {"evt_asks_about_the_second_file", 1, 136, {1}, 1, {"e0.tpx"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram fresh_row;
    start_case();
    fifo_mode = 1;
    fifo_autosave = 1;
    evt_module = c.evt;
    no_of_active_tpx = static_cast<int16_t>(c.modules);
    for (int m = 0; m < c.modules; ++m) {
      mod_active[m] = 1;
      fifo_tpx_name[m] = path("p" + std::to_string(m) + ".tpx");
      // Both kinds of file exist for each module, so the name asked about shows which one the
      // module type selects: p0.tpx normally, e0.tpx for type 136.
      evt_tpx_name[m] = path("e" + std::to_string(m) + ".tpx");
      touch("p" + std::to_string(m) + ".tpx");
      touch("e" + std::to_string(m) + ".tpx");
    }
    // Data files of the same run exist too: they are not asked about.
    autosave = 0;
    spec_filename = path("meas.wfx");
    touch("meas.wfx");
    for (int a : c.answers) responder_.answer(a);
    EXPECT_EQ(confirm_file_overwrite(), c.want);
    EXPECT_EQ(asked(), c.want_asked);
    for (const auto& r : responder_.shown()) EXPECT_EQ(r.buttons.size(), c.buttons);
  }
}

TEST_F(OverwriteQuestions, PhotonFilesWithDataAutosaveCountBoth) {
  fifo_mode = 1;
  fifo_autosave = 1;
  autosave = 2;
  // A single cycle keeps the data name as it is, so meas.wfx would be found if data files were
  // looked up here.
  no_of_cycles = 1;
  fifo_tpx_name[0] = path("p0.tpx");
  spec_filename = path("meas.wfx");
  touch("p0.tpx");
  touch("meas.wfx");
  responder_.answer(1);
  EXPECT_EQ(confirm_file_overwrite(), 1);
  ASSERT_EQ(asked(), std::vector<std::string>{"p0.tpx"});  // the data file is not asked about
  EXPECT_EQ(responder_.shown()[0].buttons.size(), 3u);     // two files are written
}

TEST_F(OverwriteQuestions, PredefinedSetupsAreRefusedUnlessTheServiceSwitchIsOn) {
  pdata_dir = dir_.path() + "/";
  default_setdir = pdata_dir + "defaultsetups";
  std::filesystem::create_directories(default_setdir);
  autosave = 1;
  no_of_cycles = 3;
  // Three cycles need one digit, so the names run from meas_c1 to meas_c3 and the existing meas_c2
  // is met. The refusal is a message and takes no answer, so none is queued.
  spec_filename = default_setdir + "/meas_c1.wfx";
  qd_test::write_bytes(default_setdir + "/meas_c2.wfx", "setup");
  EXPECT_EQ(confirm_file_overwrite(), 0);
  ASSERT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(responder_.shown()[0].kind, ui::PopupKind::kMessage);
  EXPECT_NE(responder_.shown()[0].text.find("can't be overwritten"), std::string::npos);
  EXPECT_EQ(protect_run_files(), 0);

  // The second half repeats the setup with the switch on. start_case has emptied the folder by
  // then, so the directory and the file are created again below.
  FreshProgram fresh_row;
  start_case();
  pdata_dir = dir_.path() + "/";
  default_setdir = pdata_dir + "defaultsetups";
  autosave = 1;
  no_of_cycles = 3;
  spec_filename = default_setdir + "/meas_c1.wfx";
  std::filesystem::create_directories(default_setdir);
  qd_test::write_bytes(default_setdir + "/meas_c2.wfx", "setup");
  overwrite_default_set = 1;
  responder_.answer(1);
  EXPECT_EQ(confirm_file_overwrite(), 1);
  ASSERT_EQ(responder_.shown().size(), 1u);
  EXPECT_EQ(responder_.shown()[0].kind, ui::PopupKind::kGeneric);
  EXPECT_EQ(protect_run_files(), 1);
}

// The given number of characters before the dot is replaced by the padded cycle number, and the
// ending becomes .wfx whatever it was. For cycle 12 with 2 digits, a/meas_c01.wfx loses 01 and
// gains 12. A stem shorter than the digits is replaced whole, and a name without a dot gives an
// empty string.
TEST(CycleFileName, ReplacesTheDigitsBeforeTheDot) {
  EXPECT_EQ(cycle_file_name("a/meas_c01.wfx", 12, 2), "a/meas_c12.wfx");
  EXPECT_EQ(cycle_file_name("a/meas_c001.set", 7, 3), "a/meas_c007.wfx");
  EXPECT_EQ(cycle_file_name("x.wfx", 5, 3), "005.wfx");  // fewer characters than digits
  EXPECT_EQ(cycle_file_name("meas_c01", 1, 2), "");
  EXPECT_EQ(cycle_digits(0), 1);
  EXPECT_EQ(cycle_digits(99), 2);
  EXPECT_EQ(cycle_digits(100), 3);
  EXPECT_EQ(cycle_digits(4294967295u), 10);
}

}  // namespace
}  // namespace tpxm_test
