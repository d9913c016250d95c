// Starting programs with an argument vector against a small test program: what it receives,
// whether it runs, ending and releasing it, and the paths that are refused; the fake's record.
#include "platform/process/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace proc = plat::process;

// The path of the probe program, supplied by the build as a macro.
const std::string kProbe = QD_PROCESS_PROBE;

// The lines the probe wrote, once its file is there (up to ten seconds).
bool read_lines(const std::string& path, std::vector<std::string>* lines) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The probe renames its finished file into place, so once the path exists the content is
  // complete and can be read without further waiting.
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream f(path);
  lines->clear();
  for (std::string l; std::getline(f, l);) lines->push_back(l);
  return true;
}

// Resets the process layer after each test, so handles that a failed test left open do not reach
// the next one. The folder is a member and is removed only after that.
class ProcessLayer : public ::testing::Test {
 protected:
  void TearDown() override { proc::reset(); }
  qd_test::TempDir dir_;
};

TEST_F(ProcessLayer, ArgumentsArriveAsTheyStandWithoutAShell) {
  const std::string out = dir_.file("args.txt");
  // Blanks, quotes and shell characters are plain bytes of one argument each.
  const std::vector<std::string> args = {"-info", "", "a b", "$(touch x); `y` | z", "'\"*"};
  std::vector<std::string> argv = {kProbe, out};
  argv.insert(argv.end(), args.begin(), args.end());
  // Starts as a value that is neither kNoHandle nor expected, so the handle has to come from the
  // call.
  proc::Handle h = 42;
  ASSERT_EQ(proc::start(argv, proc::kWindowMinimized, &h), proc::kOk);
  ASSERT_NE(h, proc::kNoHandle);
  std::vector<std::string> lines;
  ASSERT_TRUE(read_lines(out, &lines));
  // The probe leaves out its own output path and writes one argument per line. The empty argument
  // becomes a blank line, so a dropped argument would shift the list. None of the arguments may
  // contain a line end.
  EXPECT_EQ(lines, args);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("x")));
  // It ends by itself; running() notices, and the handle is still the caller's to release.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (proc::running(h) == 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop also stops at its time limit. This check tells a program that ended from one that is
  // still running.
  EXPECT_EQ(proc::running(h), 0);
  EXPECT_EQ(proc::release(h), proc::kOk);
  // After the release the handle is unknown. Asking for its state and releasing it a second time
  // are both errors and must not succeed silently.
  EXPECT_EQ(proc::running(h), proc::kErrNoProcess);
  EXPECT_EQ(proc::release(h), proc::kErrNoProcess);
}

TEST_F(ProcessLayer, TerminateEndsARunningProgram) {
  const std::string out = dir_.file("stay.txt");
  proc::Handle h = proc::kNoHandle;
  ASSERT_EQ(proc::start({kProbe, out, "--stay"}, proc::kWindowNormal, &h), proc::kOk);
  std::vector<std::string> lines;
  // Waiting for the file makes sure the program has started its work, so the next check sees it
  // running and not on the way to a failed start.
  ASSERT_TRUE(read_lines(out, &lines));
  EXPECT_EQ(proc::running(h), 1);
  EXPECT_EQ(proc::terminate(h), proc::kOk);
  // terminate() returns only when the program is gone, so no waiting loop is needed here.
  EXPECT_EQ(proc::running(h), 0);
  // The handle is the process id. Signal 0 sends nothing and only asks whether the process exists,
  // and it would still succeed for an ended child that nobody had waited for.
  EXPECT_EQ(::kill(static_cast<pid_t>(h), 0), -1);   // collected: no zombie under that pid
  EXPECT_EQ(proc::terminate(h), proc::kOk);          // already ended
  EXPECT_EQ(proc::release(h), proc::kOk);
  EXPECT_EQ(proc::terminate(h), proc::kErrNoProcess);
}

TEST_F(ProcessLayer, WithoutAHandleNothingIsKept) {
  const std::string out = dir_.file("free.txt");
  // A null handle pointer is allowed and means that the caller does not want to follow the
  // program.
  ASSERT_EQ(proc::start({kProbe, out, "one"}, proc::kWindowNormal, nullptr), proc::kOk);
  std::vector<std::string> lines;
  ASSERT_TRUE(read_lines(out, &lines));
  EXPECT_EQ(lines, std::vector<std::string>{"one"});
  // A released program runs on.
  const std::string out2 = dir_.file("released.txt");
  proc::Handle h = proc::kNoHandle;
  ASSERT_EQ(proc::start({kProbe, out2, "--stay"}, proc::kWindowNormal, &h), proc::kOk);
  ASSERT_TRUE(read_lines(out2, &lines));
  ASSERT_EQ(proc::release(h), proc::kOk);
  // The variable still holds the process id after the release. It is used to see that the program
  // lives on, then to kill it, as it would otherwise stay for up to 30 seconds.
  EXPECT_EQ(::kill(static_cast<pid_t>(h), 0), 0);
  (void)::kill(static_cast<pid_t>(h), SIGKILL);
}

TEST_F(ProcessLayer, OnlyARunnableFileIsStarted) {
  const std::string plain = dir_.file("plain");
  // The content would be a valid script, so the missing execute permission is the only reason to
  // refuse it.
  qd_test::write_bytes(plain, "#!/bin/sh\nexit 0\n");
  ::chmod(plain.c_str(), 0644);
  const std::string script = dir_.file("script");
  // The reverse case: the file may be executed but has neither a program format nor a #! line. The
  // refusal then comes from the system when it tries to run it, hence kErrStart and not
  // kErrNotRunnable.
  qd_test::write_bytes(script, "not a program\n");
  ::chmod(script.c_str(), 0755);
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int result;
  };
  // The NUL case gives the length 3 explicitly, since the string would otherwise end after the a.
  // Such an argument has to be refused because the system call would cut it at the zero byte.
  const std::vector<Case> cases = {
      {"missing", {dir_.file("missing")}, proc::kErrNotRunnable},
      {"folder", {dir_.path()}, proc::kErrNotRunnable},
      {"no execute bit", {plain}, proc::kErrNotRunnable},
      {"empty vector", {}, proc::kErrBadArgument},
      {"empty path", {""}, proc::kErrBadArgument},
      {"NUL in an argument", {kProbe, std::string("a\0b", 3)}, proc::kErrBadArgument},
      {"the system refuses the file", {script}, proc::kErrStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Any value other than kNoHandle works here, as each failed start has to overwrite it.
    proc::Handle h = 7;
    EXPECT_EQ(proc::start(c.argv, proc::kWindowNormal, &h), c.result);
    EXPECT_EQ(h, proc::kNoHandle);
  }
  EXPECT_TRUE(proc::runnable(kProbe));
  EXPECT_FALSE(proc::runnable(plain));
  EXPECT_EQ(proc::running(12345678), proc::kErrNoProcess);
}

TEST_F(ProcessLayer, TheFakeRecordsStartsAndHints) {
  // While this object lives, the proc functions work on its record, so no real program is started.
  proc::FakeProcesses fake;
  proc::Handle h = proc::kNoHandle;
  ASSERT_EQ(proc::start({kProbe, "-x"}, proc::kWindowMinimized, &h), proc::kOk);
  EXPECT_EQ(proc::running(h), 1);
  // Applies to one start only. The failed start is still recorded, with its result.
  fake.fail_next_start(proc::kErrStart);
  EXPECT_EQ(proc::start({kProbe}, proc::kWindowNormal, nullptr), proc::kErrStart);
  EXPECT_EQ(proc::start({dir_.file("missing")}, proc::kWindowNormal, nullptr),
            proc::kErrNotRunnable);   // checked before any back end
  // Three starts were tried after the fake was set up, but the missing file was refused before it
  // reached the fake.
  ASSERT_EQ(fake.starts().size(), 2u);
  EXPECT_EQ(fake.starts()[0].argv, (std::vector<std::string>{kProbe, "-x"}));
  EXPECT_EQ(fake.starts()[0].window_mode, proc::kWindowMinimized);
  EXPECT_TRUE(fake.starts()[0].with_handle);
  EXPECT_FALSE(fake.starts()[1].with_handle);
  EXPECT_EQ(fake.starts()[1].result, proc::kErrStart);
  // Plays a program that ends by itself. Terminating it afterwards still succeeds and is recorded,
  // as with the real layer, where an ended program gives kOk.
  fake.end(h);
  EXPECT_EQ(proc::running(h), 0);
  EXPECT_EQ(proc::terminate(h), proc::kOk);
  EXPECT_EQ(proc::release(h), proc::kOk);
  EXPECT_EQ(fake.terminated(), std::vector<proc::Handle>{h});
  EXPECT_EQ(fake.released(), std::vector<proc::Handle>{h});
  EXPECT_EQ(fake.open_handles(), 0);
}

}  // namespace
