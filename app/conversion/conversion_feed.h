// The conversion's photon-stream record FCSconv through a run: its allocation when the
// conversion panel is loaded, the set-up before a photon file is decoded (time base,
// correlation tables, image geometry, MCS-TA window, every channel emptied), the photon feed
// that turns the decoders' photons into per-channel distance lists, and the overrun count of
// the converted window.
//
// The lists are the analysis's channel lists (channel_lists.h): spill files carry the module
// number kConvSpillModule + act_mod, so they are never those of a measurement, are made fresh
// for every run and go when the channel buffers are released (free_FCSchan_buffers) or at
// program exit. The channels share a budget of in-memory list entries: each channel's full
// list holds at most budget / channels entries and spills when full.
#pragma once

#include <cstdint>

namespace tpxm {

inline constexpr int kConvChanRecords = 256;      // channel records of FCSconv
inline constexpr int kConvSpillModule = 8;        // spill files: module field 8 + act_mod
inline constexpr uint32_t kConvListBudget = 64u << 20;  // in-memory list entries, default
inline constexpr uint32_t kConvPortionPhotons = 2000000;  // photons of a channel per portion
inline constexpr int kConvOverrunCtrl = 48;       // overrun text of the FIFO conversion panel

// Set by the conversion driver from the conversion panel.
extern int32_t create_fcs_file;  // 0 decay curves, 1 histograms, 2 FIFO image
extern int32_t conv_list_width;  // words per list entry: 2 with the MCS image in image runs
extern double ftime;             // s: start of the converted window

// The budget of in-memory list entries of all channels (0 restores kConvListBudget).
void set_conv_list_budget(uint32_t entries);
uint32_t conv_list_budget();

// mode != 0: FCSconv cleared and given its 256 channel records, the used-channel list, both
// correlation tables (1024 entries each) and the portion arrays; 0, or -3 after "NOT_ALLOC"
// (the record is then released). mode 0: prepares a run from the file's properties and the
// settings (allocating first when needed); 0, or -1 with "Invalid time base of file %s" in
// conv_message when the file's time base or image geometry would divide by zero (the record
// is then unchanged), or -3 when the record or a table cannot be had.
int init_FCSconv(int mode);

// Feeds one photon of channel `chan` (overflow number `ovfl`, macro time `mtime`, micro time
// `adc`): 0 stored, -1 dropped (outside the image, before the first frame, not later than the
// channel's previous photon, a channel outside the records), -3 the list cannot grow or spill.
int add_conv_photon(int chan, uint32_t ovfl, uint32_t mtime, uint16_t adc);

// Counts the listed overruns inside [start, end] (seconds) and shows "%d overrun(s) inside" on
// the FIFO conversion panel, visible only when the count is above 0. Returns the count.
int show_overruns_inside(double start, double end);

// The peak of in-memory list entries over all channels since the last set-up.
uint64_t conv_list_peak();

// Frees everything FCSconv holds, removes its spill files and clears it.
void release_conversion_record();

// Back to the state after load.
void conversion_feed_reset();

}  // namespace tpxm
