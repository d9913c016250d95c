// Gate table and moments memory of the TPX-118 in its mapped window.
#include "tpxlib/time_gates.h"

#include <cstring>

#include "tpxlib/module_hardware.h"
#include "tpxlib/tpx_errors.h"
#include "tpxlib/tpx_library.h"

namespace tpx {
namespace {

// Turns time windows into one byte per time bin and channel, keeps that table per module in
// g_gates, and copies it into the module's mapped window when hardware is in use. The moments
// memory lies in the same window and is cleared or read word by word. Window accesses are
// bracketed by set_mem_sw_access(m, 1) and set_mem_sw_access(m, 0), and a module without mem_ptr
// is passed over. In simulation the gate table is still built, but no window is touched.
constexpr uint32_t kGateTableOffset = 0x800000;
constexpr uint32_t kMomentsOffset = 0xC00000;
constexpr uint32_t kMomentsWords = 256;       // 16 channels of 16 words
constexpr uint32_t kChannelWords = 16;
constexpr uint32_t kCounters = 8, kMoments = 5;
constexpr int16_t kErrArg4 = -16, kErrArg5 = -17;

struct GateState {
  std::array<GateTable, kMaxModules> table{};
} g_gates;

bool is_118(int16_t m) { return tpx_mod[m].module_type == 118; }
int16_t fail(int16_t rc) { return tpx_error = rc; }

// mem_ptr must not be null, which the callers check first. byte_offset counts bytes, not words,
// and must be a multiple of 4.
volatile uint32_t* window_at(int16_t m, uint32_t byte_offset) {
  auto* base = static_cast<uint8_t*>(tpx_priv[m]->mem_ptr);
  return reinterpret_cast<volatile uint32_t*>(base + byte_offset);
}

// Fills channel k's 256 bytes from the pairs at `set`.
void build_channel(uint8_t* chan, const int32_t* set, int gates_no, int adc) {
  // Fits the ADC scale to 256 bins. At 12 bits s is 4, so a gate 160..319 covers bins 10..19; at 6
  // bits f is 4, so ADC channel 5 fills bytes 20..23. At 8 bits neither changes anything.
  const int s = adc > 8 ? adc - 8 : 0;
  const int f = adc < 8 ? 1 << (8 - adc) : 1;
  // Eight entries suffice because prepare_time_gates() rejects more than 8 gates, which is also
  // the number of bits in a mask byte.
  int32_t start[8], end[8];
  for (int g = 0; g < gates_no; ++g) {
    start[g] = set[2 * g] >> s;
    // Both ends are inclusive, so a bin that a gate only partly covers counts as inside. A start
    // above its end gives an empty gate.
    end[g] = set[2 * g + 1] >> s;
  }
  for (int i = 0; i < kGateBins / f; ++i) {
    uint8_t mask = 0;
    for (int g = 0; g < gates_no; ++g)
      if (start[g] <= i && i <= end[g]) mask = static_cast<uint8_t>(mask | 1u << g);
    std::memset(chan + i * f, mask, static_cast<size_t>(f));
  }
}

}  // namespace

// The modulo keeps the index inside the array for any number. The reference shows the live table,
// which the next prepare_time_gates() for that module changes; before the first one it is all
// zeros.
const GateTable& last_gate_table(int16_t mod_no) {
  return g_gates.table[static_cast<size_t>(mod_no) % kMaxModules];
}

int16_t prepare_time_gates(int16_t mod_no, int16_t gates_no, int16_t rchan_no,
                           const int32_t* gates, int16_t equal_rchan) {
  if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
  if (gates_no < 0 || gates_no > 8) return fail(kErrArg2);
  if (rchan_no < 0 || rchan_no > kGateChannels) return fail(kErrArg3);
  if (gates == nullptr) return fail(kErrArg4);
  if (!is_118(mod_no)) return kErrNotAvailable;
  tpx_error = kOk;
  GateTable& t = g_gates.table[mod_no];
  // Channels from rchan_no upwards keep these zeros and so lie in no gate; gates_no 0 clears the
  // whole table.
  t.fill(0);
  const int adc = tpxdata[mod_no]->adc_resolution;
  if (gates_no != 0) {
    for (int k = 0; k < rchan_no; ++k) {
      // With separate sets, channel k starts at pair gates_no * k: for 3 gates, channel 2 begins
      // at gates[12].
      uint8_t* chan = t.data() + k * kGateBins;
      if (k > 0 && equal_rchan != 0)
        std::memcpy(chan, t.data(), kGateBins);
      else
        build_channel(chan, gates + (equal_rchan != 0 ? 0 : 2 * gates_no * k), gates_no, adc);
    }
  }
  if (tpx_hardware == 0 && tpx_priv[mod_no]->mem_ptr != nullptr) {
    set_mem_sw_access(mod_no, 1);
    volatile uint32_t* w = window_at(mod_no, kGateTableOffset);
    for (size_t i = 0; i < t.size() / 4; ++i) {
      uint32_t v;
      // The table has only byte alignment, so each word is assembled by memcpy and then stored in
      // the window with one 32-bit write.
      std::memcpy(&v, t.data() + 4 * i, 4);
      w[i] = v;
    }
    set_mem_sw_access(mod_no, 0);
  }
  return tpx_error;
}

int16_t clear_mom_memory(int16_t mod_no) {
  if (mod_no < -1 || mod_no >= kMaxModules) return fail(kErrModNo);
  if (mod_no == -1 && active_modules == 0) return fail(kErrNotActive);
  if (mod_no != -1)
    if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
  if (tpx_hardware != 0) return kOk;
  tpx_error = kOk;
  int done = 0;
  for (int16_t m = mod_no == -1 ? 0 : mod_no; m < kMaxModules; ++m) {
    if (mod_no == -1 && (used_tpx[m] != 1 || tpxdata[m] == nullptr)) continue;
    // With -1, an active module of another type ends the walk here; modules before it have already
    // been cleared.
    if (!is_118(m)) return kErrNotAvailable;
    if (tpx_priv[m]->mem_ptr != nullptr) {
      set_mem_sw_access(m, 1);
      volatile uint32_t* w = window_at(m, kMomentsOffset);
      for (uint32_t i = 0; i < kMomentsWords; ++i) w[i] = 0;
      set_mem_sw_access(m, 0);
    }
    // A single module ends the loop after one pass; with -1 it ends once active_modules modules
    // have been handled.
    if (mod_no != -1 || ++done >= active_modules) break;
  }
  return tpx_error;
}

int16_t read_mom_data(int16_t mod_no, int16_t with_counters, int16_t first_chan,
                      int16_t last_chan, uint32_t* data) {
  if (const int16_t rc = check_module(mod_no); rc < 0) return rc;
  if (!is_118(mod_no)) return kErrNotAvailable;
  if (first_chan < 0 || first_chan >= kGateChannels) return fail(kErrArg3);
  if (last_chan < first_chan || last_chan >= kGateChannels) return fail(kErrArg4);
  if (data == nullptr) return fail(kErrArg5);
  if (tpx_hardware != 0) {
    // the simulated moments memory stays cleared: the caller gets zeros, never stale words
    const uint32_t per_chan = (with_counters != 0 ? kCounters : 0) + kMoments;
    std::memset(data, 0, 4u * per_chan * static_cast<uint32_t>(last_chan - first_chan + 1));
    return kOk;
  }
  tpx_error = kOk;
  if (tpx_priv[mod_no]->mem_ptr == nullptr) return kOk;
  set_mem_sw_access(mod_no, 1);
  for (int k = first_chan; k <= last_chan; ++k) {
    // Channel 3 starts at 0xC00000 + 4 * 16 * 3 = 0xC000C0. Words 0..7 are the counters and 8..12
    // the moments; words 13..15 are not copied.
    volatile uint32_t* w = window_at(mod_no, kMomentsOffset + 4 * kChannelWords * static_cast<uint32_t>(k));
    if (with_counters != 0)
      for (uint32_t i = 0; i < kCounters; ++i) *data++ = w[i];
    for (uint32_t i = 0; i < kMoments; ++i) *data++ = w[kCounters + i];
  }
  set_mem_sw_access(mod_no, 0);
  return kOk;
}

}  // namespace tpx
