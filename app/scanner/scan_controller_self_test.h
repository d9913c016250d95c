// The scan controller's hardware self-test: the register test that initialisation runs on every
// card in hardware mode, and, for a stand-alone test driver, the test of the whole curve memory
// and a transfer-speed measurement. The counters, resume points, message and stop request are
// the module library's self-test variables (tpx::reg_count and the others), one set for both.
#pragma once

#include <cstdint>

namespace tpxm {

// The register test's control-word mask: the bits that read back, less the start bit and the
// curve output strobe, which would let the galvos move on an unchecked curve.
inline constexpr uint16_t kRsxTestControlMask = 0xFAE7 & ~0x0005;
// The curve memory under test: 32 blocks of 65536 16-bit words (both banks).
inline constexpr int32_t kRsxTestBlocks = 32;
inline constexpr int32_t kRsxTestBlockWords = 65536;

// Embedded (standalone 0): fresh counters and three parts, of which only the register test
// does work. Stand-alone: the counters and parts as the driver set them, stopping at the first
// error with `message`; the library must be initialised by the driver. Runs the parts with
// run_parts: 0 when all pass, -17 when a part fails.
int16_t RSX_test_hardware(int16_t mod_no, int16_t run_parts, int16_t standalone);
// Part 0 registers, 1 memory, 2 speed (1 and 2 only stand-alone): 0, or -1 failed.
int16_t RSX_execute_test_part(int16_t mod_no, int16_t part);
// The parts: 0 passed (or stopped by test_exit), -1 failed or no work memory. In simulation
// mode they pass without touching anything.
int16_t RSX_regtest(int16_t mod_no);
int16_t RSX_memtest(int16_t mod_no);
int16_t RSX_speedtest(int16_t mod_no);

}  // namespace tpxm
