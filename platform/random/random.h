// The one seedable pseudo-random generator of the system: 15-bit values, 0..32767.
#pragma once

#include <cstdint>

namespace plat::random {

inline constexpr int kMax = 32767;

// Restarts the sequence; the same seed always gives the same sequence.
void seed(uint32_t s);
// The next value of the sequence, 0..kMax. Safe to call from several threads (each value is
// handed out once).
int next();
// A value in [0, 1): next() / (kMax + 1).
double unit();

// Sets the seed for the lifetime of the object and restores the previous state afterwards.
class ScopedSeed {
 public:
  explicit ScopedSeed(uint32_t s);
  ~ScopedSeed();
  ScopedSeed(const ScopedSeed&) = delete;
  ScopedSeed& operator=(const ScopedSeed&) = delete;

 private:
  uint32_t saved_;
};

}  // namespace plat::random
