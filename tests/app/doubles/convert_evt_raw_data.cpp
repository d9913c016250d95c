// Double of the EVT raw-data conversion: counts the calls.
#include "app/analysis/evt_conversion.h"
#include "tests/app/doubles/display_doubles.h"

namespace tpxm {

int convert_evt_raw_data() {
  ++tpxm_test::display_doubles.evt_conversions;
  return 0;
}

}  // namespace tpxm
