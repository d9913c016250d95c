// The execute tool as a script runs it: a separate process that connects to a server of this
// program, sends its command and says by its exit code what the server answered.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/ui/ui.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

namespace dde = plat::dde;
namespace ui = plat::ui;

struct Heard {
  std::string topic, command;
  int executes = 0;
  int answer = 1;
};

int serve(dde::Conv, std::string_view topic, std::string_view, int type, int, uint32_t size,
          const uint8_t* data, void* user) {
  auto* h = static_cast<Heard*>(user);
  if (type == dde::kConnect) h->topic = std::string(topic);
  if (type == dde::kExecute) {
    ++h->executes;
    h->command.assign(reinterpret_cast<const char*>(data), size);
  }
  return type == dde::kExecute ? h->answer : 1;
}

// Runs the tool with `args`; while it runs, this program's loop serves its transactions when
// `serve_loop` is set. The exit code, or -1 when it could not be had within ten seconds.
int run_tool(const std::vector<std::string>& args, bool serve_loop) {
  std::vector<std::string> all{QD_DDE_EXECUTE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      (void)waitpid(pid, &status, 0);
      return -1;
    }
    if (serve_loop) (void)ui::process_system_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DdeExecuteTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::reset();
    dde::reset();
  }
  void TearDown() override {
    dde::reset();
    ui::reset();
  }
  qd_test::TempDir dir_;
  qd_test::ScopedEnv xdg_{"XDG_RUNTIME_DIR", dir_.path()};
  Heard heard_;
};

TEST_F(DdeExecuteTool, ExitCodeTellsTheServersAnswer) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int answer;       // the server's answer to the command
    bool serve;       // this program's loop serves while the tool runs
    int exit_code;
    int executes;     // commands the server heard
  };
  const std::vector<Case> cases = {
      {"accepted", {"MTPX-184_S1", "Quit"}, 1, true, 0, 1},
      {"refused", {"MTPX-184_S1", "Quit"}, 0, true, 1, 1},
      {"no such server", {"MTPX-136_S1", "Quit"}, 1, true, 3, 0},
      {"no answer in time", {"-w", "200", "MTPX-184_S1", "Quit"}, 1, false, 4, 0},
      {"command missing", {"MTPX-184_S1"}, 1, true, 2, 0},
      {"unknown option", {"-x", "1", "MTPX-184_S1", "Quit"}, 1, true, 2, 0},
      {"wait not a number", {"-w", "soon", "MTPX-184_S1", "Quit"}, 1, true, 2, 0},
      {"bad service name", {"no/such", "Quit"}, 1, true, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dde::reset();
    heard_ = Heard{};
    heard_.answer = c.answer;
    ASSERT_EQ(dde::register_server("MTPX-184_S1", serve, &heard_), dde::kOk);
    EXPECT_EQ(run_tool(c.args, c.serve), c.exit_code);
    // what arrived unserved is served now, so the next case starts clean
    (void)ui::process_system_events();
    if (c.serve) {
      EXPECT_EQ(heard_.executes, c.executes);
    }
    if (c.executes > 0) {
      EXPECT_EQ(heard_.command, "Quit");
      EXPECT_EQ(heard_.topic, "DDE Data Exchange");
    }
  }
}

TEST_F(DdeExecuteTool, TopicAndCommandGoAsGiven) {
  ASSERT_EQ(dde::register_server("TPX_Image", serve, &heard_), dde::kOk);
  EXPECT_EQ(run_tool({"-t", "Other Topic", "TPX_Image", "Load all"}, true), 0);
  EXPECT_EQ(heard_.topic, "Other Topic");
  EXPECT_EQ(heard_.command, "Load all");
}

}  // namespace
