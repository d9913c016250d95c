// Double of applying a measurement description: records the description's bytes and arguments.
#include "app/datafiles/measure_para.h"
#include "tests/app/support/dde_effects.h"

namespace tpxm {

void set_measure_para(meas_info_block* description, int16_t length, int revision) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(description);
  tpxm_test::DdeEffect e;
  e.call = "set_measure_para";
  e.part = length;
  e.revision = revision;
  e.data.assign(bytes, bytes + kMeasInfoBytes);
  tpxm_test::dde_effects.push_back(std::move(e));
}

}  // namespace tpxm
