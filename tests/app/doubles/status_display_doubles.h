// The record of the rate-display doubles.
#pragma once

namespace tpxm_test {

struct StatusDisplayCalls {
  int rates = 0;           // display_rates_and_sync calls
  int fit_rate_texts = 0;  // fit_rate_texts calls
  int mshift_lists = 0;    // init_mshift_lists calls (the lists fit_rate_texts works on)
};
extern StatusDisplayCalls status_display_calls;

}  // namespace tpxm_test
