// The fake back end of tests: nothing is run, every start is recorded, handles count up.
#include <algorithm>
#include <mutex>

#include "platform/process/process.h"

namespace plat::process {
namespace {

// Stands in for process control in tests by means of one shared record behind a mutex. A
// successful start that asks for a handle puts it on the live list; running, terminate and release
// answer only for handles on that list, and release takes them off. Ending a process marks it in a
// second list but leaves it live, so an ended process still has to be released. Constructing
// FakeProcesses clears the record before it installs the function table, and the destructor puts
// the previous table back.
struct FakeState {
  std::mutex mu;
  std::vector<FakeProcesses::Start> starts;
  std::vector<Handle> live, ended, terminated, released;
  Handle next = 100;
  int fail_next = kOk;
} g_fake;

bool has(const std::vector<Handle>& v, Handle h) { return std::find(v.begin(), v.end(), h) != v.end(); }

int fake_start(const std::vector<std::string>& argv, int window_mode, Handle* handle) {
  std::lock_guard lock(g_fake.mu);
  FakeProcesses::Start s{argv, window_mode, handle != nullptr, kNoHandle, g_fake.fail_next};
  // The result that was set serves one start; the next one succeeds again unless a new result is
  // set.
  g_fake.fail_next = kOk;
  if (s.result == kOk && handle != nullptr) {
    s.handle = g_fake.next++;
    g_fake.live.push_back(s.handle);
    *handle = s.handle;
  }
  // Failed starts are recorded too, with kNoHandle and their error code.
  g_fake.starts.push_back(s);
  return s.result;
}

int fake_running(Handle h) {
  std::lock_guard lock(g_fake.mu);
  if (!has(g_fake.live, h)) return kErrNoProcess;
  return has(g_fake.ended, h) ? 0 : 1;
}

int fake_terminate(Handle h) {
  std::lock_guard lock(g_fake.mu);
  if (!has(g_fake.live, h)) return kErrNoProcess;
  g_fake.terminated.push_back(h);
  if (!has(g_fake.ended, h)) g_fake.ended.push_back(h);
  return kOk;
}

int fake_release(Handle h) {
  std::lock_guard lock(g_fake.mu);
  if (!has(g_fake.live, h)) return kErrNoProcess;
  g_fake.live.erase(std::find(g_fake.live.begin(), g_fake.live.end(), h));
  g_fake.released.push_back(h);
  return kOk;
}

// The starts, terminated and released records stay, so a test can still read them after a reset;
// the counter goes on as well, so an old handle does not come up again.
void fake_reset() {
  std::lock_guard lock(g_fake.mu);
  g_fake.live.clear();
  g_fake.ended.clear();
}

const Backend kFakeBackend = {.name = "fake",
                              .start = fake_start,
                              .running = fake_running,
                              .terminate = fake_terminate,
                              .release = fake_release,
                              .reset = fake_reset};

}  // namespace

FakeProcesses::FakeProcesses() {
  {
    std::lock_guard lock(g_fake.mu);
    g_fake.starts.clear();
    g_fake.live.clear();
    g_fake.ended.clear();
    g_fake.terminated.clear();
    g_fake.released.clear();
    g_fake.fail_next = kOk;
  }
  previous_ = set_backend(&kFakeBackend);
}

FakeProcesses::~FakeProcesses() { set_backend(previous_); }

void FakeProcesses::fail_next_start(int result) {
  std::lock_guard lock(g_fake.mu);
  g_fake.fail_next = result;
}

void FakeProcesses::end(Handle h) {
  std::lock_guard lock(g_fake.mu);
  if (!has(g_fake.ended, h)) g_fake.ended.push_back(h);
}

const std::vector<FakeProcesses::Start>& FakeProcesses::starts() const { return g_fake.starts; }
const std::vector<Handle>& FakeProcesses::terminated() const { return g_fake.terminated; }
const std::vector<Handle>& FakeProcesses::released() const { return g_fake.released; }
int FakeProcesses::open_handles() const {
  std::lock_guard lock(g_fake.mu);
  return static_cast<int>(g_fake.live.size());
}

}  // namespace plat::process
