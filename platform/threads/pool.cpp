// The thread pool: scheduled functions, their states and results, waits for their completion.
#include <algorithm>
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
#include "platform/ui/ui.h"

namespace plat::threads {
namespace {

struct Task {
  PoolFunction fn = nullptr;
  void* data = nullptr;
  int priority = 0;
  uint64_t order = 0;
  int status = kStatusQueued;       // under Pool::mu
  int result = 0;                   // under Pool::mu, valid once finished
  std::thread::id runner;           // under Pool::mu, set while running
};

struct Pool {
  // A program may end without pool_reset: the threads finish what is queued and are joined.
  ~Pool() {
    {
      std::lock_guard lock(mu);
      stopping = true;
    }
    work.notify_all();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
  std::mutex mu;
  std::condition_variable work;     // a task was queued, or the pool stops
  std::condition_variable done;     // a task returned
  std::map<int, std::shared_ptr<Task>> ids;      // until released
  std::vector<std::shared_ptr<Task>> queue;      // not yet taken by a thread
  std::vector<std::thread> threads;
  int idle = 0;                     // threads waiting for work
  int pending = 0;                  // tasks queued or running, released ones included
  int next_id = 1;
  uint64_t next_order = 0;
  bool stopping = false;
} g_pool;

constexpr auto kPollPause = std::chrono::microseconds(100);

// Highest priority first; equal priorities in the order they were scheduled.
bool runs_before(const std::shared_ptr<Task>& a, const std::shared_ptr<Task>& b) {
  return a->priority != b->priority ? a->priority > b->priority : a->order < b->order;
}

void pool_thread() {
  std::unique_lock lock(g_pool.mu);
  while (true) {
    ++g_pool.idle;
    g_pool.work.wait(lock, [] { return g_pool.stopping || !g_pool.queue.empty(); });
    --g_pool.idle;
    if (g_pool.queue.empty()) return;   // stopping, and nothing is left to run
    const auto next = std::ranges::min_element(g_pool.queue, runs_before);
    const std::shared_ptr<Task> task = *next;
    g_pool.queue.erase(next);
    task->status = kStatusRunning;
    task->runner = std::this_thread::get_id();
    lock.unlock();
    detail::pass_pool_gate();
    const int result = task->fn(task->data);
    lock.lock();
    task->result = result;
    task->status = kStatusFinished;
    task->runner = {};
    --g_pool.pending;
    g_pool.done.notify_all();
  }
}

std::shared_ptr<Task> find(int id) {
  const auto it = g_pool.ids.find(id);
  return it == g_pool.ids.end() ? nullptr : it->second;
}

// A fresh id: counting up, skipping ids still held after a wrap-around.
int take_id() {
  while (true) {
    const int id = g_pool.next_id;
    g_pool.next_id = id == std::numeric_limits<int>::max() ? 1 : id + 1;
    if (!g_pool.ids.contains(id)) return id;
  }
}

}  // namespace

int pool_schedule(PoolFunction fn, void* data, int priority, int* id) {
  if (id == nullptr) return kErrBadArgument;
  *id = 0;
  if (fn == nullptr) return kErrBadArgument;
  if (detail::start_fails()) return kErrNoThread;
  std::lock_guard lock(g_pool.mu);
  if (g_pool.stopping) return kErrNoThread;
  // One more thread when no free one is left over for this function (functions queued before
  // it take the free ones first), up to the pool's size.
  if (static_cast<size_t>(g_pool.idle) <= g_pool.queue.size() &&
      g_pool.threads.size() < static_cast<size_t>(kPoolThreads)) {
    try {
      g_pool.threads.emplace_back(pool_thread);
    } catch (const std::system_error&) {
      if (g_pool.threads.empty()) return kErrNoThread;   // nothing could ever run it
    }
  }
  auto task = std::make_shared<Task>();
  task->fn = fn;
  task->data = data;
  task->priority = priority;
  task->order = g_pool.next_order++;
  const int new_id = take_id();
  g_pool.ids.emplace(new_id, task);
  g_pool.queue.push_back(std::move(task));
  ++g_pool.pending;
  g_pool.work.notify_one();
  *id = new_id;
  return kOk;
}

int pool_status(int id, int* status) {
  if (status == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_pool.mu);
  const auto task = find(id);
  if (task == nullptr) return kErrBadId;
  *status = task->status;
  return kOk;
}

int pool_result(int id, int* value) {
  if (value == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_pool.mu);
  const auto task = find(id);
  if (task == nullptr) return kErrBadId;
  if (task->status != kStatusFinished) return kErrNotFinished;
  *value = task->result;
  return kOk;
}

int pool_wait(int id, double timeout, int mode) {
  if (std::isnan(timeout)) return kErrBadArgument;
  std::unique_lock lock(g_pool.mu);
  const std::shared_ptr<Task> task = find(id);
  if (task == nullptr) return kErrBadId;
  if (task->runner == std::this_thread::get_id()) return kErrWrongThread;
  const double t0 = clock::now();
  while (true) {
    if (task->status == kStatusFinished) return kOk;
    if (timeout >= 0 && clock::now() - t0 >= timeout) return kErrTimeout;
    if (mode == kWaitProcessEvents) {
      lock.unlock();
      (void)ui::process_system_events();
      lock.lock();
    }
    // The pause between polls: a completion ends it at once, the bound stays on the clock.
    if (task->status != kStatusFinished) g_pool.done.wait_for(lock, kPollPause);
  }
}

int pool_release(int id) {
  std::lock_guard lock(g_pool.mu);
  return g_pool.ids.erase(id) == 1 ? kOk : kErrBadId;
}

int pool_pending() {
  std::lock_guard lock(g_pool.mu);
  return g_pool.pending;
}

void pool_reset() {
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(g_pool.mu);
    g_pool.done.wait(lock, [] { return g_pool.pending == 0; });
    g_pool.stopping = true;
    g_pool.work.notify_all();
    threads.swap(g_pool.threads);
  }
  for (std::thread& t : threads) t.join();
  std::lock_guard lock(g_pool.mu);
  g_pool.ids.clear();
  g_pool.queue.clear();
  g_pool.idle = 0;
  g_pool.next_id = 1;
  g_pool.next_order = 0;
  g_pool.stopping = false;
}

}  // namespace plat::threads
