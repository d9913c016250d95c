// The EVT raw-data converter: the raw streams of the two TDCs of an EVT module decoded and
// merged in time order into one converted photon file, a slice per call.   (namespace tpx)
#pragma once

#include <cstdint>

namespace tpx {

// Converts one slice of at most `max_per_call` raw words from each stream (none when 0 or
// below; the call with `init` set first limits it to 0..1000000). `init` not 0 starts a new
// conversion of the raw EVT streams `tdc1_stream_hndl` and `tdc2_stream_hndl` (a negative
// handle: no stream) into the file `tpx_file`; later calls pass `init` 0 and the same handles.
// 0 complete (buffers released); 1..1000 the part still to do in thousandths; -28 before
// TPX_init; -13 bad TDC 1 stream or none, -14 bad TDC 2 stream, -15 no conversion going on,
// -16 no or unwritable output file, -1 / -4 a file cannot be opened / read, -38 the output
// cannot be written. Every error ends the conversion. A raw file cut inside a word loses only
// the cut bytes; the conversion goes on after them.
// Each stream must bring the channels of its own TDC: a stream given as TDC 1 whose channel
// offset is that of TDC 2 (10 or 12) is refused with -13, and one given as TDC 2 with the
// offset of TDC 1 (0 or 2) with -14. Merging it would mix its events into the other TDC's
// channels, so the refusal is kept although a merge would run.
[[nodiscard]] int16_t convert_evt_raw_data(int16_t tdc1_stream_hndl, int16_t tdc2_stream_hndl,
                                           int16_t init, const char* tpx_file,
                                           int32_t max_per_call);
// Drops a conversion in progress with its buffers.
void reset_evt_conversion();

}  // namespace tpx
