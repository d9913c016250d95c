// The image position of the 12-bit FIFO conversion, driven by the file's marker records: frame,
// line and pixel markers move the frame, line and pixel counters of FCSconv and decide whether
// the photons that follow lie inside the image; trigger markers go to the marker channels for
// the MCS-TA histograms. The 12-bit decoder calls the step for every marker record.
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

// One marker record: `markers` the record's marker bits (1 pixel, 2 line, 4 frame, 8 the fourth
// marker; several may be set), `time` the decoder's overflow count and macro time after the
// record's time rules. In the histogram runs (create_fcs_file 1) the bits are only OR-ed into
// img_state and, with the MCS-TA block enabled, appended to the marker channels; in the other
// runs they drive the image position. A marker entry that cannot be appended (its list failed
// to grow or spill) is lost and counted; the conversion goes on, and the later entries of its
// marker channel keep their times.
void conv_fifo_markers(int markers, const phot_stamp& time);

// A GAP record of an image run: the position goes back to waiting for a frame marker.
void conv_markers_gap();

// The start of a conversion: no marker entries lost yet.
void conv_markers_begin();
// Marker entries lost since the start of the conversion.
uint32_t conv_markers_lost();
// The end of a conversion: shows "%u marker entries lost" once when entries were lost, and
// clears the count.
void report_conv_markers_lost();

// Back to the state after load.
void conv_markers_reset();

}  // namespace tpxm
