// MCS-TA histograms and images.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/params/parameter_tables.h"

namespace tpxm {

inline constexpr uint32_t kMcstaHistBins = 16384;  // bins allocated for an MCS-TA histogram
inline constexpr uint32_t kLogKindMcsta = 7;       // calculation-log kind
inline constexpr int16_t kHistBitMcsta = 0xC0;     // its bits of log_fifo and run_hist

// Per slot one MCS-image buffer of 16-bit points per routing channel (an empty buffer is a
// missing one); curve c of a buffer starts at c x the MCS-image curve length.
extern std::array<std::vector<std::vector<uint16_t>>, kModuleSlots> mcs_img_buffer;

// The MCS-image buffers of the re-analysis of a photon file, one per routing channel.
extern std::vector<std::vector<uint16_t>> img_mcs_data_buf;

// The calculators size and allocate these buffers on the analysis task while the display reads
// them and test_mcs_buffers grows them on the user-interface thread: whoever changes or reads a
// buffer's size or storage holds fcs_result_lock (calc_shared.h), and the image pass holds it
// while it counts a portion into a buffer. The counts are written and read through relaxed
// atomic references.

// Grows the MCS-image buffer of each routing channel of every active module that has them to
// max_imgx x max_imgy x the time bins of the MCS-image settings, when it is smaller (a failed
// reallocation leaves the size 0).
void test_mcs_buffers();

struct fcs_module_state;

// The MCS-TA histogram of the channel at `chan_index` of the module's used-channel list against
// the trigger channel mcsta_ref_chan: a trigger opens a sweep of mcsta_ticks ticks (triggers
// inside it are passed over, the next sweep starts at the first trigger at or after its end),
// a photon at time P into its sweep counts in bin P / mcsta_period when that is below
// mcsta_points (and kMcstaHistBins). mcsta_ticks2 delays the triggers (mcsta_width >= 0) or
// the photons. In FIFO image runs (two-word entries) the photon's position word selects the
// pixel of the channel's MCS image instead. During a run each call goes on where the last one
// stopped; after it a histogram is recalculated from the lists' start. In a replay, a short
// record of the log, or one no calculation can take (a kind the log does not have, an MCS-TA
// record of another module), ends the replay: the log is closed and the call runs.
// 0 calculated (or nothing new in either list), 1 held back by the replay gate or stopped by a Cancel
// or stop action 3 (what was counted stays, but is not complete), -1 fewer than 2 photons or
// triggers, every photon read so far before the first trigger, no image buffer, or memory-only
// lists after the run; -3 memory or list-read failure.
int calculate_mcsta(fcs_module_state* state, int module, int chan_index, int from_file,
                    int show_progress);
// The same with every trigger restarting the time axis (periodic triggers): a photon is timed
// from the latest trigger at or before it and counted when that time is below mcsta_ticks.
// Results as above.
int calculate_mcsta_img(fcs_module_state* state, int module, int chan_index, int from_file,
                        int show_progress);

struct chan_list_rec;
// The channel's MCS-TA histogram (kMcstaHistBins bins), or null when it has none.
const uint32_t* mcsta_histogram(const chan_list_rec* rec);

// Moves the MCS-TA histogram of `from` into `to`: `to` gets a zeroed histogram of its own
// (allocated when it has none; a borrowed curve is let go, never written) and the first `count`
// bins of `from`'s own histogram, when it has one; then `from`'s histogram is released. False
// when `to`'s histogram cannot be had (its pointer is then left as it was).
bool take_mcsta_histogram(chan_list_rec* to, chan_list_rec* from, uint32_t count);
// Frees the record's own MCS-TA histogram, or forgets a borrowed one: no histogram afterwards.
void release_mcsta_histogram(chan_list_rec* r);

// Frees the histograms and image buffers (tests).
void mcsta_reset();

}  // namespace tpxm
