// A linear congruential generator whose state is one 32-bit word; the value is its bits 16..30.
#include "platform/random/random.h"

#include <atomic>

namespace plat::random {
namespace {

std::atomic<uint32_t> g_state{1};

constexpr uint32_t step(uint32_t s) { return s * 214013u + 2531011u; }

}  // namespace

void seed(uint32_t s) { g_state.store(s); }

int next() {
  uint32_t s = g_state.load(std::memory_order_relaxed);
  uint32_t n = step(s);
  // compare-exchange so that two threads never draw the same value
  while (!g_state.compare_exchange_weak(s, n, std::memory_order_relaxed)) n = step(s);
  return static_cast<int>((n >> 16) & 0x7fffu);
}

double unit() { return next() / double(kMax + 1); }

ScopedSeed::ScopedSeed(uint32_t s) : saved_(g_state.load()) { seed(s); }
ScopedSeed::~ScopedSeed() { g_state.store(saved_); }

}  // namespace plat::random
