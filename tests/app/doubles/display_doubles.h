// Records of the doubles of the display and analysis calls that the state machine makes: which
// traces were fetched or prepared (with their simulated mark at the call), the time-interval
// sums asked for and the EVT conversions.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tpxm {
struct trace_2d;
}  // namespace tpxm

namespace tpxm_test {

struct TraceFetch {
  int trace_no;
  int16_t sim_valid;  // the trace's mark at the call
};

struct DisplayDoubles {
  std::vector<TraceFetch> fetched;           // get_trace_data
  // When set, get_trace_data also hands the trace to it (a test that needs the curve read).
  void (*fetch)(int trace_no, tpxm::trace_2d* t) = nullptr;
};
extern DisplayDoubles display_doubles;

inline void reset_display_doubles() { display_doubles = DisplayDoubles{}; }

}  // namespace tpxm_test
