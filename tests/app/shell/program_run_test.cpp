// The program itself, started headless from its command line in simulation: it registers its
// link server, runs its event loop until a link client's "Quit" arrives, and exits with 0
// after its shutdown.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/shell/dde_links.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

// The child's exit code, 100 + its signal, or -1 when it did not end within `limit`; a child
// still running then is killed.
int wait_for_exit(pid_t pid, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < until) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    if (r < 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  (void)::waitpid(pid, &status, 0);
  return -1;
}

TEST(ProgramRun, StartsHeadlessAndEndsOnALinkClientsQuit) {
  qd_test::TempDir dir;
  const std::string run = dir.file("run");
  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  qd_test::ScopedEnv runtime("XDG_RUNTIME_DIR", run);
  qd_test::ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
  qd_test::ScopedEnv machine("QD_REGISTRY_MACHINE_DIR", dir.file("machine"));
  qd_test::ScopedEnv display("DISPLAY"), wayland("WAYLAND_DISPLAY");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(QD_PROGRAM_FILE, "tpxm_32r64", "-s184", "-m2", "-info", static_cast<char*>(nullptr));
    ::_exit(127);
  }

  // The server is there once the program's start-up is through.
  const auto until = Clock::now() + std::chrono::seconds(60);
  bool connected = false, ended = false;
  int status = 0;
  while (!connected && !ended && Clock::now() < until) {
    ended = ::waitpid(pid, &status, WNOHANG) != 0;
    connected = !ended && tpxm::ActivateClient("MTPX-184_S2") == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!connected && !ended) {
    EXPECT_EQ(wait_for_exit(pid, std::chrono::seconds(0)), -1);
  }
  ASSERT_TRUE(connected) << "the program's link server did not come up; it ended: " << ended;
  EXPECT_EQ(tpxm::DeactivateAndQuitClient("MTPX-184_S2"), 0);
  EXPECT_EQ(wait_for_exit(pid, std::chrono::seconds(60)), 0);
  tpxm::dde_links_reset();
}

}  // namespace
