// Test support: the record of the link server's effects (see dde_effects.h).
#include "tests/app/support/dde_effects.h"

#include "app/datafiles/measure_para.h"

namespace tpxm_test {

std::vector<DdeEffect> dde_effects;

void record_measure_para(const uint8_t* description, int16_t length, int revision) {
  DdeEffect e;
  e.call = "set_measure_para";
  e.part = length;
  e.revision = revision;
  e.data.assign(description, description + tpxm::kMeasInfoBytes);
  dde_effects.push_back(std::move(e));
}

}  // namespace tpxm_test
