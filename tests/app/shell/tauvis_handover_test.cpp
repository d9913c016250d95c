// What another program hands to the program's server (a file to load, a whole measurement),
// and the hand-over of results to Lumora: its registry rows, whether it runs, its start.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/data_hand_over.h"
#include "tests/app/shell/tauvis_fixture.h"
#include "tests/app/measure/measure_fixture.h"
#include "tests/app/support/report_recorder.h"
#include "tests/app/support/window_records.h"

namespace tpxm_test {
namespace {

// Calls update_server with item names as a sending program would, then Lumora_Callback, and reads
// the effects from recorders: load_command_double for loads, dde_effects for measurement
// parameters, display_calls for drawing. The table rows put back the state they depend on, set
// their inputs, make one call and compare. The Lumora tests write to the fixture's temporary
// registry, so installed and running follow from what the row wrote. LumoraStart adds a simulated
// module with data, because a hand-over without savable results stops before the start.
class ServerHandOver : public TauvisTest {
 protected:
  // The load command's calls, as the file names it was asked to load.
  static std::vector<std::string> loads() {
    std::vector<std::string> v;
    for (const auto& l : load_command_double.load_calls) {
      // The flag has to be 1 while the load command runs; the test below checks that it is 0 again
      // after update_server, so it marks just this one load.
      EXPECT_EQ(l.cmd_load_file, 1);
      v.push_back(l.client_fname);
    }
    return v;
  }
};

// A running measurement stops the load without a question. In hardware mode an existing data or
// setup file clears the memory before the load, and unsaved results are asked about first; No
// leaves memory and file alone. In the other rows the name goes straight to the load command, even
// with unsaved results.
TEST_F(ServerHandOver, AFileNameIsLoadedAndInHardwareModeTheMemoryClearedFirst) {
  const std::string data_file = dir_.file("run.wfx");
  const std::string setup_file = dir_.file("a.SET");
  const std::string text_file = dir_.file("notes.txt");
  for (const auto& f : {data_file, setup_file, text_file}) qd_test::write_bytes(f, "x");
  struct Case {
    const char* name;
    int hardware, measuring, unsaved;
    std::string file;
    int answer;          // to the question, 0 none asked
    bool cleared, loaded;
  };
  const std::vector<Case> cases = {
      {"measuring", 0, 1, 0, data_file, 0, false, false},
      {"measuring on hardware", 1, 1, 1, data_file, 0, false, false},
      {"simulation", 0, 0, 3, data_file, 0, false, true},
      {"hardware, data file", 1, 0, 0, data_file, 0, true, true},
      {"hardware, setup file", 1, 0, 0, setup_file, 0, true, true},
      {"hardware, unsaved, Yes", 1, 0, 2, data_file, 1, true, true},
      {"hardware, unsaved, No", 1, 0, 2, data_file, 2, false, false},
      {"hardware, another extension", 1, 0, 2, text_file, 0, false, true},
      {"hardware, missing file", 1, 0, 2, dir_.file("gone.wfx"), 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_all();
    responder_ = ui::ScriptedResponder{};
    ReportRecorder reports;
    tpxm::hardware = c.hardware;
    tpxm::measure_in_progress = c.measuring;
    // The count is split over two counters, neither in slot 0: 2 becomes 1 here and 1 in the next
    // one, 3 becomes 1 and 2. A check that reads just the first slot would miss the question.
    tpxm::m_total_minfo_not_saved[1] = c.unsaved > 1 ? 1 : c.unsaved;
    tpxm::m_total_fcs_minfo_not_saved[3] = c.unsaved > 1 ? c.unsaved - 1 : 0;
    tpxm::client_fname = c.file;
    if (c.answer != 0) responder_.answer(c.answer);
    tpxm::update_server("File_Name");
    EXPECT_EQ(loads(), c.loaded ? std::vector<std::string>{c.file} : std::vector<std::string>{});
    EXPECT_EQ(tpxm::cmd_load_file, 0);
    std::vector<ui::PopupRequest> questions;
    for (const auto& p : responder_.shown())
      if (p.title == "Warning") questions.push_back(p);
    ASSERT_EQ(questions.size(), c.answer != 0 ? 1u : 0u);
    if (c.answer != 0) {
      const auto& q = questions[0];
      EXPECT_EQ(q.title, "Warning");
      EXPECT_EQ(q.text, "Measurement results are not saved ! - Do You still want to load " +
                            c.file + " ?");
      EXPECT_EQ(q.buttons, (std::vector<std::string>{"Yes", "No"}));
      // Buttons count from 1, so the focused button and Escape both mean No and keep the unsaved
      // results.
      EXPECT_EQ(q.focus_button, 2);
      EXPECT_EQ(q.escape_button, 2);
    }
    // No module is open here, so a clear shows itself by the fill error it reports.
    EXPECT_EQ(!reports.reports.empty(), c.cleared);
    tpxm::measure_in_progress = 0;
    tpxm::hardware = 0;
  }
}

// Data_End passes srv_info on as measurement parameters, marks the data as available, refreshes
// the windows and drops the old file name. The cursor panel is set up again only when no data was
// there before, the cursors are on and disp_mode is 0.
TEST_F(ServerHandOver, TheEndOfAMeasurementShowsIt) {
  struct Case {
    const char* name;
    int hardware;
    int16_t available;
    int cursors_on, disp_mode;
    bool cursor_refill;
  };
  const std::vector<Case> cases = {
      {"first data, cursors on", 0, 0, 1, 0, true},
      {"first data, cursors off", 0, 0, 0, 0, false},
      {"first data, no curve display", 0, 0, 1, 1, false},
      {"data there already", 0, 1, 1, 0, false},
      {"hardware", 1, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_all();
    dde_effects.clear();
    tpxm::hardware = c.hardware;
    tpxm::measure_data_available = c.available;
    tpxm::active_gr->cursors_on = c.cursors_on;
    tpxm::active_gr->style3d = &style_;
    tpxm::active_gr->trace3d = &geom_;
    tpxm::disp_mode = c.disp_mode;
    tpxm::act_mod = 2;
    // With mem_bank 3 the flag is expected in entry 1 of the two checked below, so the bank number
    // has to be reduced to that range before it is used as an index.
    tpxm::mem_bank = 3;
    for (auto& m : tpxm::data3D_generated) m.fill(0);
    tpxm::data_name = "old.wfx";
    // Neighbouring bytes differ, the values starting again at 0 after 255, so a shifted copy of
    // srv_info fails the comparison below.
    for (size_t i = 0; i < tpxm::srv_info.size(); ++i) tpxm::srv_info[i] = static_cast<uint8_t>(i);
    mark_window_records();
    tpxm::update_server("Data_End");
    ASSERT_EQ(dde_effects.size(), 1u);
    EXPECT_EQ(dde_effects[0].call, "set_measure_para");
    EXPECT_EQ(dde_effects[0].part, 512);
    EXPECT_EQ(dde_effects[0].revision, 0);
    EXPECT_TRUE(std::equal(tpxm::srv_info.begin(), tpxm::srv_info.end(), dde_effects[0].data.begin()));
    EXPECT_EQ(tpxm::measure_data3D_available, 1);
    EXPECT_EQ(tpxm::measure_data_available, 1);
    const auto& log = display_calls.log;
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& s) { return s.rfind("init_cur_panel", 0) == 0; }),
              c.cursor_refill ? 1 : 0);
    for (size_t m = 0; m < tpxm::data3D_generated.size(); ++m)
      for (size_t b = 0; b < 2; ++b)
        EXPECT_EQ(tpxm::data3D_generated[m][b], c.hardware == 0 && m == 2 && b == 1 ? 1 : 0)
            << m << " " << b;
    EXPECT_EQ(updated_windows(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(tpxm::data_name, "");
    // The rebuild after the change ran: it ends by showing the traces of the main window.
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& s) { return s.rfind("display_traces", 0) == 0; }),
              log.end());
  }
}

TEST_F(ServerHandOver, OtherItemsDoNothing) {
  tpxm::update_server("Disp_Info");
  EXPECT_TRUE(dde_effects.empty());
  EXPECT_TRUE(load_command_double.load_calls.empty());
}

class LumoraHandOver : public TauvisTest {
 protected:
  // Writes to the user hive, which the fixture points at a temporary folder. ASSERT_EQ needs a
  // function returning void and ends just this helper on failure, so the calling test carries on.
  static void set(const char* name, const std::string& value) {
    ASSERT_EQ(reg::set_string(reg::Hive::kUser, "Software\\QD\\Lumora", name, value), 0);
  }
};

// Installed takes both rows: a program file that exists and a data path, whose folder is then
// created. A path to a missing program is dropped, while an existing one is kept even without a
// data path.
TEST_F(LumoraHandOver, TheRegistryRowsSayWhetherItIsInstalled) {
  const std::string exe = dir_.file("Lumora");
  qd_test::write_bytes(exe, "x");
  const std::string data = dir_.file("new/dir/lumora.wfx");
  struct Case {
    const char* name;
    std::string file_path, data_path;   // "" not written
    int installed;
    std::string path, data_fname;
  };
  const std::vector<Case> cases = {
      {"nothing", "", "", 0, "", ""},
      {"a program file that is not there", dir_.file("none"), data, 0, "", ""},
      {"no data path", exe, "", 0, exe, ""},
      {"both", exe, data, 1, exe, data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The user hive is this folder and the machine hive lies inside it, so removing it clears what
    // the previous row wrote to either.
    std::filesystem::remove_all(reg_dir_.path() + "/");
    std::filesystem::create_directories(reg_dir_.path());
    std::filesystem::remove_all(dir_.file("new"));
    if (!c.file_path.empty()) set("FilePath", c.file_path);
    if (!c.data_path.empty()) set("DataPath", c.data_path);
    tpxm::lumora_installed = 1;
    tpxm::lumora_path = tpxm::lumora_data_fname = "stale";
    tpxm::init_lumora_paths();
    EXPECT_EQ(tpxm::lumora_installed, c.installed);
    EXPECT_EQ(tpxm::lumora_path, c.path);
    EXPECT_EQ(tpxm::lumora_data_fname, c.data_fname);
    EXPECT_EQ(std::filesystem::is_directory(dir_.file("new/dir")), c.installed == 1);
  }
}

// The whole value must equal true apart from case: a trailing blank already counts as not started.
// Without an installed program the answer is 0, whatever the registry says.
TEST_F(LumoraHandOver, StartedIsReadInAnyCase) {
  struct Case {
    int installed;
    const char* started;   // null: not written
    int want;
  };
  for (const Case c : {Case{1, "true", 1}, Case{1, "TRUE", 1}, Case{1, "True", 1},
                       Case{1, "false", 0}, Case{1, "true ", 0}, Case{1, nullptr, 0},
                       Case{0, "true", 0}}) {
    SCOPED_TRACE(c.started != nullptr ? c.started : "(none)");
    std::filesystem::remove_all(reg_dir_.path() + "/");
    std::filesystem::create_directories(reg_dir_.path());
    if (c.started != nullptr) set("Started", c.started);
    tpxm::lumora_installed = c.installed;
    EXPECT_EQ(tpxm::lumora_started(), c.want);
  }
}

// An empty file name and an empty memory end in the same untitled message; popup_texts puts the
// title before the bar, so the expected text starts with one.
TEST_F(LumoraHandOver, ResultsThatCannotBeSavedAreNotHandedOver) {
  proc::FakeProcesses fake;
  for (const char* data_file : {"", "lumora.wfx"}) {   // no name; nothing in memory
    SCOPED_TRACE(data_file);
    responder_ = ui::ScriptedResponder{};
    tpxm::lumora_installed = 1;
    tpxm::lumora_path = dir_.file("Lumora");
    tpxm::lumora_data_fname = data_file;
    tpxm::Lumora_Callback(0, 0, nullptr, 0);
    EXPECT_EQ(popup_texts(), std::vector<std::string>{"|No valid data to send"});
  }
  EXPECT_TRUE(fake.starts().empty());
}

}  // namespace
}  // namespace tpxm_test

namespace tpxm_test {
namespace {

class LumoraStart : public LumoraHandOver {
 protected:
  void SetUp() override {
    LumoraHandOver::SetUp();
    // One simulated module with one measured description: the results can be saved.
    attach_simulated_library();
    const std::string ini = dir_.file("tpxm.ini");
    qd_test::write_bytes(ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 164\r\nPCI_CARD_NO = 0\r\n"
                              "[TPX_MODULE]\r\n");
    std::string p = ini;
    ASSERT_EQ(TPX_init(p.data()), 0);
    ASSERT_EQ(TPX_get_module_info(0, &tpxm::mod_info[0]), 0);
    // The type number matches SIMULATION in the ini text above; change the two together.
    set_type_properties(164);
    tpxm::mod_active.fill(0);
    tpxm::mod_active[0] = 1;
    tpxm::no_of_active_tpx = 1;
    tpxm::act_mod = 0;
    tpxm::block_length = 16;
    tpxm::blocks_per_page = 1;
    histogram_module(16, 1, 1);
    tpxm::m_minfo[0][1].no_of_blocks = 1;
    // Must follow histogram_module, which sizes the buffer to 16 words; growing it to 4194304
    // words keeps those and fills the rest with zeros.
    tpxm::tpx_buf[0].resize(size_t{1} << 22);   // room for whatever page the writer reads
    tpxm::lumora_installed = 1;
    tpxm::lumora_data_fname = dir_.file("lumora.wfx");
  }
  void TearDown() override {
    detach_simulated_library();
    LumoraHandOver::TearDown();
  }
};

// The results file is expected in each row; the rows differ in whether a start is tried. Started
// set to True prevents one, and so does a path that is empty or names no file.
TEST_F(LumoraStart, TheProgramIsStartedUnlessItRuns) {
  const std::string exe = dir_.file("Lumora");
  qd_test::write_bytes(exe, "#!/bin/sh\n");
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  struct Case {
    const char* name;
    const char* started;
    std::string path;
    int fail;
    size_t starts;
    std::string popup;
  };
  // A failing start and a missing file give the same message, but the first is recorded as one
  // attempt and the second as none.
  const std::vector<Case> cases = {
      {"runs already", "True", exe, 0, 0, ""},
      {"started", "false", exe, 0, 1, ""},
      {"start fails", "false", exe, proc::kErrStart, 1, "|Can't start Lumora - File path:\n  " + exe},
      {"not a program", "false", dir_.file("none"), 0, 0,
       "|Can't start Lumora - File path:\n  " + dir_.file("none")},
      {"no path", "false", "", 0, 0, "|Can't start Lumora - Unknown file path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proc::FakeProcesses fake;
    responder_ = ui::ScriptedResponder{};
    set("Started", c.started);
    tpxm::lumora_path = c.path;
    fake.fail_next_start(c.fail);
    tpxm::Lumora_Callback(0, 0, nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("lumora.wfx")));
    ASSERT_EQ(fake.starts().size(), c.starts);
    if (c.starts != 0) {
      EXPECT_EQ(fake.starts()[0].argv, std::vector<std::string>{exe});
      EXPECT_EQ(fake.starts()[0].window_mode, proc::kWindowNormal);
      EXPECT_FALSE(fake.starts()[0].with_handle);
    }
    EXPECT_EQ(popup_texts(), c.popup.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{c.popup});
  }
}

}  // namespace
}  // namespace tpxm_test
