// Worker threads: started at once, asked whether they still run, waited for and joined.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/threads/threads.h"
#include "platform/threads/threads_internal.h"

namespace plat::threads {
namespace {

struct Worker {
  std::mutex mu;
  std::condition_variable ended;
  bool done = false;                // under mu
  int result = 0;                   // under mu, valid once done
  std::thread thread;               // set before the handle is published
};

struct Workers {
  // A program may end without joining its workers: they are joined here, not left running.
  ~Workers() {
    for (auto& [handle, w] : by_handle)
      if (w->thread.joinable()) w->thread.join();
  }
  std::mutex mu;
  std::map<int, std::shared_ptr<Worker>> by_handle;
  int next = 1;
} g_workers;

constexpr auto kPollPause = std::chrono::microseconds(100);

std::shared_ptr<Worker> find(int handle) {
  std::lock_guard lock(g_workers.mu);
  const auto it = g_workers.by_handle.find(handle);
  return it == g_workers.by_handle.end() ? nullptr : it->second;
}

void run_worker(const std::shared_ptr<Worker>& w, WorkerFunction fn, void* arg) {
  const int result = fn(arg);
  std::lock_guard lock(w->mu);
  w->result = result;
  w->done = true;
  w->ended.notify_all();
}

}  // namespace

int worker_start(WorkerFunction fn, void* arg, int priority, int* handle) {
  (void)priority;   // kept as the pool keeps it: the process's own scheduling class serves all
  if (handle == nullptr) return kErrBadArgument;
  *handle = 0;
  if (fn == nullptr) return kErrBadArgument;
  if (detail::start_fails()) return kErrNoThread;
  auto w = std::make_shared<Worker>();
  std::lock_guard lock(g_workers.mu);
  try {
    w->thread = std::thread(run_worker, w, fn, arg);
  } catch (const std::system_error&) {
    return kErrNoThread;
  }
  int h = g_workers.next;
  while (g_workers.by_handle.contains(h)) h = h == std::numeric_limits<int>::max() ? 1 : h + 1;
  g_workers.next = h == std::numeric_limits<int>::max() ? 1 : h + 1;
  g_workers.by_handle.emplace(h, std::move(w));
  *handle = h;
  return kOk;
}

int worker_running(int handle) {
  const auto w = find(handle);
  if (w == nullptr) return kErrBadHandle;
  std::lock_guard lock(w->mu);
  return w->done ? 0 : 1;
}

int worker_wait(int handle, double timeout) {
  if (std::isnan(timeout)) return kErrBadArgument;
  const auto w = find(handle);
  if (w == nullptr) return kErrBadHandle;
  if (w->thread.get_id() == std::this_thread::get_id()) return kErrWrongThread;
  const double t0 = clock::now();
  std::unique_lock lock(w->mu);
  while (true) {
    if (w->done) return kOk;
    if (timeout >= 0 && clock::now() - t0 >= timeout) return kErrTimeout;
    // The pause between polls: the worker's end cuts it short, the bound stays on the clock.
    w->ended.wait_for(lock, kPollPause);
  }
}

int worker_join(int handle, int* result) {
  std::shared_ptr<Worker> w;
  {
    std::lock_guard lock(g_workers.mu);
    const auto it = g_workers.by_handle.find(handle);
    if (it == g_workers.by_handle.end()) return kErrBadHandle;
    if (it->second->thread.get_id() == std::this_thread::get_id()) return kErrWrongThread;
    w = std::move(it->second);
    g_workers.by_handle.erase(it);
  }
  w->thread.join();
  if (result != nullptr) *result = w->result;
  return kOk;
}

void worker_reset() {
  std::map<int, std::shared_ptr<Worker>> all;
  {
    std::lock_guard lock(g_workers.mu);
    all.swap(g_workers.by_handle);
    g_workers.next = 1;
  }
  for (auto& [handle, w] : all)
    if (w->thread.joinable()) w->thread.join();
}

}  // namespace plat::threads
