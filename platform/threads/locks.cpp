// Lock handles: locks that their holder may take again, found by handle.
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/threads/threads.h"

namespace plat::threads {
namespace {

struct Lock {
  std::mutex mu;
  std::condition_variable freed;    // the lock became free, or was discarded
  std::thread::id owner;            // under mu
  int depth = 0;                    // holds of the owner, under mu
  bool discarded = false;           // under mu
};

struct Locks {
  std::mutex mu;
  std::map<int, std::shared_ptr<Lock>> by_handle;
  int next = 1;
} g_locks;

// The lock of a handle; the record lives on while a caller uses it, even if it is discarded.
std::shared_ptr<Lock> find(int handle) {
  std::lock_guard lock(g_locks.mu);
  const auto it = g_locks.by_handle.find(handle);
  return it == g_locks.by_handle.end() ? nullptr : it->second;
}

// Takes the lock when it is free or already held by the caller; Lock::mu is held.
bool take(Lock& l) {
  const auto me = std::this_thread::get_id();
  if (l.depth > 0 && l.owner != me) return false;
  l.owner = me;
  ++l.depth;
  return true;
}

}  // namespace

int lock_new(int* handle) {
  if (handle == nullptr) return kErrBadArgument;
  std::lock_guard lock(g_locks.mu);
  int h = g_locks.next;
  while (g_locks.by_handle.contains(h)) h = h == std::numeric_limits<int>::max() ? 1 : h + 1;
  g_locks.next = h == std::numeric_limits<int>::max() ? 1 : h + 1;
  g_locks.by_handle.emplace(h, std::make_shared<Lock>());
  *handle = h;
  return kOk;
}

int lock_get(int handle) {
  if (handle == 0) return kOk;
  const auto l = find(handle);
  if (l == nullptr) return kErrBadLock;
  std::unique_lock lock(l->mu);
  const auto me = std::this_thread::get_id();
  l->freed.wait(lock, [&] { return l->discarded || l->depth == 0 || l->owner == me; });
  if (l->discarded) return kErrBadLock;
  (void)take(*l);
  return kOk;
}

int lock_try_get(int handle, int* got) {
  if (got == nullptr) return kErrBadArgument;
  *got = 0;
  if (handle == 0) {
    *got = 1;
    return kOk;
  }
  const auto l = find(handle);
  if (l == nullptr) return kErrBadLock;
  std::lock_guard lock(l->mu);
  if (l->discarded) return kErrBadLock;
  *got = take(*l) ? 1 : 0;
  return kOk;
}

int lock_release(int handle) {
  if (handle == 0) return kOk;
  const auto l = find(handle);
  if (l == nullptr) return kErrBadLock;
  std::lock_guard lock(l->mu);
  if (l->depth == 0 || l->owner != std::this_thread::get_id()) return kErrLockNotHeld;
  if (--l->depth == 0) {
    l->owner = {};
    l->freed.notify_one();
  }
  return kOk;
}

int lock_discard(int handle) {
  if (handle == 0) return kOk;
  std::lock_guard table(g_locks.mu);
  const auto it = g_locks.by_handle.find(handle);
  if (it == g_locks.by_handle.end()) return kErrBadLock;
  Lock& l = *it->second;
  {
    std::lock_guard lock(l.mu);
    if (l.depth > 0 && l.owner != std::this_thread::get_id()) return kErrLockBusy;
    // Threads still waiting for it wake up and learn that it is gone.
    l.discarded = true;
    l.depth = 0;
    l.owner = {};
    l.freed.notify_all();
  }
  g_locks.by_handle.erase(it);
  return kOk;
}

void lock_reset() {
  std::lock_guard table(g_locks.mu);
  for (auto& [handle, l] : g_locks.by_handle) {
    std::lock_guard lock(l->mu);
    l->discarded = true;
    l->freed.notify_all();
  }
  g_locks.by_handle.clear();
  g_locks.next = 1;
}

}  // namespace plat::threads
