// The start-up steps with the module library, the information panel, the file reader, the
// main window and the shutdown faked: their order, the link server's name, the failure exits
// and the start-up setup's name.
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/datadisplay/histogram_parameters.h"
#include "app/datadisplay/mom_buffers.h"
#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_state.h"
#include "app/datafiles/data_file_writer.h"
#include "app/datafiles/load_command.h"
#include "app/display/graph_windows.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/page_memory.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/shell/command_line.h"
#include "app/shell/dde_links.h"
#include "app/shell/info_panel.h"
#include "app/shell/program_start.h"
#include "common/app_settings.h"
#include "platform/fs/fs_fault.h"
#include "platform/registry/registry.h"
#include "platform/ui/graph.h"
#include "platform/ui/ui.h"
#include "tests/app/doubles/setup_load_doubles.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/report_files.h"
#include "tests/app/support/report_recorder.h"
#include "tests/support/fail_nth_alloc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

// What the fakes do and what they saw.
struct Fakes {
  // One entry for each recorded step, in the order the start-up took them; some entries carry the
  // arguments. Entering the directory and asking for the mode leave no entry.
  std::vector<std::string> calls;
  std::string project;
  bool project_ok = true;
  int32_t reg_result = 0;
  std::string registered_dir;   // the data directory the registry answers
  std::string program;          // the program name the registration was given
  bool real_register = false;   // the registration goes on to the registry itself
  int16_t mode = 1;             // the library's mode: 0 hardware, else simulation
  int active = 1;               // modules active after system initialisation
  int16_t type = 184;
  int info_result = 0;
  int16_t alloc_result = 0;
  bool real_server = false;
  std::string setup_at_window;  // auto_set_file while the main window runs
  std::string loaded_setup;     // the file the setup parts came from
  // Set by the fake system initialisation when the program, display and system sets all existed by
  // then.
  bool sets_before_init = false;
  // Makes the fake load of setup part 5 clear grpar_not_set, as if the file had held graph
  // parameters.
  bool graph_in_setup = false;
  bool real_alloc = false;         // the page memory is allocated for real
  bool buffer_at_a_load = false;   // a setup part saw the measurement buffer taken
  bool buffer_at_window = false;   // the main window runs with the active module's memory
};
// The call table holds plain functions, which can reach the test's own Fakes only through this
// pointer. It is valid from SetUp to TearDown, and a fake called outside that span would follow a
// null pointer.
Fakes* g_fakes = nullptr;
// Kept outside Fakes, so assigning a fresh Fakes does not restore it; a test that changes it has
// to put back the 1 itself.
int g_auto_config = 1;   // what system initialisation leaves the setup switch at

void call(const std::string& what) { g_fakes->calls.push_back(what); }

bool fake_project_dir(std::string* dir) {
  call("project_dir");
  *dir = g_fakes->project;
  return g_fakes->project_ok;
}
int fake_enter_dir(const char*) { return 0; }
// A nonzero mode, which the -reg switch causes, is logged as forced. The call then goes to the
// real registration, or fills data_dir if a test gave a directory, or leaves data_dir as the
// caller had it.
int32_t fake_register(int32_t app, const char* program, int32_t mode, char* data_dir) {
  call(mode != 0 ? "register forced" : "register");
  // Building a std::string from a null pointer is undefined, so null is recorded as a text of its
  // own.
  g_fakes->program = program != nullptr ? program : "<null>";
  if (g_fakes->real_register) return qd::register_qd_app(app, program, mode, data_dir);
  if (!g_fakes->registered_dir.empty())
    std::snprintf(data_dir, 260, "%s", g_fakes->registered_dir.c_str());
  return g_fakes->reg_result;
}
// Leaves the globals that the later steps read: the active modules and their count, the module
// type, the setup switch and the EVT module. The start-up may call it twice, the second time with
// null, and the log tells the two apart.
int16_t fake_init_system(const char* ini) {
  call(ini != nullptr ? "init_system " + std::string(ini) : "init_system null");
  g_fakes->sets_before_init = tpxm::prog_params != nullptr && tpxm::disp_params != nullptr &&
                              tpxm::syst_params != nullptr;
  // Cleared first, so a start with fewer modules does not inherit flags from the one before, as
  // when a test goes from two modules to one.
  tpxm::mod_active.fill(0);
  for (int i = 0; i < g_fakes->active; ++i) tpxm::mod_active[i] = 1;
  tpxm::no_of_active_tpx = static_cast<int16_t>(g_fakes->active);
  tpxm::module_type = g_fakes->type;
  tpxm::auto_config = g_auto_config;
  // Types 121 and 136 count as EVT modules here; another type, such as 184, leaves 0.
  tpxm::evt_module = g_fakes->type == 121 || g_fakes->type == 136 ? g_fakes->type : 0;
  return 0;
}
int16_t fake_get_mode() { return g_fakes->mode; }
// Logs the mode and the first two in-use flags without a gap, so simulation with both modules in
// use reads "set_mode 1 11".
int16_t fake_set_mode(int16_t mode, int16_t, int32_t* in_use) {
  call("set_mode " + std::to_string(mode) + " " + std::to_string(in_use[0]) +
       std::to_string(in_use[1]));
  return 0;
}
int fake_info(int about) {
  call("info " + std::to_string(about));
  return g_fakes->info_result;
}
int fake_load(int kind, const char* name, int load_part, int setup_part) {
  call("load " + std::to_string(kind) + " " + std::to_string(load_part) + " " +
       std::to_string(setup_part));
  g_fakes->loaded_setup = name;
  // Once one part has seen the buffer the flag stays set, so a later part cannot hide it.
  g_fakes->buffer_at_a_load = g_fakes->buffer_at_a_load || tpxm::tpx_buffer != nullptr;
  // A setup whose binary part holds the graph parameters.
  if (setup_part == 5 && g_fakes->graph_in_setup) tpxm::grpar_not_set = 0;
  return 0;
}
int16_t fake_alloc(int32_t bytes) {
  call("buffers " + std::to_string(bytes));
  // The real allocation is needed where a test looks at the memory itself; elsewhere the result is
  // chosen by the test, with -1 for a failure.
  if (g_fakes->real_alloc) return tpxm::allocate_page_memory(bytes);
  return g_fakes->alloc_result;
}
int fake_server() {
  call("server");
  // The real server is started only for the test of its name; elsewhere 0 is returned without
  // opening a link.
  return g_fakes->real_server ? tpxm::start_link_server() : 0;
}
void fake_mtr(const char*) { call("mtr"); }
void fake_window() {
  call("main window");
  g_fakes->setup_at_window = tpxm::auto_set_file;
  // The active module selects which buffer and block records are expected. The check for an empty
  // buffer comes first because an empty one may have a null data pointer, which would equal a
  // tpx_buffer that was never set.
  const auto a = static_cast<size_t>(tpxm::act_mod);
  g_fakes->buffer_at_window = !tpxm::tpx_buf[a].empty() &&
                              tpxm::tpx_buffer == tpxm::tpx_buf[a].data() &&
                              tpxm::block_info == tpxm::m_block_info[a].data();
}
void fake_shutdown() { call("shutdown"); }
void fake_init_windows() { call("init windows"); }

// The table is constant; a test that wants one real step copies it and replaces that entry.
constexpr tpxm::StartupCalls kFakeCalls = {
    .project_dir = fake_project_dir,
    .enter_dir = fake_enter_dir,
    .register_app = fake_register,
    .init_system = fake_init_system,
    .get_mode = fake_get_mode,
    .set_mode = fake_set_mode,
    .info = fake_info,
    .load = fake_load,
    .allocate_page_memory = fake_alloc,
    .start_link_server = fake_server,
    .init_mtr_device = fake_mtr,
    .manage_meas_panel = fake_window,
    .shutdown = fake_shutdown,
    .init_windows = fake_init_windows,
};

// Runs the whole tpxm_main against the fakes. SetUp lays out a program directory with a message
// file and a start-up setup and installs the call table. A test adjusts fakes_, calls run with its
// switches, and then checks the recorded calls, the reports and the program's globals.
class StartupTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    reset();
    g_fakes = &fakes_;
    // The program's directory holds the message file, as the installation does.
    qd_test::write_bytes(dir_.file("tpx_err.dat"),
                         qd_test::read_bytes(tpxm_test::installed_message_file()));
    fakes_.project = dir_.path();
    qd_test::write_bytes(dir_.file("auto.set"), "setup");   // the start-up setup is there
    (void)tpxm::set_startup_calls(&kFakeCalls);
    plat::ui::set_responder(&responder_);
  }
  void TearDown() override {
    (void)tpxm::set_startup_calls(nullptr);
    plat::ui::set_responder(nullptr);
    reset();
    g_fakes = nullptr;
  }
  static void reset() { plat::ui::reset(); }
  int run(std::vector<std::string> args) { return run_as("tpxm_32r64", std::move(args)); }
  // Started by the path `program`.
  int run_as(const std::string& program, std::vector<std::string> args) {
    // The program path goes in before any pointer is taken, since inserting may move the strings
    // and leave earlier pointers dangling. args stays alive until tpxm_main returns, so the
    // pointers hold for the whole run.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return tpxm::tpxm_main(static_cast<int>(argv.size()), argv.data());
  }
  // A step that was not recorded fails the test here and gives the length of the log, so the
  // caller's comparison still has a valid number.
  size_t position(const std::string& what) const {
    const auto it = std::ranges::find(fakes_.calls, what);
    EXPECT_NE(it, fakes_.calls.end()) << what;
    return static_cast<size_t>(it - fakes_.calls.begin());
  }

  qd_test::TempDir dir_;
  tpxm_test::ReportFiles files_{dir_.path(), ""};
  Fakes fakes_;
  plat::ui::ScriptedResponder responder_;
};

TEST_F(StartupTest, TheMajorStepsRunInOrder) {
  tpxm_test::ReportRecorder rec;
  EXPECT_EQ(run({"-s184"}), 0);
  const std::string ini = dir_.path() + "/tpxm.ini";
  // The four setup parts are loaded in the order 2, 5, 3, 4, with the windows set up before the
  // first and again before the last. The buffer size is the one for type 184. The server starts
  // only when the setup is complete, just before the main window.
  const std::vector<std::string> want = {
      "project_dir", "register", "init_system " + ini, "info 0", "buffers 1050624",
      "init windows", "load 16 3 2", "load 16 3 5", "load 16 3 3", "init windows", "load 16 3 4",
      "server", "main window", "shutdown"};
  EXPECT_EQ(fakes_.calls, want);
  EXPECT_TRUE(fakes_.sets_before_init);
  EXPECT_EQ(fakes_.loaded_setup, dir_.path() + "/auto.set");
  EXPECT_TRUE(rec.reports.empty()) << ::testing::PrintToString(rec.ids());
  EXPECT_EQ(tpxm::app_dir, dir_.path() + "/");
  EXPECT_EQ(tpxm::error_dat, dir_.path() + "/tpx_err.dat");
  EXPECT_EQ(tpxm::setup_file_name, "*.set");
  EXPECT_EQ(tpxm::data_file_name, "*.wfx");
  // Without the interactive view no 3D plot control is painted: the 3D style stops at 1.
  EXPECT_EQ(tpxm::disp_params->records[tpxm::DI_3DSTYL]->max.i, 1);
  // The curve stack's labels have their font.
  const plat::ui::MetaFont label_font = plat::ui::meta_font("QDMetaFont1");
  EXPECT_EQ(label_font.typeface, "Arial");
  EXPECT_EQ(label_font.point_size, 12);
  EXPECT_FALSE(label_font.bold || label_font.italic);
}

// The start-up setup is applied before the measurement buffer counts as allocated; the main
// window then works on the active module's block records and memory copy.
TEST_F(StartupTest, TheActiveModulesMemoryIsTakenAfterTheStartUpSetup) {
  fakes_.real_alloc = true;
  fakes_.active = 2;
  // The second module is the active one, so a start-up that simply took the first module's memory
  // would fail.
  tpxm::act_mod = 1;
  EXPECT_EQ(run({"-s184"}), 0);
  EXPECT_FALSE(fakes_.buffer_at_a_load);
  EXPECT_TRUE(fakes_.buffer_at_window);
  // The memory was allocated for real in this test and is given back here; both working pointers
  // must go with it, or they would point into released buffers.
  tpxm::page_memory_reset();
  EXPECT_EQ(tpxm::tpx_buffer, nullptr);
  EXPECT_EQ(tpxm::block_info, nullptr);
}

TEST_F(StartupTest, WithoutTheInformationPanelTheModulesInUseAreApplied) {
  fakes_.active = 2;
  // With -info no information panel is called, so no "info" entry appears. The modules in use are
  // then applied through set_mode, followed by a second system initialisation with a null file
  // name.
  EXPECT_EQ(run({"-info", "-reg"}), 0);
  const std::vector<std::string> head = {"project_dir", "register forced",
                                         "init_system " + dir_.path() + "/tpxm.ini",
                                         "set_mode 1 11", "init_system null"};
  // Must stop the test on failure, because the next line takes the first five entries and would
  // run past the end of a shorter log.
  ASSERT_GE(fakes_.calls.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(fakes_.calls.begin(), fakes_.calls.begin() + 5), head);
}

TEST_F(StartupTest, ModuleDataBytesFollowTheModuleType) {
  struct Case {
    int16_t type;
    int16_t big_mem;
    int16_t fifo_image;
    int32_t want;
  };
  // The first four rows depend on the type alone: 112 and 163 need 526336 bytes, 184 and 164 need
  // 1050624. The last two show that the big memory and FIFO image flags override the type; the
  // FIFO image size is twice img_bank_length, 2 * 67108864 = 134217728, which still fits in 32
  // bits.
  const std::vector<Case> cases = {{112, 0, 0, 526336},    {184, 0, 0, 1050624},
                                   {164, 0, 0, 1050624},   {163, 0, 0, 526336},
                                   {184, 2, 0, 2 * 8421376}, {184, 0, 1, 2 * 67108864}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    tpxm::module_type = c.type;
    tpxm::big_mem_module = c.big_mem;
    tpxm::fifo_image_module = c.fifo_image;
    tpxm::img_bank_length = 67108864;
    EXPECT_EQ(tpxm::module_buffer_bytes(), c.want);
  }
}

TEST_F(StartupTest, TheServerIsNamedFromTypeModeAndModules) {
  // The real server runs here, so it gets a runtime directory of its own. The directory is
  // declared before the environment change and therefore outlives it.
  qd_test::TempDir sockets;
  qd_test::ScopedEnv env("XDG_RUNTIME_DIR", sockets.path());
  fakes_.real_server = true;
  struct Case {
    int16_t mode;
    int active;
    const char* want;
  };
  // The name is built from the module type, H for mode 0 or S for simulation, and the number of
  // active modules: type 184, mode 0 and two modules give "MTPX-184_H2".
  for (const Case& c : {Case{0, 2, "MTPX-184_H2"}, Case{1, 1, "MTPX-184_S1"}}) {
    SCOPED_TRACE(c.want);
    fakes_.mode = c.mode;
    fakes_.active = c.active;
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(tpxm::srv_type, c.want);
    EXPECT_EQ(tpxm::server_active, 1);
    EXPECT_EQ(tpxm::hardware, c.mode == 0 ? 1 : 0);
    // Takes the server down between the cases; otherwise server_active could still be 1 from the
    // first start when the second is checked.
    tpxm::dde_links_reset();
  }
}

TEST_F(StartupTest, FailureExits) {
  struct Case {
    const char* name;
    void (*arrange)(Fakes*);
    // The exact ids in the order they are reported. Leaving through the information panel reports
    // nothing, while a start without an active module reports two.
    std::vector<std::string> reports;
    bool shuts_down;
  };
  const std::vector<Case> cases = {
      {"the information panel's exit", [](Fakes* f) { f->info_result = 1; }, {}, true},
      {"no active module", [](Fakes* f) { f->active = 0; },
       {"TPX_NO_ACT_MOD", "INIT_FAILED"}, true},
      {"buffer headers", [](Fakes* f) { f->alloc_result = -1; }, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    (void)tpxm::set_startup_calls(&kFakeCalls);
    // Assigning into the same object keeps g_fakes valid while clearing what the last case
    // arranged. The project directory is lost with it and must be set again before the case
    // changes its one field.
    fakes_ = Fakes{};
    fakes_.project = dir_.path();
    c.arrange(&fakes_);
    tpxm_test::ReportRecorder rec;
    EXPECT_EQ(run({}), -1);
    EXPECT_EQ(rec.ids(), c.reports);
    // Whatever the failure, the run ends with the shutdown and returns -1, with neither the server
    // nor the main window started.
    EXPECT_EQ(fakes_.calls.back(), "shutdown");
    EXPECT_EQ(std::ranges::count(fakes_.calls, "main window"), 0);
    EXPECT_EQ(std::ranges::count(fakes_.calls, "server"), 0);
  }
}

TEST_F(StartupTest, NoProgramDirectoryEndsAtOnce) {
  fakes_.project_ok = false;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({}), -1);
  // This exit comes so early that the message goes to standard output, and not even the shutdown
  // is called.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Unable to obtain project path\n");
  EXPECT_EQ(fakes_.calls, std::vector<std::string>{"project_dir"});
}

TEST_F(StartupTest, AnInvalidParameterSetEndsBeforeTheModules) {
  tpxm_test::ReportRecorder rec;
  // Starts at 1 so that the 0 found afterwards shows the start-up cleared it.
  tpxm::hardware = 1;
  {
    // Refuses only the allocations named "parameter set". The inner scope ends the refusal before
    // the checks, which may need such memory themselves.
    qd_test::RefuseAlloc refuse([](std::string_view site, size_t) { return site == "parameter set"; });
    EXPECT_EQ(run({}), -1);
  }
  EXPECT_EQ(tpxm::hardware, 0);
  ASSERT_FALSE(rec.ids().empty());
  EXPECT_EQ(rec.ids().back(), "TPX_PAR_SET");
  // The run stops after the registration: no system initialisation took place, and this exit does
  // not go through the shutdown either.
  EXPECT_EQ(fakes_.calls, (std::vector<std::string>{"project_dir", "register"}));
}

TEST_F(StartupTest, ARegistrationFailureIsShownAndStartUpGoesOn) {
  // A failed registration is not fatal: the operator sees the error text once in a popup, the main
  // window still opens, and the run returns 0.
  fakes_.reg_result = -3;
  EXPECT_EQ(run({}), 0);
  ASSERT_FALSE(responder_.shown().empty());
  EXPECT_EQ(responder_.shown()[0].title, "Registration Error");
  EXPECT_EQ(responder_.shown()[0].text, plat::registry::error_text(-3));
  EXPECT_EQ(fakes_.calls.back(), "shutdown");
  EXPECT_LT(position("register"), position("main window"));
}

// However the program was started, the registry's program path is the program's file in the
// running program's directory, never that directory with the start path's directories again.
TEST_F(StartupTest, TheRegisteredProgramPathIsTheProgramInItsDirectory) {
  struct Case {
    std::string started;   // argv[0]
    std::string name;      // the file name the registration gets
  };
  // The name is what follows the last slash of the start path. An empty path or one ending in a
  // slash leaves no name, and tpxm_32r64 is used in its place.
  const Case cases[] = {
      {"tpxm_32r64", "tpxm_32r64"},
      {"build/release/app/tpxm_32r64", "tpxm_32r64"},
      {"./tpxm_32r64", "tpxm_32r64"},
      {"../app/tpxm_32r64", "tpxm_32r64"},
      {"/opt/qd/bin/tpxm_64", "tpxm_64"},
      {"", "tpxm_32r64"},
      {"build/app/", "tpxm_32r64"},
  };
  namespace reg = plat::registry;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    // Both registry hives are moved into fresh directories for each case, so values written by the
    // case before cannot satisfy the checks.
    qd_test::TempDir user, machine;
    reg::set_hive_dir(reg::Hive::kUser, user.path());
    reg::set_hive_dir(reg::Hive::kMachine, machine.path());
    qd::set_program_dir(dir_.path());
    fakes_ = Fakes{};
    fakes_.project = dir_.path();
    // Switched on after fakes_ was replaced, since a new Fakes has it off and the registry would
    // stay empty.
    fakes_.real_register = true;
    reset();
    (void)tpxm::set_startup_calls(&kFakeCalls);
    EXPECT_EQ(run_as(c.started, {}), 0);
    EXPECT_EQ(fakes_.program, c.name);
    const std::string key = qd::qd_app_key(tpxm::qd_app_type);
    std::string path, install;
    EXPECT_EQ(reg::get_string(reg::Hive::kUser, key, "FilePath", &path), reg::kOk);
    EXPECT_EQ(path, dir_.path() + "/" + c.name);
    EXPECT_EQ(reg::get_string(reg::Hive::kMachine, key, "InstallDir", &install), reg::kOk);
    EXPECT_EQ(install, dir_.path());
    // No directory was given to the fake here, so this value comes from the real registration.
    EXPECT_EQ(tpxm::pdata_dir, dir_.path() + "/");
    // These settings hold for the whole process and point into temporary directories, so they are
    // withdrawn before the directories are removed at the end of the case.
    qd::set_program_dir("");
    reg::set_hive_dir(reg::Hive::kUser, "");
    reg::set_hive_dir(reg::Hive::kMachine, "");
  }
}

TEST_F(StartupTest, TheRegisteredDataDirectoryHoldsSetupAndErrorOutput) {
  qd_test::TempDir data;
  // Both the program directory and the data directory now hold an auto.set, so the path that was
  // loaded tells which one the start-up preferred.
  qd_test::write_bytes(data.file("auto.set"), "setup");
  fakes_.registered_dir = data.path() + "/";
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(tpxm::pdata_dir, data.path() + "/");
  EXPECT_EQ(tpxm::error_out, data.path() + "/tpx_err.out");
  EXPECT_EQ(tpxm::default_setdir, data.path() + "/defaultsetups");
  EXPECT_EQ(fakes_.loaded_setup, data.path() + "/auto.set");
}

TEST_F(StartupTest, ASetupOnTheCommandLineIsLoadedThenTheDefaultComesBack) {
  qd_test::write_bytes(dir_.file("setup.set"), "x");
  EXPECT_EQ(run({"-lsetup.set"}), 0);
  // The bare name from the switch is completed with the program's directory. By the time the main
  // window runs, auto_set_file is back at the default, so the file from the command line serves
  // for this start only.
  EXPECT_EQ(fakes_.loaded_setup, dir_.path() + "/setup.set");
  EXPECT_EQ(fakes_.setup_at_window, dir_.path() + "/auto.set");
  EXPECT_EQ(tpxm::setup_from_command_line, 1);
  EXPECT_EQ(tpxm::setup_name, "setup.set");
}

TEST_F(StartupTest, AMissingCommandLineFileIsReported) {
  tpxm_test::ReportRecorder rec;
  EXPECT_EQ(run({"-lnothere.wfx"}), 0);
  ASSERT_EQ(rec.reports.size(), 1u);
  EXPECT_EQ(rec.reports[0].id, "CMD_FILE_MISSING");
  // The missing file is dropped after one report: nothing remains marked for loading, and the run
  // still returns 0.
  EXPECT_EQ(tpxm::cmd_load_file, 0);
}

// A data folder without a start-up setup: the real reader would fail on each of the setup's
// four parts; the missing file is reported once, as a file that does not exist.
TEST_F(StartupTest, AMissingStartUpSetupIsReportedOnceAsNotExisting) {
  std::filesystem::remove(dir_.file("auto.set"));
  // The table is handed over by address, so this local copy must live through the run. The real
  // load replaces the fake one because the test is about how a missing file is reported.
  tpxm::StartupCalls calls = kFakeCalls;
  calls.load = tpxm::load;
  (void)tpxm::set_startup_calls(&calls);
  tpxm_test::ReportRecorder rec;
  EXPECT_EQ(run({}), 0);
  ASSERT_EQ(rec.ids(), std::vector<std::string>{"BFILE_NOTEXIST"});
  ASSERT_EQ(rec.reports[0].args.size(), 1u);
  EXPECT_EQ(rec.reports[0].args[0], dir_.path() + "/auto.set");
  EXPECT_EQ(std::count(fakes_.calls.begin(), fakes_.calls.end(), "main window"), 1);
}

TEST_F(StartupTest, AnEvtModuleGetsItsOwnSetupCopiedFromThePlainOne) {
  // Type 136 makes the fake initialisation set evt_module, which leads the start-up to the EVT
  // setup's name. SetUp wrote only the plain auto.set, so the EVT file has to be made by the copy.
  fakes_.type = 136;
  qd_test::write_bytes(dir_.file("auto.set"), "plain setup");
  EXPECT_EQ(run({"-qd", "-s136"}), 0);
  EXPECT_EQ(fakes_.loaded_setup, dir_.path() + "/auto_evt.set");
  EXPECT_EQ(qd_test::read_bytes(dir_.file("auto_evt.set")), "plain setup");
  EXPECT_EQ(fakes_.setup_at_window, dir_.path() + "/auto_evt.set");
}

TEST_F(StartupTest, AFailedSetupCopyLeavesNoPartialFile) {
  fakes_.type = 136;
  const std::string plain(70000, 's');
  qd_test::write_bytes(dir_.file("auto.set"), plain);
  // Each round lets a later file operation fail, counting from 0, until a round passes with no
  // fault met. That covers every failure point without the test knowing how many operations a
  // start makes.
  for (int n = 0;; ++n) {
    SCOPED_TRACE(n);
    reset();
    (void)tpxm::set_startup_calls(&kFakeCalls);
    fakes_.calls.clear();
    fakes_.loaded_setup.clear();
    // The copy from the previous round is removed, so each round has to attempt it again.
    std::filesystem::remove(dir_.file("auto_evt.set"));
    int fired = 0;
    int rc = 0;
    {
      plat::fs_test::FailNth fail(n, plat::fs_test::kOpen | plat::fs_test::kRead |
                                         plat::fs_test::kWrite | plat::fs_test::kSync |
                                         plat::fs_test::kRename | plat::fs_test::kClose);
      rc = run({"-qd", "-s136"});
      fired = fail.fired();
    }
    // Start-up goes on whatever the copy did, with the EVT setup's name; it reads the setup
    // when the copy made it.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(fakes_.setup_at_window, dir_.path() + "/auto_evt.set");
    // Whichever operation failed, the temporary file used for the copy must be gone.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("auto_evt.set.TMP")));
    // A fault may also strike outside the copy, so the file is allowed to exist; if it does, it
    // must be complete and must be the setup that was loaded.
    if (std::filesystem::exists(dir_.file("auto_evt.set"))) {
      EXPECT_EQ(qd_test::read_bytes(dir_.file("auto_evt.set")), plain);
      EXPECT_EQ(fakes_.loaded_setup, dir_.path() + "/auto_evt.set");
    }
    // The count has gone past the last file operation, so this was an undisturbed start, and here
    // the copy is required to exist.
    if (fired == 0) {
      EXPECT_EQ(qd_test::read_bytes(dir_.file("auto_evt.set")), plain);
      break;
    }
  }
}

TEST_F(StartupTest, GraphParametersFromTheSetupAreCheckedElseDefaulted) {
  struct Case {
    const char* name;
    bool in_setup;
    int auto_config;
    int checks;
    int16_t main_active;
  };
  // Graph parameters are checked only if a setup was applied and held them; in the other two cases
  // the defaults are used. In the last row the setup switch is 0, so what the file holds makes no
  // difference.
  const std::vector<Case> cases = {
      {"the setup holds them", true, 1, 1, 0},
      {"the setup lacks them", false, 1, 0, 1},
      {"no setup applied", true, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    (void)tpxm::set_startup_calls(&kFakeCalls);
    fakes_.calls.clear();
    fakes_.graph_in_setup = c.in_setup;
    tpxm_test::setup_load_doubles = {};
    // Both tables go back to their initial values, otherwise the 500.0 and 65535.0 left by the
    // first case would still be there when the second expects 0.0.
    tpxm::histogram_par_reset();
    tpxm::mom_buffers_reset();
    g_auto_config = c.auto_config;
    EXPECT_EQ(run({}), 0);
    // The defaults leave the FCS window's full scale alone; the checks set it.
    EXPECT_EQ(tpxm::HSTpar[tpxm::kHstFcs].disp.count_ceiling.value(), c.checks != 0 ? 500.0 : 0.0);
    // Likewise M1's full scale of the moment records.
    EXPECT_DOUBLE_EQ(tpxm::MOMpar[1].scale.count_ceiling.value(), c.checks != 0 ? 65535.0 : 0.0);
    // The defaults put the main window's record in use.
    EXPECT_EQ(tpxm::GRpar[0].active, c.main_active);
  }
  // The switch is a global outside the fixture; left at 0 by the last case, it would stop later
  // tests from loading their start-up setup.
  g_auto_config = 1;
}

TEST_F(StartupTest, ExpertTypesNeedTheQdSwitch) {
  EXPECT_EQ(run({"-s118"}), 0);
  // Without -qd the type 118 is not accepted and 112 is used in its place.
  EXPECT_EQ(tpxm::sim_switch, 112);
  reset();
  (void)tpxm::set_startup_calls(&kFakeCalls);
  // -qd comes after -s118 here and still counts, so the type can be judged only once all switches
  // have been read.
  EXPECT_EQ(run({"-s118", "-qd"}), 0);
  EXPECT_EQ(tpxm::sim_switch, 118);
}

}  // namespace
