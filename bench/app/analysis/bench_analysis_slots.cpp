// Independent analysis slots on the thread pool: N slots (N = 1, 2, 4, 8), each with its own
// photon buffer of 32-bit records (Poisson photons on four channels), its own channel lists and
// a FIDA histogram and a multi-tau autocorrelation of its channel 1, analysed by pool runs of
// the analysis task of 131072 records each while the modules are armed, all slots at once. The
// counter gives records per second over all slots; the goal is N slots at 0.6 x N times the
// records per second of one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/analyze_thread.h"
#include "app/analysis/channel_lists.h"
#include "app/analysis/fcs_tables.h"
#include "app/analysis/histogram_par.h"
#include "app/analysis/photon_state.h"
#include "app/analysis/portion_sizing.h"
#include "app/analysis/portions.h"
#include "app/display/traces.h"
#include "app/measure/arm_trigger_tests.h"
#include "app/measure/fifo_run_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_buffers.h"
#include "app/measure/photon_handoff.h"
#include "app/params/system_setter.h"
#include "app/shell/program_start.h"
#include "platform/threads/threads.h"
#include "tests/tpxlib/photon_encoder.h"

namespace {

using namespace tpxm;

constexpr size_t kPhotons = 2000000;
constexpr int kChannels = 4;
constexpr int kSlots = 8;
constexpr uint32_t kPortion = 131072;
constexpr float kCorrMs = 0.05f;      // multi-tau: longest correlation time
constexpr uint16_t kMtauPoints = 16;  // multi-tau: points per cascade
constexpr float kFidaMs = 0.01f;      // FIDA interval

// An active trace of display kind `kind` in row m showing channel 1 of slot m.
void show(int kind, int m) {
  trace_2d& t = traces[size_t(kind * kTracesPerKind + m)];
  t.active = 1;
  t.module = t.cross_module = m;
  t.curve = t.cross_chan = 2;
}

struct Slots {
  std::array<std::vector<uint16_t>, kSlots> buf;
  std::array<std::vector<int32_t>, kSlots> used;
  size_t records = 0;
  Slots() {
    max_fifo_rchan = kChannels;
    no_diff_lists_files = 1;
    fifo_type = 4;
    words_per_frame = 2;
    ov_base = 1u << 12;
    fifo_mode = 1;
    max_ph_read = kPortion * 2 * 2;
    measure_in_progress = 1;
    tpx_state = 0x80;  // armed: the pool runs calculate
    tau_bin = 2;
    HSTpar[kHstFcs].enable = 2;
    HSTpar[kHstFcs].time_par = kCorrMs;
    HSTpar[kHstFida].enable = 1;
    HSTpar[kHstFida].time_par = kFidaMs;
    for (int m = 0; m < kSlots; ++m) {
      std::mt19937_64 rng(uint64_t(m) + 1);
      std::exponential_distribution<double> gap(1.0 / 80.0);
      std::vector<photon_test::Event> ev(kPhotons);
      double t = 0;
      for (auto& e : ev) {
        t += gap(rng);
        e.macro = static_cast<uint64_t>(t);
        e.micro = static_cast<uint16_t>(rng() % 4096);
        e.routing = static_cast<uint16_t>(rng() % kChannels);
      }
      const std::string b = photon_test::encode32(ev, false, false);
      records = b.size() / 4;
      auto& w = buf[size_t(m)];
      w.assign(b.size() / 2 + 4, 0);
      for (size_t k = 0; k + 1 < b.size(); k += 2)
        w[k / 2] = uint16_t(uint8_t(b[k]) | uint8_t(b[k + 1]) << 8);
      phot_buf[size_t(m)] = w.data();
      fcs_module_state& s = FCSmod[size_t(m)];
      s.chan = static_cast<chan_list_rec*>(std::calloc(kChannels + 4, sizeof(chan_list_rec)));
      (void)init_portions(&s);
      used[size_t(m)].assign(kChannels, 0);
      s.used_chan = used[size_t(m)].data();
      s.mt_clock = 500;
      s.time_unit = 1e-10;
      s.ovfl_period = 4096 * 500 * 1e-10;
      s.fcs_mode = 0x8000 | kMtauPoints;
      (void)build_mtau_tab(&s, corr_ticks(kCorrMs, 500 * 1e-10));
      show(2, m);
      show(3, m);
    }
    phot_buf_size = static_cast<uint32_t>(records * 4);
  }
  // Slot m back to the start of a run with every record read, keeping the lists' memory.
  static void restart(int m, size_t records) {
    fcs_module_state& s = FCSmod[size_t(m)];
    for (int c = 0; c < kChannels; ++c) {
      chan_list_rec& r = s.chan[c];
      r.list_cnt = r.photon_cnt = r.list_base = 0;
      r.long_dist_cnt = 0;
      r.last_phot = phot_stamp{};
      r.low_water = kLowWaterUnset;
      for (int k = 0; k <= s.portion_idx; ++k) r.portions[k] = chan_portion_rec{};
    }
    s.portion_idx = 0;
    s.no_of_used_chan = 0;
    s.fcs_start_time = s.fcs_calc_time = 0;
    phot[size_t(m)] = phot_stamp{};
    s.rec_analysed.store(0);
    s.rec_calculated.store(0);
    s.buf_offset.store(0);
    s.rec_read.store(records);
  }
};

Slots& slots() {
  static Slots s;
  return s;
}

std::array<int, kSlots> g_slot_no{0, 1, 2, 3, 4, 5, 6, 7};

void BM_analysis_slots(benchmark::State& state) {
  Slots& s = slots();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::array<int, kSlots> id{};
    for (int m = 0; m < n; ++m) Slots::restart(m, s.records);
    bool busy = true;
    while (busy) {
      busy = false;
      for (int m = 0; m < n; ++m) {
        const auto i = size_t(m);
        if (id[i] != 0) {
          int st = 0;
          (void)plat::threads::pool_status(id[i], &st);
          if (st < plat::threads::kStatusFinished) {
            busy = true;
            continue;
          }
          (void)plat::threads::pool_release(id[i]);
          id[i] = 0;
        }
        if (FCSmod[i].rec_analysed.load() < s.records) {
          Cmt_mod_no[i] = m;
          AnalyzeThreadBusy[i] = 1;
          if (plat::threads::pool_schedule(AnalyzeThreadFunc, &g_slot_no[i], 0, &id[i]) != 0) {
            state.SkipWithError("the pool refused a run");
            return;
          }
          busy = true;
        }
      }
      plat::threads::yield();
    }
  }
  for (int m = 0; m < n; ++m) {
    const chan_list_rec& r = FCSmod[size_t(m)].chan[1];
    if (r.photon_cnt == 0) state.SkipWithError("no photons in the lists");
    if (r.fcs_phot_cnt == 0 || r.fida_pos == 0) state.SkipWithError("no FIDA or FCS calculated");
  }
  state.counters["records"] = benchmark::Counter(double(s.records) * n * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

BENCHMARK(BM_analysis_slots)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
