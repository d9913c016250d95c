// The image runs of EVT modules that use both TDCs: the scan clocks (frame, line, pixel) arrive
// on one TDC only (the clock TDC, the one whose inputs carry the frame clock), so the records
// of the other TDC are interleaved with them by time, line by line (time-based pixels) or pixel
// by pixel (pixel clocks), and every accepted photon of either TDC is appended with its image
// position to the channel lists of the module's first slot.
#pragma once

#include <cstdint>

namespace tpxm {

// held_chan of the other TDC's slot record when it holds no record (channel 0 is a valid
// channel there). The clock TDC's held_chan is 0 or 1 (a line clock held back).
inline constexpr int16_t kEvtHeldNone = -1;

// Decodes the new records of slots mod and mod + 4 of EVT module mod (0-3) into the channel
// lists of slot mod. The records consumed from both slots together (>= 0), or the negative
// status of a failed list growth: the records before the failing one are then committed, the
// failing one is left for the next run.
int analyze_evt_tdc_pair(int mod);

// The value of held_chan for nothing held in analysis slot `slot` of module `module`, by which
// TDC carries the module's frame clock: kEvtHeldNone for the other TDC's slot, else 0.
int16_t evt_held_none(int slot, int module);

}  // namespace tpxm
