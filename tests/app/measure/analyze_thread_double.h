// The record and the controls of the analysis task's double. The double keeps the task's
// contract: busy 1, 2, 0; it analyses from rec_analysed up to rec_read (pool runs and kind -1)
// or rec_buf_start (kind -2), at most `part` records per run, reading each record's words from
// the photon buffer at buf_offset; rec_calculated follows rec_analysed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tpxm_test {

struct AnalyzeCall {
  int idx;
  int kind;  // Cmt_mod_no at entry
};

struct AnalyzeThreadDouble {
  std::mutex lock;
  std::vector<AnalyzeCall> calls;      // under lock
  std::atomic<uint64_t> part{0};       // records per run, 0 no limit
  std::atomic<int> result{0};          // what every run returns
  std::atomic<bool> hold{false};       // pool runs wait at their start while set
  std::atomic<int> held{0};            // pool runs waiting at the hold
  std::atomic<uint64_t> word_sum[8]{}; // sum of the words analysed per slot
  std::atomic<int> overlaps{0};        // runs that found their slot already running

  void reset();
  std::vector<AnalyzeCall> taken();    // the calls so far
};
extern AnalyzeThreadDouble analyze_double;

}  // namespace tpxm_test
