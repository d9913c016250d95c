// Record of the display, panel and FCS-buffer doubles: every call in order, as "name(args)"
// (graph windows as their grdata index, analysis records as their FCSmod index).
#pragma once

#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace tpxm_test {

struct DisplayCalls {
  std::vector<std::string> log;
  int init_2dproc_result = 1;  // what init_2dproc_panel returns
  double stop_pending_since = -1.0;  // clock time the display first saw a deferred stop
};
extern DisplayCalls display_calls;

inline void reset_display_calls() { display_calls = DisplayCalls{}; }

// The log holds this call.
inline bool logged(const std::string& call) {
  return std::ranges::find(display_calls.log, call) != display_calls.log.end();
}

// Appends a call to the log.
void log_display_call(const char* name, std::initializer_list<long> args = {});

}  // namespace tpxm_test
