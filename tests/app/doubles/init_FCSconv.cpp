// Double of the conversion record's set-up: the kind mask of the result from the histogram
// options (every kind bit for an FCS file, the two image bits for a FIFO image file).
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/photon_decoders.h"
#include "app/shell/app_attr.h"
#include "tests/app/doubles/photon_decoder_doubles.h"

namespace tpxm {

int init_FCSconv(int mode) {
  if (mode != 0 || tpxm_test::init_fcsconv_result != 0) return tpxm_test::init_fcsconv_result;
  const uint32_t kinds = static_cast<uint32_t>(static_cast<uint16_t>(AppAttr.conv_hist_flags)) >> 8;
  FCSconv.calc_flags = create_fcs_file == kConvImageFile ? kinds & 0xA0 : kinds;
  return 0;
}

}  // namespace tpxm
