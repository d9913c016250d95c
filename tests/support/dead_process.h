// Test support: the id of a process that has ended, for files that name their writer.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qd_test {

// Forks a child that exits at once and reaps it; its id then names no running process.
inline pid_t dead_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

}  // namespace qd_test
