// The scan controller's self-test: registers, curve memory and transfer speed.
#include "app/scanner/scan_controller_self_test.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "app/scanner/scan_controller_hardware.h"
#include "app/scanner/scan_controller_library.h"
#include "common/alloc.h"
#include "common/utilities.h"
#include "platform/random/random.h"
#include "tpxlib/self_test.h"

namespace tpxm {
namespace {

// Exercises one scan-controller card by writing patterns to its registers and curve memory,
// reading them back, and timing bulk reads of that memory. RSX_test_hardware prepares the shared
// tpx test state and runs the parts in order through RSX_execute_test_part until one fails.
// Embedded runs compare registers only, as the other two parts then return 0. Stand-alone runs
// also cover memory and speed, and keep their resume points in the tpx counters, so a later call
// continues behind the last reported difference. In simulation each test returns 0 without
// touching a card.
constexpr int16_t kTestModuleType = 360;
constexpr int16_t kEmbeddedParts = 3;

struct TestRow {
  uint32_t offset;
  uint16_t mask;
};
// Each mask is applied to both the written and the read value, so bits outside it never count as a
// difference. The rows include 0x18 and 0x1A, the points-per-pixel and frame-count registers, so a
// run overwrites what they held.
constexpr std::array<TestRow, 12> kRegisterRows{{{0x02, kRsxTestControlMask},
                                                 {0x06, 0xFFFF},
                                                 {0x08, 0xFFFF},
                                                 {0x0A, 0xFFFF},
                                                 {0x0C, 0xFFFF},
                                                 {0x0E, 0xFFFF},
                                                 {0x10, 0xFFFF},
                                                 {0x12, 0xFFFF},
                                                 {0x14, 0xFFFF},
                                                 {0x16, 0xFFFF},
                                                 {0x18, 0xFFFF},
                                                 {0x1A, 0xFFFF}}};
static_assert((kRsxTestControlMask & 0x0005) == 0, "the control patterns never start a scan or strobe a curve");

constexpr std::array<uint16_t, 4> kMemPatterns{0xFFFF, 0x5555, 0xAAAA, 0x0000};
constexpr int32_t kPatternPhase = 0, kRandomPhase = 1, kPhasesDone = 2;
constexpr uint32_t kBlockBytes = kRsxTestBlockWords * 2;

constexpr uint32_t kSpeedBlockBytes = 8192;
constexpr int kSpeedBlocks = 32;       // 256 KB
constexpr int kSpeedReads = 12;
// Holds one whole read pass, 32 blocks of 8192 bytes = 262144 bytes, plus 4 spare bytes.
constexpr size_t kSpeedBufferBytes = 256 * 1024 + 4;

bool simulated() { return rsx_lib.rsx_hardware != kRsxHardware; }

// Lets the test driver's user interface run; true when it asked the test to stop.
bool stop_requested() {
  if (tpx::standalone == 0) return false;
  // The hook runs before test_exit is read, so a stop set during the hook takes effect at once.
  if (tpx::ui_events_hook != nullptr) tpx::ui_events_hook();
  return tpx::test_exit != 0;
}

// One 16-bit word of the random sequence: bit 15 from bit 0 of the first draw, bits 0-14 from
// the second.
uint16_t random_word() {
  // Two separate statements fix the order of the draws; fill and check must consume the sequence
  // identically. For example, draws 3 and 0x1234 give 0x9234.
  const int r0 = plat::random::next();
  const int r1 = plat::random::next();
  return static_cast<uint16_t>((r0 & 1) << 15 | (r1 & 0x7FFF));
}

// The word of the memory test at block b, word w: the memory's first word holds the inverted
// pattern.
uint16_t pattern_word(uint16_t pattern, int32_t b, int32_t w) {
  // The odd first word shows up an address that wrongly reaches the same cell as offset 0, since
  // it would read back inverted. The cast drops the upper bits of the promoted complement: 0x5555
  // gives 0xAAAA.
  return b == 0 && w == 0 ? static_cast<uint16_t>(~pattern) : pattern;
}

// A difference of the memory test: -1 when the test ends here (embedded, or stand-alone with
// break_on_error, the resume point then behind the failing word); 0 to go on.
int16_t memory_difference(int32_t phase, int32_t pattern, int32_t block, int32_t word, uint16_t expected,
                          uint16_t read) {
  if (tpx::standalone == 0) return -1;
  // The third result, 1, means a stop was requested; RSX_memtest turns it into 0, not into a
  // failure.
  if (stop_requested()) return 1;
  const unsigned long address = static_cast<unsigned long>(block) * kBlockBytes + static_cast<unsigned long>(word) * 2;
  char text[160];
  (void)std::snprintf(text, sizeof text,
                      phase == kPatternPhase
                          ? "\n  Error -  Address - 0x%-8lx   Pattern - 0x%-4x  Read value - 0x%-4x"
                          : "\n  Error - Address - 0x%-8lx   Pattern - 0x%-4x  Read value - 0x%-4x",
                      address, static_cast<unsigned>(expected), static_cast<unsigned>(read));
  tpx::message = text;
  if (tpx::break_on_error == 0) return 0;
  // the word after the failing one, carried into the next block, pattern and phase at the ends
  int32_t w = word + 1, b = block, p = pattern, ph = phase;
  // The carries must run in this order, word to block to pattern or phase. A failure in the last
  // word of the last block under pattern 1 gives word 0, block 0, pattern 2; under pattern 3 it
  // gives pattern 0 of the random phase.
  if (w == kRsxTestBlockWords) {
    w = 0;
    ++b;
  }
  if (b == kRsxTestBlocks) {
    b = 0;
    ph == kPatternPhase ? ++p : ++ph;
  }
  if (ph == kPatternPhase && p == static_cast<int32_t>(kMemPatterns.size())) {
    p = 0;
    ph = kRandomPhase;
  }
  // The resume point as RSX_memtest reads it back: adr_count is the word, curve_count the block,
  // pat_count the pattern and bank_count the phase. It counts only while was_err is set.
  tpx::adr_count = w;
  tpx::curve_count = b;
  tpx::pat_count = static_cast<int16_t>(p);
  tpx::bank_count = ph;
  tpx::was_err = 1;
  return -1;
}

void memory_test_done() {
  tpx::pat_count = 0;
  tpx::curve_count = tpx::adr_count = tpx::bank_count = 0;
  tpx::was_err = 0;
}

}  // namespace

int16_t RSX_test_hardware(int16_t mod_no, int16_t run_parts, int16_t standalone) {
  tpx::string_buf.clear();
  tpx::standalone = standalone;
  if (standalone == 0) {
    tpx::reg_count = tpx::pat_count = 0;
    tpx::bank_count = tpx::curve_count = tpx::adr_count = 0;
    tpx::was_err = 0;
    tpx::test_count = 0;
    tpx::test_exit = tpx::break_on_error = 0;
    tpx::tim_count = 0;
    tpx::m_name_txt = nullptr;
    tpx::no_of_parts = kEmbeddedParts;
  } else {
    // the driver has initialised the library; the resume points and parts are its own
    tpx::standalone = 1;
    tpx::break_on_error = 1;
    if (const int16_t rc = rsx_check_module(mod_no, false); rc != 0) return rc;
    // The number check above does not look at the init status, so a module that was never
    // initialised ends here with the library's last error and no part is run.
    if (rsx_lib.rsx_mod[mod_no].init == kRsxInitNot) {
      tpx::mod_type = kTestModuleType;
      return rsx_lib.rsx_err;
    }
  }
  tpx::mod_type = kTestModuleType;
  if (run_parts != 0) {
    // The first failing part ends the run, and its own result is replaced by kRsxErrTest, which is
    // also kept as the last error.
    for (int16_t part = 0; part < tpx::no_of_parts; ++part)
      if (RSX_execute_test_part(mod_no, part) != 0) return rsx_fail(kRsxErrTest);
  }
  return 0;
}

int16_t RSX_execute_test_part(int16_t mod_no, int16_t part) {
  tpx::mem_access = rsx_curve_memory(mod_no).space >= 0 ? 1 : 0;
  switch (part) {
    case 0: {
      const int16_t rc = RSX_regtest(mod_no);
      // the test has overwritten the control word, the in-use bit with it
      if (!simulated()) rsx_set_control_field(mod_no, kRsxInUseBit, kRsxInUseBit);
      return rc;
    }
    case 1: {
      if (tpx::standalone == 0) return 0;
      const int16_t rc = RSX_memtest(mod_no);
      // The work buffer is released whether the test passed or failed; RSX_speedtest sizes its own
      // again.
      tpx::string_buf.clear();
      tpx::string_buf.shrink_to_fit();
      return rc;
    }
    case 2:
      return tpx::standalone != 0 ? RSX_speedtest(mod_no) : int16_t{0};
    default:
      return 0;
  }
}

int16_t RSX_regtest(int16_t mod_no) {
  if (simulated()) return 0;
  rsx_write_reg(mod_no, kRsxRegVersion, 0);
  bool failed = false;
  // Negative counters are raised to 0 first, because -1 converted to size_t would be huge and skip
  // every row.
  for (size_t r = static_cast<size_t>(std::max<int16_t>(0, tpx::reg_count)); r < kRegisterRows.size(); ++r) {
    const TestRow& row = kRegisterRows[r];
    for (size_t p = static_cast<size_t>(std::max<int16_t>(0, tpx::pat_count)); p < tpx::rpattern.size(); ++p) {
      const auto written = static_cast<uint16_t>(tpx::rpattern[p] & row.mask);
      rsx_write_reg(mod_no, row.offset, written);
      const auto read = static_cast<uint16_t>(rsx_read_reg(mod_no, row.offset) & row.mask);
      if (read == written) continue;
      if (tpx::standalone == 0) return -1;
      char text[120];
      (void)std::snprintf(text, sizeof text, "\n  Error - reg. address 0x%-2x   Pattern - 0x%-4x  Read value - 0x%-4x",
                          row.offset, static_cast<unsigned>(written), static_cast<unsigned>(read));
      tpx::message = text;
      if (tpx::break_on_error != 0) {
        tpx::reg_count = static_cast<int16_t>(r);
        // Saves the pattern after the failing one. If that was the last pattern, the next call
        // finds the inner loop empty and moves on to the following row.
        tpx::pat_count = static_cast<int16_t>(p + 1);
        return -1;
      }
      failed = true;   // a difference the test went on past still fails it
    }
    // Only the row resumed at starts at a saved pattern; later rows start at pattern 0.
    tpx::pat_count = 0;
  }
  tpx::reg_count = 0;
  return failed ? -1 : 0;
}

int16_t RSX_memtest(int16_t mod_no) {
  if (simulated()) return 0;
  rsx_write_reg(mod_no, kRsxRegVersion, 0);
  if (!qd::try_resize(tpx::string_buf, static_cast<size_t>(kRsxTestBlockWords) * 2, "scan memory test")) return -1;
  const CurveMemory mem = rsx_curve_memory(mod_no);
  auto* block_buf = reinterpret_cast<uint16_t*>(tpx::string_buf.data());
  // A saved phase of kPhasesDone means the failure was in the very last word, so there is nothing
  // to resume and the test starts from the beginning.
  bool resume = tpx::was_err != 0 && tpx::bank_count < kPhasesDone;
  int32_t phase = resume ? tpx::bank_count : kPatternPhase;
  bool failed = false;

  // reads a block into the work buffer and compares it with `expected`; -1 ends the test
  const auto verify_block = [&](int32_t b, int32_t from, int32_t pattern, auto expected) -> int16_t {
    // Each 32-bit read yields two words, low half first, so the block length must be even.
    // 0x5555AAAA becomes word 0 = 0xAAAA and word 1 = 0x5555, matching the layout of the fills.
    for (int32_t w = 0; w < kRsxTestBlockWords; w += 2) {
      const uint32_t v = rsx_curve_read32(mem, static_cast<uint32_t>(b) * kBlockBytes + static_cast<uint32_t>(w) * 2);
      block_buf[w] = static_cast<uint16_t>(v & 0xFFFF);
      block_buf[w + 1] = static_cast<uint16_t>(v >> 16);
    }
    for (int32_t w = 0; w < kRsxTestBlockWords; ++w) {
      const uint16_t want = expected(b, w);   // the random sequence moves on for skipped words too
      if (w < from || block_buf[w] == want) continue;
      const int16_t rc = memory_difference(phase, pattern, b, w, want, block_buf[w]);
      if (rc != 0) return rc;
      failed = true;
    }
    return 0;
  };

  if (phase == kPatternPhase) {
    for (int32_t p = resume ? std::max<int32_t>(0, tpx::pat_count) : 0; p < static_cast<int32_t>(kMemPatterns.size()); ++p) {
      const uint16_t pattern = kMemPatterns[static_cast<size_t>(p)];
      // A resume point inside the memory relies on the contents left by the earlier call, so the
      // fill is skipped. At block 0, word 0 a new pattern begins and the memory must be filled.
      const bool inside = resume && (tpx::curve_count != 0 || tpx::adr_count != 0);
      int32_t first_block = inside ? tpx::curve_count : 0, first_word = inside ? tpx::adr_count : 0;
      if (!inside) {
        for (uint32_t off = 0; off < kRsxTestBlocks * kBlockBytes; off += 4)
          rsx_curve_write32(mem, off, static_cast<uint32_t>(pattern) << 16 | pattern);
        rsx_curve_write32(mem, 0, static_cast<uint32_t>(pattern) << 16 | static_cast<uint16_t>(~pattern));
      }
      // Cleared after the first pattern, so that later patterns and the random phase do their own
      // fill and start at block 0.
      resume = false;
      for (int32_t b = first_block; b < kRsxTestBlocks; ++b) {
        if (stop_requested()) return 0;
        const int16_t rc = verify_block(b, b == first_block ? first_word : 0, p,
                                        [pattern](int32_t bb, int32_t ww) { return pattern_word(pattern, bb, ww); });
        if (rc != 0) return rc > 0 ? int16_t{0} : rc;
      }
    }
    // verify_block captures phase by reference, so this also changes the message and the resume
    // point that memory_difference produces.
    phase = kRandomPhase;
  }

  // random words: two draws a word, the sequence seeded anew for the fill and the check
  const bool inside = resume && (tpx::curve_count != 0 || tpx::adr_count != 0);
  const int32_t first_block = inside ? tpx::curve_count : 0, first_word = inside ? tpx::adr_count : 0;
  if (!inside) {
    // The seed comes from test_count, so a resumed check can only match the earlier fill if
    // test_count has not changed in between.
    plat::random::seed(static_cast<uint32_t>(tpx::test_count));
    for (uint32_t off = 0; off < kRsxTestBlocks * kBlockBytes; off += 4) {
      const uint32_t low = random_word();
      rsx_curve_write32(mem, off, low | static_cast<uint32_t>(random_word()) << 16);
    }
  }
  plat::random::seed(static_cast<uint32_t>(tpx::test_count));
  // Starts at block 0 even when resuming: the words of skipped blocks must still be drawn, two
  // draws each, or the expected values would be out of step with the memory.
  for (int32_t b = 0; b < kRsxTestBlocks; ++b) {
    if (b < first_block) {
      for (int32_t w = 0; w < kRsxTestBlockWords; ++w) (void)random_word();
      continue;
    }
    if (stop_requested()) return 0;
    const int16_t rc = verify_block(b, b == first_block ? first_word : 0, 0, [](int32_t, int32_t) { return random_word(); });
    if (rc != 0) return rc > 0 ? int16_t{0} : rc;
  }
  memory_test_done();
  return failed ? -1 : 0;
}

// Fills 256 KB of curve memory, then times 12 full read passes. The values read are not compared,
// so the only failure is a work buffer that cannot be allocated.
int16_t RSX_speedtest(int16_t mod_no) {
  if (simulated()) return 0;
  if (tpx::string_buf.size() < kSpeedBufferBytes &&
      !qd::try_resize(tpx::string_buf, kSpeedBufferBytes, "scan speed test"))
    return -1;
  if (stop_requested()) return 0;
  const CurveMemory mem = rsx_curve_memory(mod_no);
  auto* words = reinterpret_cast<uint32_t*>(tpx::string_buf.data());
  std::fill(words, words + kSpeedBlockBytes / 4, 0x55555555u);
  for (int blk = 0; blk < kSpeedBlocks; ++blk)
    for (uint32_t i = 0; i < kSpeedBlockBytes / 4; ++i)
      rsx_curve_write32(mem, static_cast<uint32_t>(blk) * kSpeedBlockBytes + 4 * i, words[i]);

  const char* label = "      MEM String Transfer ";
  const double t1 = qd::QDTimer();
  for (int n = 0; n < kSpeedReads; ++n) {
    // This single write falls within the timed span, along with the 65536 32-bit reads of the
    // pass.
    rsx_curve_write32(mem, 0, 0);
    for (uint32_t i = 0; i < kSpeedBlocks * kSpeedBlockBytes / 4; ++i) words[i] = rsx_curve_read32(mem, 4 * i);
  }
  const double t2 = qd::QDTimer();
  const double elapsed = t2 - t1;
  const double ms_per_read = elapsed * 1000.0 / kSpeedReads;
  // The 12 passes move 3 MB, so 0.06 s gives 50 MB/s and 5 ms per read. An elapsed time of 0
  // reports 0 rather than dividing by it.
  const double mb_per_s = elapsed > 0 ? (kSpeedReads / 4.0) / elapsed : 0.0;   // 12 reads of 1/4 MB
  if (tpx::standalone != 0) {
    char text[160];
    (void)std::snprintf(text, sizeof text, "\n %s  Read 256kB -  %5.2f msec  -  %5.2f MB/sec", label, ms_per_read,
                        mb_per_s);
    tpx::message = std::string(text) + "\n";
    if (tpx::ui_events_hook != nullptr) tpx::ui_events_hook();
  }
  tpx::string_buf.clear();
  tpx::string_buf.shrink_to_fit();
  return 0;
}

}  // namespace tpxm
