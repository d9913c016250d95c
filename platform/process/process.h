// Starting sibling programs: a program file and its arguments as a vector (never a command line
// for a shell), with or without a handle kept; whether a started program still runs; ending it;
// letting it go.
//
// Only a path that names an existing regular file that the user may run is started. The window
// mode is a hint for a desktop that shows windows; the real back end has no use for it, the
// fake records it. A program started without a handle is not waited for by the caller; the
// layer collects its exit status so that no finished child is left behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::process {

enum Error : int {
  kOk = 0,
  kErrBadArgument = -1,   // an empty argument vector, an empty path or an argument with a NUL
  kErrNotRunnable = -2,   // the path is no existing regular file that the user may run
  kErrStart = -3,         // the program could not be started (the system refused it)
  kErrNoProcess = -4,     // no process of that handle
};
// A short English text for an error code ("" for codes that are not the layer's).
std::string_view error_text(int code);

// How the started program's window is shown, as far as a desktop does so.
enum WindowMode : int { kWindowHidden = 0, kWindowNormal = 1, kWindowMinimized = 2 };

// A started process; kNoHandle for none.
using Handle = int32_t;
inline constexpr Handle kNoHandle = 0;

// A back end is a table of operations, chosen once and replaced only by tests.
struct Backend {
  std::string_view name;   // "posix", "fake"
  // Starts argv[0] with the arguments argv[1..]; with `handle` null the process is not kept.
  int (*start)(const std::vector<std::string>& argv, int window_mode, Handle* handle);
  int (*running)(Handle handle);     // 1 runs, 0 ended, or kErrNoProcess
  int (*terminate)(Handle handle);   // ends the process at once and collects it
  int (*release)(Handle handle);     // forgets the handle; the process runs on
  void (*reset)();                   // tests: every handle forgotten
};
extern const Backend kPosixBackend;

// True when `path` names an existing regular file that the user may run (the path as the file
// layer converts it).
bool runnable(std::string_view path);

// Starts the program file argv[0] with the arguments after it. With `handle` non-null it
// receives the handle (kNoHandle on failure), which the caller releases. Returns kOk,
// kErrBadArgument, kErrNotRunnable or kErrStart.
[[nodiscard]] int start(const std::vector<std::string>& argv, int window_mode, Handle* handle);
// 1 while the process runs, 0 once it has ended, kErrNoProcess for an unknown handle.
int running(Handle handle);
// Ends the process (it is killed, not asked) and waits for its end. kOk, kErrNoProcess.
int terminate(Handle handle);
// Gives the handle up; a running process runs on. kOk, kErrNoProcess.
int release(Handle handle);

// Replaces the back end; nullptr restores the real one. Returns the previous back end.
const Backend* set_backend(const Backend* backend);
const Backend* backend();
// Forgets every handle of the back end in force (tests).
void reset();

// Installs a fake back end for the lifetime of the object: nothing is run; every start is
// recorded, and answered with the result set by fail_next_start (then kOk again).
class FakeProcesses {
 public:
  struct Start {
    std::vector<std::string> argv;
    int window_mode = kWindowNormal;
    bool with_handle = false;
    Handle handle = kNoHandle;    // given to the caller (kNoHandle: none kept, or failed)
    int result = kOk;
  };
  FakeProcesses();
  ~FakeProcesses();
  FakeProcesses(const FakeProcesses&) = delete;
  FakeProcesses& operator=(const FakeProcesses&) = delete;

  void fail_next_start(int result);
  // The started process of `handle` ends by itself.
  void end(Handle handle);
  const std::vector<Start>& starts() const;
  // Handles in the order they were terminated, and released.
  const std::vector<Handle>& terminated() const;
  const std::vector<Handle>& released() const;
  // Handles given out and neither released nor terminated-and-released.
  int open_handles() const;

 private:
  const Backend* previous_;
};

}  // namespace plat::process
