// Test support: a child process that tells its parent when it is ready (a server that listens,
// say), and its exit code.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qd_test {

// Forks a child that runs child(ready_fd), writes a byte to ready_fd once it is ready and never
// returns (it ends with _exit). The parent waits up to timeout_ms for the byte, or for the
// child's end; *ready tells whether either came. Returns the child's id, -1 when fork failed.
template <class F>
pid_t fork_ready_child(F child, bool* ready, int timeout_ms = 30000) {
  *ready = false;
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    _exit(99);
  }
  ::close(fds[1]);
  if (pid > 0) {
    pollfd p{fds[0], POLLIN, 0};
    *ready = ::poll(&p, 1, timeout_ms) == 1;
  }
  ::close(fds[0]);
  return pid;
}

// Waits for the child: its exit code, 100 + the signal that ended it, or -1.
inline int child_exit_code(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace qd_test
