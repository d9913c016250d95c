// The record of the double of the main panel's movable-control lists.
#pragma once

namespace tpxm_test {

struct StatusDisplayCalls {
  int mshift_lists = 0;    // init_mshift_lists calls (the lists fit_rate_texts works on)
};
extern StatusDisplayCalls status_display_calls;

}  // namespace tpxm_test
