// The image position of the EVT conversion in FIFO-image mode: the scanner's frame, line and
// pixel clocks arrive as events on three inputs of the module (img_clk_ch of the active
// module), interleaved with the photons of the other inputs. Clock events move the frame, line
// and pixel counters of FCSconv; photons of the converted channels are appended to their
// channel's list with their distance to the channel's previous photon and their pixel code
// (line << 16 | pixel, or 0xFFFFFFFF without an image position).
#pragma once

#include <cstdint>

#include "app/analysis/photon_state.h"

namespace tpxm {

// The EVT conversion loop's channel range for the run: photons of channels from
// first_chan_index to last_chan_index are converted, and those of special_chan_index (the scan
// clock or reference channel, -1 none) besides them, with one-word entries.
extern int32_t first_chan_index;
extern int32_t last_chan_index;
extern int32_t special_chan_index;

// One decoded event of channel `channel` at time `ev`; `pixel_clock` non-zero when the pixels
// come from the external pixel clock. 0 when the event was used or ignored (a clock, a pixel
// clock less than 256 ticks after the previous line or pixel clock, a photon outside the image
// or the channel range); -1 when a photon is dropped because it is not later than its
// channel's previous one; otherwise the list growth's non-zero result (-3), on which the run
// ends.
int conv_evt_image_event(int channel, const phot_stamp* ev, int pixel_clock);

// Back to the state after load.
void conv_evt_image_reset();

}  // namespace tpxm
