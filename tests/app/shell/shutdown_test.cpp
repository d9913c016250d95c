// The shutdown: its steps in order after a full start and after a start that ended early, the
// parameter sets deleted and forgotten, and a second call doing nothing.
#include "app/shell/shutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/measure/measure_state.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/scanner/scanner_records.h"
#include "app/shell/dde_links.h"
#include "app/shell/detector_link.h"
#include "app/shell/program_start.h"
#include "tests/app/support/fresh_program.h"
#include "tests/app/support/parameter_sets_fixture.h"

namespace {

// Set by SetUp to the running test's log and null between tests, when note drops what it is given.
// The recorded calls are lambdas without captures, so they need a global to reach the log.
std::vector<std::string>* g_log = nullptr;
void note(const std::string& s) {
  if (g_log != nullptr) g_log->push_back(s);
}
// Holds addresses for comparison only: each set has also gone to the real delete by the time a
// test looks here, so the pointers must not be followed.
std::vector<tpxm::parameter_set*> g_deleted;

// Stands in for the program's own calls. Each entry writes a fixed text to the log, so one string
// comparison checks both the choice of steps and their order. Deleting a parameter set is the one
// entry that also does the real work, because the tests create real sets.
constexpr tpxm::ShutdownCalls kRecorded = {
    .deactivate_server = [](std::string_view name) {
      note("DeactivateServer " + std::string(name));
      return 0;
    },
    .deactivate_client = [](std::string_view name) {
      note("DeactivateClient " + std::string(name));
      return 0;
    },
    .quit_hvk_program = [] { note("quit_hvk_program"); },
    .delete_temp_list_files = [](int flag) { note("delete_temp_list_files " + std::to_string(flag)); },
    .delete_parameter_set = [](tpxm::parameter_set* set) {
      note("delete_parameter_set");
      g_deleted.push_back(set);
      tpxm::delete_parameter_set(set);
    },
    .free_module_buffers = [] { note("module buffers"); },
    .free_stream_names = [] { note("stream names"); },
    .free_display_buffers = [] { note("display buffers"); },
    .free_file_buffers = [] { note("file buffers"); },
    .free_paths = [] { note("paths"); },
    .free_traces = [] { note("traces"); },
    .freezArray = [] { note("freezArray"); },
    .switch_off_rsx_lasers = [] { note("switch_off_rsx_lasers"); },
    .rsx_cleanup = [] { note("rsx_cleanup"); },
    .tpx_cleanup = [] { note("tpx_cleanup"); },
    .mtr_cleanup = [] { note("mtr_cleanup"); },
    .axio_disconnect = [] { note("axio_disconnect"); },
    .sdel_disconnect = [] { note("sdel_disconnect"); },
};

// The releases expected after a full start and after an early end alike. The two disconnects are
// left out because they appear only when focus_used and sdel_used are set.
const std::vector<std::string> kReleases = {
    "module buffers", "stream names", "display buffers", "file buffers", "paths", "traces",
    "freezArray", "switch_off_rsx_lasers", "rsx_cleanup", "tpx_cleanup", "mtr_cleanup"};

class ShutdownTest : public ::testing::Test {
  tpxm_test::FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    // Every link and device starts as unused, so a test switches on just the steps it wants to see
    // in the log.
    tpxm::server_active = tpxm::client_active = 0;
    tpxm::hvk_link_state = 0;
    tpxm::ExtDev_data.focus_used = tpxm::ExtDev_data.sdel_used = 0;
    g_log = &log;
    g_deleted.clear();
  }
  void TearDown() override {
    tpxm::server_active = tpxm::client_active = 0;
    tpxm::hvk_link_state = 0;
    tpxm::ExtDev_data.focus_used = tpxm::ExtDev_data.sdel_used = 0;
    // The log is a member and goes away with the fixture, so the global pointer must be dropped
    // before that.
    g_log = nullptr;
  }
  std::vector<std::string> log;
};

TEST_F(ShutdownTest, EveryStepInOrderAfterAFullStart) {
  tpxm_test::create_program_parameter_sets(2);
  // Two active modules match the two module sets created above.
  tpxm::mod_active = {1, 1, 0, 0};
  tpxm::srv_type = "MTPX-184_S2";
  tpxm::server_active = 1;
  tpxm::client_active = 1;
  tpxm::hvk_link_state = 4;
  tpxm::ExtDev_data.focus_used = 3;
  tpxm::ExtDev_data.sdel_used = 1;
  // The pointers are copied before the shutdown, which sets the globals to null; afterwards there
  // would be nothing left to compare with g_deleted.
  const std::vector<tpxm::parameter_set*> sets = {tpxm::prog_params, tpxm::disp_params,
                                                  tpxm::syst_params, tpxm::mod_par[0],
                                                  tpxm::mod_par[1]};
  (void)tpxm::set_shutdown_calls(&kRecorded);
  tpxm::shutdown();
  std::vector<std::string> want = {"DeactivateServer MTPX-184_S2", "DeactivateClient TPX_Image",
                                   "quit_hvk_program", "delete_temp_list_files 1"};
  // Five deletions: the program, display and system sets plus one for each of the two modules.
  want.insert(want.end(), 5, "delete_parameter_set");
  want.insert(want.end(), kReleases.begin(), kReleases.end());
  want.push_back("axio_disconnect");
  want.push_back("sdel_disconnect");
  EXPECT_EQ(log, want);
  // Program, display, system, then the module sets; none is left to be used again.
  EXPECT_EQ(g_deleted, sets);
  EXPECT_EQ(tpxm::prog_params, nullptr);
  EXPECT_EQ(tpxm::disp_params, nullptr);
  EXPECT_EQ(tpxm::syst_params, nullptr);
  EXPECT_EQ(tpxm::mod_par[0], nullptr);
  EXPECT_EQ(tpxm::mod_par[1], nullptr);
  // A fatal error during the shutdown calls it again: nothing is released twice.
  log.clear();
  tpxm::shutdown();
  EXPECT_TRUE(log.empty());
}

TEST_F(ShutdownTest, AStartThatEndedBeforeTheSetsExistedTouchesNothingMissing) {
  // The module counts as active although no set was created for it, so the shutdown has to look at
  // the set's pointer and not rely on mod_active.
  tpxm::mod_active = {1, 0, 0, 0};
  (void)tpxm::set_shutdown_calls(&kRecorded);
  tpxm::shutdown();
  // With the links at zero, neither the deactivations nor quit_hvk_program may appear; the
  // temporary list files and the plain releases are handled all the same.
  std::vector<std::string> want = {"delete_temp_list_files 1"};
  want.insert(want.end(), kReleases.begin(), kReleases.end());
  EXPECT_EQ(log, want);
  EXPECT_TRUE(g_deleted.empty());
}

TEST_F(ShutdownTest, TheProgramsOwnReleasesRunCleanOnAnyStateOfTheStart) {
  // Nothing allocated at all, then the sets of a started program: under the sanitizers neither
  // may touch a missing resource or free one twice.
  tpxm::shutdown();
  // A second shutdown does nothing until this reset. Without it the sets created next would stay
  // allocated and the null checks at the end would fail.
  tpxm::shutdown_reset();
  tpxm_test::create_program_parameter_sets(1);
  tpxm::mod_active = {1, 0, 0, 0};
  tpxm::shutdown();
  EXPECT_EQ(tpxm::prog_params, nullptr);
  EXPECT_EQ(tpxm::mod_par[0], nullptr);
}

}  // namespace
