// The program's start-up around one task of the main job's tool.
#include <cstdio>

#include "app/main_job/main_job.h"
#include "app/shell/app_attr.h"
#include "app/shell/startup.h"
#include "common/app_settings.h"
#include "platform/registry/registry.h"

namespace tpxm::main_job {

namespace {

// Runs a caller's task inside the program's start-up by swapping three entries of the start-up
// call table, one of which becomes the task itself. That entry takes no arguments, so the job and
// its exit code pass through these two variables, and only one run can be under way at a time.
int (*g_job)() = nullptr;
int g_result = 3;

// No start-up setup: the sets keep their defaults.
int no_setup(int, const char*, int, int) { return 0; }
int no_server() { return 0; }
void run_job() { g_result = g_job(); }

}  // namespace

int run_in_program(const std::string& folder, const std::vector<std::string>& switches,
                   int (*job)()) {
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  namespace reg = plat::registry;
  if (const int16_t rc = reg::set_string(reg::Hive::kUser, qd::qd_app_key(kAppAttrApp), "DataDir", dir);
      rc != reg::kOk) {
    std::fprintf(stderr, "main_job_tool: the data directory cannot be registered: %s\n",
                 std::string(reg::error_text(rc)).c_str());
    return 3;
  }
  StartupCalls calls = kProgramStartupCalls;
  calls.load = no_setup;
  calls.start_link_server = no_server;
  calls.manage_meas_panel = run_job;
  g_job = job;
  // Stays 3 if the start-up ends without reaching run_job.
  g_result = 3;
  const StartupCalls* old = set_startup_calls(&calls);
  std::vector<char*> argv;
  std::string name = "tpxm_32r64";
  argv.push_back(name.data());
  std::vector<std::string> args = switches;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null is not counted, hence the size less one below.
  argv.push_back(nullptr);
  const int rc = tpxm_main(static_cast<int>(argv.size()) - 1, argv.data());
  (void)set_startup_calls(old);
  return rc != 0 ? 3 : g_result;
}

}  // namespace tpxm::main_job
