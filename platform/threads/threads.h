// Threads of the programs: a pool that runs scheduled functions, lock handles, worker threads.
//
// Every call may be made from any thread unless it says otherwise. Ids and handles are positive
// integers; errors are negative codes (kErr...). Every bounded wait polls the platform clock
// and yields between polls, so waits under the fake clock of tests end without real waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace plat::threads {

enum Error : int {
  kOk = 0,
  kErrBadArgument = -1,     // a null function or pointer, a timeout that is not a number
  kErrBadId = -2,           // no scheduled function of that id (never given, or released)
  kErrNotFinished = -3,     // the function has not returned yet
  kErrTimeout = -4,         // the wait ran out before the function or thread ended
  kErrNoThread = -5,        // the system refused another thread
  kErrBadLock = -6,         // no lock of that handle
  kErrLockNotHeld = -7,     // release by a thread that does not hold the lock
  kErrLockBusy = -8,        // discard while another thread holds the lock
  kErrBadHandle = -9,       // no worker thread of that handle
  kErrWrongThread = -10,    // a thread waiting for or joining itself
};
// A short English text for an error code ("" for codes that are not the layer's).
std::string_view error_text(int code);

// One step of a polling wait: gives the processor to other threads once.
void yield();

// Polls `done` until it returns true or `timeout` seconds of the platform clock have passed,
// yielding between polls; returns true when `done` did. A negative timeout waits for ever.
bool wait_until(const std::function<bool()>& done, double timeout);

// ---------------------------------------------------------------------------------------------
// The thread pool. A scheduled function runs exactly once, on one of the pool's threads; up to
// kPoolThreads of them run at the same time, the rest wait in order of priority, then of
// scheduling. The id stays valid, with the function's state and result, until it is released.
using PoolFunction = int (*)(void* data);
inline constexpr int kPoolThreads = 8;

// Priorities as the programs give them: higher runs first. The pool's threads share the
// scheduling class of the process, since raising a thread above it needs privileges.
enum Priority : int { kPriorityNormal = 0, kPriorityAboveNormal = 1, kPriorityHighest = 2 };

// Execution states of a scheduled function; 4 and above means it has returned.
enum Status : int { kStatusQueued = 1, kStatusRunning = 2, kStatusFinished = 4 };

// Schedules fn(data); *id receives the function's id. Returns kOk, kErrBadArgument or
// kErrNoThread (nothing scheduled, *id is 0).
[[nodiscard]] int pool_schedule(PoolFunction fn, void* data, int priority, int* id);
// The function's Status in *status, or kErrBadId.
[[nodiscard]] int pool_status(int id, int* status);
// The value the function returned, or kErrNotFinished, kErrBadId.
[[nodiscard]] int pool_result(int id, int* value);

// How a wait spends its time between polls.
enum WaitMode : int {
  kWaitPlain = 0,           // only yields
  kWaitProcessEvents = 1,   // runs the user interface's pending events: user-interface thread only
};
// Waits until the function has returned, at most `timeout` seconds (negative: for ever).
// Returns kOk, kErrTimeout, kErrBadId, or kErrWrongThread when called by the function itself.
[[nodiscard]] int pool_wait(int id, double timeout, int mode);
// Gives the id back. An unfinished function still runs to its end; only its id is gone.
int pool_release(int id);
// How many scheduled functions have not returned yet (queued or running).
int pool_pending();
// Waits for every scheduled function to return, then drops every id and ends the pool's
// threads. For tests and the end of a program; never from a pool function.
void pool_reset();

// ---------------------------------------------------------------------------------------------
// Lock handles. A lock is held by one thread at a time and may be taken again by its holder
// (each get needs its release). Handle 0 stands for "no lock": get, release and discard of 0
// do nothing and succeed, so callers need not test for it.
// A new lock in *handle (positive). Returns kOk or kErrBadArgument.
[[nodiscard]] int lock_new(int* handle);
// Blocks until the calling thread holds the lock. Returns kOk or kErrBadLock.
int lock_get(int handle);
// Takes the lock only when free or already held: *got is 1 when it was taken, 0 otherwise.
int lock_try_get(int handle, int* got);
// Returns kOk, kErrBadLock, or kErrLockNotHeld when the calling thread does not hold it.
int lock_release(int handle);
// Removes the lock. Its holder may discard it (every hold ends); any other thread gets
// kErrLockBusy while it is held. Returns kOk, kErrBadLock or kErrLockBusy.
int lock_discard(int handle);
// Discards every lock (tests).
void lock_reset();

// ---------------------------------------------------------------------------------------------
// Worker threads: each runs one function from its start and keeps its handle, with the result,
// until it is joined.
using WorkerFunction = int (*)(void* arg);
// Starts fn(arg) at once; *handle receives the worker's handle. The priority (Priority) is kept
// as the pool's is. Returns kOk, kErrBadArgument or kErrNoThread (*handle is 0).
[[nodiscard]] int worker_start(WorkerFunction fn, void* arg, int priority, int* handle);
// 1 while the worker's function has not returned, 0 once it has, or kErrBadHandle.
int worker_running(int handle);
// Waits until the worker's function has returned, at most `timeout` seconds (negative: for
// ever). Returns kOk, kErrTimeout, kErrBadHandle, or kErrWrongThread from the worker itself.
[[nodiscard]] int worker_wait(int handle, double timeout);
// Waits for the end of the worker, frees its handle and gives its function's result in *result
// (may be null). Returns kOk, kErrBadHandle or kErrWrongThread.
int worker_join(int handle, int* result);
// Joins every worker (tests and the end of a program).
void worker_reset();

}  // namespace plat::threads
