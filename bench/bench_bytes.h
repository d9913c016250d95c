// Benchmark support: little-endian words appended to a byte buffer, for the files the
// benchmarks write.
#pragma once

#include <cstdint>
#include <vector>

namespace qd_bench {

inline void put16(std::vector<uint8_t>& out, uint16_t w) {
  out.push_back(static_cast<uint8_t>(w));
  out.push_back(static_cast<uint8_t>(w >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t w) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
}

}  // namespace qd_bench
