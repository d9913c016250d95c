// The records of the analysis slots at program start and exit, and their reset for tests.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/photon_buffers.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/startup.h"

namespace tpxm {

namespace {

constexpr uint32_t kTpxClock = 500;    // 50 ns in units of 1e-10 s
constexpr uint32_t kEvtClock = 82305;  // in units of 1e-15 s

// What allocate_photon_state made, so that only that is freed (tests point records at their
// own arrays).
struct Owned {
  std::array<chan_list_rec*, kAnalysisSlots> chan{};
  std::array<int32_t*, kAnalysisSlots> used_chan{};
  std::array<int, kAnalysisSlots> records{};
} g_owned;

void free_slot(size_t s) {
  fcs_module_state& st = FCSmod[s];
  if (chan_list_rec* recs = g_owned.chan[s]; recs != nullptr) {
    // Every record the array was made with, the markers' included.
    if (st.chan == recs) {
      std::free(st.portions);
      st.portions = nullptr;
      st.chan = nullptr;
    }
    for (int i = 0; i < g_owned.records[s]; ++i) {
      free_chan_buffers(&st, &recs[i]);
      std::free(recs[i].portions);
      recs[i].portions = nullptr;
    }
    std::free(recs);
  }
  if (st.used_chan == g_owned.used_chan[s]) st.used_chan = nullptr;
  std::free(g_owned.used_chan[s]);
  g_owned.chan[s] = nullptr;
  g_owned.used_chan[s] = nullptr;
  g_owned.records[s] = 0;
}

bool allocate_slot(size_t s, int records) {
  fcs_module_state& st = FCSmod[s];
  const size_t n = static_cast<size_t>(records > 0 ? records : 0);
  const size_t u = static_cast<size_t>(max_fifo_rchan > 0 ? max_fifo_rchan : 0);
  // Records made for another channel count are made again.
  if (g_owned.chan[s] != nullptr && g_owned.records[s] != records) free_slot(s);
  if (g_owned.chan[s] == nullptr) {
    g_owned.chan[s] =
        static_cast<chan_list_rec*>(std::calloc(n > 0 ? n : 1, sizeof(chan_list_rec)));
    if (g_owned.chan[s] == nullptr) {
      (void)error("NOT_ALLOC", "chan");
      return false;
    }
    g_owned.records[s] = records;
    // Zeroed records, with no position of a calculator recorded.
    for (size_t i = 0; i < n; ++i) g_owned.chan[s][i].low_water = kLowWaterUnset;
  }
  if (g_owned.used_chan[s] == nullptr) {
    g_owned.used_chan[s] = static_cast<int32_t*>(std::calloc(u > 0 ? u : 1, sizeof(int32_t)));
    if (g_owned.used_chan[s] == nullptr) {
      (void)error("NOT_ALLOC", "used_chan");
      return false;
    }
  }
  st.chan = g_owned.chan[s];
  st.used_chan = g_owned.used_chan[s];
  return true;
}

}  // namespace

int allocate_photon_state() {
  app_time = static_cast<uint32_t>(std::time(nullptr));
  if (pdata_dir.empty()) pdata_dir = user_data_dir() + "/";
  for (size_t m = 0; m < size_t{kModuleSlots}; ++m) {
    if (mod_active[m] == 0) continue;
    if (!allocate_slot(m, max_fifo_rchan + 4)) return -1;
    FCSmod[m].mt_clock = evt_module != 0 ? kEvtClock : kTpxClock;
    if (evt_module == 0) continue;
    if (!allocate_slot(m + kModuleSlots, max_fifo_rchan)) return -1;
    FCSmod[m + kModuleSlots].mt_clock = kEvtClock;
  }
  return 0;
}

int slot_routing_records(const fcs_module_state* state) {
  if (state == nullptr || state->chan == nullptr) return 0;
  for (size_t s = 0; s < kAnalysisSlots; ++s) {
    if (g_owned.chan[s] != state->chan) continue;
    // slots 0..3 keep their four marker records behind the routing channels
    const int markers = s < size_t{kModuleSlots} ? 4 : 0;
    return std::max(g_owned.records[s] - markers, 0);
  }
  return std::max(max_fifo_rchan, 0);
}

void free_photon_state() {
  for (size_t s = 0; s < kAnalysisSlots; ++s) {
    free_slot(s);
    free_fcs_tables(&FCSmod[s]);
    // The slot's own portion array is the slot's, whoever made its channel records.
    std::free(FCSmod[s].portions);
    FCSmod[s].portions = nullptr;
  }
}

void photon_state_reset() {
  free_photon_state();
  was_calc_err = 0;
  FCSmod.fill(fcs_module_state{});
  phot.fill(phot_stamp{});
  max_fifo_rchan = 0;
  fcs_calc_running = 0;
  no_diff_lists_files = 0;
  app_time = 0;
}

}  // namespace tpxm
