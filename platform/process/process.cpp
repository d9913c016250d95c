// Selection of the process back end, and the checks every start passes before it.
#include "platform/process/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/fs/fs.h"

namespace plat::process {
namespace {
// Checks each request to start a program and passes it, like the calls on a handle, to the back
// end table behind one atomic pointer. The pointer is read anew at every call, so a handle must be
// used while the table that gave it out is installed.
std::atomic<const Backend*> g_backend{&kPosixBackend};
}  // namespace

std::string_view error_text(int code) {
  switch (code) {
    case kOk: return "No error";
    case kErrBadArgument: return "Bad argument";
    case kErrNotRunnable: return "The file is no program that may be run";
    case kErrStart: return "The program could not be started";
    case kErrNoProcess: return "No such process";
    default: return "";
  }
}

bool runnable(std::string_view path) {
  // A NUL would cut the path short at c_str(), and a different file would be checked.
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string os = plat::fs::os_path(path);
  struct stat st {};
  if (::stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // access() lets root run any file; a program file also needs one of its execute bits.
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  return ::access(os.c_str(), X_OK) == 0;
}

int start(const std::vector<std::string>& argv, int window_mode, Handle* handle) {
  // Set before the first check, so that every early return leaves the caller with kNoHandle.
  if (handle != nullptr) *handle = kNoHandle;
  if (argv.empty() || argv[0].empty()) return kErrBadArgument;
  for (const std::string& a : argv)
    if (a.find('\0') != std::string::npos) return kErrBadArgument;
  if (!runnable(argv[0])) return kErrNotRunnable;
  std::vector<std::string> args = argv;
  // The back end gets the same converted path that runnable() has checked; the other arguments
  // pass unchanged.
  args[0] = plat::fs::os_path(argv[0]);
  return g_backend.load()->start(args, window_mode, handle);
}

int running(Handle handle) { return g_backend.load()->running(handle); }
int terminate(Handle handle) { return g_backend.load()->terminate(handle); }
int release(Handle handle) { return g_backend.load()->release(handle); }

// Exchange swaps the table and yields the old one in one step, so the caller can restore it later.
const Backend* set_backend(const Backend* b) { return g_backend.exchange(b ? b : &kPosixBackend); }
const Backend* backend() { return g_backend.load(); }
void reset() { g_backend.load()->reset(); }

}  // namespace plat::process
