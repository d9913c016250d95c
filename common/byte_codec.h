// Little-endian loads and stores of file and wire records, and a cursor over a byte span whose
// failure sticks: after one short read every later read gives 0 and the cursor stays failed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qd {

constexpr uint16_t load_le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
constexpr uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
constexpr uint64_t load_le64(const uint8_t* p) {
  return uint64_t(load_le32(p)) | uint64_t(load_le32(p + 4)) << 32;
}
constexpr float load_le_f32(const uint8_t* p) { return std::bit_cast<float>(load_le32(p)); }
constexpr double load_le_f64(const uint8_t* p) { return std::bit_cast<double>(load_le64(p)); }

constexpr void store_le16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
constexpr void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
constexpr void store_le64(uint8_t* p, uint64_t v) {
  store_le32(p, uint32_t(v));
  store_le32(p + 4, uint32_t(v >> 32));
}
constexpr void store_le_f32(uint8_t* p, float v) { store_le32(p, std::bit_cast<uint32_t>(v)); }
constexpr void store_le_f64(uint8_t* p, double v) { store_le64(p, std::bit_cast<uint64_t>(v)); }

// The bytes still to read. `ok` turns false at the first read that asks for more than remain,
// and stays false: a record read field by field is checked once, after its last field.
struct ByteCursor {
  std::span<const uint8_t> rest;
  bool ok = true;
};

// The next `n` bytes, or null (and the cursor failed) when fewer remain.
inline const uint8_t* take_bytes(ByteCursor& c, size_t n) {
  if (!c.ok || c.rest.size() < n) {
    c.ok = false;
    return nullptr;
  }
  const uint8_t* p = c.rest.data();
  c.rest = c.rest.subspan(n);
  return p;
}
inline void skip_bytes(ByteCursor& c, size_t n) { (void)take_bytes(c, n); }
// Copies the next `n` bytes to `out`; on a short read `out` is left as it was.
inline void get_bytes(ByteCursor& c, void* out, size_t n) {
  if (const uint8_t* p = take_bytes(c, n); p != nullptr && n != 0) std::memcpy(out, p, n);
}
inline uint8_t get_u8(ByteCursor& c) {
  const uint8_t* p = take_bytes(c, 1);
  return p != nullptr ? p[0] : 0;
}
inline uint16_t get_u16(ByteCursor& c) {
  const uint8_t* p = take_bytes(c, 2);
  return p != nullptr ? load_le16(p) : 0;
}
inline uint32_t get_u32(ByteCursor& c) {
  const uint8_t* p = take_bytes(c, 4);
  return p != nullptr ? load_le32(p) : 0;
}
inline uint64_t get_u64(ByteCursor& c) {
  const uint8_t* p = take_bytes(c, 8);
  return p != nullptr ? load_le64(p) : 0;
}
inline int16_t get_i16(ByteCursor& c) { return static_cast<int16_t>(get_u16(c)); }
inline int32_t get_i32(ByteCursor& c) { return static_cast<int32_t>(get_u32(c)); }
inline float get_f32(ByteCursor& c) { return std::bit_cast<float>(get_u32(c)); }
inline double get_f64(ByteCursor& c) { return std::bit_cast<double>(get_u64(c)); }

}  // namespace qd
