// Test support: tells how often the rate display cycle ran. In hardware mode with the rate
// display on, every cycle that gets past the FIFO step reads the active module's rates once;
// the probe puts the program in that state, answers the module library's rate calls itself
// and counts the reads. Everything is put back when it goes.
#pragma once

#include "app/datadisplay/rate_display.h"
#include "app/measure/measure_state.h"

namespace tpxm_test {

class RateCycleProbe {
 public:
  RateCycleProbe() : hardware_(tpxm::hardware), disp_rates_(tpxm::disp_rates) {
    tpxm::hardware = 1;
    tpxm::disp_rates = 1;
    reads() = 0;
    static constexpr tpxm::RateModuleCalls kCalls{
        [](int16_t, rate_values* r) -> int16_t {
          ++reads();
          *r = rate_values{};
          return 0;
        },
        [](int16_t, EVTRateValues* r) -> int16_t {
          ++reads();
          *r = EVTRateValues{};
          return 0;
        },
        [](int16_t) -> int16_t { return 0; },
        [](int16_t, int16_t* s) -> int16_t { *s = 0; return 0; },
        [](int16_t, float* u) -> int16_t { *u = 0.0f; return 0; },
        [](int16_t, int16_t* s) -> int16_t { *s = 0; return 0; }};
    tpxm::set_rate_module_calls(&kCalls);
  }
  ~RateCycleProbe() {
    tpxm::set_rate_module_calls(nullptr);
    tpxm::hardware = hardware_;
    tpxm::disp_rates = disp_rates_;
  }
  RateCycleProbe(const RateCycleProbe&) = delete;
  RateCycleProbe& operator=(const RateCycleProbe&) = delete;

  // Display cycles that read the rates since the probe was made (or last cleared).
  int cycles() const { return reads(); }
  void clear() { reads() = 0; }

 private:
  static int& reads() {
    static int n = 0;
    return n;
  }
  int hardware_;
  int16_t disp_rates_;
};

}  // namespace tpxm_test
