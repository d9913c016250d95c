// The record of the MCS-TA calculators' doubles: what each call was given, and the result
// every call returns.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace tpxm_test {

struct McstaCall {
  int module;
  int chan_index;
  int show_progress;
  bool image;  // calculate_mcsta_img
};

struct McstaDouble {
  std::mutex lock;
  std::vector<McstaCall> calls;  // under lock
  std::atomic<int> result{0};

  void reset() {
    const std::lock_guard g(lock);
    calls.clear();
    result = 0;
  }
  void add(const McstaCall& c) {
    const std::lock_guard g(lock);
    calls.push_back(c);
  }
  std::vector<McstaCall> taken() {
    const std::lock_guard g(lock);
    return calls;
  }
};
extern McstaDouble mcsta_double;

}  // namespace tpxm_test
