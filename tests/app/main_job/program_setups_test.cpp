// The main job's setup in the program itself: the program's start-up in simulation (its
// parameter sets, modules and buffers as the program builds them) with the main window replaced
// by the steps of each test, which store and load setups through the program's own writer and
// reader, as the save and load panels do.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/datafiles/data_file_reader.h"
#include "app/datafiles/data_file_writer.h"
#include "app/main_job/settings_table.h"
#include "app/measure/measure_state.h"
#include "app/measure/module_version.h"
#include "app/measure/settings_defaults.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/system_parameter_setter.h"
#include "app/params/system_setter.h"
#include "app/shell/app_attr.h"
#include "app/shell/error_report.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "platform/registry/registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tpxm_test {
namespace {

constexpr int kSetupFileKind = 16;
constexpr int kReadInfoAndSetup = 3;
constexpr int kWholeSetup = 1;

// The steps of the running test, run in place of the main window.
void (*g_steps)() = nullptr;

bool program_dir(std::string* dir) {
  *dir = QD_PROGRAM_DIR;
  return true;
}
int no_setup(int, const char*, int, int) { return 0; }
int no_server() { return 0; }
void run_steps() { g_steps(); }

class ProgramSetups : public ::testing::Test {
 protected:
  // Runs `steps` inside the program's start-up with the main job's switches (a simulated
  // TPX-184, no information panel); the program's exit code.
  int run_program(void (*steps)(), const std::string& type = "-s184") {
    qd_test::ScopedEnv user("QD_REGISTRY_USER_DIR", dir_.file("settings"));
    qd_test::ScopedEnv machine("QD_REGISTRY_MACHINE_DIR", dir_.file("settings"));
    qd_test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.path());
    qd_test::ScopedEnv display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // the program's data directory is the test's: its error output and setups stay there
    namespace reg = plat::registry;
    EXPECT_EQ(reg::set_string(reg::Hive::kUser, qd::qd_app_key(tpxm::kAppAttrApp), "DataDir",
                              dir_.path() + "/"),
              reg::kOk);
    tpxm::StartupCalls calls = tpxm::kProgramStartupCalls;
    calls.project_dir = program_dir;
    calls.load = no_setup;
    calls.start_link_server = no_server;
    calls.manage_meas_panel = run_steps;
    g_steps = steps;
    const tpxm::StartupCalls* old = tpxm::set_startup_calls(&calls);
    std::vector<std::string> args = {"tpxm_32r64", type, "-info"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int rc = tpxm::tpxm_main(static_cast<int>(argv.size()), argv.data());
    (void)tpxm::set_startup_calls(old);
    g_steps = nullptr;
    return rc;
  }

  qd_test::TempDir dir_;
};

std::string g_folder;  // where the steps write their files
std::vector<std::string> g_setups;  // the SETUP sections the steps stored, in order

std::string setup_path(int n) { return g_folder + "/setup" + std::to_string(n) + ".set"; }

// The file's SETUP section: from its first line to the end of the file (a setup file holds no
// blocks after it).
std::string setup_section(const std::string& path) {
  const std::string bytes = qd_test::read_bytes(path);
  const size_t at = bytes.find("*SETUP");
  return at == std::string::npos ? std::string() : bytes.substr(at);
}

void store(int n) {
  ASSERT_EQ(tpxm::save(0, 1, tpxm::kSaveSetupFile, setup_path(n).c_str(), nullptr, 0), 0);
  g_setups.push_back(setup_section(setup_path(n)));
}

void main_job_settings() {
  std::ifstream in(std::string(QD_SOURCE_DIR) + "/app/main_job/main_job_settings.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::vector<tpxm::main_job::SettingRow> rows;
  std::string fault;
  ASSERT_TRUE(tpxm::main_job::read_settings(text.str(), &rows, &fault)) << fault;
  ASSERT_TRUE(tpxm::main_job::apply_settings(rows, &fault)) << fault;
}

std::string lines_with(const std::string& section, const std::string& key) {
  std::string out;
  std::istringstream in(section);
  for (std::string line; std::getline(in, line);) {
    if (line.find("[" + key + ",") == std::string::npos) continue;
    line = line.substr(line.find('#'));
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the file's line ends
    out += line + "\n";
  }
  return out;
}

// The main job's setup stored, loaded and stored twice more in one process: the setup the
// program reads back and stores again is the setup it read. The first store holds the state
// the table made, which the load may complete (the checks of the loaded records); from then
// on every store is the same.
TEST_F(ProgramSetups, MainJobSetupRoundTripIsByteIdenticalAfterTheFirstLoad) {
  g_folder = dir_.path();
  g_setups.clear();
  ASSERT_EQ(run_program([] {
              main_job_settings();
              store(0);
              for (int n = 1; n <= 2; ++n) {
                ASSERT_EQ(tpxm::load(kSetupFileKind, setup_path(n - 1).c_str(), kReadInfoAndSetup,
                                     kWholeSetup),
                          0);
                // a simulated module counts its macro times at the tick of its records
                uint32_t word = 0;
                tpxm::get_MT_clock(0, tpxm::act_mod, &word, nullptr);
                EXPECT_EQ(word, 500u);
                EXPECT_FLOAT_EQ(tpxm::MIMGpar.bin_width, 5e-5f);
                EXPECT_EQ(tpxm::disk_space_limited, 0);
                store(n);
              }
            }),
            0);
  ASSERT_EQ(g_setups.size(), 3u);
  ASSERT_FALSE(g_setups[1].empty());
  EXPECT_TRUE(g_setups[1] == g_setups[2]) << "the second and third store differ";
  // What the table left at its defaults is stored as the default values: the discrete
  // parameters as their entries, the size limit of the photon files off.
  EXPECT_EQ(lines_with(g_setups[0], "SP_SCF"), "#SP [SP_SCF,I,1]\n");
  EXPECT_EQ(lines_with(g_setups[2], "SP_SCF"), "#SP [SP_SCF,I,1]\n");
  EXPECT_EQ(lines_with(g_setups[2], "SP_EN_DLIM"), "#SP [SP_EN_DLIM,B,0]\n");
  EXPECT_EQ(lines_with(g_setups[2], "SP_PHOT_F"), "#SP [SP_PHOT_F,U,100000]\n");
}

std::vector<std::string> g_reports;
void note_report(const tpxm::ReportSeen& r) {
  g_reports.push_back(std::string(r.id) + " " + (r.args.empty() ? std::string() : std::string(r.args[0].s)));
}

float collect_time() { return tpxm::read_parameter(tpxm::syst_params, tpxm::SP_COL_T).f; }

// A setup file cut inside one of its lines is refused as a whole: the load fails, says which
// file it could not use, and leaves every setting as it was.
TEST_F(ProgramSetups, SetupCutInsideALineIsRefusedAndChangesNothing) {
  g_folder = dir_.path();
  g_setups.clear();
  g_reports.clear();
  ASSERT_EQ(run_program([] {
              main_job_settings();
              store(0);
              const std::string whole = qd_test::read_bytes(setup_path(0));
              const size_t at = whole.find("SP_COL_T");
              ASSERT_NE(at, std::string::npos);
              const std::string cut = g_folder + "/cut.set";
              qd_test::write_bytes(cut, whole.substr(0, at + 5));
              // settings the cut file would change
              tpxm::parameter_value v{};
              v.i = 0;
              ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_MODE, v), 0);
              v.f = 7.0f;
              ASSERT_EQ(tpxm::set_system_parameter(tpxm::SP_COL_T, v), 0);
              const float before = collect_time();
              tpxm::set_report_observer(note_report);
              const int rc = tpxm::load(kSetupFileKind, cut.c_str(), kReadInfoAndSetup, kWholeSetup);
              tpxm::set_report_observer(nullptr);
              EXPECT_NE(rc, 0);
              EXPECT_EQ(tpxm::read_parameter(tpxm::syst_params, tpxm::SP_MODE).i, 0);
              EXPECT_EQ(collect_time(), before);
              EXPECT_EQ(g_reports, std::vector<std::string>{"IO_ERR_USCMD " + cut});
              // the whole file still loads
              EXPECT_EQ(tpxm::load(kSetupFileKind, setup_path(0).c_str(), kReadInfoAndSetup,
                                   kWholeSetup),
                        0);
              EXPECT_EQ(tpxm::read_parameter(tpxm::syst_params, tpxm::SP_MODE).i, 11);
            }),
            0);
}

}  // namespace
}  // namespace tpxm_test
