// The real back end: posix_spawn with the argument vector and the environment of the program.
// Kept processes are known by their pid; processes started without a handle, and released
// ones that still ran, are collected without waiting at every later call of the layer.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/process/process.h"

// Runs programs as child processes and keeps track of their pids so that exit statuses get
// collected. A pid given out as a handle sits in kept, and also in ended once its status has been
// taken; a child started without a handle sits in detached. Release and reset move uncollected
// children from kept to detached, and start, running, release and reset poll that list without
// blocking. One mutex guards the three lists.
extern char** environ;

namespace plat::process {
namespace {

struct PosixState {
  std::mutex mu;
  std::vector<pid_t> kept;       // handles given out
  std::vector<pid_t> ended;      // kept processes already collected
  std::vector<pid_t> detached;   // ours to collect, nobody's to ask about
} g_posix;

// Collects the detached processes that have ended (mutex held).
void collect_detached() {
  auto& d = g_posix.detached;
  d.erase(std::remove_if(d.begin(), d.end(),
                         [](pid_t p) {
                           int status = 0;
                           // With WNOHANG, 0 means the child still runs and its entry stays. Its
                           // own pid means the status was taken just now, and an error such as
                           // ECHILD means there is nothing to wait for; both drop the entry.
                           const pid_t r = ::waitpid(p, &status, WNOHANG);
                           return r == p || r < 0;
                         }),
          d.end());
}

bool contains(const std::vector<pid_t>& v, pid_t p) {
  return std::find(v.begin(), v.end(), p) != v.end();
}
void erase(std::vector<pid_t>& v, pid_t p) { v.erase(std::remove(v.begin(), v.end(), p), v.end()); }

int posix_start(const std::vector<std::string>& argv, int, Handle* handle) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return kErrStart;
  // Blocked and ignored signals are inherited through exec, so the child gets an empty mask and
  // the default action for these two.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  (void)posix_spawnattr_setsigmask(&attr, &none);
  (void)posix_spawnattr_setsigdefault(&attr, &defaults);
  (void)posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // The path is used as given, with no search through PATH, and a failure comes back as the return
  // value, not in errno.
  const int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return kErrStart;

  std::lock_guard lock(g_posix.mu);
  collect_detached();
  if (handle == nullptr) {
    g_posix.detached.push_back(pid);
  } else {
    g_posix.kept.push_back(pid);
    *handle = static_cast<Handle>(pid);
  }
  return kOk;
}

int posix_running(Handle handle) {
  std::lock_guard lock(g_posix.mu);
  collect_detached();
  const auto pid = static_cast<pid_t>(handle);
  if (handle <= 0 || !contains(g_posix.kept, pid)) return kErrNoProcess;
  if (contains(g_posix.ended, pid)) return 0;
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == 0) return 1;
  // An exit status can be collected only once, so the pid is remembered as ended and later calls
  // answer from the list.
  g_posix.ended.push_back(pid);
  return 0;
}

int posix_terminate(Handle handle) {
  std::lock_guard lock(g_posix.mu);
  const auto pid = static_cast<pid_t>(handle);
  if (handle <= 0 || !contains(g_posix.kept, pid)) return kErrNoProcess;
  // Once collected, a pid may be given to an unrelated process, so no signal may be sent to it.
  if (contains(g_posix.ended, pid)) return kOk;
  (void)::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  g_posix.ended.push_back(pid);
  return kOk;
}

int posix_release(Handle handle) {
  std::lock_guard lock(g_posix.mu);
  const auto pid = static_cast<pid_t>(handle);
  if (handle <= 0 || !contains(g_posix.kept, pid)) return kErrNoProcess;
  erase(g_posix.kept, pid);
  // A child already collected leaves both lists; one not yet collected still needs a waitpid, so
  // it moves to detached.
  if (contains(g_posix.ended, pid))
    erase(g_posix.ended, pid);
  else
    g_posix.detached.push_back(pid);
  collect_detached();
  return kOk;
}

void posix_reset() {
  std::lock_guard lock(g_posix.mu);
  for (pid_t p : g_posix.kept)
    if (!contains(g_posix.ended, p)) g_posix.detached.push_back(p);
  g_posix.kept.clear();
  g_posix.ended.clear();
  collect_detached();
}

}  // namespace

extern const Backend kPosixBackend = {.name = "posix",
                                      .start = posix_start,
                                      .running = posix_running,
                                      .terminate = posix_terminate,
                                      .release = posix_release,
                                      .reset = posix_reset};

}  // namespace plat::process
