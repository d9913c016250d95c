// The merge of an EVT module's two raw TDC streams (Poisson photons on all inputs of both
// channel groups, overflow words as the periods pass) into one photon file of normal words,
// beside a plain copy of the same raw bytes into one file through the same file layer and
// buffer size (the input and output floor). Counter: raw records per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/analysis/evt_conversion.h"
#include "app/analysis/photon_state.h"
#include "app/measure/measure_state.h"
#include "app/measure/measurement_file_names.h"
#include "app/measure/module_version.h"
#include "app/measure/photon_files.h"
#include "app/params/parameter_sets.h"
#include "app/params/parameter_tables.h"
#include "app/params/tpx_par_ids.h"
#include "platform/fs/fs.h"
#include "platform/pci/pci.h"
#include "platform/pci/sim.h"
#include "tests/tpxlib/evt_raw_encoder.h"
#include "tpxlib/tpx_capi.h"
#include "tpxlib/tpx_library.h"

namespace {

using namespace tpxm;
namespace er = evt_raw_test;

constexpr size_t kPhotonsPerStream = 1500000;
constexpr int kChannels = 20;

// The raw file of one TDC: header, then overflow and time words of photons on inputs 0-7 at a
// mean spacing of 120 ticks.
std::string raw_file(uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::exponential_distribution<double> gap(1.0 / 120.0);
  std::vector<er::RawEvent> ev;
  double t = 10;
  for (size_t k = 0; k < kPhotonsPerStream; ++k) {
    t += gap(rng);
    ev.push_back({uint64_t(t), uint32_t(rng() & 7)});
  }
  std::string b;
  auto put = [&b](uint32_t w) { b.append(reinterpret_cast<const char*>(&w), 4); };
  put(82305);
  put(0x0FFFFFFF);
  for (uint32_t w : er::encode_raw(ev, 0, nullptr)) put(w);
  return b;
}

struct Rig {
  std::string dir, raw[2], out, copy;
  uint64_t bytes = 0;
  std::vector<chan_list_rec> chan;
  Rig() {
    char tmpl[] = "/tmp/bench_evt_conv_XXXXXX";
    dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    syst_params = create_parameter_set(syst_params, "system_parameters", syst_par_table.data(),
                                       syst_par_strings.data(), syst_discrete_table.data(),
                                       no_of_syst_parameters);
    parameter_value det{};
    det.i = 6;  // input groups 2-9 and 12-19
    (void)set_parameter(syst_params, SP_DET_TYP, det);
    (void)plat::pci::select_backend("sim");
    plat::pci::sim::reset();
    tpx::library_attach();
    const std::string ini = dir + "/tpxm.ini";
    std::ofstream(ini) << "TPXM\r\n[TPX_BASE]\r\nSIMULATION = 121\r\nPCI_CARD_NO = 0\r\n"
                          "[TPX_MODULE]\r\n";
    (void)TPX_init(const_cast<char*>(ini.c_str()));
    (void)TPX_set_parameter(0, MEM_BANK, 6.0f);
    max_fifo_rchan = kChannels;
    chan.assign(kChannels + 4, chan_list_rec{});
    FCSmod[0].chan = chan.data();
    for (int s : {0, 4}) {
      FCSmod[size_t(s)].evt_tdc_pair = 1;
      FCSmod[size_t(s)].evt_fine_div = 77760;
    }
    evt_dither_active = 1;
    ov_base = evt_ov_base();
    words_per_frame = 2;
    for (int s = 0; s < 2; ++s) {
      raw[s] = dir + (s == 0 ? "/raw_1-8.tp1" : "/raw_9-16.tp1");
      const std::string b = raw_file(11u + uint32_t(s));
      std::ofstream(raw[s], std::ios::binary) << b;
      bytes += b.size();
    }
    out = dir + "/run.tpx";
    copy = dir + "/copy.tpx";
  }
  ~Rig() {
    for (chan_list_rec& c : chan) std::free(c.conv_ring);
    FCSmod[0].chan = nullptr;
    (void)tpx::close();
    tpx::library_detach();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void arm() {
    for (int s = 0; s < 2; ++s) {
      fifo_tpx_name[size_t(4 * s)] = raw[s];
      phot_file_no[size_t(4 * s)] = 1;
      stored_bytes[size_t(4 * s)] = std::filesystem::file_size(raw[s]);
    }
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

void BM_ConvertRawData(benchmark::State& state) {
  Rig& r = rig();
  for (auto _ : state) {
    r.arm();
    std::string out = r.out;
    if (convert_raw_data(0, out.data()) != 0) state.SkipWithError("conversion failed");
  }
  state.counters["records/s"] = benchmark::Counter(
      double(r.bytes / 4) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Baseline: both raw files read in buffers of the conversion's size and written to one file.
void BM_CopyRawBytes(benchmark::State& state) {
  Rig& r = rig();
  std::vector<uint8_t> buf(size_t{kConvReadRecords} * 4);
  for (auto _ : state) {
    const int out = plat::fs::open(r.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    for (const std::string& name : r.raw) {
      const int in = plat::fs::open_existing(name.c_str(), O_RDONLY);
      ssize_t n;
      while ((n = plat::fs::ops().read(in, buf.data(), buf.size())) > 0)
        (void)plat::fs::ops().write(out, buf.data(), size_t(n));
      (void)plat::fs::ops().close(in);
    }
    (void)plat::fs::ops().close(out);
  }
  state.counters["records/s"] = benchmark::Counter(
      double(r.bytes / 4) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CopyRawBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertRawData)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
