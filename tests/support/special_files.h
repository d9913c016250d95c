// Test support: files that are not regular files, a watchdog for calls that might block, and
// a child process that runs a check without root's rights.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace qd_test {

// Ends the test process (SIGALRM) when it is still alive after `seconds`: a call that blocks
// for ever fails the test instead of hanging the suite.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds = 10) { alarm(seconds); }
  ~Watchdog() { alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

// A FIFO at `path` without reader or writer; false when it cannot be made.
inline bool make_fifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

// Runs `check` in a child process that has dropped to the unprivileged user `nobody` (65534)
// when this process runs as root, else as this user. The child's exit code: the check's result
// (0 = passed), 100 when the rights could not be dropped, 101 when the child died.
inline int run_unprivileged(const std::function<int()>& check) {
  const pid_t pid = fork();
  if (pid < 0) return 101;
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    _exit(check());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 101;
  return WEXITSTATUS(status);
}

}  // namespace qd_test
