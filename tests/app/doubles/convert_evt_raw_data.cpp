// Double of the EVT raw-data conversion: counts and records the calls.
#include "app/analysis/evt_conversion.h"
#include "tests/app/doubles/display_calls_double.h"
#include "tests/app/doubles/display_doubles.h"

namespace tpxm {

int convert_evt_raw_data() {
  ++tpxm_test::display_doubles.evt_conversions;
  tpxm_test::log_display_call("convert_evt_raw_data");
  return 0;
}

}  // namespace tpxm
