// The crew of a large decay calculation (see decay_threads.h).
#include "app/analysis/decay_threads.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tpxm {

int decay_threads = 0;
uint32_t decay_split_batches = kDecaySplitBatches;
std::atomic<uint32_t> decay_parts_redone{0};

namespace {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// How long a thread that waits for work or for the end of a round spins before it sleeps:
// the rounds of one calculation and its portions follow each other closely, and a thread
// woken from sleep may take long to run on a busy machine.
constexpr auto kSpinTime = std::chrono::microseconds(1000);

// Spins until done() or kSpinTime has passed; true when done() did.
template <class Done>
bool spin_until(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (done()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

struct Crew {
  std::atomic<bool> leased{false};  // a calculation holds the crew
  std::mutex m;    // guards the round's jobs
  std::condition_variable go, done;
  std::vector<std::thread> threads;
  std::atomic<uint64_t> round{0};  // rounds handed out so far
  std::atomic<uint32_t> left{0};   // jobs of the round not yet returned
  std::atomic<bool> quit{false};
  DecayJob job = nullptr;
  void* ctx = nullptr;
  uint32_t jobs = 0, next = 0;

  ~Crew() { stop(); }

  // Takes and runs jobs of the current round until none is left.
  void work() {
    for (;;) {
      uint32_t k = 0;
      DecayJob f = nullptr;
      void* c = nullptr;
      {
        std::lock_guard<std::mutex> lk(m);
        if (next >= jobs) return;
        k = next++;
        f = job;
        c = ctx;
      }
      f(c, k);
      if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lk(m);
        done.notify_all();
      }
    }
  }

  // A thread started before round `seen + 1` was handed out.
  void main(uint64_t seen) {
    for (;;) {
      const auto woken = [&] {
        return quit.load() || round.load(std::memory_order_acquire) != seen;
      };
      if (!spin_until(woken)) {
        std::unique_lock<std::mutex> lk(m);
        go.wait(lk, woken);
      }
      if (quit.load()) return;
      seen = round.load(std::memory_order_acquire);
      work();
    }
  }

  void grow(uint32_t n) {
    std::lock_guard<std::mutex> lk(m);
    while (threads.size() < n) threads.emplace_back([this, r = round.load()] { main(r); });
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lk(m);
      quit.store(true);
    }
    go.notify_all();
    for (std::thread& t : threads) t.join();
    threads.clear();
    quit.store(false);
  }
};

Crew& crew() {
  static Crew c;
  return c;
}

}  // namespace

int decay_thread_count() {
  if (decay_threads > 0) return std::min(decay_threads, kDecayMaxThreads);
  // the processors this process may run on, else the machine's (asked once: both take system
  // calls, and every portion asks)
  static const int hw = [] {
    int n = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    return std::clamp(n, 1, kDecayDefaultThreads);
  }();
  return hw;
}

DecayCrewLease::DecayCrewLease() {
  const int n = decay_thread_count();
  bool free = false;
  if (n < 2 || !crew().leased.compare_exchange_strong(free, true)) return;
  held_ = true;
  threads_ = static_cast<uint32_t>(n);
}

DecayCrewLease::~DecayCrewLease() {
  if (held_) crew().leased.store(false);
}

void DecayCrewLease::run(uint32_t n, DecayJob job, void* ctx) {
  if (n == 0) return;
  if (!held_ || n == 1) {
    for (uint32_t k = 0; k < n; ++k) job(ctx, k);
    return;
  }
  Crew& c = crew();
  c.grow(threads_ - 1);
  {
    std::lock_guard<std::mutex> lk(c.m);
    c.job = job;
    c.ctx = ctx;
    c.jobs = n;
    c.next = 1;  // job 0 is the caller's
    c.left.store(n - 1);
    c.round.fetch_add(1, std::memory_order_release);
  }
  c.go.notify_all();
  job(ctx, 0);
  c.work();
  const auto returned = [&] { return c.left.load(std::memory_order_acquire) == 0; };
  if (!spin_until(returned)) {
    std::unique_lock<std::mutex> lk(c.m);
    c.done.wait(lk, returned);
  }
  std::lock_guard<std::mutex> lk(c.m);
  c.jobs = c.next = 0;
}

void decay_threads_reset() {
  crew().stop();
  decay_threads = 0;
  decay_split_batches = kDecaySplitBatches;
  decay_parts_redone.store(0);
}

}  // namespace tpxm
