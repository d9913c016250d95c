// The analysis task replaced for the read-out and hand-off tests (see analyze_thread_double.h),
// so that they control when a task runs and see what it was given.
#include <algorithm>

#include "app/analysis/analyze_thread.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "platform/threads/threads.h"
#include "tests/app/measure/analyze_thread_double.h"

namespace tpxm_test {

// Plays the analysis task so that a test can watch each run: it logs the call, takes a range of
// records, sums their photon words and moves the slot's counters on. The function and the tests
// share this one global object; calls needs the lock, while the other fields are atomics that a
// test may change during a run.
AnalyzeThreadDouble analyze_double;

void AnalyzeThreadDouble::reset() {
  {
    const std::lock_guard g(lock);
    calls.clear();
  }
  part = 0;
  result = 0;
  hold = false;
  held = 0;
  for (auto& s : word_sum) s = 0;
  overlaps = 0;
}

std::vector<AnalyzeCall> AnalyzeThreadDouble::taken() {
  const std::lock_guard g(lock);
  return calls;
}

}  // namespace tpxm_test

namespace tpxm {

namespace {
std::atomic<int> g_running[8]{};
}  // namespace

int AnalyzeThreadFunc(void* mod) {
  auto& d = tpxm_test::analyze_double;
  const int idx = *static_cast<const int*>(mod);
  const auto i = static_cast<size_t>(idx);
  const int kind = Cmt_mod_no[i];
  {
    const std::lock_guard g(d.lock);
    d.calls.push_back({idx, kind});
  }
  // fetch_add gives the count before this run, so anything but 0 means the slot was already taken.
  if (g_running[i].fetch_add(1) != 0) ++d.overlaps;
  AnalyzeThreadBusy[i] = 1;
  if (kind >= 0 && d.hold) {
    ++d.held;
    while (d.hold) plat::threads::yield();
    --d.held;
  }
  fcs_module_state& s = FCSmod[i];
  const uint64_t from = s.rec_analysed.load();
  uint64_t to = kind == -2 ? s.rec_buf_start.load() : s.rec_read.load();
  if (d.part != 0) to = std::min(to, from + d.part);
  // Guards the unsigned difference below, which would wrap if the limit lay behind rec_analysed.
  // With part 100, 250 records analysed and 1000 read, to is 350 and the rest waits for later
  // runs.
  if (to > from) {
    const uint64_t words = (to - from) * words_per_frame;
    const auto pos = static_cast<uint64_t>(s.buf_offset.load());
    uint64_t sum = 0;
    if (phot_buf[i] != nullptr)
      for (uint64_t w = 0; w < words; ++w) sum += phot_buf[i][pos + w];
    d.word_sum[i] += sum;
    s.buf_offset.store(static_cast<int32_t>(pos + words));
    s.rec_analysed.store(to);
  }
  AnalyzeThreadBusy[i] = 2;
  s.rec_calculated.store(s.rec_analysed.load());
  g_running[i].fetch_sub(1);
  AnalyzeThreadBusy[i] = 0;
  return d.result;
}

}  // namespace tpxm
