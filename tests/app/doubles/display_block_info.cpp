// Double of the block information panel's take-over: applies the loaded file's first
// description through set_measure_para.
#include "app/datafiles/block_info_panel.h"

#include <cstring>

#include "app/datafiles/file_info.h"
#include "app/datafiles/measure_para.h"
#include "app/datafiles/meas_info.h"

namespace tpxm {

int display_block_info(uint32_t, int take, int in_file, const char*) {
  if (in_file == 0 || no_of_meas_hdrs <= 0 || meas_hdr_length <= 0 ||
      file_meas_info.size() < static_cast<size_t>(meas_hdr_length))
    return 0;
  if (take != 1) return 1;
  meas_info_block d{};
  std::memcpy(d.bytes, file_meas_info.data(),
              static_cast<size_t>(meas_hdr_length < kMeasInfoLength ? meas_hdr_length : kMeasInfoLength));
  set_measure_para(&d, meas_hdr_length, file_soft_revision);
  return 1;
}

}  // namespace tpxm
