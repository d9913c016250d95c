// The record of the display, panel and FCS-buffer doubles.
#include <string>

#include "tests/app/doubles/display_calls_double.h"

namespace tpxm_test {

DisplayCalls display_calls;

void log_display_call(const char* name, std::initializer_list<long> args) {
  std::string s = std::string(name) + "(";
  bool first = true;
  for (long a : args) {
    if (!first) s += ",";
    s += std::to_string(a);
    first = false;
  }
  display_calls.log.push_back(s + ")");
}

}  // namespace tpxm_test
