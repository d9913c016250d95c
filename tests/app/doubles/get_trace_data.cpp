// Double of the trace fetch: records the trace and its simulated mark.
#include "app/display/traces.h"
#include "tests/app/doubles/display_doubles.h"

namespace tpxm_test {

DisplayDoubles display_doubles;

}  // namespace tpxm_test

namespace tpxm {

void get_trace_data(int trace_no, trace_2d* t) {
  tpxm_test::display_doubles.fetched.push_back({trace_no, t->sim_valid});
  t->valid = 1;
  if (tpxm_test::display_doubles.fetch != nullptr) tpxm_test::display_doubles.fetch(trace_no, t);
}

}  // namespace tpxm
