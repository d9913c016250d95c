// EVT words: the decoding of raw TDC time stamps word by word, and a random raw stream read
// here and through the module library's photon-stream reader.
#include "app/analysis/evt_words.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/app/support/fresh_program.h"
#include "tests/support/temp_dir.h"
#include "tpxlib/photon_stream.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace tpxm_test {
namespace {

using tpxm::EvtRawKind;

// Converts the coarse part of a time word into fine counts. The expected times in the table are
// (coarse & 0x7F) * kFine + fine - 10000, so coarse 2 with fine 10005 gives 2 * 77760 + 5 =
// 155525.
constexpr uint32_t kFine = 77760;  // fine counts per coarse step
// Both overflow words have all 17 fine bits set, which is what sets them apart from a time word.
// They differ only in bit 24, the top coarse bit: P1 reads as coarse 0x80 and P0 as coarse 0.
constexpr uint32_t P1 = 0x0101FFFF;
constexpr uint32_t P0 = 0x0001FFFF;

// A time word of input i with coarse time k and fine time f.
constexpr uint32_t ev(uint32_t i, uint32_t k, uint32_t f) { return i << 25 | k << 17 | f; }

// The markers are negative so that they cannot collide with the phase states 0, 1 and 2 that the
// table expects.
constexpr int16_t kAll = -1;  // a special word: not checked per input
constexpr int16_t kAny = -2;  // the phase states are not checked
constexpr uint32_t kAnyTime = 0xFFFFFFFF;  // the macro time is not checked

// One word and everything it must leave behind. The steps of a case run on one shared state, so
// each expectation includes the effect of the steps before it.
struct Step {
  uint32_t word;
  EvtRawKind kind;
  uint32_t ovfl_cnt, mtime;  // the stamp afterwards
  int16_t phase;             // afterwards: of the word's input, or of all eight for kAll words
  int32_t word_state;        // afterwards
};
struct RawCase {
  const char* name;
  bool dither;
  std::vector<Step> steps;
};

// Nonzero values, so that a word which must leave the stamp alone can be told from one that writes
// 0. A photon before the first overflow sets the count from 7 to 0, while a dropped word keeps
// both numbers.
constexpr uint32_t kS0 = 7, kM0 = 1234;  // the stamp before the first word
// A fine value below 10000 borrows one coarse step. Coarse 0x80 or 0 has no lower step in its own
// half, so the time lands at the end of the 0x7F step: 127 * 77760 + 5 + 77760 - 10000 = 9943285.
constexpr uint32_t kLowFineTop = 0x7F * kFine + 5 + kFine - 10000;  // fine 5 past coarse 0x7F

// Phase state 1 follows P1, 2 follows P0 and 0 means resolved. While an input is unresolved, bit 7
// of the coarse time decides the period: under P1 a set bit means the new period, under P0 a clear
// one. A word of the new period takes the current word state as its overflow count and resolves
// its input; a word of the period before takes one less and leaves the phase as it was. The borrow
// at coarse 0x80 or 0 puts the word in the period before.
const RawCase kRawCases[] = {
    {"dropped_before_the_first_overflow", true,
     {{ev(0, 0, 5), EvtRawKind::kDropped, kS0, kM0, 0, 0}}},
    {"plain_before_the_first_overflow", true,
     {{ev(1, 2, 10005), EvtRawKind::kPhoton, 0, 2 * kFine + 5, 0, 0}}},
    {"phase1_high_fine_bit7_clear_belongs_before", true,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {ev(3, 0x05, 10001), EvtRawKind::kPhoton, 0, 5 * kFine + 1, 1, 1}}},
    {"phase1_high_fine_bit7_set_is_new_and_resolves", true,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {ev(3, 0x85, 10001), EvtRawKind::kPhoton, 1, 5 * kFine + 1, 0, 1},
      {ev(3, 0x05, 10001), EvtRawKind::kPhoton, 1, 5 * kFine + 1, 0, 1}}},
    {"phase0_high_fine_bit7_clear_is_new_and_resolves", true,
     {{P0, EvtRawKind::kMacroOverflow, kS0, kM0, 2, 1},
      {ev(2, 0x05, 10001), EvtRawKind::kPhoton, 1, 5 * kFine + 1, 0, 1}}},
    {"phase0_high_fine_bit7_set_belongs_before", true,
     {{P0, EvtRawKind::kMacroOverflow, kS0, kM0, 2, 1},
      {ev(2, 0x85, 10001), EvtRawKind::kPhoton, 0, 5 * kFine + 1, 2, 1}}},
    {"phase1_low_fine_bit7_clear_belongs_before", true,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {ev(4, 0x05, 5), EvtRawKind::kPhoton, 0, 5 * kFine + 5 - 10000, 1, 1}}},
    {"phase1_low_fine_bit7_set_is_new", true,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {ev(4, 0x85, 5), EvtRawKind::kPhoton, 1, 5 * kFine + 5 - 10000, 0, 1}}},
    {"phase0_low_fine_bit7_clear_is_new", true,
     {{P0, EvtRawKind::kMacroOverflow, kS0, kM0, 2, 1},
      {ev(4, 0x05, 5), EvtRawKind::kPhoton, 1, 5 * kFine + 5 - 10000, 0, 1}}},
    {"phase0_low_fine_bit7_set_belongs_before", true,
     {{P0, EvtRawKind::kMacroOverflow, kS0, kM0, 2, 1},
      {ev(4, 0x85, 5), EvtRawKind::kPhoton, 0, 5 * kFine + 5 - 10000, 2, 1}}},
    {"coarse_0x80_low_fine_belongs_before_under_phase1", true,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {ev(0, 0x80, 5), EvtRawKind::kPhoton, 0, kLowFineTop, 1, 1}}},
    {"coarse_0x80_low_fine_belongs_before_under_phase0", true,
     {{P0, EvtRawKind::kMacroOverflow, kS0, kM0, 2, 1},
      {ev(0, 0x80, 5), EvtRawKind::kPhoton, 0, kLowFineTop, 2, 1}}},
    {"coarse_0_low_fine_ends_the_period_before", true,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {P0, EvtRawKind::kMacroOverflow, kS0, kM0, 2, 2},
      {ev(6, 0, 5), EvtRawKind::kPhoton, 1, kLowFineTop, 2, 2}}},
    {"resolved_input_leaves_the_others", true,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {ev(3, 0x85, 10001), EvtRawKind::kPhoton, 1, 5 * kFine + 1, 0, 1},
      {ev(2, 0x05, 10001), EvtRawKind::kPhoton, 0, 5 * kFine + 1, 1, 1}}},
    {"fifo_overflow_leaves_the_stamp", true,
     {{0x0F01FFFF, EvtRawKind::kFifoOverflow, kS0, kM0, kAll, 0},
      {P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {0x0F01FFFF, EvtRawKind::kFifoOverflow, kS0, kM0, 1, 1}}},
    {"other_special_words_ignored", true,
     {{0x0FFFFFFF, EvtRawKind::kIgnored, kS0, kM0, 0, 0},
      {0x0003FFFF, EvtRawKind::kIgnored, kS0, kM0, 0, 0},
      {0xFFFFFFFF, EvtRawKind::kIgnored, kS0, kM0, 0, 0},
      {0x0101FFFE, EvtRawKind::kPhoton, 0, kAnyTime, kAny, 0}}},
    {"halved_without_dither", false,
     {{P1, EvtRawKind::kMacroOverflow, kS0, kM0, 1, 1},
      {ev(3, 0x85, 10001), EvtRawKind::kPhoton, 1, (5 * kFine + 1) >> 1, 0, 1},
      {ev(0, 0, 3), EvtRawKind::kPhoton, 0, (kLowFineTop - 2) >> 1, 1, 1}}},
};

TEST(EvtRawDecoding, FollowsTheOverflowWordsAndPhaseStates) {
  for (const RawCase& c : kRawCases) {
    SCOPED_TRACE(c.name);
    tpxm::fcs_module_state st{};
    // The decoder needs the divisor from the module state to scale the coarse time, so it is set
    // before the first word.
    st.evt_fine_div = kFine;
    tpxm::phot_stamp stamp{};
    stamp.ovfl_cnt = kS0;
    stamp.mtime = kM0;
    for (size_t n = 0; n < c.steps.size(); ++n) {
      const Step& s = c.steps[n];
      SCOPED_TRACE(n);
      // Reset to -1 for each word, because a word that is not a photon must leave it untouched.
      int input = -1;
      EXPECT_EQ(tpxm::decode_evt_raw_word(&st, &stamp, s.word, c.dither, &input), s.kind);
      EXPECT_EQ(stamp.ovfl_cnt, s.ovfl_cnt);
      if (s.mtime != kAnyTime) {
        EXPECT_EQ(stamp.mtime, s.mtime);
      }
      EXPECT_EQ(st.evt_word_state, s.word_state);
      const bool special = tpxm::evt_raw_special(s.word);
      // Bits 25 to 27 hold the input, the same place ev() puts it.
      const int want_input =
          s.kind == EvtRawKind::kPhoton ? static_cast<int>((s.word >> 25) & 7) : -1;
      EXPECT_EQ(input, want_input);
      if (s.phase == kAny) continue;
      // Neither a special word nor a dropped one may disturb a single input, so all eight phases
      // are compared, not just the one the word names.
      if (special || s.kind == EvtRawKind::kDropped) {
        // kAll stands for eight zeros here, the state before any overflow word; another value must
        // be found in all eight inputs.
        for (int16_t p : st.ovfl_phase) EXPECT_EQ(p, s.phase == kAll ? 0 : s.phase);
      } else {
        EXPECT_EQ(st.ovfl_phase[(s.word >> 25) & 7], s.phase);
      }
    }
  }
}

TEST(EvtRawDecoding, DecodingAloneChangesNothing) {
  tpxm::fcs_module_state st{};
  st.evt_fine_div = kFine;
  int input = 0;
  tpxm::phot_stamp stamp{};
  ASSERT_EQ(tpxm::decode_evt_raw_word(&st, &stamp, P1, true, &input), EvtRawKind::kMacroOverflow);
  // A reference to the same state, not a copy, so the phase check after the decoding looks at the
  // very object that was passed in.
  const tpxm::fcs_module_state& before = st;
  tpxm::EvtRawPhoton ph{};
  ASSERT_TRUE(tpxm::decode_evt_raw_photon(&before, ev(5, 0x85, 10001), true, &ph));
  EXPECT_EQ(ph.ovfl_cnt, 1u);
  EXPECT_EQ(ph.input, 5);
  EXPECT_TRUE(ph.phase_resolved);
  EXPECT_EQ(st.ovfl_phase[5], 1);  // applied only by apply_evt_raw_photon
  tpxm::apply_evt_raw_photon(&st, ph, &stamp);
  EXPECT_EQ(st.ovfl_phase[5], 0);
  EXPECT_EQ(stamp.mtime, 5 * kFine + 1);
}

// The rows pin the bit layout: time in bits 0 to 23, channel field in 24 to 28, gap in 29, and the
// overflow count over bits 0 to 29. Bit 30 alone makes an overflow; with bit 31 set the word is
// kOther whatever bit 30 says, as 0xC1000000 shows.
TEST(EvtNormalWords, FieldsAndKinds) {
  struct Case {
    uint32_t word;
    tpxm::EvtNormalKind kind;
    uint32_t ovfl, mtime;
    int field;
    bool gap;
  };
  const Case kCases[] = {
      {0x03123456, tpxm::EvtNormalKind::kPhoton, 0x03123456, 0x123456, 3, false},
      {0x3F000001, tpxm::EvtNormalKind::kPhoton, 0x3F000001, 1, 31, true},
      {0x00FFFFFF, tpxm::EvtNormalKind::kPhoton, 0x00FFFFFF, 0xFFFFFF, 0, false},
      {0x7FFFFFFF, tpxm::EvtNormalKind::kOverflow, 0x3FFFFFFF, 0xFFFFFF, 31, true},
      {0x80000005, tpxm::EvtNormalKind::kOther, 5, 5, 0, false},
      {0xC1000000, tpxm::EvtNormalKind::kOther, 0x01000000, 0, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(tpxm::evt_normal_kind(c.word), c.kind);
    EXPECT_EQ(tpxm::evt_normal_ovfl_cnt(c.word), c.ovfl);
    EXPECT_EQ(tpxm::evt_normal_mtime(c.word), c.mtime);
    EXPECT_EQ(tpxm::evt_normal_chan_field(c.word), c.field);
    EXPECT_EQ(tpxm::evt_normal_gap(c.word), c.gap);
  }
}

// Without a pair both offsets are -1, whatever the detector type. With one, bit 1 of the type
// raises the first offset from 0 to 2 and bit 2 raises the second from 10 to 12, independently of
// each other.
TEST(EvtChanOffsets, FromTheFormAndTheDetectorType) {
  struct Case {
    int pair, det, first, second;
  };
  const Case kCases[] = {
      {0, 6, -1, -1}, {1, 0, 0, 10}, {1, 2, 2, 10}, {1, 4, 0, 12}, {1, 6, 2, 12}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.det);
    const tpxm::EvtChanOffsets o = tpxm::evt_chan_offsets_for(c.pair, c.det);
    EXPECT_EQ(o.first, c.first);
    EXPECT_EQ(o.second, c.second);
  }
}

// The module library over an empty simulated bus with one simulated EVT module.
class EvtRawVsLibrary : public ::testing::Test {
  FreshProgram fresh_;  // first: the state after load before everything below and after it

 protected:
  void SetUp() override {
    // The simulated backend must be chosen and emptied before the library attaches and TPX_init
    // looks for modules.
    ASSERT_EQ(plat::pci::select_backend("sim"), plat::pci::kOk);
    plat::pci::sim::reset();
    tpx::library_attach();
    std::string ini = dir_.file("tpxm.ini");
    qd_test::write_bytes(
        ini, "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 121\r\nPCI_CARD_NO = 0\r\n[TPX_MODULE]\r\n");
    ASSERT_EQ(TPX_init(ini.data()), 0);
  }
  void TearDown() override {
    // Undoes the set-up in reverse: the library is closed while it is still attached.
    tpx::close();
    tpx::library_detach();
  }
  qd_test::TempDir dir_;
};

// Random raw words: overflow words of both phases, FIFO overflows, other special words and
// time words of every fine and coarse value.
std::vector<uint32_t> random_raw_words(std::mt19937& rng, size_t n) {
  std::vector<uint32_t> w;
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<uint32_t> any(0, 0xFFFFFFFFu);
  for (size_t i = 0; i < n; ++i) {
    // Out of 100 draws on average 8 are overflow words, 1 a FIFO overflow, 1 another word with all
    // fine bits set, and 90 time words.
    const int k = kind(rng);
    if (k < 8) {
      w.push_back(any(rng) & 1 ? P1 : P0);
    } else if (k < 9) {
      w.push_back(0x0F01FFFF);
    } else if (k < 10) {
      w.push_back(any(rng) | 0x1FFFF);
    } else {
      uint32_t x = any(rng) & 0x0FFFFFFF;
      // A time word with all fine bits set would read as a special word, so its lowest bit is
      // cleared and the fine value becomes 0x1FFFE.
      if ((x & 0x1FFFF) == 0x1FFFF) x &= ~1u;
      w.push_back(x);
    }
  }
  return w;
}

TEST_F(EvtRawVsLibrary, RandomStreamGivesTheLibrarysPhotonTimes) {
  // A fixed seed keeps a failure repeatable. The generator runs on through both passes, so the
  // second one gets different words.
  std::mt19937 rng(52);
  for (const bool dither : {true, false}) {
    SCOPED_TRACE(dither);
    const std::vector<uint32_t> words = random_raw_words(rng, 20000);
    // The header: the clock (short with dither), then a special word so that no start offset
    // is read from the second word.
    std::string bytes;
    auto put32 = [&bytes](uint32_t v) {
      // Lowest byte first, the byte order the words have in the file.
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(v >> (8 * b)));
    };
    put32(dither ? 50000 : 82305);
    put32(0x0FFFFFFF);
    for (uint32_t w : words) put32(w);
    const std::string path = dir_.file(std::string("raw") + (dither ? "d" : "n") + "_1-8.tpx");
    qd_test::write_bytes(path, bytes);
    const int16_t h =
        TPX_init_phot_stream(8, const_cast<char*>(path.c_str()), 0, tpx::kStreamHeader, 1);
    ASSERT_GE(h, 0);
    std::vector<std::pair<uint64_t, int>> lib;
    TPXPhotInfo p{};
    // Reading stops at the first nonzero return. The two macro time halves are joined to one
    // 64-bit time to compare with the time computed below.
    while (TPX_get_photon(h, &p) == 0)
      lib.emplace_back(uint64_t(p.macro_time_hi) << 32 | p.macro_time_lo, p.routing_channel);
    EXPECT_EQ(TPX_close_phot_stream(h), 0);

    // A fresh state for each pass; phases or an overflow count left from the first stream would
    // shift the times of the second.
    tpxm::fcs_module_state st{};
    st.evt_fine_div = kFine;
    tpxm::phot_stamp stamp{};
    // Without dither the decoder halves the macro time, so the length of an overflow period is
    // halved too and both parts of the sum stay in the same unit.
    const uint64_t ov_base = dither ? tpxm::kEvtRawOvBase : tpxm::kEvtRawOvBase / 2;
    std::vector<std::pair<uint64_t, int>> here;
    for (uint32_t w : words) {
      int input = -1;
      if (tpxm::decode_evt_raw_word(&st, &stamp, w, dither, &input) == EvtRawKind::kPhoton)
        here.emplace_back(stamp.ovfl_cnt * ov_base + stamp.mtime, input);
    }
    // Guards against two empty or very short lists passing as equal. About 90 percent of the words
    // are time words, so some 18000 photons are expected against the limit of 10000.
    ASSERT_GT(here.size(), words.size() / 2);
    // Compares number, order, time and channel of the photons at once, so one word judged
    // differently by the two readers is enough to fail.
    EXPECT_EQ(here, lib);
  }
}

}  // namespace
}  // namespace tpxm_test
