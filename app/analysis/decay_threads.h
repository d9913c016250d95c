// The threads that share a large decay calculation: a small persistent crew of worker threads,
// started on first use, that runs the jobs of one calculation at a time beside the calling
// thread. The calculation runs inside a pool function or on the user-interface thread, so it
// never waits on the pool; a second calculation while the crew is in use walks on its own
// thread alone.
#pragma once

#include <atomic>
#include <cstdint>

namespace tpxm {

// Threads of a large decay calculation, the calling one included: 0 the machine's hardware
// threads (at most kDecayDefaultThreads), 1 every calculation walks alone.
extern int decay_threads;
inline constexpr int kDecayDefaultThreads = 8;
inline constexpr int kDecayMaxThreads = 64;
// Batches of photons each part of a portion takes at least; portions with fewer walk alone.
extern uint32_t decay_split_batches;
inline constexpr uint32_t kDecaySplitBatches = 2;
// Parts of portions whose assumed start differed from the walk before them and that were walked
// again (a count the tests read).
extern std::atomic<uint32_t> decay_parts_redone;

// The thread count that decay_threads stands for.
int decay_thread_count();

using DecayJob = void (*)(void* ctx, uint32_t k);

// The crew for one calculation, when it is free (held until the lease ends).
class DecayCrewLease {
 public:
  DecayCrewLease();
  ~DecayCrewLease();
  DecayCrewLease(const DecayCrewLease&) = delete;
  DecayCrewLease& operator=(const DecayCrewLease&) = delete;
  // Threads the calculation may use: 1 when the crew is busy or decay_threads is 1.
  uint32_t threads() const { return threads_; }
  // Runs job(ctx, k) for k in [0, n): job 0 on the calling thread, the others on whichever
  // thread of the crew or the caller comes first; returns when every job has returned.
  void run(uint32_t n, DecayJob job, void* ctx);

 private:
  bool held_ = false;
  uint32_t threads_ = 1;
};

// Ends the crew's threads and restores the settings above (tests).
void decay_threads_reset();

}  // namespace tpxm
