// The TPX photon decoders of the conversion on generated photon files of 256 MiB
// (QD_BENCH_TPX_MB) of the 12-bit 32-bit records and of the 48-bit records, built once from a
// fixed seed and checked once against the generator's counts, beside M, a plain read of the
// same records in the same portions that sums every record, and the bounds that do only the
// unavoidable work on fields extracted beforehand: one increment of the photon's curve point
// (BM_bound_decay), one list append of the distance and one micro-time store (BM_bound_lists).
// Goals: BM_convert_decay_32 and _48 at least 0.5 x BM_bound_decay, BM_convert_lists_32 at
// least 0.5 x BM_bound_lists. Each reports records per second, its ratio to its bound and to M
// ("vs_bound", "vs_M", from the rates measured earlier in the same run) and the growth of the
// peak resident memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/evt_conversion.h"
#include "app/analysis/photon_state.h"
#include "app/conversion/conversion_feed.h"
#include "app/conversion/conversion_panel.h"
#include "app/conversion/conversion_state.h"
#include "app/conversion/fifo_conversion_job.h"
#include "app/conversion/fifo_conversion_state.h"
#include "app/conversion/fifo_file_conversion.h"
#include "app/conversion/photon_file_streams.h"
#include "app/conversion/tpx_decoders.h"
#include "app/measure/measure_state.h"
#include "app/measure/memory_config.h"
#include "app/measure/state_machine.h"
#include "app/params/parameter_tables.h"
#include "app/program_state.h"
#include "app/shell/error_report.h"
#include "app/shell/program_start.h"
#include "app/shell/progress_dialog.h"
#include "bench/bench_bytes.h"
#include "bench/bench_dir.h"
#include "common/file_class.h"
#include "tests/support/peak_memory.h"

namespace {

using qd_bench::put16;
using qd_bench::put32;

constexpr int kBlock = 256;      // curve points
constexpr int kChannels = 16;
constexpr uint32_t kDiv = 4096 / kBlock;

std::string g_dir;

int64_t file_mb() {
  const char* v = std::getenv("QD_BENCH_TPX_MB");
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 256;
}

// One generated file and what it holds: per record the curve index of its photon (or none),
// the list distance in its channel and its micro time, extracted while it was written.
struct TpxFile {
  std::string path;
  uint64_t bytes = 0, records = 0, photons = 0;
  std::vector<uint16_t> point;   // channel * kBlock + curve point, per photon
  std::vector<uint32_t> dist;    // distance to the channel's previous photon, per photon
  std::vector<uint8_t> chan;
  std::vector<uint16_t> micro;
};

// Photons of 16 channels with macro steps of 1..8 clocks, the overflow flag on the record after
// each period and, in 32-bit files, an overflow-count record every 1000 records.
const TpxFile& tpx_file(bool wide) {
  static TpxFile files[2];
  TpxFile& f = files[wide ? 1 : 0];
  if (!f.path.empty()) return f;
  if (g_dir.empty()) g_dir = qd_bench::bench_dir("tpx");
  f.path = g_dir + (wide ? "/wide000.tpx" : "/run000.tpx");
  FILE* out = std::fopen(f.path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::mt19937 rng(42);
  std::vector<uint8_t> block;
  const size_t rec = wide ? 6 : 4;
  if (wide) {
    put16(block, 0);
    put16(block, 500);
    put16(block, 0);
  } else {
    put32(block, 0x80000000u | 250);
  }
  f.records = uint64_t(file_mb()) * (1 << 20) / rec - 1;
  const uint64_t period = wide ? 1u << 24 : 4096;
  uint64_t t = 0;
  uint64_t last[kChannels] = {};
  for (uint64_t k = 0; k < f.records; ++k) {
    if (!wide && k % 1000 == 999) {
      put32(block, 0xC0000000u | 3);
      t = (t / period + 3) * period;
    } else {
      const uint64_t before = t / period;
      t += 1 + rng() % 8;
      const bool mtov = t / period != before;
      const auto m = static_cast<uint32_t>(t % period);
      const uint32_t ch = rng() % kChannels;
      const uint32_t mu = wide ? rng() % kBlock : rng() % 4096;
      if (wide) {
        put16(block, static_cast<uint16_t>((4095 - mu) | (mtov ? 1u << 13 : 0)));
        put16(block, static_cast<uint16_t>(m >> 16 | ch << 8));
        put16(block, static_cast<uint16_t>(m));
      } else {
        put32(block, m | ch << 12 | (4095 - mu) << 16 | (mtov ? 1u << 30 : 0));
      }
      f.point.push_back(static_cast<uint16_t>(ch * kBlock + (wide ? mu : mu / kDiv)));
      f.dist.push_back(static_cast<uint32_t>(t - last[ch]));
      f.chan.push_back(static_cast<uint8_t>(ch));
      f.micro.push_back(static_cast<uint16_t>(mu));
      last[ch] = t;
      ++f.photons;
    }
    if (block.size() >= (1 << 20)) {
      std::fwrite(block.data(), 1, block.size(), out);
      f.bytes += block.size();
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), out);
  f.bytes += block.size();
  std::fclose(out);
  return f;
}

// The rates of the baselines, measured before the decoders in the same run.
double g_rate_m[2] = {}, g_rate_decay[2] = {}, g_rate_lists = 0;

void rate(benchmark::State& state, uint64_t records) {
  state.SetItemsProcessed(int64_t(state.iterations() * records));
}
double measured_rate(benchmark::State& state, uint64_t records, double seconds) {
  return seconds > 0 ? double(state.iterations()) * double(records) / seconds : 0.0;
}

void BM_plain_read(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const TpxFile& f = tpx_file(wide);
  const size_t piece = wide ? 600000 : 400000;
  std::vector<uint8_t> buf(piece + 6);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    uint64_t sum = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), piece)) > 0;) {
      if (wide) {
        for (ssize_t i = 0; i + 6 <= n; i += 6) {
          uint16_t w[3];
          std::memcpy(w, buf.data() + i, 6);
          sum += w[0] + w[1] + w[2];
        }
      } else {
        for (ssize_t i = 0; i + 4 <= n; i += 4) {
          uint32_t w;
          std::memcpy(&w, buf.data() + i, 4);
          sum += w;
        }
      }
    }
    ::close(fd);
    benchmark::DoNotOptimize(sum);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  rate(state, f.records);
  g_rate_m[wide ? 1 : 0] = measured_rate(state, f.records, seconds);
}

void BM_bound_decay(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  const TpxFile& f = tpx_file(wide);
  std::vector<uint16_t> curve(size_t{kChannels} * kBlock);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::fill(curve.begin(), curve.end(), 0);
    for (uint16_t i : f.point) curve[i] = static_cast<uint16_t>(curve[i] + (curve[i] != 0xFFFF));
    benchmark::DoNotOptimize(curve.data());
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  rate(state, f.records);
  g_rate_decay[wide ? 1 : 0] = measured_rate(state, f.records, seconds);
}

void BM_bound_lists(benchmark::State& state) {
  const TpxFile& f = tpx_file(false);
  std::vector<std::vector<uint32_t>> lists(kChannels, std::vector<uint32_t>(f.photons));
  std::vector<std::vector<uint16_t>> adcs(kChannels, std::vector<uint16_t>(f.photons));
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t cnt[kChannels] = {};
    for (size_t k = 0; k < f.photons; ++k) {
      const unsigned ch = f.chan[k];
      const uint32_t i = cnt[ch]++;
      lists[ch][i] = f.dist[k];
      adcs[ch][i] = f.micro[k];
    }
    benchmark::DoNotOptimize(cnt);
    benchmark::ClobberMemory();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  rate(state, f.records);
  g_rate_lists = measured_rate(state, f.records, seconds);
}

// The program's parameter sets and the conversion's globals for a whole-file run of `f`.
void set_up_run(const TpxFile& f, bool wide, int mode) {
  using namespace tpxm;
  static const bool once = [] {
    program_state_reset();
    errmsg_to_screen = 0;
    prog_params = create_parameter_set(prog_params, "program_parameters", prog_par_table.data(),
                                       prog_par_strings.data(), nullptr, kNoOfProgParameters);
    disp_params = create_parameter_set(disp_params, "display_parameters", disp_par_table.data(),
                                       nullptr, nullptr, kNoOfDispParameters);
    syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                       syst_par_strings.data(), syst_discrete_table.data(),
                                       no_of_syst_parameters);
    pdata_dir = g_dir + "/";
    max_fifo_rchan = kChannels;
    act_mod = 0;
    return init_FCSconv(1) == 0;
  }();
  if (!once) std::abort();
  test_fname64(f.path.c_str(), &stream, 0);
  stream.next_index = 0;
  stream.cur_no = stream.first_no;
  stream.files_read = 0;
  total_rbytes = total_file_rbytes = 0;
  start_rbytes = 0;
  progress_size = static_cast<uint64_t>(stream.used_size);
  std::snprintf(s_fname, sizeof s_fname, "%s", f.path.c_str());
  file_fifo_mode = wide ? 2 : 5;
  mt_resolution = 50e-9;
  conv_ov_base = wide ? 1u << 24 : 4096;
  ov_time = conv_ov_base * mt_resolution;
  block_length = kBlock;
  conv_adc_div = static_cast<int32_t>(kDiv);
  create_fcs_file = mode;
  ftime = 0;
  curves = 1;
  no_of_cu = 1;
  curve_time = 1e6;
  first_rout_chan = 0;
  r_chan = kChannels;
  ignore_routing = 0;
  curve_size = kBlock * 2 * kChannels;
  const size_t rows = wide ? 256 : 16;
  curve_buf.assign(rows * kBlock, 0);
  lcurve_buf.assign(rows * kBlock, 0);
  if (mode != kConvFlowFile) {
    set_conv_list_budget(static_cast<uint32_t>(2 * f.photons + 1024));  // no spill
    if (init_FCSconv(0) != 0) std::abort();
  }
}

void report(benchmark::State& state, const TpxFile& f, double seconds, double bound, double m,
            const qd_test::PeakMemory& peak) {
  rate(state, f.records);
  const double r = measured_rate(state, f.records, seconds);
  state.counters["vs_bound"] = bound > 0 ? r / bound : 0.0;
  state.counters["vs_M"] = m > 0 ? r / m : 0.0;
  state.counters["peak_MiB"] = peak.usable() ? double(peak.growth()) / (1 << 20) : -1.0;
}

void run_decay(benchmark::State& state, bool wide) {
  using namespace tpxm;
  const TpxFile& f = tpx_file(wide);
  const std::string out = g_dir + "/curves.wfx";
  // checked once: the curves sum to the photons of the file
  set_up_run(f, wide, kConvFlowFile);
  if (qd::create_file(&spec_file, out.c_str()) < 0) std::abort();
  if (convert_tpx_photons(wide ? TpxRecords::k48Bit : TpxRecords::k12Bit) != 0) std::abort();
  (void)qd::close_and_free(&spec_file);
  uint64_t counted = 0;
  {
    FILE* in = std::fopen(out.c_str(), "rb");
    uint16_t v;
    while (in != nullptr && std::fread(&v, 2, 1, in) == 1) counted += v;
    if (in != nullptr) std::fclose(in);
  }
  if (counted != f.photons) {
    state.SkipWithError("the curves do not hold the file's photons");
    return;
  }
  qd_test::PeakMemory peak;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set_up_run(f, wide, kConvFlowFile);
    if (qd::create_file(&spec_file, out.c_str()) < 0) std::abort();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = convert_tpx_photons(wide ? TpxRecords::k48Bit : TpxRecords::k12Bit);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    (void)qd::close_and_free(&spec_file);
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
    state.ResumeTiming();
    if (rc != 0) std::abort();
  }
  report(state, f, seconds, g_rate_decay[wide ? 1 : 0], g_rate_m[wide ? 1 : 0], peak);
}
void BM_convert_decay_32(benchmark::State& state) { run_decay(state, false); }
void BM_convert_decay_48(benchmark::State& state) { run_decay(state, true); }

void BM_convert_lists_32(benchmark::State& state) {
  using namespace tpxm;
  const TpxFile& f = tpx_file(false);
  qd_test::PeakMemory peak;
  double seconds = 0;
  bool checked = false;
  for (auto _ : state) {
    state.PauseTiming();
    set_up_run(f, false, kConvFcsFile);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = convert_tpx_photons(TpxRecords::k12Bit);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    if (prog_hndl > 0) DiscardProgressDlg(prog_hndl);
    prog_hndl = 0;
    if (!checked) {
      // checked once: every photon of the file is in its channel's list
      uint64_t listed = 0;
      for (int c = 0; c < kChannels; ++c) listed += FCSconv.chan[c].photon_cnt;
      if (rc < 0 || listed != f.photons) {
        state.SkipWithError("the lists do not hold the file's photons");
        break;
      }
      checked = true;
    }
    state.ResumeTiming();
  }
  report(state, f, seconds, g_rate_lists, g_rate_m[0], peak);
}

BENCHMARK(BM_plain_read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bound_decay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_bound_lists)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_decay_32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_decay_48)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_convert_lists_32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
