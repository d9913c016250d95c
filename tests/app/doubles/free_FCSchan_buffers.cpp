// Double of the release of one record's FCS photon-time buffers: records the record.
#include "app/conversion/fifo_conversion.h"
#include "app/analysis/photon_state.h"
#include "tests/app/doubles/display_calls_double.h"

namespace tpxm {

void free_FCSchan_buffers(fcs_module_state* mod) {
  tpxm_test::log_display_call("free_FCSchan_buffers", {mod != nullptr ? static_cast<long>(mod - tpxm::FCSmod.data()) : -1L});
}

}  // namespace tpxm
