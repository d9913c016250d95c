// The record of the status-line and rate-display doubles.
#pragma once

#include <cstdint>

namespace tpxm_test {

struct StatusDisplayCalls {
  int status = 0;       // display_tpx_status calls
  int rates = 0;        // display_rates_and_sync calls
  int32_t r_count = 0;  // the markers at the last status redraw
  int32_t c_count = 0;
};
extern StatusDisplayCalls status_display_calls;

}  // namespace tpxm_test
