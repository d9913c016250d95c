// The record of the rate-display double.
#pragma once

namespace tpxm_test {

struct StatusDisplayCalls {
  int rates = 0;  // display_rates_and_sync calls
};
extern StatusDisplayCalls status_display_calls;

}  // namespace tpxm_test
