// Double of storing a received data part: records the part number and its bytes.
#include "app/display/received_data.h"
#include "tests/app/support/dde_effects.h"

namespace tpxm {

void copy_to_tpx_buffer(int part, uint32_t size, const void* data) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  tpxm_test::DdeEffect e;
  e.call = "copy_to_tpx_buffer";
  e.part = part;
  if (size > 0) e.data.assign(bytes, bytes + size);
  tpxm_test::dde_effects.push_back(std::move(e));
}

}  // namespace tpxm
