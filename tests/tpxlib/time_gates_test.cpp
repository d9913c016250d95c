// Gate tables and the moments memory of the TPX-118.
#include "tpxlib/time_gates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/tpxlib/memory_fixture.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

using tpx_test::MemHwTest;
using tpx_test::MemSimTest;

// Byte offsets from the start of a module's mapped window: the gate table at the first, the
// moments at the second. The moments are 32-bit words, so the tests cast that address to uint32_t
// before indexing.
constexpr uint32_t kTableBytes = 0x800000;
constexpr uint32_t kMomentsBytes = 0xC00000;

// Reads mem_ptr of module 0 on each call, so it needs a started module 0, and a pointer taken from
// it belongs to that start only.
uint8_t* window_bytes() { return static_cast<uint8_t*>(tpx::tpx_priv[0]->mem_ptr); }

// The bins of one channel that carry `bits`, as [first, last] runs.
std::vector<std::pair<int, int>> runs_of(const uint8_t* chan, uint8_t bits) {
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < 256; ++i) {
    // The whole byte is compared, not a mask: a bin holding 0x03 is in no run of 0x01 or 0x02, and
    // bits 0 finds the bins outside the gates.
    if (chan[i] != bits) continue;
    // A bin that directly follows the last run extends it; otherwise it opens a run of its own, so
    // bins 2, 3, 7 give {2, 3}, {7, 7}.
    if (!runs.empty() && runs.back().second == i - 1)
      runs.back().second = i;
    else
      runs.emplace_back(i, i);
  }
  return runs;
}

// Gates are given in ADC channels but the table has 256 bins per routing channel, so limits are
// scaled by the resolution. At 12 bits 16 channels share a bin: 100 / 16 = 6 and 1000 / 16 = 62.
// At 6 bits a channel fills 4 bins, so 0..3 covers 0..15. Ends past the last bin are cut to 255,
// and a gate whose start is above its end marks nothing.
TEST_F(MemHwTest, GateTableBinsFollowTheAdcResolution) {
  using Runs = std::vector<std::pair<int, int>>;
  const struct {
    const char* name;
    int16_t adc;
    std::vector<int32_t> gates;
    uint8_t bits;
    Runs want;        // bins carrying `bits`
    Runs zero;        // bins carrying nothing
  } kCases[] = {
      {"adc12_one_gate", 12, {100, 1000}, 0x01, {{6, 62}}, {{0, 5}, {63, 255}}},
      {"adc6_spreads_one_channel_over_four_bins", 6, {0, 3}, 0x01, {{0, 15}}, {{16, 255}}},
      {"adc8_gate_past_the_end", 8, {250, 300}, 0x01, {{250, 255}}, {{0, 249}}},
      {"adc10_second_gate_bit", 10, {0, 3, 8, 15}, 0x02, {{2, 3}}, {{1, 1}, {4, 255}}},
      {"adc8_overlap_carries_both", 8, {0, 10, 5, 20}, 0x03, {{5, 10}}, {{21, 255}}},
      {"adc8_empty_gate", 8, {30, 20}, 0x01, {}, {{0, 255}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case puts its module on an empty simulated bus; the close and detach at the end of the
    // loop let the next start begin afresh.
    plat::pci::sim::reset();
    tpx_sim::VirtualModule vm = start(118);
    // Filled with ones first, so a zero bin later proves that the call wrote it and did not just
    // leave it.
    std::memset(window_bytes() + kTableBytes, 0xFF, 4096);
    tpx::tpxdata[0]->adc_resolution = c.adc;
    std::vector<int32_t> gates = c.gates;
    // The vector holds start and end pairs, hence half its size as the gate count; one routing
    // channel is given.
    ASSERT_EQ(TPX_prepare_time_gates(0, static_cast<int16_t>(gates.size() / 2), 1, gates.data(), 0), 0);
    const uint8_t* chan = window_bytes() + kTableBytes;
    EXPECT_EQ(runs_of(chan, c.bits), c.want);
    EXPECT_EQ(runs_of(chan, 0), c.zero);
    // The library's own copy must match all 16 channels of 256 bins in the window.
    EXPECT_EQ(std::memcmp(chan, tpx::last_gate_table(0).data(), 4096), 0);
    for (int i = 256; i < 4096; ++i) ASSERT_EQ(chan[i], 0) << i;  // channels not given
    EXPECT_EQ(vm.bridge->reg(0x0C) & 0x10, 0u);  // software access is off again
    tpx::close();
    tpx::library_detach();
  }
}

// The last argument selects the layout of the gate array: 1 applies one set to each channel, 0
// takes consecutive sets, one per channel.
TEST_F(MemHwTest, OneSetOfGatesServesEveryChannelOrEachChannelHasItsOwn) {
  tpx_sim::VirtualModule vm = start(118);
  tpx::tpxdata[0]->adc_resolution = 8;
  int32_t one_set[] = {10, 20, 30, 40};
  ASSERT_EQ(TPX_prepare_time_gates(0, 2, 16, one_set, 1), 0);
  const uint8_t* table = window_bytes() + kTableBytes;
  for (int k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(runs_of(table + 256 * k, 0x01), (std::vector<std::pair<int, int>>{{10, 20}}));
    EXPECT_EQ(runs_of(table + 256 * k, 0x02), (std::vector<std::pair<int, int>>{{30, 40}}));
  }
  // One pair per channel: channel 0 gets 0..1, channel 1 gets 100..101, channel 2 gets 200..255.
  int32_t per_channel[] = {0, 1, 100, 101, 200, 255};
  ASSERT_EQ(TPX_prepare_time_gates(0, 1, 3, per_channel, 0), 0);
  EXPECT_EQ(runs_of(table, 0x01), (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(runs_of(table + 256, 0x01), (std::vector<std::pair<int, int>>{{100, 101}}));
  EXPECT_EQ(runs_of(table + 512, 0x01), (std::vector<std::pair<int, int>>{{200, 255}}));
  // Channel 3 held gates from the call before. It is now zero, because a call rewrites the whole
  // table and not just the channels it is given.
  EXPECT_EQ(runs_of(table + 768, 0), (std::vector<std::pair<int, int>>{{0, 255}}));
  // Zero gates is a valid count and empties the table, though the array passed still holds limits.
  ASSERT_EQ(TPX_prepare_time_gates(0, 0, 16, one_set, 1), 0);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(table[i], 0) << i;
}

// A bin is one byte with one bit per gate, so nine gates are refused. Each bad argument has its
// own code, while -32 means a module number out of range and -33 a module that is not active.
TEST_F(MemHwTest, TimeGateArgumentsAreCheckedAndOtherModulesRefused) {
  start(118);
  // Room for nine pairs, enough to back even the refused count.
  int32_t gates[18] = {};
  tpx::tpx_error = 0;
  EXPECT_EQ(TPX_prepare_time_gates(0, 9, 1, gates, 0), -14);
  EXPECT_EQ(TPX_prepare_time_gates(0, -1, 1, gates, 0), -14);
  EXPECT_EQ(TPX_prepare_time_gates(0, 1, 17, gates, 0), -15);
  EXPECT_EQ(TPX_prepare_time_gates(0, 1, 1, nullptr, 0), -16);
  EXPECT_EQ(TPX_prepare_time_gates(8, 1, 1, gates, 0), -32);
  EXPECT_EQ(TPX_prepare_time_gates(1, 1, 1, gates, 0), -33);
  uint32_t data[32];
  EXPECT_EQ(TPX_read_mom_data(0, 0, 16, 16, data), -15);
  // A last channel below the first has its own code, distinct from a channel beyond 15.
  EXPECT_EQ(TPX_read_mom_data(0, 0, 3, 2, data), -16);
  EXPECT_EQ(TPX_read_mom_data(0, 0, 0, 0, nullptr), -17);
  // -1 addresses all modules, so -2 is the first negative number out of range.
  EXPECT_EQ(TPX_clear_mom_memory(-2), -32);
  tpx::close();
  tpx::library_detach();
  plat::pci::sim::reset();
  start(184);
  // A value other than -26, to show that the two refusals below return their code without storing
  // it as the last error.
  tpx::tpx_error = -15;
  EXPECT_EQ(TPX_prepare_time_gates(0, 1, 1, gates, 0), -26);
  EXPECT_EQ(TPX_read_mom_data(0, 0, 0, 0, data), -26);
  EXPECT_EQ(tpx::tpx_error, -15);
  EXPECT_EQ(TPX_clear_mom_memory(0), -26);
}

// A channel takes 16 words. Without counters 5 words are copied, from word 8 on: channel 2 starts
// at word 0x20, so it gives 0x28 to 0x2C. With counters words 0 to 12 are copied, 13 in all.
// Channels follow each other in the output without gaps.
TEST_F(MemHwTest, MomentsAreReadWithOrWithoutCountersChannelAfterChannel) {
  start(118);
  auto* mom = reinterpret_cast<uint32_t*>(window_bytes() + kMomentsBytes);
  for (uint32_t i = 0; i < 256; ++i) mom[i] = 0x10000 + i;
  const struct {
    int16_t with_counters, first, last;
    std::vector<uint32_t> want;
  } kCases[] = {
      {0, 2, 3, {0x10028, 0x10029, 0x1002A, 0x1002B, 0x1002C, 0x10038, 0x10039, 0x1003A, 0x1003B, 0x1003C}},
      {1, 15, 15, {0x100F0, 0x100F1, 0x100F2, 0x100F3, 0x100F4, 0x100F5, 0x100F6, 0x100F7, 0x100F8, 0x100F9,
                   0x100FA, 0x100FB, 0x100FC}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.with_counters << " " << c.first << ".." << c.last);
    std::vector<uint32_t> data(40, 0xDEAD);
    ASSERT_EQ(TPX_read_mom_data(0, c.with_counters, c.first, c.last, data.data()), 0);
    EXPECT_EQ(std::vector<uint32_t>(data.begin(), data.begin() + static_cast<long>(c.want.size())), c.want);
    // The word after the expected ones keeps its fill value, so the caller's buffer needs no more
    // room than the copied words.
    EXPECT_EQ(data[c.want.size()], 0xDEADu);
  }
  std::vector<uint32_t> data(40, 0xDEAD);
  ASSERT_EQ(TPX_read_mom_data(0, 1, 2, 3, data.data()), 0);
  // Two channels of 13 words end at index 25, which is word 12 of channel 3: 0x30 + 12 = 0x3C.
  EXPECT_EQ(data[25], 0x1003Cu);
  EXPECT_EQ(data[26], 0xDEADu);
}

TEST_F(MemHwTest, ClearingTheMomentsOfEveryModuleZeroesEach) {
  add(118, 0, 1, "A1");
  add(118, 0, 2, "A2");
  attach();
  ASSERT_EQ(init_hardware(), 0);
  for (int16_t m = 0; m < 2; ++m) {
    auto* mom = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(tpx::tpx_priv[m]->mem_ptr) + kMomentsBytes);
    // One word more than the 256 of the moments memory; it must survive the clear and so marks its
    // upper limit.
    for (uint32_t i = 0; i < 257; ++i) mom[i] = 0x5A5A5A5A;
  }
  ASSERT_EQ(TPX_clear_mom_memory(-1), 0);
  for (int16_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    auto* mom = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(tpx::tpx_priv[m]->mem_ptr) + kMomentsBytes);
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(mom[i], 0u) << i;
    EXPECT_EQ(mom[256], 0x5A5A5A5Au);
  }
}

// A simulated module reads as zeros, 2 channels of 13 words here, and still builds the gate table
// in the library's copy. Clearing also succeeds on a simulated 184, where the same type in
// hardware mode returns -26.
TEST_F(MemSimTest, SimulatedMomentsAreZeroAndClearingAnyModuleSucceeds) {
  start(118);
  std::vector<uint32_t> data(30, 0xDEAD);
  ASSERT_EQ(TPX_read_mom_data(0, 1, 0, 1, data.data()), 0);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(data[i], 0u) << i;
  EXPECT_EQ(data[26], 0xDEADu);
  int32_t gates[2] = {0, 100};
  EXPECT_EQ(TPX_prepare_time_gates(0, 1, 1, gates, 0), 0);
  EXPECT_EQ(tpx::last_gate_table(0)[0], 1);
  tpx::close();
  start(184);
  EXPECT_EQ(TPX_clear_mom_memory(0), 0);
  EXPECT_EQ(TPX_clear_mom_memory(-1), 0);
}

}  // namespace
