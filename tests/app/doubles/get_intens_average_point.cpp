// Double of the summed counts of a window: records the call and returns the value the test set.
#include "app/display/curve3d.h"
#include "tests/app/doubles/display_doubles.h"

namespace tpxm_test {

DisplayDoubles display_doubles;

}  // namespace tpxm_test

namespace tpxm {

uint32_t get_intens_average_point(int16_t module, int32_t curve, int32_t frame, int32_t page,
                                  int32_t first, int32_t last) {
  tpxm_test::display_doubles.intens.push_back({module, curve, frame, page, first, last});
  return tpxm_test::display_doubles.intens_result;
}

}  // namespace tpxm
