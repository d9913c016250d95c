// Stand-in of what the conversion panel notes for the histogram parameters panel until the
// panel is built: no histogram layouts loaded, no summary field, photon file version 0.
#include "app/conversion/conversion_panel.h"

namespace tpxm {

int conv_fifo_hpanel{};
int conv_img_hpanel{};
int16_t conv_file_version{};
int conv_hist_msg_ctrl{};

void conversion_panel_reset() {
  conv_fifo_hpanel = 0;
  conv_img_hpanel = 0;
  conv_file_version = 0;
  conv_hist_msg_ctrl = 0;
}

}  // namespace tpxm
