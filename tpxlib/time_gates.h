// Time gates and the moments memory of the TPX-118: the gate table built from time windows
// and loaded into the module, and the per-channel counters and moment sums.
#pragma once

#include <array>
#include <cstdint>

namespace tpx {

inline constexpr int kGateChannels = 16;
inline constexpr int kGateBins = 256;
using GateTable = std::array<uint8_t, kGateChannels * kGateBins>;

// Builds the gate table of `gates_no` gates (0..8) for `rchan_no` routing channels (0..16):
// byte k*256 + i holds bit g when time bin i lies in gate g of channel k. `gates` holds
// (start, end) pairs in ADC channels, both inclusive: one set of gates_no pairs for every
// channel when `equal_rchan` is not 0, else one set per channel. Loads the table into the
// module in hardware. 0; -32; -33; -14 gates_no; -15 rchan_no; -16 gates null; -26 not a
// TPX-118.
[[nodiscard]] int16_t prepare_time_gates(int16_t mod_no, int16_t gates_no, int16_t rchan_no,
                                         const int32_t* gates, int16_t equal_rchan);
// The table the last prepare_time_gates built for the module.
[[nodiscard]] const GateTable& last_gate_table(int16_t mod_no);

// Zeroes the moments memory of one module or (-1) every active module. 0; -32; -33; -26.
[[nodiscard]] int16_t clear_mom_memory(int16_t mod_no);

// Copies per channel first_chan..last_chan (0..15) the 8 counters (when with_counters is not
// 0) and then the 5 moment words into `data`. 0; -32; -33; -26; -15 first_chan; -16
// last_chan; -17 data.
[[nodiscard]] int16_t read_mom_data(int16_t mod_no, int16_t with_counters, int16_t first_chan,
                                    int16_t last_chan, uint32_t* data);

}  // namespace tpx
