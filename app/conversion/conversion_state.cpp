// The state of the off-line conversion that the calculators read.
#include "app/conversion/conversion_state.h"

#include "app/conversion/conversion_feed.h"

namespace tpxm {

fcs_module_state FCSconv{};
double curr_progress_size = 0.0;
double fcs_progress_size = 0.0;
int32_t file_fifo_mode = 0;
int32_t file_evt_dither = 0;
std::vector<uint16_t> img_data_buf;

void conversion_state_reset() {
  release_conversion_record();
  curr_progress_size = 0.0;
  fcs_progress_size = 0.0;
  file_fifo_mode = 0;
  file_evt_dither = 0;
  std::vector<uint16_t>().swap(img_data_buf);
}

}  // namespace tpxm
