// Assembles small XSVF byte streams command by command, for tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/jtag/jtag.h"

namespace jtag_test {

// Each command method appends its command byte and operands to `bytes` and returns the same
// object, so a stream reads as one chain. Nothing is validated, which lets tests write malformed
// streams with raw().
class Xsvf {
 public:
  std::vector<uint8_t> bytes;
  // Width in bits from the last sdr_size(). sdr(), sdr_tdo() and tdo_mask() size their operands
  // from it, so call sdr_size() first; at 0 they append the command byte alone.
  uint32_t sdr_bits = 0;

  Xsvf& raw(uint8_t b) { bytes.push_back(b); return *this; }
  Xsvf& complete() { return raw(plat::jtag::kXComplete); }
  Xsvf& sir(uint8_t bits, uint64_t value) {
    raw(plat::jtag::kXSir).raw(bits);
    return value_of(bits, value);
  }
  Xsvf& sdr_size(uint32_t bits) {
    sdr_bits = bits;
    raw(plat::jtag::kXSdrSize);
    return be(bits, 4);
  }
  Xsvf& sdr(uint64_t tdi) { raw(plat::jtag::kXSdr); return value_of(sdr_bits, tdi); }
  Xsvf& sdr_tdo(uint64_t tdi, uint64_t expected) {
    raw(plat::jtag::kXSdrTdo);
    value_of(sdr_bits, tdi);
    return value_of(sdr_bits, expected);
  }
  Xsvf& tdo_mask(uint64_t mask) { raw(plat::jtag::kXTdoMask); return value_of(sdr_bits, mask); }
  Xsvf& run_test(uint32_t us) { raw(plat::jtag::kXRunTest); return be(us, 4); }
  Xsvf& repeat(uint8_t n) { return raw(plat::jtag::kXRepeat).raw(n); }
  Xsvf& state(uint8_t s) { return raw(plat::jtag::kXState).raw(s); }
  Xsvf& end_ir(uint8_t s) { return raw(plat::jtag::kXEndIr).raw(s); }
  Xsvf& end_dr(uint8_t s) { return raw(plat::jtag::kXEndDr).raw(s); }
  Xsvf& wait(uint8_t wait_state, uint8_t end_state, uint32_t us) {
    raw(plat::jtag::kXWait).raw(wait_state).raw(end_state);
    return be(us, 4);
  }
  Xsvf& comment(std::string_view text) {
    raw(plat::jtag::kXComment);
    bytes.insert(bytes.end(), text.begin(), text.end());
    // The zero byte ends the text, so `text` must not contain one.
    return raw(0);
  }
  // A value of `bits` bits in (bits + 7) / 8 big-endian bytes.
  Xsvf& value_of(uint32_t bits, uint64_t v) {
    const uint32_t n = (bits + 7) / 8;
    // The 64-bit `v` supplies eight bytes; higher ones are written as 0, since a shift by 64 or
    // more is undefined. 12 bits of 0xFFF give 0x0F, 0xFF.
    for (uint32_t i = n; i-- > 0;) raw(i < 8 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
    return *this;
  }
  Xsvf& be(uint32_t v, int n) {
    // `n` is at most 4, the size of `v`; be(8, 2) gives 0x00, 0x08.
    for (int i = n; i-- > 0;) raw(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
};

inline constexpr uint32_t kIdcode = 0x0A1B2C3D;
inline constexpr uint32_t kIdcodeInstruction = 0x01;
inline constexpr uint8_t kIrBits = 8;

// Reads the IDCODE once, comparing it with `expected`.
inline Xsvf idcode_check(uint32_t expected) {
  Xsvf x;
  x.sir(kIrBits, kIdcodeInstruction).sdr_size(32).sdr_tdo(0, expected).complete();
  return x;
}

}  // namespace jtag_test
