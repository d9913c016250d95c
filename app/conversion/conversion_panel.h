// What the histogram parameters panel uses of the FIFO-file conversion: the conversion's
// histogram child panels, the photon file's properties and the MCS point-count check. The
// handle in use is conv_histpar_panel (app/shell/panel_handles.h).
#pragma once

#include <cstdint>

#include "app/datafiles/file_info.h"  // file_block_length of the inspected file

namespace tpxm {

extern int conv_fifo_hpanel;          // the standard histogram layout of the conversion
extern int conv_img_hpanel;           // its image layout
extern double mt_resolution;          // macro-time resolution of the photon file, seconds
extern int16_t file_MCSTA_possible;   // the photon file allows MCS-TA histograms
extern int16_t file_with_markers;     // the photon file carries scan markers
extern int16_t conv_file_version;     // version of the photon file
extern int conv_hist_msg_ctrl;        // the conversion panel's histogram summary field (0 none)

// Keeps the conversion's MCS histogram at 1000000 points or fewer: warns ("Too many MCS
// points", unless `silent`), then adjusts the bin time (`adjust_bin_time`) or the interval.
// Returns -1 when the operator rejects the warning, else 0.
int update_conv_mcs_times(int adjust_bin_time, int silent);

// The conversion panel's notes above back to none.
void conversion_panel_reset();

}  // namespace tpxm
